// Lists the entries of a folder, optionally of its sub-folders too, one name
// at a time. The folders still to list are kept as UTF-16 text, so every name
// the device can hold can be listed.
#pragma once

#include <vector>

#include "shim/kernel/Find.h"
#include "shim/kernel/Types.h"
#include "zelutils/zeltext/CowString.h"

namespace zelutils {

class DirectoryEnumerator {
 public:
  // Kinds of entries to report.
  static constexpr unsigned kFiles = 1;
  static constexpr unsigned kFolders = 2;
  static constexpr unsigned kParentEntry = 4;  // let ".." through (never descended into)

  // "/" in the folder is turned into "\". Recursive together with
  // kParentEntry is reported as an assertion.
  DirectoryEnumerator(const CowString& folder, bool recursive, unsigned kinds);
  ~DirectoryEnumerator();
  DirectoryEnumerator(const DirectoryEnumerator&) = delete;
  DirectoryEnumerator& operator=(const DirectoryEnumerator&) = delete;

  // Only names matching the pattern ("*" and "?", without regard to case) are
  // listed from the next folder on; empty lists everything. A recursive
  // listing descends only into folders whose names match.
  void setFilter(const CowString& filter) { filter_ = filter; }

  // The next entry's name (not its path); empty when nothing is left.
  CowString next();

  // Copies the find record of the entry that next returned last; false when
  // no search is open. A null out is reported as an assertion.
  bool currentFindData(WIN32_FIND_DATAW* out) const;

  // What next does with one entry of a search: "." is always skipped, ".."
  // unless kParentEntry is set; a folder is descended into when recursive
  // ("." and ".." never are) and reported with kFolders; a file is reported
  // with kFiles.
  struct EntryUse {
    bool report = false;
    bool descend = false;
  };
  static EntryUse useOf(const WIN32_FIND_DATAW& entry, bool recursive, unsigned kinds);

 private:
  void closeSearch();

  bool recursive_;
  unsigned kinds_;
  CowString filter_;
  std::vector<CowString> pending_;  // folders still to list, the last one next
  CowString currentFolder_;
  HANDLE search_ = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW findData_{};
};

}  // namespace zelutils
