// The stage of the programs that show the wizard outside the tests (the
// redraw benchmark, the screenshot tool): a fresh simulated device made from
// a device profile, with a storage card of its own, and products packed onto
// that card. It needs no test framework.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "testsupport/ScratchDevice.h"

namespace testsupport {

class SceneDevice {
 public:
  // A new device in a new folder below `parent` (the host's temporary folder
  // when empty), made from the profile as `korvan-device init` makes one;
  // KORVAN_DEVICE names it while the object lives, and its storage card is
  // the folder "card" inside it. Throws std::runtime_error when it cannot be
  // made.
  explicit SceneDevice(const std::filesystem::path& profile, std::filesystem::path parent = {});
  SceneDevice(const SceneDevice&) = delete;
  SceneDevice& operator=(const SceneDevice&) = delete;

  const std::filesystem::path& folder() const { return device_.folder(); }
  std::filesystem::path card() const { return folder() / "card"; }
  // The host folder that stands for the device path "\".
  std::filesystem::path fsRoot() const { return device_.fsRoot(); }

  // Packs the product folder into the storage card's folder "<name>" as
  // "<name>" beside its payload "setup.kires", every file dated `fileTime`
  // (seconds since 1970); the device path of the payload. The packed program is a placeholder:
  // the scenes run the application in their own process. Throws
  // std::runtime_error with the packer's reason.
  std::u16string packOntoCard(const std::filesystem::path& product, const std::string& name,
                              std::int64_t fileTime) const;

 private:
  // Removes the folder and puts KORVAN_DEVICE back when the scene ends.
  ScratchDevice device_;
};

}  // namespace testsupport
