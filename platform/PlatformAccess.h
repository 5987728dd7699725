// The one road to the system: every file, folder, registry, process, storage,
// shortcut and device operation of the installer goes through a
// PlatformAccess object. The installer side (where the installer and its
// payload are) and the target side (where the product goes) each have one;
// on the device both are the same object.
//
// Conventions of every operation:
// - Texts and paths are CowString; paths take "/" or "\" as separator.
// - A file handle is a signed 32-bit integer, kNoFile (-1) for none.
// - Registry keys are the platform's key handles; the predefined roots are
//   HKEY_CLASSES_ROOT (0x80000000) to HKEY_USERS (0x80000003). Sub-key paths
//   may use "/", which becomes "\" before use.
// - Sizes and file times are unsigned 64-bit; a file time counts 100 ns
//   intervals since 1601-01-01.
// - Failure is reported by the result (false, or -1 where a row says so);
//   out-arguments are written only as an operation says; nothing throws.
// - There is no lock: worker threads and the user-interface thread call one
//   object at the same time, each operation a self-contained sequence of
//   system calls on its arguments.
//
// Objects are created once and held by shared pointers; file handles,
// registry keys, finders and sessions belong to the caller between their open
// and close operations.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/FileFinder.h"
#include "shim/kernel/Processes.h"
#include "shim/kernel/Registry.h"
#include "zelutils/zeltext/CowString.h"

namespace core {
class Shortcut;
}

namespace platform {

using zelutils::CowString;

inline constexpr std::int32_t kNoFile = -1;

// Registry views.
enum RegistryView : std::int32_t {
  RegistryViewDefault = 0,
  RegistryViewForce32 = 1,
  RegistryViewForce64 = 2,
};

// regOpenKey access: read and write; every other value opens for reading.
inline constexpr std::int32_t kRegistryAccessReadWrite = 1;

// Connection status of the device (getDeviceType, detectDeviceKind).
enum DeviceStatus : std::int32_t {
  DeviceConnected = 0,
  DeviceNotFound = 1,
  DeviceAccessDenied = 2,
};

inline constexpr std::uint64_t kFileTimeUnitsPerSecond = 10000000;

// Open flags of the platform file layer used by openFileForRead (open
// existing, read) and openFileForWrite (create always, write).
inline constexpr std::int32_t kOpenForReadFlags = 0x21;
inline constexpr std::int32_t kOpenForWriteFlags = 0x48;

// getFileAccessRights: a mask with this bit, or with all bits of
// kWriteAccessBits, allows writing.
inline constexpr std::uint32_t kGenericWriteAccess = 0x40000000;
inline constexpr std::uint32_t kWriteAccessBits = 0x120116;

// A program that holds a file open (listProcesses): its id and start time,
// then its image name and a second, descriptive text. Callers read the image
// name only.
struct ProcessRecord {
  std::int32_t processId = 0;
  std::uint32_t startTimeLow = 0;
  std::uint32_t startTimeHigh = 0;
  CowString imageName;
  CowString description;
};

// computeFileChecksums: the Adler-32 of a whole file (the system's packing)
// and the low 32 bits of its size.
struct FileChecksum {
  std::uint32_t checksum = 0;
  std::uint32_t size = 0;

  friend bool operator==(const FileChecksum&, const FileChecksum&) = default;
};

// Asked by checkConnectionLost whether the caller gave up waiting. The
// engine's progress sinks implement it.
class CancelSink {
 public:
  virtual ~CancelSink() = default;
  virtual bool isCancelled() = 0;
};

class PlatformAccess {
 public:
  virtual ~PlatformAccess() = default;

  // Files.
  virtual bool copyFile(const CowString& source, const CowString& destination,
                        bool failIfExists) = 0;
  virtual bool moveFile(const CowString& source, const CowString& destination) = 0;
  virtual bool moveFileEx(const CowString& source, const CowString& destination,
                          std::int32_t flags) = 0;
  // Also true when the file or its folder does not exist.
  virtual bool deleteFile(const CowString& path) = 0;
  // Takes the read-only attribute off a file, so that it can be deleted;
  // true when the file is not read-only (any more). Without attributes: false.
  virtual bool clearReadOnly(const CowString& path) {
    (void)path;
    return false;
  }
  virtual bool getOpenFileSize(std::int32_t file, std::uint64_t& size) = 0;
  // The size a directory search reports for the path (a name with "*" or
  // "?" answers for its first match); false when nothing is found.
  virtual bool getFileSize(const CowString& path, std::uint64_t& size) = 0;
  // The product version of the file's version resource; all parts 0 on failure.
  virtual bool getFileVersion(const CowString& path, std::uint32_t& major, std::uint32_t& minor,
                              std::uint32_t& build, std::uint32_t& revision) = 0;
  // Whole seconds; each output may be null.
  virtual bool getFileTimes(const CowString& path, std::uint64_t* creation,
                            std::uint64_t* lastAccess, std::uint64_t* lastWrite) = 0;
  // An absent time stays unchanged.
  virtual bool setFileTimes(const CowString& path, std::optional<std::uint64_t> creation,
                            std::optional<std::uint64_t> lastAccess,
                            std::optional<std::uint64_t> lastWrite) = 0;
  // The same through a file opened for writing.
  virtual bool setOpenFileTimes(std::int32_t file, std::optional<std::uint64_t> creation,
                                std::optional<std::uint64_t> lastAccess,
                                std::optional<std::uint64_t> lastWrite) = 0;
  // One record per path, in order. A path that cannot be opened zeroes its
  // record and every later one and ends the work; a file that cannot be read
  // to its end zeroes its own record. False only for an empty list.
  virtual bool computeFileChecksums(const std::vector<CowString>& paths,
                                    std::vector<FileChecksum>& records);

