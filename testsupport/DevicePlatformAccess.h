// A platform access over the test's simulated device: each operation is one
// plain call of the device stand-in, the device kind comes from detection (so
// the device profile decides it). Shortcuts are not written: createShortcut
// and removeShortcut answer false. Tests of the layers above use it, often
// behind a RecordingPlatformAccess.
#pragma once

#include "platform/PlatformAccessBase.h"

namespace testsupport {

using platform::CowString;

class DevicePlatformAccess : public platform::PlatformAccessBase {
 public:
  bool copyFile(const CowString& source, const CowString& destination, bool failIfExists) override;
  bool moveFile(const CowString& source, const CowString& destination) override;
  bool moveFileEx(const CowString& source, const CowString& destination,
                  std::int32_t flags) override;
  bool deleteFile(const CowString& path) override;
  bool getOpenFileSize(std::int32_t file, std::uint64_t& size) override;
  bool getFileSize(const CowString& path, std::uint64_t& size) override;
  bool getFileVersion(const CowString& path, std::uint32_t& major, std::uint32_t& minor,
                      std::uint32_t& build, std::uint32_t& revision) override;
  bool getFileTimes(const CowString& path, std::uint64_t* creation, std::uint64_t* lastAccess,
                    std::uint64_t* lastWrite) override;
  bool setFileTimes(const CowString& path, std::optional<std::uint64_t> creation,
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
  bool seekFile(std::int32_t file, std::int64_t offset, std::int32_t origin,
                std::uint64_t* newPosition) override;
  bool setFileForEveryone(const CowString& path, std::int32_t reserved) override;
  bool createShortcut(const core::Shortcut& shortcut, bool allUsers,
                      const CowString& target) override;
  bool removeShortcut(const core::Shortcut& shortcut, bool allUsers) override;
  // "/" and the storage folders of the root, except "Network".
  std::int32_t getStorageCards(std::vector<CowString>& cards) override;
  bool createProcess(const CowString& program, const CowString& commandLine,
                     std::uint32_t creationFlags, PROCESS_INFORMATION& information) override;
  bool executeProcess(const CowString& program, const CowString& commandLine,
                      std::uint32_t creationFlags, std::uint32_t& exitCode) override;
  bool checkProcessActive(const CowString& programName, bool& active) override;
  bool getStoreInformation(const CowString& path, std::uint64_t& totalBytes,
                           std::uint64_t& freeBytes) override;
  bool getOSVersion(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& build,
                    bool& isServer) override;
  bool is64bitOS() override;
  bool getSpecialFolderPath(std::int32_t folderId, CowString& path) override;
  bool getTempPath(CowString& path) override;
  // The storage root joined with "Program Files".
  bool getProgramPath(CowString& path, const CowString& storageRoot) override;
  bool getPredefinedInstallPath(CowString& path, bool option) override;
  // The Windows folder's "_AltruneSuperSetup".
  bool getInstallerPath(CowString& path) override;
  std::int32_t getLastError() override;
  bool findFiles(const CowString& folder, std::unique_ptr<platform::FileFinder>& finder) override;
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
  // Recorded by the stand-in in the device's requests.log.
  bool reboot() override;
  // The detection chain's kind; always connected.
  std::int32_t detectDeviceKind(std::int32_t& kind, bool force) override;
};

}  // namespace testsupport
