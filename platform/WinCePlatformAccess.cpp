/*
 * Carries out the installer's file, registry, process, shortcut and system requests by turning
 * them into calls of the device platform or of the shared PlatformFile layer. Open files pass
 * through the interface as 32-bit numbers, which two small helpers convert to and from platform
 * handles; registry keys stay HKEYs, and whoever opened one closes it. Failure shows as false or
 * kNoFile, and the reason is left in the platform's last error, so getLastError has to be asked
 * before another platform call is made. The storage cards, the program folder and the installer
 * folder depend on the device kind, which comes from the inherited getDeviceType.
 */
#include "platform/WinCePlatformAccess.h"

#include <vector>

#include "core/model/InstallItems.h"
#include "platform/DeviceDetection.h"
#include "platform/DeviceShortcuts.h"
#include "platform/PathText.h"
#include "platform/StorageNames.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Find.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/Power.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/kernel/Time.h"
#include "shim/kernel/VersionInfo.h"
#include "shim/kernel/Waits.h"
#include "zelutils/fs/PlatformFile.h"

namespace platform {

using zelutils::PlatformFile;

namespace {

// The device's buffers for folder texts: MAX_PATH characters and a terminator.
constexpr DWORD kFolderBufferLength = MAX_PATH + 1;
// The first name buffer of regEnumValue; longer names are asked for again.
constexpr DWORD kValueNameBufferLength = 255;

// The stand-in's handles are small numbers, so they fit the interface's
// 32-bit file handles.
HANDLE rawHandle(std::int32_t file) {
  // The widening to intptr_t keeps the sign, so -1 becomes a handle with all bits set, which is
  // INVALID_HANDLE_VALUE for 32-bit and 64-bit pointers alike.
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file));
}

std::int32_t fileHandle(HANDLE raw) {
  // The failure handle is picked out before the narrowing cast, so callers have a single value,
  // kNoFile, to test for.
  return raw == INVALID_HANDLE_VALUE
             ? kNoFile
             : static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(raw));
}

// The registry separates keys with backslashes only, so "Software/App" has to become
// "Software\App" before it is used. The change is made on a local copy, and a slash meant as part
// of a key name is turned as well.
CowString registryPath(const CowString& subKey) {
  CowString path = subKey;
  path.replaceChar(u'/', u'\\');
  return path;
}

// The time of a file's information, which keeps whole seconds only.
std::uint64_t fileTimeOfSeconds(std::int64_t seconds) {
  // A FILETIME counts steps of 100 nanoseconds from the year 1601. Second 0 of Unix time is
  // 116444736000000000 there, and each further second adds 10000000.
  FILETIME time{};
  zelutils::unixSecondsToFileTime(seconds, time);
  return shim::fileTimeValue(time);
}

// The empty test has to come first, because length() - 1 would index before the start of an empty
// text.
bool endsWithSeparator(const CowString& path) {
  return !path.isEmpty() && (path[path.length() - 1] == u'\\' || path[path.length() - 1] == u'/');
}

// getStorageCards and getProgramPath both branch on this test, so a kind added here changes its
// storage list and its program folder together.
bool isTotalStationKind(std::int32_t kind) {
  return kind == DeviceKindTsOnboard || kind == DeviceKindTsKs300e || kind == DeviceKindTsMorwen;
}

}  // namespace

bool WinCePlatformAccess::copyFile(const CowString& source, const CowString& destination,
                                   bool failIfExists) {
  // With failIfExists false, an existing destination is overwritten.
  return CopyFileW(source.c_str(), destination.c_str(), failIfExists ? TRUE : FALSE) == TRUE;
}

bool WinCePlatformAccess::moveFile(const CowString& source, const CowString& destination) {
  return MoveFileW(source.c_str(), destination.c_str()) == TRUE;
}

bool WinCePlatformAccess::moveFileEx(const CowString& source, const CowString& destination,
                                     std::int32_t) {
  // An existing destination file makes the move fail here too, whatever the flags ask for.
  return moveFile(source, destination);
}

// True means that the file is not there afterwards, not that this call removed it. A missing file
// or a missing folder on the way counts as success, so a clean-up can be repeated. Other errors
// give false, for example when the read-only attribute blocks the deletion; clearReadOnly removes
// that one beforehand.
bool WinCePlatformAccess::deleteFile(const CowString& path) {
  if (DeleteFileW(path.c_str())) return true;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool WinCePlatformAccess::clearReadOnly(const CowString& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // A file that is already writable counts as success and its attributes are not written again.
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
  // The other attributes are carried over: 0x21 (archive and read-only) is written back as 0x20.
  return SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) == TRUE;
}

