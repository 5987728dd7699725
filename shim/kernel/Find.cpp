/*
 * A search takes its whole listing when it is opened: findFirst splits the path at its last
 * separator, gathers the matching entries and puts them in a FindObject behind a handle.
 * FindNextFileW only walks that snapshot, so later changes in the folder do not show up in it. A
 * last component without a wildcard skips the listing and yields at most one entry. The opening
 * call delivers the first entry itself, so the object already stands past it when the caller gets
 * the handle.
 */
#include "shim/kernel/Find.h"

#include <dirent.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shim/kernel/CaseTable.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/FileObjects.h"

using namespace shim::files;

namespace {

struct FoundEntry {
  std::u16string folded;  // the sort key
  WIN32_FIND_DATAW data;
};

class FindObject : public shim::KernelObject {
 public:
  static constexpr shim::ObjectKind kKind = shim::ObjectKind::Find;
  explicit FindObject(std::vector<FoundEntry> entries)
      : KernelObject(kKind), entries_(std::move(entries)) {}
  // Makes CloseHandle refuse a search handle and leave it in the table; FindClose removes it by
  // kind instead.
  bool closedByCloseHandle() const override { return false; }

  // The next entry, or null after the last one.
  const WIN32_FIND_DATAW* next() {
    // Two threads stepping one search each get a different entry. The pointer handed out stays
    // good after the lock is released, because entries_ never changes once constructed, but only
    // while the caller holds the object.
    std::lock_guard lock(mutex_);
    return next_ < entries_.size() ? &entries_[next_++].data : nullptr;
  }