  // Programs holding files, and sessions that stop and restart them.
  virtual bool listProcesses(const CowString& path, std::vector<ProcessRecord>& processes) = 0;
  virtual bool processSessionStart(std::int32_t& session) = 0;
  virtual bool processSessionRegister(std::int32_t session, std::int32_t count,
                                      const ProcessRecord& process) = 0;
  virtual bool processSessionShutdown(std::int32_t session) = 0;
  virtual bool processSessionRestart(std::int32_t session) = 0;
  virtual bool processSessionEnd(std::int32_t session) = 0;
  // The current user's effective access to the file (see kGenericWriteAccess).
  virtual bool getFileAccessRights(const CowString& path, std::uint32_t& accessMask) = 0;

  // Folders and raw file input and output.
  virtual bool createDirectory(const CowString& path) = 0;
  // An empty folder only.
  virtual bool removeDirectory(const CowString& path) = 0;
  virtual bool createSymbolicLink(const CowString& linkPath, const CowString& targetPath,
                                  bool targetIsFolder);
  // flags: the bits of zelutils::PlatformFile::open. A handle or kNoFile.
  virtual std::int32_t openFile(const CowString& path, std::int32_t flags, bool* created) = 0;
  virtual std::int32_t openFileForRead(const CowString& path) = 0;
  virtual std::int32_t openFileForWrite(const CowString& path) = 0;
  // Bytes read, 0 at the end of the file, -1 on error.
  virtual std::int32_t readFile(std::int32_t file, void* buffer, std::int32_t count) = 0;
  // Bytes written, -1 on error.
  virtual std::int32_t writeFile(std::int32_t file, const void* data, std::int32_t count) = 0;
  virtual bool closeFile(std::int32_t file) = 0;
  // Makes what was written to the file survive a power loss (the device's
  // FlushFileBuffers). A platform that cannot: false.
  virtual bool flushFile(std::int32_t file) {
    (void)file;
    return false;
  }
  // flushFile for every file written so far, on every storage of the
  // device, in one flush of the storages' write caches. A platform that
  // cannot: false (the caller flushes file by file).
  virtual bool flushAllFiles() { return false; }
  // origin: 0 begin, 1 current, 2 end. False for kNoFile.
  virtual bool seekFile(std::int32_t file, std::int64_t offset, std::int32_t origin,
                        std::uint64_t* newPosition) = 0;
  virtual bool setFileForEveryone(const CowString& path, std::int32_t reserved) = 0;

  // Shortcuts of a feature.
  virtual bool createShortcut(const core::Shortcut& shortcut, bool allUsers,
                              const CowString& target) = 0;
  virtual bool removeShortcut(const core::Shortcut& shortcut, bool allUsers) = 0;
  // Run before removeShortcut when the feature goes away.
  virtual bool shortcutRemovalStep1(const core::Shortcut& shortcut, bool allUsers) = 0;
  virtual bool shortcutRemovalStep2(const core::Shortcut& shortcut, bool allUsers) = 0;