bool WinCePlatformAccess::getOpenFileSize(std::int32_t file, std::uint64_t& size) {
  zelutils::FileInfo info;
  // On failure size keeps the caller's value, unlike in getFileSize, which overwrites it first.
  if (!PlatformFile::getInfo(rawHandle(file), info)) return false;
  size = info.size;
  return true;
}

bool WinCePlatformAccess::getFileSize(const CowString& path, std::uint64_t& size) {
  size = ~std::uint64_t{0};
  const std::int64_t found = zelutils::fileSizeByPath(path);
  // The test is made while the value is still signed; after the cast a negative result would look
  // like a huge file.
  if (found < 0) return false;
  size = static_cast<std::uint64_t>(found);
  return true;
}

bool WinCePlatformAccess::getFileVersion(const CowString& path, std::uint32_t& major,
                                         std::uint32_t& minor, std::uint32_t& build,
                                         std::uint32_t& revision) {
  major = minor = build = revision = 0;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0) return false;
  // The version data is fetched in steps: ask for its size, load the block, then look up the root
  // entry "\". The pointer found this way points into this vector, so it is valid only while block
  // lives.
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path.c_str(), handle, size, block.data())) return false;
  void* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), u"\\", &fixed, &length) || fixed == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return false;
  }
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  // The numbers come from the product version, not the file version. Each 32-bit half packs two
  // 16-bit numbers: 0x00020005 gives major 2 and minor 5.
  major = info->dwProductVersionMS >> 16;
  minor = info->dwProductVersionMS & 0xFFFF;
  build = info->dwProductVersionLS >> 16;
  revision = info->dwProductVersionLS & 0xFFFF;
  return true;
}

bool WinCePlatformAccess::getFileTimes(const CowString& path, std::uint64_t* creation,
                                       std::uint64_t* lastAccess, std::uint64_t* lastWrite) {
  // The times belong to an open file, so the file is opened for reading just for this query; a
  // file that cannot be opened has no answer.
  const std::int32_t file = openFileForRead(path);
  if (file == kNoFile) return false;
  zelutils::FileInfo info;
  const bool read = PlatformFile::getInfo(rawHandle(file), info);
  // Closing before the result is tested keeps the failure path from leaking the handle.
  closeFile(file);
  if (!read) return false;
  // Each output pointer may be null when the caller does not want that time.
  if (creation) *creation = fileTimeOfSeconds(info.creationTime);
  if (lastAccess) *lastAccess = fileTimeOfSeconds(info.lastAccessTime);
  if (lastWrite) *lastWrite = fileTimeOfSeconds(info.lastWriteTime);
  return true;
}

bool WinCePlatformAccess::setFileTimes(const CowString& path, std::optional<std::uint64_t> creation,
                                       std::optional<std::uint64_t> lastAccess,
                                       std::optional<std::uint64_t> lastWrite) {
  const std::int32_t file = openFile(path, kOpenForTimesFlags, nullptr);
  if (file == kNoFile) return false;
  // The result is kept until the file is closed again; whether the closing worked is not reported.
  const bool set = setOpenFileTimes(file, creation, lastAccess, lastWrite);
  closeFile(file);
  return set;
}

bool WinCePlatformAccess::setOpenFileTimes(std::int32_t file, std::optional<std::uint64_t> creation,
                                           std::optional<std::uint64_t> lastAccess,
                                           std::optional<std::uint64_t> lastWrite) {
  // The 0 is only a filler for the local structure. What counts is the null pointer passed below
  // for an absent value: it makes SetFileTime leave that time as it is. An explicit 0 is passed on
  // as a value.
  const FILETIME created = shim::makeFileTime(creation.value_or(0));
  const FILETIME accessed = shim::makeFileTime(lastAccess.value_or(0));
  const FILETIME written = shim::makeFileTime(lastWrite.value_or(0));
  return SetFileTime(rawHandle(file), creation ? &created : nullptr,
                     lastAccess ? &accessed : nullptr, lastWrite ? &written : nullptr) == TRUE;
}

bool WinCePlatformAccess::createDirectory(const CowString& path) {
  return CreateDirectoryW(path.c_str(), nullptr) == TRUE;
}