 private:
  std::mutex mutex_;
  std::vector<FoundEntry> entries_;
  std::size_t next_ = 0;
};

// Folds one code unit at a time, so the length never changes and "?" still stands for one unit of
// the name.
std::u16string folded(std::u16string_view text) {
  std::u16string result(text);
  for (char16_t& c : result) c = shim::caseFold(c);
  return result;
}

// Matches a case-folded name against a case-folded pattern.
bool matches(std::u16string_view name, std::u16string_view pattern) {
  std::size_t n = 0, p = 0;
  // The last "*" seen and where its run ends in the name. On a mismatch the run grows by one and
  // matching resumes behind the star: "*ab" against "abab" first uses up the pattern at n = 2,
  // retries from 1, then from 2, and matches. Only the last star needs retrying, since it can take
  // in whatever an earlier one would.
  std::size_t starPattern = std::u16string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      starPattern = p++;
      starName = n;
    } else if (starPattern != std::u16string_view::npos) {
      p = starPattern + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

// `path` needs only its device side here: the host was looked at already.
std::optional<FoundEntry> entryFor(const shim::ResolvedPath& path, const std::u16string& name,
                                   const std::optional<HostInfo>& info) {
  // cFileName holds MAX_PATH units including the closing zero, so a name of that length or more is
  // left out.
  if (name.size() >= MAX_PATH || !info) return std::nullopt;
  // The zeroed data supplies the terminator that the copy into cFileName does not write.
  FoundEntry entry{folded(name), WIN32_FIND_DATAW{}};
  WIN32_FIND_DATAW& data = entry.data;
  data.dwFileAttributes = deviceAttributes(path, *info);
  data.ftCreationTime = info->creation;
  data.ftLastAccessTime = info->lastAccess;
  data.ftLastWriteTime = info->lastWrite;
  // The size is split in two halves: 5 GiB is 0x140000000, giving high 1 and low 0x40000000.
  const std::uint64_t size = info->isFolder() ? 0 : info->size;
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size);
  data.dwOID = static_cast<DWORD>(info->key.inode);
  std::copy(name.begin(), name.end(), data.cFileName);
  return entry;
}

// The entries of an existing folder whose names match the folded pattern;
// with foldersOnly, only its folders.
std::vector<FoundEntry> listFolder(const shim::ResolvedPath& folder, std::u16string_view pattern,
                                   bool foldersOnly) {
  std::vector<FoundEntry> entries;
  // By matches alone "*.*" would demand a dot and miss a name such as "README".
  const bool everything = pattern == u"*" || pattern == u"*.*";
  std::vector<shim::StorageFolder> storages;
  // Stays empty for any other folder, which makes isStorage false and the storage loop below do
  // nothing.
  if (folder.device == u"\\") storages = shim::storageFolders();
  auto isStorage = [&storages](const std::u16string& name) {
    return std::any_of(storages.begin(), storages.end(), [&name](const shim::StorageFolder& s) {
      return folded(s.name) == folded(name);
    });
  };

  // Entries are looked at from the open folder, each by its name alone.
  shim::ResolvedPath path;
  // The root's device path is already a separator, so it is dropped here: the root gives "\",
  // while "\a" gives "\a\".
  const std::u16string prefix = (folder.device == u"\\" ? u"" : folder.device) + u"\\";
  if (DIR* dir = ::opendir(folder.host.c_str())) {
    while (const dirent* hostEntry = ::readdir(dir)) {
      const std::string_view hostName = hostEntry->d_name;
      if (hostName == "." || hostName == "..") continue;
      const std::optional<std::u16string> spelt = shim::deviceNameOfHostName(std::string(hostName));
      if (!spelt) continue;  // not spellable on the device
      const std::u16string& name = *spelt;
      if (!everything && !matches(folded(name), pattern)) continue;
      // A host type other than a folder's (a link, a file) is never a
      // folder on the device; an unknown type is looked at.
      if (foldersOnly && hostEntry->d_type != DT_DIR && hostEntry->d_type != DT_UNKNOWN) continue;
      if (isStorage(name)) continue;  // the storage folder hides it
      path.device = prefix + name;
      // The name is looked up relative to the open directory, so this has to come before closedir.
      if (auto entry = entryFor(path, name, infoOfEntry(::dirfd(dir), hostEntry->d_name)))
        entries.push_back(std::move(*entry));
    }
    ::closedir(dir);
  }
  for (const shim::StorageFolder& storage : storages) {
    if (!everything && !matches(folded(storage.name), pattern)) continue;
    path.device = u"\\" + storage.name;
    // The path object is shared with the host loop above, so this flag may only be set once that
    // loop is done.
    path.isVolumeRoot = true;
    if (auto entry = entryFor(path, storage.name, infoOfPath(storage.hostFolder)))
      entries.push_back(std::move(*entry));
  }
  std::sort(entries.begin(), entries.end(), [](const FoundEntry& a, const FoundEntry& b) {
    // Names differing only in case share a key, so their own spelling decides: "A.txt" comes
    // before "a.txt". Without that, their order could follow the host's directory.
    if (a.folded != b.folded) return a.folded < b.folded;
    return std::u16string_view(a.data.cFileName) < std::u16string_view(b.data.cFileName);
  });
  return entries;
}

HANDLE fail(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

namespace {

HANDLE findFirst(LPCWSTR fileName, LPWIN32_FIND_DATAW findData, bool foldersOnly) {
  if (fileName == nullptr || findData == nullptr) return fail(ERROR_INVALID_PARAMETER);
  const std::u16string_view text(fileName);
  // "\Temp\*.txt" is cut into "\Temp" and "*.txt"; "\*" and "*" both leave an empty folder text.
  const std::size_t cut = text.find_last_of(u"\\/");
  const std::u16string_view folderText =
      cut == std::u16string_view::npos ? u"" : text.substr(0, cut);
  const std::u16string_view pattern =
      cut == std::u16string_view::npos ? text : text.substr(cut + 1);

  std::vector<FoundEntry> entries;
  // Only the last component is searched for wildcards; one in the folder part goes to
  // resolveDevicePath as it stands.
  if (pattern.find_first_of(u"*?") == std::u16string_view::npos) {
    // No wildcard: the one entry the whole path names.
    std::optional<shim::ResolvedPath> path = shim::resolveDevicePath(text);
    if (!path) return INVALID_HANDLE_VALUE;
    // An empty pattern means the path ended in a separator. The root has no name to report as an
    // entry.
    if (pattern.empty() || path->device == u"\\") return fail(ERROR_FILE_NOT_FOUND);
    if (!path->exists) return fail(missingError(*path));
    const std::u16string name = path->device.substr(path->device.rfind(u'\\') + 1);
    // foldersOnly has no effect on this branch: a file named outright is still reported.
    if (std::optional<FoundEntry> entry = entryFor(*path, name, infoOfResolved(*path)))
      entries.push_back(std::move(*entry));
  } else {
    // The pattern must be a name but for its wildcards: checked as text,
    // without looking for it anywhere.
    std::u16string probe(pattern);
    // "*.t?t" is checked as "x.txt". This comes before the folder is resolved, so a bad pattern
    // gives its own error even when the folder is missing.
    std::replace_if(
        probe.begin(), probe.end(), [](char16_t c) { return c == u'*' || c == u'?'; }, u'x');
    if (const DWORD error = shim::deviceNameError(probe)) return fail(error);
    std::optional<shim::ResolvedPath> folder = shim::resolveDevicePath(folderText);
    if (!folder) return INVALID_HANDLE_VALUE;
    std::optional<HostInfo> info;
    if (folder->exists) info = infoOfPath(folder->host);  // never through a link
    if (!info || !info->isFolder()) return fail(ERROR_PATH_NOT_FOUND);
    entries = listFolder(*folder, folded(pattern), foldersOnly);
  }
  if (entries.empty()) return fail(ERROR_FILE_NOT_FOUND);

  // The list is not empty here, so the first next() cannot return null.
  auto search = std::make_shared<FindObject>(std::move(entries));
  *findData = *search->next();
  HANDLE handle = shim::addHandle(std::move(search));
  SetLastError(ERROR_SUCCESS);
  return handle;
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
  return findFirst(fileName, findData, false);
}

HANDLE FindFirstFileExW(LPCWSTR fileName, FINDEX_INFO_LEVELS infoLevel, LPVOID findData,
                        FINDEX_SEARCH_OPS searchOp, LPVOID searchFilter, DWORD additionalFlags) {
  // Both accepted info levels give the same data; the device search operation is refused.
  if ((infoLevel != FindExInfoStandard && infoLevel != FindExInfoBasic) ||
      (searchOp != FindExSearchNameMatch && searchOp != FindExSearchLimitToDirectories) ||
      searchFilter != nullptr || additionalFlags != 0) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  return findFirst(fileName, static_cast<LPWIN32_FIND_DATAW>(findData),
                   searchOp == FindExSearchLimitToDirectories);
}

BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData) {
  // Holding the object keeps the entry that next() points to alive until it is copied, even if
  // another thread calls FindClose meanwhile.
  std::shared_ptr<FindObject> search = shim::lookupHandleAs<FindObject>(findFile);
  if (search == nullptr) return FALSE;
  // Tested before next(), so a call without a buffer does not use up an entry.
  if (findData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const WIN32_FIND_DATAW* next = search->next();
  // The position stays at the end, so further calls fail the same way.
  if (next == nullptr) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *findData = *next;
  return TRUE;
}

BOOL FindClose(HANDLE findFile) {
  return shim::removeHandle(findFile, shim::ObjectKind::Find) != nullptr ? TRUE : FALSE;
}
