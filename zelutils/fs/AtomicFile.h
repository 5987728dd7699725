// Replacing a file that must survive: the new content goes to a temporary file
// in the target's folder, which is flushed and renamed over the target only
// when every write succeeded. Until then, and after any failure, the target
// keeps its old content; the temporary file is removed whatever happens.
//
//   AtomicFile file;
//   if (!file.open(path) || !file.write(bytes, count) || !file.commit()) ...
//
// The target's folder must exist. A read-only target, or one another handle
// keeps from being replaced, makes commit fail and stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shim/kernel/Types.h"
#include "zelutils/zeltext/CowString.h"

namespace zelutils {

class AtomicFile {
 public:
  AtomicFile() = default;
  // Discards what was not committed.
  ~AtomicFile() { discard(); }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Discards an earlier file, then creates a new temporary file beside the
  // target (its name is the target's followed by ".~<8 hex digits>.tmp").
  bool open(const CowString& targetPath);

  // Appends the bytes (any count; large ones go in several platform writes).
  // After one failed write, every later write and the commit fail.
  bool write(const void* data, std::size_t count);

  // Flushes and closes the temporary file and renames it over the target.
  // False, with the target untouched and the temporary file removed, when a
  // write failed, the file was not open, or the flush or the rename failed.
  bool commit();

  // Closes and deletes the temporary file; the target stays as it was.
  void discard();

  bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  const CowString& temporaryPath() const { return temporaryPath_; }

  // Tests: the number-th write of any AtomicFile from now on (1 is the next
  // one) fails as a full storage would, with ERROR_WRITE_FAULT; 0 cancels.
  static void failWriteForTesting(int number);

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  CowString targetPath_;
  CowString temporaryPath_;
  bool failed_ = false;
};

}  // namespace zelutils
