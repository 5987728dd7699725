// The maintenance copy that an installation left on a simulated device, for
// the tests and tools that run it as a program of its own. No test framework.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// The device path ("\Program Files\...\setup.exe") of the "setup.exe" below
// the device's host folder fsRoot that has its payload "setup.kires" beside
// it (the first in path order, should there be several); empty when there is
// none.
std::u16string findMaintenanceCopy(const std::filesystem::path& fsRoot);

}  // namespace testsupport
