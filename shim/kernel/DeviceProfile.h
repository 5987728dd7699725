// What the simulated device is: its profile.ini, read by the stand-in itself.
// Every entry is optional; a missing file or entry gives a plain generic
// device. The format is described in docs/device-profile.md.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shim/kernel/Device.h"
#include "shim/kernel/Types.h"
#include "shim/kernel/WriteFaults.h"

namespace shim {

// A storage folder in the device's root, such as "\SD Card".
struct ProfileStorage {
  std::u16string name;               // the root folder's name on the device, without "\"
  std::filesystem::path hostFolder;  // the host folder shown there; empty: the folder in fs/
  bool temporary = true;             // FILE_ATTRIBUTE_TEMPORARY on the root entry (a card)
};

// Free space reported for the volume of one device folder instead of the host's.
struct FreeSpaceOverride {
  std::u16string devicePath;  // "\" for the main store, "\SD Card" for a storage folder
  std::uint64_t freeBytes = 0;
  std::optional<std::uint64_t> totalBytes;
};

// A registry value written on the device's first use (never over a later change).
struct RegistrySeed {
  std::uint32_t root = 0;    // predefined root, 0x80000000 to 0x80000003
  std::u16string subKey;     // path below the root, "\" separated
  std::u16string valueName;  // empty: the key's default value
  DWORD type = 0;            // REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_MULTI_SZ or REG_BINARY
  std::vector<BYTE> data;    // exactly the bytes stored
};

struct DeviceProfile {
  // Operating system (GetVersionExW). The defaults are those of a generic
  // Windows Mobile 6 handheld, version 5.2.
  DWORD osMajor = 5;
  DWORD osMinor = 2;
  DWORD osBuild = 0;
  // SystemParametersInfoW texts: platform type (257) and OEM information (260).
  std::u16string platformType = u"PocketPC";
  std::u16string oemInfo = u"Generic Device";
  // Screen (GetSystemMetrics) and its resolution: by default 320 x 240, the
  // screen class whose dialogs and bitmaps the program's resources hold.
  int screenWidth = 320;
  int screenHeight = 240;
  int screenDpi = 96;
  // The user's default language (GetUserDefaultLCID, GetUserDefaultUILanguage).
  WORD languageId = 0x0409;

  std::vector<ProfileStorage> storages;
  std::vector<FreeSpaceOverride> freeSpace;
  // Device paths of files and folders created in fs/ when missing.
  std::vector<std::u16string> markerFiles;
  std::vector<std::u16string> markerFolders;
  // The register byte that "\Windows\JSAPI.dll" answers to JSGetI2CRegister;
  // absent: the device has no such library.
  std::optional<BYTE> jsapiI2CRegister;
  std::vector<RegistrySeed> registrySeeds;

  // Faults of the [Faults] section (see WriteFaults.h). Counted in bytes
  // that one process writes into fs/ through WriteFile: the write that
  // covers this byte fails with ERROR_DISK_FULL, once, or the process dies
  // (SIGKILL) when it begins.
  std::optional<FaultPoint> failWriteAtByte;
  std::optional<FaultPoint> endAtByte;
  // Counted in calls of one kind (FaultedCall) that one process makes, from
  // 1: the call fails, or the process dies before it changes anything.
  std::optional<FaultPoint> failAtCall[kFaultedCallCount];
  std::optional<FaultPoint> endAtCall[kFaultedCallCount];
  // A host file to which every counted write and call is appended as a line
  // (WriteFaults.h), so that a test finds the points where a run changes
  // the device, and what each fault met.
  std::filesystem::path traceFile;
  // A file or folder another program holds open: renaming or deleting it,
  // renaming a folder that holds it, copying onto it and removing it (a
  // folder) fail, for as long as the profile names it.
  std::u16string heldPath;

  // Lines of the file that were not understood, one text each ("line 4: ...").
  std::vector<std::string> problems;
};

// What identifies one reading of a host file of the device (the profile, the
// card record): its path and, when it exists, its inode, size and time of
// change. A file read again only when its reading changes.
struct FileReading {
  std::filesystem::path file;
  bool exists = false;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t changeSeconds = 0;
  long changeNanoseconds = 0;
  bool operator==(const FileReading&) const = default;

  static FileReading of(std::filesystem::path file);
};

// Reads profile text (UTF-8, an optional byte-order mark). Bad entries are
// listed in problems and keep their defaults; nothing here throws on input.
DeviceProfile parseDeviceProfile(std::string_view text);

// Reads a profile file; a missing or unreadable file gives the defaults.
DeviceProfile loadDeviceProfile(const std::filesystem::path& file);

// The profile of the current device folder. It is read again when the device
// folder changes or the file itself changes. After each reading its marker
// files and folders and its storage folders are created where missing.
std::shared_ptr<const DeviceProfile> currentDeviceProfile();

// One device call: while one stands on this thread, the profile is looked at
// once, at its first use, and that answer holds to the call's end (a change
// made meanwhile is read at the next call). Calls nest.
class DeviceCallScope {
 public:
  DeviceCallScope();
  ~DeviceCallScope();
  DeviceCallScope(const DeviceCallScope&) = delete;
  DeviceCallScope& operator=(const DeviceCallScope&) = delete;
};

// The current profile's storage folders that the device shows as storage
// cards: those in a host folder, and those inside fs/ with the temporary
// attribute (a folder inside fs/ without it is a plain folder).
std::vector<StorageFolder> profileStorageFolders();

// The free space the current profile gives for a canonical device path
// (ResolvedPath::device): the entry naming the longest folder that holds the
// path, compared without regard to case; none when no entry applies.
std::optional<FreeSpaceOverride> freeSpaceOverride(std::u16string_view devicePath);

}  // namespace shim
