// Marks a device file as held open by another program that denies writing
// (it reads the file and shares it for reading only), for as long as the
// object lives: opening the file for writing, deleting, moving or replacing
// it fails with ERROR_SHARING_VIOLATION meanwhile, reading still works.
#pragma once

#include <string>

#include "shim/kernel/Types.h"

namespace testsupport {

class HeldOpenFile {
 public:
  // Throws std::runtime_error when the file cannot be opened.
  explicit HeldOpenFile(const std::u16string& devicePath);
  ~HeldOpenFile();
  HeldOpenFile(const HeldOpenFile&) = delete;
  HeldOpenFile& operator=(const HeldOpenFile&) = delete;

 private:
  HANDLE handle_;
};

}  // namespace testsupport
