#include "zelutils/fs/FileFunctions.h"

#include <boost/filesystem.hpp>
#include <boost/system/error_code.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/Device.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Time.h"
#include "zelutils/DbgChk.h"
#include "zelutils/fs/AppPaths.h"
#include "zelutils/fs/PlatformFile.h"
#include "zelutils/zeltext/TextUtils.h"

namespace bfs = boost::filesystem;

namespace zelutils {

namespace {

// Extensions made of two parts that count as one, checked in this order.
constexpr const char16_t* kCompoundExtensions[] = {u".kjf.zip", u".shp.zip", u".icm.dgn"};

// A file or folder both as the device names it and where it lies on the host.
struct Place {
  CowString device;
  bfs::path host;

  // The place of an entry of this folder, named as the host spells it.
  Place child(const bfs::path& name) const { return Place{childPath(name), host / name}; }

  // The device path of a name in this folder.
  CowString childPath(const bfs::path& name) const {
    const std::u16string text = shim::fromUtf8(name.native());
    CowString path = withTrailingSeparator(device);
    path.append(static_cast<int>(text.size()), text.data());
    return path;
  }
};

// The place of a device path, in the canonical spelling of the stand-in.
std::optional<Place> placeOf(const CowString& devicePath, bool* isVolumeRoot = nullptr) {
  std::optional<shim::ResolvedPath> resolved = shim::resolveDevicePath(devicePath.view());
  if (!resolved) return std::nullopt;
  if (isVolumeRoot != nullptr) *isVolumeRoot = resolved->isVolumeRoot;
  return Place{CowString(resolved->device.data(), static_cast<int>(resolved->device.size())),
               bfs::path(resolved->host.native())};
}

bfs::file_type typeOf(const bfs::path& host) {
  boost::system::error_code error;
  return bfs::symlink_status(host, error).type();
}

// Whether the device can name a host entry: a name holding "\" would read as
// a path (a host file "..\x" names "x" in the parent folder), and one that is
// no UTF-8 would name another entry or none.
bool isDeviceName(const bfs::path& name) {
  const std::string& bytes = name.native();
  return bytes.find('\\') == std::string::npos && shim::toUtf8(shim::fromUtf8(bytes)) == bytes;
}

// The names in a host folder; nothing when it cannot be listed. A name the
// device cannot name is left out, and complete is then false: no device call
// may act on it.
std::optional<std::vector<bfs::path>> namesIn(const bfs::path& folder, bool& complete) {
  boost::system::error_code error;
  std::vector<bfs::path> names;
  complete = true;
  for (bfs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const bfs::path name = it->path().filename();
    if (isDeviceName(name)) {
      names.push_back(name);
    } else {
      complete = false;
    }
  }
  if (error) return std::nullopt;
  return names;
}

bool clearReadOnly(const CowString& devicePath) {
  const DWORD attributes = GetFileAttributesW(devicePath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
  return SetFileAttributesW(devicePath.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) != FALSE;
}

// Deletes a file or a folder with its content, depth first, read-only
// entries included; goes on after a failure and reports whether all went.
bool removeEntry(const Place& place) {
  if (typeOf(place.host) != bfs::directory_file) {
    clearReadOnly(place.device);
    return DeleteFileW(place.device.c_str()) != FALSE;
  }
  // A read-only folder keeps its content on the host until it is writable.
  clearReadOnly(place.device);
  bool removed = true;
  if (const auto names = namesIn(place.host, removed)) {
    for (const bfs::path& name : *names) removed = removeEntry(place.child(name)) && removed;
  } else {
    removed = false;
  }
  return removed && RemoveDirectoryW(place.device.c_str()) != FALSE;
}

// The place of a folder whose content may be deleted; the device root, a
// storage folder's root and an empty path are refused as failed checks.
std::optional<Place> deletablePlaceOf(const CowString& path) {
  if (path.isEmpty()) {
    DBGCHK("empty path");
    return std::nullopt;
  }
  bool isVolumeRoot = false;
  std::optional<Place> place = placeOf(path, &isVolumeRoot);
  if (place && isVolumeRoot) {
    DBGCHK("refusing to delete a volume root");
    return std::nullopt;
  }
  return place;
}

// Relative paths are taken from the program folder.
CowString programRelative(const CowString& path) {
  const CowString backslashed = toBackslashes(path);
  if (backslashed.isEmpty() || backslashed[0] == u'\\') return backslashed;
  return withTrailingSeparator(AppPaths::instance().programFolder()) + backslashed;
}

// Copies a regular file through a temporary file beside the target, which
// replaces the target only once the copy is complete. The target takes the
// source's attributes.
bool copyRegularFile(const Place& source, const Place& target, bool overwrite) {
  if (typeOf(source.host) != bfs::regular_file) return false;
  const bfs::file_type targetType = typeOf(target.host);
  if (targetType == bfs::directory_file) return false;
  if (targetType != bfs::file_not_found && !overwrite) return false;

  boost::system::error_code error;
  const bfs::path temporary =
      target.host.parent_path() / bfs::unique_path(".%%%%-%%%%-%%%%-%%%%.copy", error);
  if (!error) bfs::copy_file(source.host, temporary, bfs::copy_options::none, error);
  if (!error) bfs::rename(temporary, target.host, error);
  if (error) {
    boost::system::error_code ignored;
    bfs::remove(temporary, ignored);
    return false;
  }
  const DWORD attributes = GetFileAttributesW(source.device.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    SetFileAttributesW(target.device.c_str(), attributes);
  }
  return true;
}

// Gives a file or folder and everything inside it the normal attribute.
void clearAttributesOfTree(const Place& place) {
  if (typeOf(place.host) == bfs::directory_file) {
    bool complete = true;
    if (const auto names = namesIn(place.host, complete)) {
      for (const bfs::path& name : *names) clearAttributesOfTree(place.child(name));
    }
  }
  SetFileAttributesW(place.device.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Moves the content of one folder into another that exists (see moveFolder).
class FolderMerge {
 public:
  using Failures = std::vector<std::pair<Place, Place>>;

  FolderMerge(bool recursive, bool clearAttributes)
      : recursive_(recursive), clearAttributes_(clearAttributes) {}

  // False when the source folder cannot be listed, or holds a name the device
  // cannot name (the other entries are moved); entries that fail are added to
  // failures.
  bool mergeContent(const Place& source, const Place& target, Failures& failures) const {
    bool complete = true;
    const auto names = namesIn(source.host, complete);
    if (!names) return false;
    for (const bfs::path& name : *names) {
      const Place from = source.child(name);
      if (!recursive_ && typeOf(from.host) == bfs::directory_file) continue;
      // The target may hold the name in another case: the device sees one name.
      const Place to = placeOf(target.childPath(name)).value_or(target.child(name));
      if (!transfer(from, to, failures)) failures.emplace_back(from, to);
    }
    return complete;
  }

  // A regular file is copied; a folder is merged into an existing target
  // folder, or renamed into place when the target is missing; anything else
  // is renamed.
  bool transfer(const Place& from, const Place& to, Failures& failures) const {
    const bfs::file_type type = typeOf(from.host);
    if (type == bfs::regular_file) {
      if (!copyRegularFile(from, to, true)) return false;
      if (clearAttributes_) SetFileAttributesW(to.device.c_str(), FILE_ATTRIBUTE_NORMAL);
      return true;
    }
    if (type == bfs::directory_file && typeOf(to.host) == bfs::directory_file) {
      return mergeContent(from, to, failures);
    }
    if (!MoveFileW(from.device.c_str(), to.device.c_str())) return false;
    if (clearAttributes_) clearAttributesOfTree(to);
    return true;
  }

 private:
  bool recursive_;
  bool clearAttributes_;
};

bool isSameOrInside(const CowString& path, const CowString& folder) {
  if (path == folder) return true;
  const CowString prefix = withTrailingSeparator(folder);
  return path.length() > prefix.length() && path.left(prefix.length()) == prefix;
}

}  // namespace

// ---- path parts

bool isSeparator(char16_t ch) { return ch == u'\\' || ch == u'/'; }

int lastSeparatorIndex(const CowString& path) {
  for (int i = path.length() - 1; i >= 0; --i) {
    if (isSeparator(path[i])) return i;
  }
  return -1;
}

int fileNamePos(const CowString& path) { return lastSeparatorIndex(path) + 1; }

CowString fileNameOf(const CowString& path) { return path.midFrom(fileNamePos(path)); }

CowString directoryOf(const CowString& path) {
  const int separator = lastSeparatorIndex(path);
  return separator < 0 ? CowString() : path.left(separator);
}

CowString directoryWithSeparatorOf(const CowString& path) {
  return path.left(lastSeparatorIndex(path) + 1);
}

CowString toBackslashes(const CowString& path) {
  CowString result(path);
  result.replaceChar(u'/', u'\\');
  return result;
}

CowString withTrailingSeparator(const CowString& path) {
  if (path.isEmpty() || isSeparator(path[path.length() - 1])) return path;
  return concatChar(path, u'\\');
}

CowString withoutTrailingSeparator(const CowString& path) {
  const CowString result = withTrailingSeparator(path);
  return result.length() > 1 ? result.left(result.length() - 1) : result;
}

int extensionPos(const CowString& path) {
  const int length = path.length();
  for (const char16_t* compound : kCompoundExtensions) {
    const CowString extension(compound);
    if (extension.length() < length &&
        compareNoCase(path.right(extension.length()), extension) == 0) {
      return length - extension.length();
    }
  }
  const int nameStart = fileNamePos(path);
  for (int i = length - 1; i > nameStart; --i) {
    if (path[i] == u'.') return i;
  }
  return length;
}

CowString extensionOf(const CowString& path) {
  const int position = extensionPos(path);
  return position < path.length() ? path.midFrom(position + 1) : CowString();
}

CowString fileTitle(const CowString& path) {
  const int nameStart = fileNamePos(path);
  return path.mid(nameStart, extensionPos(path) - nameStart);
}

CowString withoutExtension(const CowString& path) { return path.left(extensionPos(path)); }

CowString concatChar(const CowString& text, char16_t ch) {
  CowString result(text);
  result.append(1, &ch);
  return result;
}

CowString currentDirectory() { return CowString(u"\\"); }

// ---- tests

bool fileExists(const CowString& path) { return fileSizeByPath(path) >= 0; }

bool isDirectory(const CowString& path) {
  if (path.isEmpty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isDirectoryPath(const CowString& path) {
  if (path.isEmpty()) return false;
  const std::optional<Place> place = placeOf(toBackslashes(path));
  boost::system::error_code error;
  return place && bfs::is_directory(place->host, error) && !error;
}

// ---- operations

bool ensureDirectory(const CowString& path) {
  if (path.isEmpty()) return true;
  const std::optional<Place> place = placeOf(path);
  if (!place) return false;
  boost::system::error_code error;
  if (bfs::is_directory(place->host, error)) return true;
  bfs::create_directories(place->host, error);
  return bfs::is_directory(place->host, error);
}

bool deleteRegularFile(const CowString& path, bool makeWritable) {
  const std::optional<Place> place = placeOf(path);
  if (!place || typeOf(place->host) != bfs::regular_file) return false;
  if (makeWritable && !clearReadOnly(place->device)) return false;
  return DeleteFileW(place->device.c_str()) != FALSE;
}

bool copyFileCreatingFolder(const CowString& source, const CowString& target, bool overwrite) {
  const CowString targetPath = programRelative(target);
  const std::optional<Place> from = placeOf(programRelative(source));
  if (!from || typeOf(from->host) != bfs::regular_file) return false;
  const CowString folder = directoryOf(targetPath);
  if (!isDirectory(folder) && !ensureDirectory(folder)) return false;
  const std::optional<Place> to = placeOf(targetPath);
  return to && copyRegularFile(*from, *to, overwrite);
}

bool copyFileIfMissing(const CowString& source, const CowString& target, bool force) {
  if (!force && fileExists(programRelative(target))) return true;
  return copyFileCreatingFolder(source, target, force);
}

bool removeTree(const CowString& path) {
  const std::optional<Place> place = deletablePlaceOf(path);
  if (!place) return false;
  if (typeOf(place->host) == bfs::file_not_found) return true;
  return removeEntry(*place);
}

bool emptyFolder(const CowString& path) {
  const std::optional<Place> place = deletablePlaceOf(path);
  if (!place) return false;
  if (typeOf(place->host) != bfs::directory_file) return true;
  bool removed = true;
  const auto names = namesIn(place->host, removed);
  if (!names) return false;
  for (const bfs::path& name : *names) removed = removeEntry(place->child(name)) && removed;
  return removed;
}

bool moveFolder(const CowString& source, const CowString& target, bool recursive,
                bool clearAttributes) {
  const std::optional<Place> from = placeOf(source);
  const std::optional<Place> to = placeOf(target);
  if (!from || !to || typeOf(from->host) == bfs::file_not_found) return false;
  if (isSameOrInside(to->device, from->device)) {
    DBGCHK("target inside the source");
    return false;
  }

  if (typeOf(to->host) == bfs::file_not_found) {
    if (!ensureDirectory(directoryOf(to->device))) return false;
    if (!MoveFileW(from->device.c_str(), to->device.c_str())) return false;
    if (clearAttributes) clearAttributesOfTree(*to);
    return true;
  }
  if (typeOf(from->host) != bfs::directory_file || typeOf(to->host) != bfs::directory_file) {
    return false;
  }

  const FolderMerge merge(recursive, clearAttributes);
  FolderMerge::Failures failures;
  const bool listed = merge.mergeContent(*from, *to, failures);
  if (!listed) DBGCHK("source folder not listed whole");
  if (failures.empty()) return listed;

  Sleep(10);
  bool moved = true;
  for (const auto& [entry, entryTarget] : failures) {
    FolderMerge::Failures again;
    if (!merge.transfer(entry, entryTarget, again) || !again.empty()) {
      DBGCHK("entry not moved");
      moved = false;
    }
  }
  return moved && listed;
}

bool fileTimesByPath(const CowString& path, FILETIME* creation, FILETIME* lastAccess,
                     FILETIME* lastWrite) {
  FileHandle file;
  if (!file.openRead(path)) return false;
  return GetFileTime(file.raw(), creation, lastAccess, lastWrite) != FALSE;
}

}  // namespace zelutils
