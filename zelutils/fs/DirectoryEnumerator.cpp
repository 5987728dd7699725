/*
 * Walks folders with at most one open search and a stack of folders still to list. A call of next
 * resumes the open search, or opens one on the folder taken from the stack, and passes what it
 * finds through useOf, which decides separately about reporting and descending. Sub-folders wait
 * until the current folder is finished, so the names of one folder come out together.
 */
#include "zelutils/fs/DirectoryEnumerator.h"

#include "zelutils/DbgChk.h"
#include "zelutils/fs/PlatformFile.h"

namespace zelutils {
namespace {

bool endsWithSeparator(const CowString& path) {
  return !path.isEmpty() && (path[path.length() - 1] == u'\\' || path[path.length() - 1] == u'/');
}

CowString joined(const CowString& folder, const CowString& name) {
  // The root "\" gives "\name" without a doubled separator; an empty folder leads to the root as
  // well.
  return endsWithSeparator(folder) ? folder + name : folder + u"\\" + name;
}

}  // namespace

DirectoryEnumerator::DirectoryEnumerator(const CowString& folder, bool recursive, unsigned kinds)
    : recursive_(recursive), kinds_(kinds) {
  if (recursive && (kinds & kParentEntry))
    DBGCHK("DirectoryEnumerator: recursive listing with \"..\"");
  CowString start = folder;
  start.replaceChar(u'/', u'\\');
  pending_.push_back(start);
}

DirectoryEnumerator::~DirectoryEnumerator() { closeSearch(); }

void DirectoryEnumerator::closeSearch() {
  if (search_ != INVALID_HANDLE_VALUE) {
    FindClose(search_);
    search_ = INVALID_HANDLE_VALUE;
  }
}

DirectoryEnumerator::EntryUse DirectoryEnumerator::useOf(const WIN32_FIND_DATAW& entry,
                                                         bool recursive, unsigned kinds) {
  const CowString name = findDataName(entry);
  const bool isDot = name == u".";
  const bool isDotDot = name == u"..";
  EntryUse use;
  if (isDot || (isDotDot && !(kinds & kParentEntry))) return use;
  if (findDataIsDirectory(entry)) {
    // Independent of kFolders: a recursive listing of files alone still enters folders it does not
    // report.
    use.descend = recursive && !isDotDot;
    use.report = (kinds & kFolders) != 0;
  } else {
    use.report = (kinds & kFiles) != 0;
  }
  return use;
}

CowString DirectoryEnumerator::next() {
  for (;;) {
    if (search_ == INVALID_HANDLE_VALUE) {
      if (pending_.empty()) return CowString();
      // The last folder pushed goes first: when X and then Y were found in a folder, Y's content
      // is listed before X's.
      currentFolder_ = pending_.back();
      pending_.pop_back();
      const CowString pattern =
          joined(currentFolder_, filter_.isEmpty() ? CowString(u"*") : filter_);
      // Without files to report, the search passes over them unseen.
      search_ = (kinds_ & kFiles) != 0
                    ? FindFirstFileW(pattern.c_str(), &findData_)
                    : FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &findData_,
                                       FindExSearchLimitToDirectories, nullptr, 0);
      if (search_ == INVALID_HANDLE_VALUE) {  // nothing matches, or the folder is gone
        currentFolder_.clear();
        continue;
      }
    } else if (!FindNextFileW(search_, &findData_)) {
      // With the handle invalid again, the next turn takes another folder or ends the listing.
      closeSearch();
      currentFolder_.clear();
      continue;
    }
    const EntryUse use = useOf(findData_, recursive_, kinds_);
    const CowString name = findDataName(findData_);
    // Stacked before the return below, because the next call overwrites findData_.
    if (use.descend) pending_.push_back(joined(currentFolder_, name));
    if (use.report) return name;
  }
}

bool DirectoryEnumerator::currentFindData(WIN32_FIND_DATAW* out) const {
  if (out == nullptr) {
    DBGCHK("currentFindData: no output");
    return false;
  }
  // findData_ keeps its last record after the listing ends; the handle tells whether it is still
  // current.
  if (search_ == INVALID_HANDLE_VALUE) return false;
  *out = findData_;
  return true;
}

}  // namespace zelutils
