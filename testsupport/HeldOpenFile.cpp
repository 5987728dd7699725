/*
 * Opens an existing device file in the constructor and closes it in the destructor; a failed open
 * throws, so the destructor never meets an invalid handle.
 */
#include "testsupport/HeldOpenFile.h"

#include <stdexcept>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Handles.h"

namespace testsupport {

HeldOpenFile::HeldOpenFile(const std::u16string& devicePath)
    : handle_(CreateFileW(devicePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          0, nullptr)) {
  if (handle_ == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot hold open " + shim::toUtf8(devicePath));
  }
}

HeldOpenFile::~HeldOpenFile() { CloseHandle(handle_); }

}  // namespace testsupport
