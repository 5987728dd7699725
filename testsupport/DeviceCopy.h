// A device folder put aside and brought back whole, registry database
// included, so that a test can run several faulted runs from one state. The
// stand-in is made to open another device first, so that the database of
// this one is closed and its file complete. Top-level entries named in
// `kept` (a card's host folder of installers, say) are neither copied nor
// replaced.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class DeviceCopy {
 public:
  explicit DeviceCopy(std::filesystem::path device, std::vector<std::string> kept = {});
  // Removes the copy.
  ~DeviceCopy();
  DeviceCopy(const DeviceCopy&) = delete;
  DeviceCopy& operator=(const DeviceCopy&) = delete;

  void save();
  void restore();

 private:
  bool isKept(const std::filesystem::path& entry) const;
  void closeDatabase();

  std::filesystem::path device_;
  std::vector<std::string> kept_;
  std::filesystem::path saved_;
  std::filesystem::path elsewhere_;
};

}  // namespace testsupport
