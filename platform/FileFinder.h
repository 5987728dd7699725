// The entries directly inside one folder, one at a time: files and folders
// alike, never recursive. PlatformAccess::findFiles hands out one; test
// doubles may derive their own.
#pragma once

#include <cstdint>
#include <memory>

#include "shim/kernel/Find.h"
#include "zelutils/fs/DirectoryEnumerator.h"
#include "zelutils/zeltext/CowString.h"

namespace platform {

class FileFinder {
 public:
  explicit FileFinder(const zelutils::CowString& folder);
  // Only the entries whose names match the pattern ("*" and "?", without
  // regard to case): the others are never looked at.
  FileFinder(const zelutils::CowString& folder, const zelutils::CowString& pattern);
  // Only the folders: files are passed over without being looked at.
  static std::unique_ptr<FileFinder> foldersOf(const zelutils::CowString& folder);
  virtual ~FileFinder();
  FileFinder(const FileFinder&) = delete;
  FileFinder& operator=(const FileFinder&) = delete;

  // Steps to the next entry (the first one on the first call); false when
  // none is left.
  virtual bool next();
  // The current entry's name, without its folder.
  virtual void name(zelutils::CowString& out) const;
  virtual std::uint64_t size() const;
  virtual bool isFolder() const;

 protected:
  // For doubles that list something else.
  FileFinder();

 private:
  std::unique_ptr<zelutils::DirectoryEnumerator> enumerator_;
  zelutils::CowString name_;
  WIN32_FIND_DATAW findData_{};
};

}  // namespace platform
