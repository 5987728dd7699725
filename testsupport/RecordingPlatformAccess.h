// A platform access that passes every operation on to another one, records
// what a test wants to check afterwards (programs started, registry changes,
// reboot requests) and injects faults on request. Safe for the engine's worker
// thread and the test's thread at once.
//
// computeFileChecksums and the registry value functions are the interface's
// own, built on the operations below, so faults and records apply to them.
// In front of the device's own platform access, createShortcut writes the
// shortcut's files through this object too.
//
// Injected failures leave their error code as the stand-in's last error, so
// getLastError (passed on) reports it when the inner object is backed by the
// stand-in, as the device platform access (DevicePlatformAccess) is.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/PlatformAccess.h"

namespace testsupport {

using platform::CowString;

class RecordingPlatformAccess : public platform::PlatformAccess {
 public:
  struct StartedProcess {
    CowString program;
    CowString commandLine;
    std::uint32_t creationFlags = 0;
    bool waitedFor = false;  // executeProcess rather than createProcess
  };

  struct RegistryChange {
    enum Kind { CreateKey, SetValue, DeleteValue, DeleteKey };
    Kind kind = SetValue;
    // "HKEY_LOCAL_MACHINE\Software\Product": the root's name and the sub-key
    // path with "\" separators; keys below an opened key are spelt in full.
    CowString key;
    CowString valueName;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    bool succeeded = false;
  };

  // One change of the device in the numbering of armChanges: a writeFile
  // or a registry change.
  struct Change {
    enum Kind { Write, CreateKey, SetValue, DeleteValue, DeleteKey };
    Kind kind = Write;
    // The written file's path as it was opened; the key as RegistryChange
    // spells it.
    CowString target;
    // The value of SetValue and DeleteValue.
    CowString valueName;
    // This change was made to fail.
    bool failed = false;
  };

  explicit RecordingPlatformAccess(std::shared_ptr<platform::PlatformAccess> inner);

  // What was recorded.
  std::vector<StartedProcess> startedProcesses() const;
  std::vector<RegistryChange> registryChanges() const;
  int rebootRequests() const;
  // writeFile calls so far, failed ones included.
  int writeCount() const;
  // The shortcut removals in order: "step1 <name>", "step2 <name>",
  // "remove <name>".
  std::vector<CowString> shortcutRemovals() const;

  // Starts one numbering over the changes a run makes (every writeFile and
  // every registry change: create key, set value, delete value, delete key,
  // in call order): the next change is number 1. changes lists them.
  void armChanges();
  std::vector<Change> changes() const;
  // Change number `number` of the armed numbering fails once and changes
  // nothing: a write with ERROR_WRITE_FAULT, a registry change with
  // ERROR_ACCESS_DENIED. 0 fails none.
  void failChange(int number);

  // Faults. Counts start with the call that sets them: 1 is the next call.
  // The number-th writeFile fails (-1, ERROR_WRITE_FAULT) and writes nothing.
  void failWrite(int number);
  // The number-th readFile reads at most `bytes` bytes.
  void shortenRead(int number, std::int32_t bytes);
  // Moves from or to the path fail with ERROR_ACCESS_DENIED, and so does
  // making a new file there (a file written in its place): nothing can
  // take the path's place.
  void failMove(const CowString& path);
  // The file is held open by another program: opening it for writing,
  // deleting it, moving it (or a folder that holds it) and copying onto it
  // fail with ERROR_SHARING_VIOLATION; reading still works.
  void reportInUse(const CowString& path);
  // getFileAccessRights answers this mask for the path (without regard to
  // case).
  void setAccessRights(const CowString& path, std::uint32_t mask);
  // getStoreInformation answers these sizes for every path.
  void setFreeSpace(std::uint64_t freeBytes, std::uint64_t totalBytes);
  // getDeviceType answers this kind, connected, without detecting.
  void forceDeviceKind(std::int32_t kind);
  // Called (on the writing thread, without a lock held) before each writeFile
  // passes on, with the file's path as it was opened and the byte count:
  // a test lets time pass there, or holds the writer. Empty: none.
  using WriteHook = std::function<void(const CowString& path, std::int32_t count)>;
  void setWriteHook(WriteHook hook);