bool WinCePlatformAccess::removeDirectory(const CowString& path) {
  return RemoveDirectoryW(path.c_str()) == TRUE;
}

std::int32_t WinCePlatformAccess::openFile(const CowString& path, std::int32_t flags,
                                           bool* created) {
  bool wasCreated = false;
  int error = 0;
  const HANDLE raw = PlatformFile::open(path, static_cast<std::uint32_t>(flags), wasCreated, error);
  // The flag is written whether or not the open succeeded, so the returned number has to be
  // checked first. The error code from PlatformFile::open is not handed on.
  if (created) *created = wasCreated;
  return fileHandle(raw);
}

std::int32_t WinCePlatformAccess::openFileForRead(const CowString& path) {
  return openFile(path, kOpenForReadFlags, nullptr);
}

std::int32_t WinCePlatformAccess::openFileForWrite(const CowString& path) {
  return openFile(path, kOpenForWriteFlags, nullptr);
}

std::int32_t WinCePlatformAccess::readFile(std::int32_t file, void* buffer, std::int32_t count) {
  // A negative count is refused before the cast to unsigned, where -1 would turn into a request
  // for 4294967295 bytes.
  if (count < 0) return -1;
  return PlatformFile::read(rawHandle(file), buffer, static_cast<std::uint32_t>(count));
}

std::int32_t WinCePlatformAccess::writeFile(std::int32_t file, const void* data,
                                            std::int32_t count) {
  // The same guard as in readFile, since the cast below would make a negative count huge.
  if (count < 0) return -1;
  return PlatformFile::write(rawHandle(file), data, static_cast<std::uint32_t>(count));
}

bool WinCePlatformAccess::closeFile(std::int32_t file) {
  return PlatformFile::close(rawHandle(file));
}

bool WinCePlatformAccess::flushFile(std::int32_t file) {
  return PlatformFile::flush(rawHandle(file));
}

bool WinCePlatformAccess::flushAllFiles() { return FlushStorageBuffers() != FALSE; }

bool WinCePlatformAccess::seekFile(std::int32_t file, std::int64_t offset, std::int32_t origin,
                                   std::uint64_t* newPosition) {
  // Origins 0, 1 and 2 count from the beginning, the current position and the end, as the
  // platform's own move methods do; other values never reach the cast to DWORD.
  if (file == kNoFile || origin < 0 || origin > 2) return false;
  const std::int64_t position =
      PlatformFile::seek(rawHandle(file), offset, static_cast<DWORD>(origin));
  // A negative position is the failure answer, and newPosition is then left unwritten.
  if (position < 0) return false;
  if (newPosition) *newPosition = static_cast<std::uint64_t>(position);
  return true;
}

bool WinCePlatformAccess::setFileForEveryone(const CowString&, std::int32_t) { return true; }

bool WinCePlatformAccess::createShortcut(const core::Shortcut& shortcut, bool,
                                         const CowString& target) {
  // The access object passes itself along, so the shortcut functions can do their file and
  // registry work through it.
  return createDeviceShortcut(*this, shortcutSpecOf(shortcut), target);
}

bool WinCePlatformAccess::removeShortcut(const core::Shortcut& shortcut, bool) {
  return removeDeviceShortcut(*this, shortcutSpecOf(shortcut));
}

