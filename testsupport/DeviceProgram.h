// A stand-in for a program of the device (a device tool such as
// "\Windows\unload.exe", or another product's "setup.exe"): a "#!" shell
// script placed at a device path of the test's device. Each start appends
// its arguments to a record beside it ("<program>.starts"), then waits until
// the chosen device file appears (or the test's device is gone), then
// deletes the chosen device files, then exits with the chosen code.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class DeviceProgram {
 public:
  explicit DeviceProgram(std::u16string devicePath);

  DeviceProgram& exitsWith(int code);
  DeviceProgram& deletes(const std::u16string& devicePath);
  DeviceProgram& waitsFor(const std::u16string& devicePath);

  // Writes the script (and its folders) onto the test's device and empties
  // the record. Throws std::runtime_error when it cannot be written.
  const DeviceProgram& place() const;

  // The arguments of every start so far, one vector per start, in order.
  std::vector<std::vector<std::string>> recordedStarts() const;

  const std::u16string& devicePath() const { return devicePath_; }

 private:
  std::filesystem::path recordHostPath() const;

  std::u16string devicePath_;
  int exitCode_ = 0;
  std::vector<std::u16string> deletes_;
  std::u16string waitsFor_;
};

}  // namespace testsupport