  bool copyFile(const CowString& source, const CowString& destination, bool failIfExists) override;
  bool moveFile(const CowString& source, const CowString& destination) override;
  bool moveFileEx(const CowString& source, const CowString& destination,
                  std::int32_t flags) override;
  bool deleteFile(const CowString& path) override;
  bool clearReadOnly(const CowString& path) override;
  bool getOpenFileSize(std::int32_t file, std::uint64_t& size) override;
  bool getFileSize(const CowString& path, std::uint64_t& size) override;
  bool getFileVersion(const CowString& path, std::uint32_t& major, std::uint32_t& minor,
                      std::uint32_t& build, std::uint32_t& revision) override;
  bool getFileTimes(const CowString& path, std::uint64_t* creation, std::uint64_t* lastAccess,
                    std::uint64_t* lastWrite) override;
  bool setFileTimes(const CowString& path, std::optional<std::uint64_t> creation,
                    std::optional<std::uint64_t> lastAccess,
                    std::optional<std::uint64_t> lastWrite) override;
  bool setOpenFileTimes(std::int32_t file, std::optional<std::uint64_t> creation,
                        std::optional<std::uint64_t> lastAccess,
                        std::optional<std::uint64_t> lastWrite) override;
  bool listProcesses(const CowString& path,
                     std::vector<platform::ProcessRecord>& processes) override;
  bool processSessionStart(std::int32_t& session) override;
  bool processSessionRegister(std::int32_t session, std::int32_t count,
                              const platform::ProcessRecord& process) override;
  bool processSessionShutdown(std::int32_t session) override;
  bool processSessionRestart(std::int32_t session) override;
  bool processSessionEnd(std::int32_t session) override;
  bool getFileAccessRights(const CowString& path, std::uint32_t& accessMask) override;
  bool createDirectory(const CowString& path) override;
  bool removeDirectory(const CowString& path) override;
  bool createSymbolicLink(const CowString& linkPath, const CowString& targetPath,
                          bool targetIsFolder) override;
  std::int32_t openFile(const CowString& path, std::int32_t flags, bool* created) override;
  std::int32_t openFileForRead(const CowString& path) override;
  std::int32_t openFileForWrite(const CowString& path) override;
  std::int32_t readFile(std::int32_t file, void* buffer, std::int32_t count) override;
  std::int32_t writeFile(std::int32_t file, const void* data, std::int32_t count) override;
  bool closeFile(std::int32_t file) override;
  bool flushFile(std::int32_t file) override;
  bool flushAllFiles() override;
  bool seekFile(std::int32_t file, std::int64_t offset, std::int32_t origin,
                std::uint64_t* newPosition) override;
  bool setFileForEveryone(const CowString& path, std::int32_t reserved) override;
  bool createShortcut(const core::Shortcut& shortcut, bool allUsers,
                      const CowString& target) override;
  bool removeShortcut(const core::Shortcut& shortcut, bool allUsers) override;
  bool shortcutRemovalStep1(const core::Shortcut& shortcut, bool allUsers) override;
  bool shortcutRemovalStep2(const core::Shortcut& shortcut, bool allUsers) override;
  std::int32_t getStorageCards(std::vector<CowString>& cards) override;
  bool createProcess(const CowString& program, const CowString& commandLine,
                     std::uint32_t creationFlags, PROCESS_INFORMATION& information) override;
  bool executeProcess(const CowString& program, const CowString& commandLine,
                      std::uint32_t creationFlags, std::uint32_t& exitCode) override;
  bool checkProcessActive(const CowString& programName, bool& active) override;
  bool getStoreInformation(const CowString& path, std::uint64_t& totalBytes,
                           std::uint64_t& freeBytes) override;
  std::int32_t getDeviceType(std::int32_t& kind, bool force) override;
  bool getOSVersion(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& build,
                    bool& isServer) override;
  bool isWindowsCe() override;
  bool is64bitOS() override;
  bool getSpecialFolderPath(std::int32_t folderId, CowString& path) override;
  bool getTempPath(CowString& path) override;
  bool getProgramPath(CowString& path, const CowString& storageRoot) override;
  bool getPredefinedInstallPath(CowString& path, bool option) override;
  bool getInstallerPath(CowString& path) override;
  std::int32_t getLastError() override;
  bool findFiles(const CowString& folder, std::unique_ptr<platform::FileFinder>& finder) override;
  bool findMatchingFiles(const CowString& folder, const CowString& pattern,
                         std::unique_ptr<platform::FileFinder>& finder) override;
  bool exists(const CowString& path, bool* isFolder) override;
  bool regCreateKey(HKEY root, const CowString& subKey, std::int32_t view, HKEY& key) override;
  bool regOpenKey(HKEY root, const CowString& subKey, std::int32_t view, std::int32_t access,
                  HKEY& key) override;
  bool regKeyIsEmpty(HKEY root, const CowString& subKey, std::int32_t view, bool& empty) override;
  bool regEnumKey(HKEY key, std::uint32_t index, CowString& name, CowString& className) override;
  bool regEnumValue(HKEY key, std::uint32_t index, CowString& name, std::uint32_t& type) override;
  bool regQueryValue(HKEY key, const CowString& valueName, std::uint32_t& type, void* data,
                     std::uint32_t& size) override;
  bool regSetValue(HKEY key, const CowString& valueName, std::uint32_t type, const void* data,
                   std::uint32_t size) override;
  bool regDeleteKey(HKEY root, const CowString& subKey, std::int32_t view) override;
  bool regDeleteValue(HKEY key, const CowString& valueName) override;
  bool regCloseKey(HKEY key) override;
  bool reconnect() override;
  bool reboot() override;
  bool checkConnectionLost(platform::CancelSink* cancel) override;
  bool writeIniKey(const CowString& iniPath, const CowString& section, const CowString& key,
                   const CowString& value) override;