std::int32_t WinCePlatformAccess::getStorageCards(std::vector<CowString>& cards) {
  cards.clear();
  std::int32_t kind = DeviceKindNone;
  // The returned connection state is not looked at. If kind stays DeviceKindNone, the general
  // branch below applies and the root counts as storage.
  getDeviceType(kind, false);
  if (isTotalStationKind(kind)) {
    cards.emplace_back(u"/ROMDisk");
    return 1;
  }
  if (kind != DeviceKindRx9 && kind != DeviceKindQn6) cards.emplace_back(u"/");
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW(u"\\*", &entry);
  if (search != INVALID_HANDLE_VALUE) {
    // Windows CE marks the mount folder of a storage card with the directory and the temporary
    // attribute together. Both bits must be set: 0x110 passes, while an ordinary folder with 0x10
    // does not.
    constexpr DWORD kStorageCard = FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_DIRECTORY;
    // FindFirstFileW has already delivered the first entry, so it has to be handled before
    // FindNextFileW overwrites it.
    do {
      const CowString name(entry.cFileName);
      if ((entry.dwFileAttributes & kStorageCard) == kStorageCard && !(name == u"Network")) {
        // Card names are stored bare, without a leading separator, while the root entry is "/";
        // callers that build paths have to allow for both.
        cards.push_back(name);
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  return static_cast<std::int32_t>(cards.size());
}

bool WinCePlatformAccess::createProcess(const CowString& program, const CowString& commandLine,
                                        std::uint32_t creationFlags,
                                        PROCESS_INFORMATION& information) {
  // The platform may write into the command line, so it gets its own copy.
  std::vector<char16_t> line(commandLine.c_str(), commandLine.c_str() + commandLine.length() + 1);
  // A null program makes the platform take the program from the start of the command line. On
  // success the caller owns both the process and the thread handle in information and must close
  // them.
  return CreateProcessW(program.isEmpty() ? nullptr : program.c_str(), line.data(), nullptr,
                        nullptr, FALSE, creationFlags, nullptr, nullptr, nullptr,
                        &information) == TRUE;
}

bool WinCePlatformAccess::executeProcess(const CowString& program, const CowString& commandLine,
                                         std::uint32_t creationFlags, std::uint32_t& exitCode) {
  PROCESS_INFORMATION information{};
  if (!createProcess(program, commandLine, creationFlags | INHERIT_CALLER_PRIORITY, information)) {
    return false;
  }
  DWORD code = 0;
  // The exit code is asked for only after the wait has succeeded. A process still running would
  // answer STILL_ACTIVE (259), which looks like an ordinary exit code.
  const bool ended = WaitForSingleObject(information.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(information.hProcess, &code);
  // Both handles are closed before the outcome is tested, so a failed wait leaks neither. exitCode
  // is written only on success.
  CloseHandle(information.hThread);
  CloseHandle(information.hProcess);
  if (!ended) return false;
  exitCode = code;
  return true;
}

bool WinCePlatformAccess::checkProcessActive(const CowString&, bool&) { return false; }

bool WinCePlatformAccess::getStoreInformation(const CowString& path, std::uint64_t& totalBytes,
                                              std::uint64_t& freeBytes) {
  ULARGE_INTEGER available{};
  ULARGE_INTEGER total{};
  ULARGE_INTEGER totalFree{};
  if (!GetDiskFreeSpaceExW(path.c_str(), &available, &total, &totalFree)) return false;
  totalBytes = total.QuadPart;
  // The caller's share is reported, which can be smaller than totalFree where quotas apply.
  freeBytes = available.QuadPart;
  return true;
}

bool WinCePlatformAccess::getOSVersion(std::uint32_t& major, std::uint32_t& minor,
                                       std::uint32_t& build, bool& isServer) {
  OSVERSIONINFOW info{};
  // GetVersionExW reads this size to recognise the structure and fails when it is not set.
  info.dwOSVersionInfoSize = sizeof info;
  build = 0;
  isServer = false;
  if (!GetVersionExW(&info)) {
    major = minor = 0;
    return false;
  }
  major = info.dwMajorVersion;
  minor = info.dwMinorVersion;
  return true;
}

bool WinCePlatformAccess::is64bitOS() { return false; }

bool WinCePlatformAccess::getSpecialFolderPath(std::int32_t folderId, CowString& path) {
  char16_t buffer[kFolderBufferLength] = {};
  const BOOL found = SHGetSpecialFolderPath(nullptr, buffer, folderId, FALSE);
  // The buffer starts zeroed, so a failed call normally yields an empty path. The path is
  // overwritten in either case, and callers have to look at the result.
  path = CowString(buffer);
  // A found folder ends with a separator, so "\Windows" becomes "\Windows\". An empty path stays
  // empty, because a lone separator would name the root.
  if (!path.isEmpty() && !endsWithSeparator(path)) path += u"\\";
  return found == TRUE;
}

bool WinCePlatformAccess::getTempPath(CowString& path) {
  char16_t buffer[kFolderBufferLength] = {};
  const DWORD length = GetTempPathW(kFolderBufferLength, buffer);
  // A result of the buffer's size or more is the size a longer path needs;
  // the buffer then holds nothing.
  if (length == 0 || length >= kFolderBufferLength) return false;
  // The length excludes the terminator, so up to 260 characters fit the buffer of 261. On failure
  // path keeps its old value.
  path = CowString(buffer, static_cast<int>(length));
  return true;
}

bool WinCePlatformAccess::getProgramPath(CowString& path, const CowString& storageRoot) {
  std::int32_t kind = DeviceKindNone;
  getDeviceType(kind, false);
  path = isTotalStationKind(kind) ? joinPath(storageRoot, u"Program")
                                  : programFolderOnStorage(*this, storageRoot);
  return true;
}

bool WinCePlatformAccess::getPredefinedInstallPath(CowString& path, bool) {
  return getProgramPath(path, u"/");
}

bool WinCePlatformAccess::getInstallerPath(CowString& path) {
  std::int32_t kind = DeviceKindNone;
  getDeviceType(kind, false);
  CowString base;
  if (kind == DeviceKindRx9) {
    base = u"/SystemCF/Installer";
  } else if (kind == DeviceKindQn6) {
    base = u"/HardDisk/Installer";
  } else if (!getSpecialFolderPath(CSIDL_WINDOWS, base)) {
    // The failed call has already overwritten base, so the fallback has to be assigned after it
    // and could not be preset.
    base = u"/windows";
  }
  // base ends with a separator only when getSpecialFolderPath supplied it, so the join has to cope
  // with both forms.
  path = joinPath(base, kInstallerDataFolderName);
  return true;
}

std::int32_t WinCePlatformAccess::getLastError() {
  return static_cast<std::int32_t>(GetLastError());
}

bool WinCePlatformAccess::findFiles(const CowString& folder, std::unique_ptr<FileFinder>& finder) {
  return findMatchingFiles(folder, u"*", finder);
}

bool WinCePlatformAccess::findMatchingFiles(const CowString& folder, const CowString& pattern,
                                            std::unique_ptr<FileFinder>& finder) {
  finder = std::make_unique<FileFinder>(folder, pattern);
  // The finder is handed out already standing on its first match, so a caller must use that entry
  // before calling next() again. Without a match finder ends up null, and an empty folder cannot
  // be told from a missing one.
  if (finder->next()) return true;
  finder.reset();
  return false;
}

bool WinCePlatformAccess::findFolders(const CowString& folder,
                                      std::unique_ptr<FileFinder>& finder) {
  finder = FileFinder::foldersOf(folder);
  // The same contract as findMatchingFiles: already on the first folder when true, null when
  // false.
  if (finder->next()) return true;
  finder.reset();
  return false;
}

bool WinCePlatformAccess::exists(const CowString& path, bool* isFolder) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  const bool found = attributes != INVALID_FILE_ATTRIBUTES;
  // found must be tested first: INVALID_FILE_ATTRIBUTES has all bits set, so a missing path would
  // otherwise count as a folder.
  if (isFolder) *isFolder = found && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  return found;
}

bool WinCePlatformAccess::regCreateKey(HKEY root, const CowString& subKey, std::int32_t view,
                                       HKEY& key) {
  const REGSAM rights = kRegistryWriteAccess | registryViewFlags(view, subKey);
  // An existing key is opened rather than refused, so true does not mean that the key is new. The
  // handle carries write rights only; reading values needs a key from regOpenKey.
  return RegCreateKeyExW(root, registryPath(subKey).c_str(), 0, nullptr, 0, rights, nullptr, &key,
                         nullptr) == ERROR_SUCCESS;
}

bool WinCePlatformAccess::regOpenKey(HKEY root, const CowString& subKey, std::int32_t view,
                                     std::int32_t access, HKEY& key) {
  // Values of access other than kRegistryAccessReadWrite get read rights, so an unknown value
  // never gains write access.
  const REGSAM rights =
      (access == kRegistryAccessReadWrite ? kRegistryReadWriteAccess : kRegistryReadAccess) |
      registryViewFlags(view, subKey);
  return RegOpenKeyExW(root, registryPath(subKey).c_str(), 0, rights, &key) == ERROR_SUCCESS;
}

bool WinCePlatformAccess::regKeyIsEmpty(HKEY root, const CowString& subKey, std::int32_t view,
                                        bool& empty) {
  HKEY key = nullptr;
  // A key that cannot be opened gives false and leaves empty unwritten; a missing key is not
  // reported as empty.
  if (!regOpenKey(root, subKey, view, 0, key)) return false;
  DWORD subKeys = 0;
  DWORD values = 0;
  const LONG result = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                                       &values, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return false;
  // Sub keys and values both count, so a key with no sub keys and one value is not empty.
  empty = subKeys + values == 0;
  return true;
}

bool WinCePlatformAccess::regEnumKey(HKEY key, std::uint32_t index, CowString& name,
                                     CowString& className) {
  char16_t nameBuffer[MAX_PATH] = {};
  char16_t classBuffer[MAX_PATH] = {};
  // The lengths go in as the room including the terminator and come back as the characters without
  // it, which is why they can build the texts below. Deleting keys while counting up the index
  // shifts the later ones.
  DWORD nameLength = MAX_PATH;
  DWORD classLength = MAX_PATH;
  if (RegEnumKeyExW(key, index, nameBuffer, &nameLength, nullptr, classBuffer, &classLength,
                    nullptr) != ERROR_SUCCESS) {
    return false;
  }
  name = CowString(nameBuffer, static_cast<int>(nameLength));
  className = CowString(classBuffer, static_cast<int>(classLength));
  return true;
}

bool WinCePlatformAccess::regEnumValue(HKEY key, std::uint32_t index, CowString& name,
                                       std::uint32_t& type) {
  std::vector<char16_t> buffer(kValueNameBufferLength);
  DWORD length = kValueNameBufferLength;
  DWORD valueType = REG_NONE;
  LONG result =
      RegEnumValueW(key, index, buffer.data(), &length, nullptr, &valueType, nullptr, nullptr);
  // The repeat is made only when the platform names a larger size; otherwise the same buffer would
  // fail in the same way. A reported length of 300 grows the buffer from 255 to 300, and a second
  // failure ends the call with false.
  if (result == ERROR_MORE_DATA && length > buffer.size()) {
    // The name is longer than the first buffer; length is what it needs.
    buffer.resize(length);
    result =
        RegEnumValueW(key, index, buffer.data(), &length, nullptr, &valueType, nullptr, nullptr);
  }
  if (result != ERROR_SUCCESS) return false;
  name = CowString(buffer.data(), static_cast<int>(length));
  type = valueType;
  return true;
}

bool WinCePlatformAccess::regQueryValue(HKEY key, const CowString& valueName, std::uint32_t& type,
                                        void* data, std::uint32_t& size) {
  DWORD valueType = REG_NONE;
  DWORD valueSize = size;
  const LONG result = RegQueryValueExW(key, valueName.c_str(), nullptr, &valueType,
                                       static_cast<BYTE*>(data), &valueSize);
  type = valueType;
  // Type and size are written back even on failure, so a caller with too little room learns what
  // is needed: 4 bytes offered for a 10-byte value give false and size 10. With null data the call
  // succeeds and only reports the size.
  size = valueSize;
  return result == ERROR_SUCCESS;
}

bool WinCePlatformAccess::regSetValue(HKEY key, const CowString& valueName, std::uint32_t type,
                                      const void* data, std::uint32_t size) {
  // size counts bytes, and for text it should include the terminator: three characters take 8
  // bytes.
  return RegSetValueExW(key, valueName.c_str(), 0, type, static_cast<const BYTE*>(data), size) ==
         ERROR_SUCCESS;
}

bool WinCePlatformAccess::regDeleteKey(HKEY root, const CowString& subKey, std::int32_t) {
  return RegDeleteKeyW(root, registryPath(subKey).c_str()) == ERROR_SUCCESS;
}

bool WinCePlatformAccess::regDeleteValue(HKEY key, const CowString& valueName) {
  return RegDeleteValueW(key, valueName.c_str()) == ERROR_SUCCESS;
}

bool WinCePlatformAccess::regCloseKey(HKEY key) { return RegCloseKey(key) == ERROR_SUCCESS; }

bool WinCePlatformAccess::reconnect() { return true; }

bool WinCePlatformAccess::reboot() {
  // The stand-in records the request; it never restarts the host.
  return SetSystemPowerState(nullptr, POWER_STATE_RESET, 0) == ERROR_SUCCESS;
}

std::int32_t WinCePlatformAccess::detectDeviceKind(std::int32_t& kind, bool) {
  // Some probes behind the chain keep their first answer in DeviceProbeCache, so calling again
  // need not notice a file that has gone since.
  kind = detectDeviceKindChain();
  return DeviceConnected;
}

// regCreateKey and regOpenKey combine this result with their rights by OR, so 0 changes nothing; a
// derived class can override it to add flags.
std::uint32_t WinCePlatformAccess::registryViewFlags(std::int32_t, const CowString&) { return 0; }

}  // namespace platform
