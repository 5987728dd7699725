#include "zelutils/fs/FileFunctions.h"

#include <boost/filesystem.hpp>
#include <boost/system/error_code.hpp>

#include <optional>
#include <string>

#include "shim/kernel/Device.h"
#include "shim/kernel/Files.h"
#include "zelutils/DbgChk.h"
#include "zelutils/zeltext/TextUtils.h"

namespace bfs = boost::filesystem;

namespace zelutils {

namespace {

// Extensions made of two parts that count as one, checked in this order.
constexpr const char16_t* kCompoundExtensions[] = {u".kjf.zip", u".shp.zip", u".icm.dgn"};

// The host path that a device path names; nothing when the stand-in refuses
// the path.
std::optional<bfs::path> hostPathOf(const CowString& devicePath) {
  std::filesystem::path host = shim::hostPathOf(devicePath.view());
  if (host.empty()) return std::nullopt;
  return bfs::path(host.native());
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

bool fileExists(const CowString& path) {
  return !path.isEmpty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isDirectory(const CowString& path) {
  if (path.isEmpty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isDirectoryPath(const CowString& path) {
  if (path.isEmpty()) return false;
  const std::optional<bfs::path> host = hostPathOf(toBackslashes(path));
  boost::system::error_code error;
  return host && bfs::is_directory(*host, error) && !error;
}

// ---- operations

bool ensureDirectory(const CowString& path) {
  if (path.isEmpty()) return true;
  const std::optional<bfs::path> host = hostPathOf(path);
  if (!host) return false;
  boost::system::error_code error;
  if (bfs::is_directory(*host, error)) return true;
  bfs::create_directories(*host, error);
  return bfs::is_directory(*host, error);
}

}  // namespace zelutils
