/*
 * Answers the installer's file, registry, process and system requests by calling the simulated
 * device's Win32-style functions and the zelutils file layer. Results are turned into the
 * interface's forms: a bool for success, out parameters for values, and 32-bit file handles with
 * platform::kNoFile for a failed open. A handle from openFile serves the read, write, seek and
 * size calls until closeFile; a key from regCreateKey or regOpenKey lives until regCloseKey. The
 * registry view argument is ignored throughout, and some requests get a fixed answer without
 * asking the device.
 */
#include "testsupport/DevicePlatformAccess.h"

#include <vector>

#include "platform/DeviceDetection.h"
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

namespace testsupport {

using zelutils::PlatformFile;

namespace {

// The stand-in's handles are small numbers, so they fit the interface's
// 32-bit file handles.
HANDLE rawHandle(std::int32_t file) {
  // Widening through intptr_t keeps the sign, so -1 becomes a pointer with all bits set and not
  // 0xFFFFFFFF on a 64-bit host.
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file));
}

// The failed open is mapped by name, so callers compare with platform::kNoFile and need not know
// how INVALID_HANDLE_VALUE would look once narrowed.
std::int32_t fileHandle(HANDLE raw) {
  return raw == INVALID_HANDLE_VALUE
             ? platform::kNoFile
             : static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(raw));
}

// Registry paths are split at backslashes only, so "Software/Test" must become "Software\Test".
// Value names do not pass through here, since a slash can be a real part of such a name.
CowString registryPath(const CowString& subKey) {
  CowString path = subKey;
  path.replaceChar(u'/', u'\\');
  return path;
}

// Whole Unix seconds become a FILETIME's count of 100 ns units since 1601: second 0 gives
// 116444736000000000. Fractions of a second are already gone from the input.
std::uint64_t fileTimeOfSeconds(std::int64_t seconds) {
  FILETIME time{};
  zelutils::unixSecondsToFileTime(seconds, time);
  return shim::fileTimeValue(time);
}

// The empty check comes first because length() - 1 would otherwise index before the string.
bool endsWithSeparator(const CowString& path) {
  return !path.isEmpty() && (path[path.length() - 1] == u'\\' || path[path.length() - 1] == u'/');
}

// Adds a separator only where one is needed: "/" gives "/name", "/windows" gives "/windows/name",
// and an empty folder gives the bare name.
CowString joined(const CowString& folder, const char16_t* name) {
  if (folder.isEmpty()) return CowString(name);
  return endsWithSeparator(folder) ? folder + name : folder + u"/" + name;
}

}  // namespace

bool DevicePlatformAccess::copyFile(const CowString& source, const CowString& destination,
                                    bool failIfExists) {
  return CopyFileW(source.c_str(), destination.c_str(), failIfExists ? TRUE : FALSE) == TRUE;
}

bool DevicePlatformAccess::moveFile(const CowString& source, const CowString& destination) {
  return MoveFileW(source.c_str(), destination.c_str()) == TRUE;
}

// The flags are ignored, so the outcome is that of moveFile whatever the caller asks for.
bool DevicePlatformAccess::moveFileEx(const CowString& source, const CowString& destination,
                                      std::int32_t) {
  return moveFile(source, destination);
}

bool DevicePlatformAccess::deleteFile(const CowString& path) {
  if (DeleteFileW(path.c_str())) return true;
  // A file or folder that is already absent counts as deleted, so a repeated delete succeeds. The
  // error has to be read straight after the failed call, before another call can replace it.
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool DevicePlatformAccess::getOpenFileSize(std::int32_t file, std::uint64_t& size) {
  zelutils::FileInfo info;
  if (!PlatformFile::getInfo(rawHandle(file), info)) return false;
  size = info.size;
  return true;
}

bool DevicePlatformAccess::getFileSize(const CowString& path, std::uint64_t& size) {
  const std::int64_t found = zelutils::fileSizeByPath(path);
  // On failure the size is set to all ones (2^64 - 1), whereas getOpenFileSize leaves its out
  // parameter untouched.
  size = found < 0 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(found);
  return found >= 0;
}

bool DevicePlatformAccess::getFileVersion(const CowString& path, std::uint32_t& major,
                                          std::uint32_t& minor, std::uint32_t& build,
                                          std::uint32_t& revision) {
  major = minor = build = revision = 0;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0) return false;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path.c_str(), handle, size, block.data())) return false;
  void* fixed = nullptr;
  UINT length = 0;
  // The queried pointer leads into block and is valid only as long as that vector, so the numbers
  // are copied out before returning.
  if (!VerQueryValueW(block.data(), u"\\", &fixed, &length) || fixed == nullptr) return false;
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  // These are the product version fields, not the file version ones. Each DWORD packs two 16-bit
  // parts: 0x00010002 gives major 1 and minor 2.
  major = info->dwProductVersionMS >> 16;
  minor = info->dwProductVersionMS & 0xFFFF;
  build = info->dwProductVersionLS >> 16;
  revision = info->dwProductVersionLS & 0xFFFF;
  return true;
}