 private:
  // The recorded spelling of a key: a root's name or an opened key's path,
  // then the sub-key.
  CowString keyName(HKEY key, const CowString& subKey) const;
  bool isInUse(const CowString& path) const;
  bool isInUseBelow(const CowString& folder) const;
  bool isFailingMove(const CowString& path) const;
  // True when a move from or to the paths must fail; sets the last error.
  bool refuseMove(const CowString& source, const CowString& destination);
  void recordChange(RegistryChange change);
  // Numbers one change when armed; true when it must fail (the last error
  // is set then).
  bool numberChange(Change::Kind kind, const CowString& target, const CowString& valueName);
  void recordShortcutRemoval(const char16_t* step, const core::Shortcut& shortcut);

  std::shared_ptr<platform::PlatformAccess> inner_;
  mutable std::mutex mutex_;
  std::vector<StartedProcess> started_;
  std::vector<RegistryChange> changes_;
  int reboots_ = 0;
  int writes_ = 0;
  std::vector<CowString> shortcutRemovals_;
  std::map<HKEY, CowString> openKeys_;
  int writesUntilFailure_ = 0;  // 0: none planned
  int readsUntilShort_ = 0;
  std::int32_t shortReadBytes_ = 0;
  std::vector<CowString> failingMoves_;
  std::vector<CowString> inUse_;
  std::vector<std::pair<CowString, std::uint32_t>> accessRights_;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> freeSpace_;  // free, total
  std::optional<std::int32_t> forcedKind_;
  bool changesArmed_ = false;
  std::vector<Change> numberedChanges_;
  int failingChange_ = 0;
  // The paths of the files opened through this object, by handle.
  std::map<std::int32_t, CowString> openFiles_;
  WriteHook writeHook_;
};

}  // namespace testsupport