  // Storage, processes and the system.
  // The storage roots; returns how many were listed.
  virtual std::int32_t getStorageCards(std::vector<CowString>& cards) = 0;
  // The caller closes both handles of the process information.
  virtual bool createProcess(const CowString& program, const CowString& commandLine,
                             std::uint32_t creationFlags, PROCESS_INFORMATION& information) = 0;
  // Starts the program, waits for its end and reads its exit code.
  virtual bool executeProcess(const CowString& program, const CowString& commandLine,
                              std::uint32_t creationFlags, std::uint32_t& exitCode) = 0;
  virtual bool checkProcessActive(const CowString& programName, bool& active) = 0;
  virtual bool getStoreInformation(const CowString& path, std::uint64_t& totalBytes,
                                   std::uint64_t& freeBytes) = 0;
  // Writes the device kind; returns the connection status (DeviceStatus).
  virtual std::int32_t getDeviceType(std::int32_t& kind, bool force) = 0;
  virtual bool getOSVersion(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& build,
                            bool& isServer) = 0;
  // The platform has a single file-system root.
  virtual bool isWindowsCe() = 0;
  virtual bool is64bitOS() = 0;
  // folderId: a CSIDL value. The path always ends in a separator.
  virtual bool getSpecialFolderPath(std::int32_t folderId, CowString& path) = 0;
  virtual bool getTempPath(CowString& path) = 0;
  // The folder for programs on that storage.
  virtual bool getProgramPath(CowString& path, const CowString& storageRoot) = 0;
  virtual bool getPredefinedInstallPath(CowString& path, bool option) = 0;
  // The folder where installers keep their data.
  virtual bool getInstallerPath(CowString& path) = 0;
  virtual std::int32_t getLastError() = 0;
  // True when the folder has a first entry, on which the new finder then
  // stands; the caller's finder is replaced.
  virtual bool findFiles(const CowString& folder, std::unique_ptr<FileFinder>& finder) = 0;
  // The same for the entries whose names match the pattern ("*.tmp").
  virtual bool findMatchingFiles(const CowString& folder, const CowString& pattern,
                                 std::unique_ptr<FileFinder>& finder) = 0;
  // The same for the folder's sub-folders: files are passed over without
  // being looked at (the finder may still hand out files: check isFolder).
  virtual bool findFolders(const CowString& folder, std::unique_ptr<FileFinder>& finder) {
    return findFiles(folder, finder);
  }
  virtual bool exists(const CowString& path, bool* isFolder) = 0;

  // Registry primitives. view: RegistryView.
  virtual bool regCreateKey(HKEY root, const CowString& subKey, std::int32_t view, HKEY& key) = 0;
  // access: kRegistryAccessReadWrite, otherwise read.
  virtual bool regOpenKey(HKEY root, const CowString& subKey, std::int32_t view,
                          std::int32_t access, HKEY& key) = 0;
  // empty: no sub-keys and no values. False when the key cannot be read.
  virtual bool regKeyIsEmpty(HKEY root, const CowString& subKey, std::int32_t view,
                             bool& empty) = 0;
  virtual bool regEnumKey(HKEY key, std::uint32_t index, CowString& name, CowString& className) = 0;
  // False only past the end of the list.
  virtual bool regEnumValue(HKEY key, std::uint32_t index, CowString& name,
                            std::uint32_t& type) = 0;
  // data may be null (size query); size: in the buffer's size, out the value's.
  virtual bool regQueryValue(HKEY key, const CowString& valueName, std::uint32_t& type, void* data,
                             std::uint32_t& size) = 0;
  virtual bool regSetValue(HKEY key, const CowString& valueName, std::uint32_t type,
                           const void* data, std::uint32_t size) = 0;
  virtual bool regDeleteKey(HKEY root, const CowString& subKey, std::int32_t view) = 0;
  virtual bool regDeleteValue(HKEY key, const CowString& valueName) = 0;
  virtual bool regCloseKey(HKEY key) = 0;

  // The connection to the target.
  virtual bool reconnect() = 0;
  virtual bool reboot() = 0;
  // True when the connection to the target was lost. cancel may be null.
  virtual bool checkConnectionLost(CancelSink* cancel) = 0;
  virtual bool writeIniKey(const CowString& iniPath, const CowString& section, const CowString& key,
                           const CowString& value);

  // Registry values, built on the primitives above.
  // regCreateKey, regSetValue, regCloseKey: the result of the set.
  bool setRegistryValue(HKEY root, const CowString& subKey, std::int32_t view,
                        const CowString& valueName, std::uint32_t type, const void* data,
                        std::uint32_t size);
  bool setRegistryDword(HKEY root, const CowString& subKey, std::int32_t view,
                        const CowString& valueName, std::uint32_t value);
  // REG_EXPAND_SZ when expandable, else REG_SZ; the terminator is stored too.
  bool setRegistryString(HKEY root, const CowString& subKey, std::int32_t view,
                         const CowString& valueName, const CowString& text, bool expandable);
  // regOpenKey for reading, regQueryValue, regCloseKey: the result of the query.
  bool queryRegistryValue(HKEY root, const CowString& subKey, std::int32_t view,
                          const CowString& valueName, std::uint32_t& type, void* buffer,
                          std::uint32_t& size);
  // A REG_SZ or REG_EXPAND_SZ value up to its first terminator (or its end).
  bool getRegistryString(HKEY root, const CowString& subKey, std::int32_t view,
                         const CowString& valueName, CowString& text);
  // value is 0 unless a REG_DWORD value was read.
  bool getRegistryDword(HKEY root, const CowString& subKey, std::int32_t view,
                        const CowString& valueName, std::uint32_t& value);
  // The texts of a REG_MULTI_SZ value, up to the first empty one.
  bool getRegistryMultiString(HKEY root, const CowString& subKey, std::int32_t view,
                              const CowString& valueName, std::vector<CowString>& texts);
  // Deletes the key with every key below it, deepest first; the result of
  // deleting the key itself.
  bool deleteRegistryKeyTree(HKEY root, const CowString& subKey, std::int32_t view);
};

}  // namespace platform