bool DevicePlatformAccess::getFileTimes(const CowString& path, std::uint64_t* creation,
                                        std::uint64_t* lastAccess, std::uint64_t* lastWrite) {
  zelutils::FileHandle file;
  zelutils::FileInfo info;
  if (!file.openRead(path) || !PlatformFile::getInfo(file.raw(), info)) return false;
  // A null pointer means that the caller does not want that time.
  if (creation) *creation = fileTimeOfSeconds(info.creationTime);
  if (lastAccess) *lastAccess = fileTimeOfSeconds(info.lastAccessTime);
  if (lastWrite) *lastWrite = fileTimeOfSeconds(info.lastWriteTime);
  return true;
}

bool DevicePlatformAccess::setFileTimes(const CowString& path,
                                        std::optional<std::uint64_t> creation,
                                        std::optional<std::uint64_t> lastAccess,
                                        std::optional<std::uint64_t> lastWrite) {
  const std::int32_t file = openFile(
      path, PlatformFile::kOpenExisting | PlatformFile::kRead | PlatformFile::kWriteAttributes,
      nullptr);
  if (file == platform::kNoFile) return false;
  // The 0 for an absent time is only a filler: SetFileTime gets a null pointer for it below and
  // leaves that time of the file as it is.
  const auto time = [](const std::optional<std::uint64_t>& value) {
    return shim::makeFileTime(value.value_or(0));
  };
  const FILETIME created = time(creation);
  const FILETIME accessed = time(lastAccess);
  const FILETIME written = time(lastWrite);
  const BOOL set = SetFileTime(rawHandle(file), creation ? &created : nullptr,
                               lastAccess ? &accessed : nullptr, lastWrite ? &written : nullptr);
  // The file is closed whether or not the times were set, and the result reported is that of the
  // setting.
  closeFile(file);
  return set == TRUE;
}

bool DevicePlatformAccess::createDirectory(const CowString& path) {
  return CreateDirectoryW(path.c_str(), nullptr) == TRUE;
}

bool DevicePlatformAccess::removeDirectory(const CowString& path) {
  return RemoveDirectoryW(path.c_str()) == TRUE;
}

std::int32_t DevicePlatformAccess::openFile(const CowString& path, std::int32_t flags,
                                            bool* created) {
  bool wasCreated = false;
  int error = 0;
  const HANDLE raw = PlatformFile::open(path, static_cast<std::uint32_t>(flags), wasCreated, error);
  // Written after a failed open as well; the error code of the open is not passed on.
  if (created) *created = wasCreated;
  return fileHandle(raw);
}

std::int32_t DevicePlatformAccess::openFileForRead(const CowString& path) {
  return openFile(path, platform::kOpenForReadFlags, nullptr);
}

std::int32_t DevicePlatformAccess::openFileForWrite(const CowString& path) {
  return openFile(path, platform::kOpenForWriteFlags, nullptr);
}

std::int32_t DevicePlatformAccess::readFile(std::int32_t file, void* buffer, std::int32_t count) {
  // A negative count would turn into a huge one in the unsigned cast, -1 into 4294967295, so it is
  // refused before the buffer is touched.
  if (count < 0) return -1;
  return PlatformFile::read(rawHandle(file), buffer, static_cast<std::uint32_t>(count));
}

std::int32_t DevicePlatformAccess::writeFile(std::int32_t file, const void* data,
                                             std::int32_t count) {
  if (count < 0) return -1;
  return PlatformFile::write(rawHandle(file), data, static_cast<std::uint32_t>(count));
}

