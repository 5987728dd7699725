// The device's platform access: every operation is performed on the device
// the installer runs on, through the device platform's own calls. The program
// makes exactly one at start-up; the installer side and the target side share
// it. It keeps nothing but the device kind of its base class.
#pragma once

#include <cstdint>

#include "platform/PlatformAccessBase.h"

namespace platform {

// Registry access rights used by the registry operations.
inline constexpr std::uint32_t kRegistryReadAccess = 0x20019;       // KEY_READ
inline constexpr std::uint32_t kRegistryWriteAccess = 0x20006;      // KEY_WRITE
inline constexpr std::uint32_t kRegistryReadWriteAccess = 0x2001F;  // both

// setFileTimes opens the file with these platform file flags: open existing,
// read, with the right to write attributes.
inline constexpr std::int32_t kOpenForTimesFlags = 0x4021;

// The folder below every installer folder where installers keep their data.
inline constexpr const char16_t* kInstallerDataFolderName = u"_AltruneSuperSetup";

class WinCePlatformAccess : public PlatformAccessBase {
 public:
  bool copyFile(const CowString& source, const CowString& destination, bool failIfExists) override;
  bool moveFile(const CowString& source, const CowString& destination) override;
  // The flags are ignored.
  bool moveFileEx(const CowString& source, const CowString& destination,
                  std::int32_t flags) override;
  bool deleteFile(const CowString& path) override;
  bool clearReadOnly(const CowString& path) override;
  bool getOpenFileSize(std::int32_t file, std::uint64_t& size) override;
  // By directory search; the all-ones size and false when nothing is found.
  // A directory search: a path holding "*" or "?" answers for its first
  // match (the stand-in lists matches in case-folded name order).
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
  bool createDirectory(const CowString& path) override;
  bool removeDirectory(const CowString& path) override;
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
  // True: the device keeps no per-user file permissions.
  bool setFileForEveryone(const CowString& path, std::int32_t reserved) override;
  // Link files or launcher entries in the places of the device kind
  // (DeviceShortcuts.h); the all-users flag has no meaning on the device.
  bool createShortcut(const core::Shortcut& shortcut, bool allUsers,
                      const CowString& target) override;
  bool removeShortcut(const core::Shortcut& shortcut, bool allUsers) override;
  // "/ROMDisk" alone on the total-station computers; otherwise "/" (not on
  // the kinds whose root is no storage) followed by the names of the root's
  // storage-card folders, except "Network".
  std::int32_t getStorageCards(std::vector<CowString>& cards) override;
  // No application name for an empty program path.
  bool createProcess(const CowString& program, const CowString& commandLine,
                     std::uint32_t creationFlags, PROCESS_INFORMATION& information) override;
  // Starts with the caller's priority and waits without a time limit. False
  // when the program does not start or its exit code cannot be read.
  bool executeProcess(const CowString& program, const CowString& commandLine,
                      std::uint32_t creationFlags, std::uint32_t& exitCode) override;
  // False; active is not written.
  bool checkProcessActive(const CowString& programName, bool& active) override;
  // Total bytes and the free bytes available to the caller.
  bool getStoreInformation(const CowString& path, std::uint64_t& totalBytes,
                           std::uint64_t& freeBytes) override;
  // Major and minor; build 0 and isServer false always.
  bool getOSVersion(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& build,
                    bool& isServer) override;
  bool is64bitOS() override;
  bool getSpecialFolderPath(std::int32_t folderId, CowString& path) override;
  bool getTempPath(CowString& path) override;
  // storageRoot joined with "Program" on the total-station computers, else
  // programFolderOnStorage (StorageNames.h).
  bool getProgramPath(CowString& path, const CowString& storageRoot) override;
  // The program folder of the root "/"; the option has no meaning here.
  bool getPredefinedInstallPath(CowString& path, bool option) override;
  // kInstallerDataFolderName below "/SystemCF/Installer" (Rx9),
  // "/HardDisk/Installer" (Qn6) or the Windows folder ("/windows" when the
  // device does not name one).
  bool getInstallerPath(CowString& path) override;
  std::int32_t getLastError() override;
  bool findFiles(const CowString& folder, std::unique_ptr<FileFinder>& finder) override;
  bool findFolders(const CowString& folder, std::unique_ptr<FileFinder>& finder) override;
  bool findMatchingFiles(const CowString& folder, const CowString& pattern,
                         std::unique_ptr<FileFinder>& finder) override;
  bool exists(const CowString& path, bool* isFolder) override;
  // The view is passed to registryViewFlags and otherwise ignored.
  bool regCreateKey(HKEY root, const CowString& subKey, std::int32_t view, HKEY& key) override;
  bool regOpenKey(HKEY root, const CowString& subKey, std::int32_t view, std::int32_t access,
                  HKEY& key) override;
  bool regKeyIsEmpty(HKEY root, const CowString& subKey, std::int32_t view, bool& empty) override;
  bool regEnumKey(HKEY key, std::uint32_t index, CowString& name, CowString& className) override;
  // A name of any length. False past the end, and for every other failure
  // (so that a caller counting up the index always stops).
  bool regEnumValue(HKEY key, std::uint32_t index, CowString& name, std::uint32_t& type) override;
  bool regQueryValue(HKEY key, const CowString& valueName, std::uint32_t& type, void* data,
                     std::uint32_t& size) override;
  bool regSetValue(HKEY key, const CowString& valueName, std::uint32_t type, const void* data,
                   std::uint32_t size) override;
  // The view is ignored.
  bool regDeleteKey(HKEY root, const CowString& subKey, std::int32_t view) override;
  bool regDeleteValue(HKEY key, const CowString& valueName) override;
  bool regCloseKey(HKEY key) override;
  // True: the device is always there.
  bool reconnect() override;
  // Asks the device for a reset; true when the request was accepted.
  bool reboot() override;
  // The kind from the detection chain (DeviceDetection.h); always connected,
  // whatever force says.
  std::int32_t detectDeviceKind(std::int32_t& kind, bool force) override;

  // Extra access rights for a registry view: none on the device, so views
  // have no effect.
  virtual std::uint32_t registryViewFlags(std::int32_t view, const CowString& subKey);
};

}  // namespace platform