bool DevicePlatformAccess::closeFile(std::int32_t file) {
  return PlatformFile::close(rawHandle(file));
}

bool DevicePlatformAccess::seekFile(std::int32_t file, std::int64_t offset, std::int32_t origin,
                                    std::uint64_t* newPosition) {
  // Origins 0, 1 and 2 are the Win32 start, current position and end of the file; others are
  // refused before the cast to DWORD.
  if (file == platform::kNoFile || origin < 0 || origin > 2) return false;
  const std::int64_t position =
      PlatformFile::seek(rawHandle(file), offset, static_cast<DWORD>(origin));
  // A negative position signals failure, and newPosition then keeps its old value.
  if (position < 0) return false;
  if (newPosition) *newPosition = static_cast<std::uint64_t>(position);
  return true;
}

// Changes nothing and reports success, so a caller that needs this step can go on.
bool DevicePlatformAccess::setFileForEveryone(const CowString&, std::int32_t) { return true; }

bool DevicePlatformAccess::createShortcut(const core::Shortcut&, bool, const CowString&) {
  return false;
}

bool DevicePlatformAccess::removeShortcut(const core::Shortcut&, bool) { return false; }

// Rebuilds the list with the main storage "/" in front, so the count is at least 1 even when the
// search finds nothing. Cards follow by bare folder name, without a leading separator.
std::int32_t DevicePlatformAccess::getStorageCards(std::vector<CowString>& cards) {
  cards.clear();
  cards.emplace_back(u"/");
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW(u"\\*", &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const DWORD storage = FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_DIRECTORY;
      const CowString name(entry.cFileName);
      // Both bits must be set: an ordinary folder has the directory bit alone and is passed over.
      // "Network" is left out by name even if it has both.
      if ((entry.dwFileAttributes & storage) == storage && !(name == u"Network")) {
        cards.push_back(name);
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  return static_cast<std::int32_t>(cards.size());
}

bool DevicePlatformAccess::createProcess(const CowString& program, const CowString& commandLine,
                                         std::uint32_t creationFlags,
                                         PROCESS_INFORMATION& information) {
  // CreateProcessW takes a writable command line, so it gets a copy; the + 1 brings the
  // terminating zero along.
  std::vector<char16_t> line(commandLine.c_str(), commandLine.c_str() + commandLine.length() + 1);
  // With an empty program a null pointer is passed, which leaves the program to be taken from the
  // command line.
  return CreateProcessW(program.isEmpty() ? nullptr : program.c_str(), line.data(), nullptr,
                        nullptr, FALSE, creationFlags, nullptr, nullptr, nullptr,
                        &information) == TRUE;
}

// Runs the program to its end and blocks the caller without a time limit. When the process cannot
// be created, exitCode is left untouched.
bool DevicePlatformAccess::executeProcess(const CowString& program, const CowString& commandLine,
                                          std::uint32_t creationFlags, std::uint32_t& exitCode) {
  PROCESS_INFORMATION information{};
  if (!createProcess(program, commandLine, creationFlags | INHERIT_CALLER_PRIORITY, information)) {
    return false;
  }
  WaitForSingleObject(information.hProcess, INFINITE);
  DWORD code = 0;
  // Asked only after the wait, since a running process would report STILL_ACTIVE (259), and before
  // the handle is closed.
  GetExitCodeProcess(information.hProcess, &code);
  exitCode = code;
  // The creator owns both handles, so the thread's is closed too although it is not used here.
  CloseHandle(information.hThread);
  CloseHandle(information.hProcess);
  return true;
}

// Fails without writing to the out parameter, so callers must not read it after this call.
bool DevicePlatformAccess::checkProcessActive(const CowString&, bool&) { return false; }

bool DevicePlatformAccess::getStoreInformation(const CowString& path, std::uint64_t& totalBytes,
                                               std::uint64_t& freeBytes) {
  ULARGE_INTEGER available{};
  ULARGE_INTEGER total{};
  ULARGE_INTEGER totalFree{};
  if (!GetDiskFreeSpaceExW(path.c_str(), &available, &total, &totalFree)) return false;
  totalBytes = total.QuadPart;
  // The space available to the caller is reported, which can be less than the total free space
  // where quotas apply.
  freeBytes = available.QuadPart;
  return true;
}

bool DevicePlatformAccess::getOSVersion(std::uint32_t& major, std::uint32_t& minor,
                                        std::uint32_t& build, bool& isServer) {
  OSVERSIONINFOW info{};
  // The structure's size has to be filled in before the call, as GetVersionExW uses it to tell
  // which form it was given.
  info.dwOSVersionInfoSize = sizeof info;
  // Build and server flag have fixed values here; only major and minor come from the device.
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

bool DevicePlatformAccess::is64bitOS() { return false; }

bool DevicePlatformAccess::getSpecialFolderPath(std::int32_t folderId, CowString& path) {
  char16_t buffer[MAX_PATH + 1] = {};
  const BOOL found = SHGetSpecialFolderPath(nullptr, buffer, folderId, FALSE);
  path = CowString(buffer);
  // A path that was found ends in a separator, so "\Windows" comes back as "\Windows\" and a name
  // can be appended directly. An empty path stays empty and does not turn into the root.
  if (!path.isEmpty() && !endsWithSeparator(path)) path += u"\\";
  return found == TRUE;
}

bool DevicePlatformAccess::getTempPath(CowString& path) {
  char16_t buffer[MAX_PATH + 1] = {};
  if (GetTempPathW(MAX_PATH + 1, buffer) == 0) return false;
  path = CowString(buffer);
  return true;
}

// Only builds the name, without checking that the folder exists: storage root "/" gives "/Program
// Files" and "Storage Card" gives "Storage Card/Program Files".
bool DevicePlatformAccess::getProgramPath(CowString& path, const CowString& storageRoot) {
  path = joined(storageRoot, u"Program Files");
  return true;
}

// The answer lies on the main storage whatever the flag says.
bool DevicePlatformAccess::getPredefinedInstallPath(CowString& path, bool) {
  return getProgramPath(path, CowString(u"/"));
}

bool DevicePlatformAccess::getInstallerPath(CowString& path) {
  CowString windows;
  // The looked-up folder ends in a separator and this fallback does not; joined copes with both,
  // and the fallback gives "/windows/_AltruneSuperSetup".
  if (!getSpecialFolderPath(CSIDL_WINDOWS, windows)) windows = u"/windows";
  path = joined(windows, u"_AltruneSuperSetup");
  return true;
}

// Has to be asked directly after the failed request, because later calls can overwrite the value.
std::int32_t DevicePlatformAccess::getLastError() {
  return static_cast<std::int32_t>(GetLastError());
}

bool DevicePlatformAccess::findFiles(const CowString& folder,
                                     std::unique_ptr<platform::FileFinder>& finder) {
  auto found = std::make_unique<platform::FileFinder>(folder);
  // The finder is handed over already advanced to its first entry, so the caller must use that
  // entry before calling next() again. With no first entry the caller's finder is cleared.
  if (!found->next()) {
    finder.reset();
    return false;
  }
  finder = std::move(found);
  return true;
}

bool DevicePlatformAccess::exists(const CowString& path, bool* isFolder) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  const bool found = attributes != INVALID_FILE_ATTRIBUTES;
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them, so without the test of
  // found a missing path would be reported as a folder.
  if (isFolder) *isFolder = found && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  return found;
}

// An existing key is opened and not replaced. The handle has write rights only, so reading values
// needs a key from regOpenKey.
bool DevicePlatformAccess::regCreateKey(HKEY root, const CowString& subKey, std::int32_t,
                                        HKEY& key) {
  return RegCreateKeyExW(root, registryPath(subKey).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                         &key, nullptr) == ERROR_SUCCESS;
}

bool DevicePlatformAccess::regOpenKey(HKEY root, const CowString& subKey, std::int32_t,
                                      std::int32_t access, HKEY& key) {
  // Any access value other than read-write gives a read-only key.
  const REGSAM rights =
      access == platform::kRegistryAccessReadWrite ? KEY_READ | KEY_WRITE : KEY_READ;
  return RegOpenKeyExW(root, registryPath(subKey).c_str(), 0, rights, &key) == ERROR_SUCCESS;
}

bool DevicePlatformAccess::regKeyIsEmpty(HKEY root, const CowString& subKey, std::int32_t view,
                                         bool& empty) {
  HKEY key = nullptr;
  if (!regOpenKey(root, subKey, view, 0, key)) return false;
  DWORD subKeys = 0;
  DWORD values = 0;
  const LONG result = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                                       &values, nullptr, nullptr, nullptr, nullptr);
  // Closed before the result is checked, so that a failed query does not leak the key.
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return false;
  // One value is enough to make a key non-empty even without subkeys. On failure the out parameter
  // is not written.
  empty = subKeys + values == 0;
  return true;
}

// Callers count index up from 0 until this returns false; the end of the list and a real error
// look the same.
bool DevicePlatformAccess::regEnumKey(HKEY key, std::uint32_t index, CowString& name,
                                      CowString& className) {
  char16_t nameBuffer[MAX_PATH] = {};
  char16_t classBuffer[MAX_PATH] = {};
  // Lengths go in as buffer sizes in characters and come back without the terminating zero. Key
  // names have at most 255 characters, so MAX_PATH (260) holds them.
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

bool DevicePlatformAccess::regEnumValue(HKEY key, std::uint32_t index, CowString& name,
                                        std::uint32_t& type) {
  std::vector<char16_t> buffer(256);
  for (;;) {
    // Set anew in each round, because the call overwrites it with a length of its own.
    DWORD length = static_cast<DWORD>(buffer.size());
    DWORD valueType = REG_NONE;
    const LONG result =
        RegEnumValueW(key, index, buffer.data(), &length, nullptr, &valueType, nullptr, nullptr);
    // Retries the same index only when the reported length exceeds the buffer, say 301 against
    // 256. Each round therefore grows the buffer, and the loop cannot repeat without progress.
    if (result == ERROR_MORE_DATA && length > buffer.size()) {
      buffer.resize(length);
      continue;
    }
    if (result != ERROR_SUCCESS) return false;
    name = CowString(buffer.data(), static_cast<int>(length));
    type = valueType;
    return true;
  }
}

bool DevicePlatformAccess::regQueryValue(HKEY key, const CowString& valueName, std::uint32_t& type,
                                         void* data, std::uint32_t& size) {
  DWORD valueType = REG_NONE;
  // On entry size is the capacity of data in bytes, and on return the size of the value.
  DWORD valueSize = size;
  const LONG result = RegQueryValueExW(key, valueName.c_str(), nullptr, &valueType,
                                       static_cast<BYTE*>(data), &valueSize);
  // Type and size are passed on even when the query fails, so a caller whose buffer was too small
  // can learn the size it needs.
  type = valueType;
  size = valueSize;
  return result == ERROR_SUCCESS;
}

// The size counts bytes, not characters: the text "ab" with its terminating zero takes 6.
bool DevicePlatformAccess::regSetValue(HKEY key, const CowString& valueName, std::uint32_t type,
                                       const void* data, std::uint32_t size) {
  return RegSetValueExW(key, valueName.c_str(), 0, type, static_cast<const BYTE*>(data), size) ==
         ERROR_SUCCESS;
}

bool DevicePlatformAccess::regDeleteKey(HKEY root, const CowString& subKey, std::int32_t) {
  return RegDeleteKeyW(root, registryPath(subKey).c_str()) == ERROR_SUCCESS;
}

bool DevicePlatformAccess::regDeleteValue(HKEY key, const CowString& valueName) {
  return RegDeleteValueW(key, valueName.c_str()) == ERROR_SUCCESS;
}

bool DevicePlatformAccess::regCloseKey(HKEY key) { return RegCloseKey(key) == ERROR_SUCCESS; }

// There is no connection to restore, so this succeeds at once.
bool DevicePlatformAccess::reconnect() { return true; }

bool DevicePlatformAccess::reboot() {
  return SetSystemPowerState(nullptr, POWER_STATE_RESET, 0) == ERROR_SUCCESS;
}

// The device is reported as connected in each case; only the kind is looked up, and the flag has
// no influence.
std::int32_t DevicePlatformAccess::detectDeviceKind(std::int32_t& kind, bool) {
  kind = platform::detectDeviceKindChain();
  return platform::DeviceConnected;
}

}  // namespace testsupport
