// The simulated device: its host folder and the mapping of device paths onto
// host paths. Every file call of the stand-in goes through resolveDevicePath.
//
// The device folder is named by KORVAN_DEVICE (default
// $XDG_DATA_HOME/korvan/device, else ~/.local/share/korvan/device). Its
// sub-folder "fs" is the device's root "\". Its "\Storage Card" belongs to
// the device: a program started from a host folder outside "fs" sees that
// folder there and records it in the device folder ("storage-card"), and
// every program started after it (device programs, the device tool) sees the
// recorded card. Further storage folders may be added through
// setStorageFolderProvider.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shim/kernel/Types.h"

namespace shim {

// The device's host folder, created when missing. The environment is read
// on every call, so a test that points KORVAN_DEVICE elsewhere gets its own
// device at once. Throws std::runtime_error when no folder can be named
// or created (no KORVAN_DEVICE, XDG_DATA_HOME or HOME).
std::filesystem::path deviceFolder();
// The same folder's name, without looking whether it is there: for the calls
// of every file operation that only need a path inside it.
std::filesystem::path deviceFolderName();
// The device's profile and database files in that folder, named the same way.
std::filesystem::path deviceProfileFileName();
std::filesystem::path deviceDatabaseFileName();

// The host folder that stands for the device path "\" (deviceFolder()/"fs"),
// created when missing.
std::filesystem::path deviceFsRoot();
// The same folder's name, without looking whether it is there.
std::filesystem::path deviceFsRootName();

// A top-level device folder kept in a host folder outside "fs".
struct StorageFolder {
  std::u16string name;  // as it appears in the root, e.g. u"Storage Card"
  std::filesystem::path hostFolder;
};

// Further storage folders (beyond those of the device profile). The
// provider is asked on every lookup; an empty function removes it.
using StorageFolderProvider = std::function<std::vector<StorageFolder>()>;
void setStorageFolderProvider(StorageFolderProvider provider);

// Whether this process, when it runs from outside "fs", shows its own folder
// as the device's "\Storage Card" (the default). A tool that only looks
// into the device turns it off and sees the card the device recorded.
void setProgramOnStorageCard(bool onCard);

// Puts a host folder into the device as its "\Storage Card": records it for
// the device of this moment and has this process see the recorded card
// (setProgramOnStorageCard(false)). For tests and fuzz harnesses that give
// their scratch device a card of its own.
void insertStorageCard(const std::filesystem::path& hostFolder);

// The device's storage folders: "Storage Card" (the running program's folder
// when it lies outside "fs", else the card the device recorded), then the storage cards of the
// device profile (profile.ini, DeviceProfile.h), then the provider's.
std::vector<StorageFolder> storageFolders();

// The running program's host path.
std::filesystem::path runningProgramHostPath();

// A device path resolved to the host.
struct ResolvedPath {
  std::filesystem::path host;  // the host path it names (it may not exist)
  // The device path in canonical form: "\" separators, no "." or "..", each
  // existing component spelt as on the host, missing ones as given.
  std::u16string device;
  // The last component as the caller spelt it (empty for a volume root), for
  // renames that change only the case of a name.
  std::u16string givenName;
  bool exists = false;        // the host path exists (a link counts as a file)
  bool parentExists = false;  // the folder that would hold it exists
  bool isVolumeRoot = false;  // "\" itself or a storage folder itself
  // What the lookup saw of the host path itself, when it looked (the folder
  // holding it exists): its statx without following a link, or nothing when
  // it is missing. Spares the caller a second look at the same path.
  bool hostLooked = false;
  std::optional<struct statx> hostStatus;
};

// The last error for a text that cannot be one component of a device path
// (ERROR_INVALID_NAME, ERROR_FILENAME_EXCED_RANGE), or 0; see resolveDevicePath.
// "." and ".." are steps, not names: the caller decides about them.
DWORD deviceNameError(std::u16string_view name);

// A host file name as the device spells it; nothing when the device cannot
// spell it (not valid UTF-8, a "\" that the device would read as a separator,
// or a character a device name cannot hold). Such host entries are never
// listed or reached, so a name like "..\x" cannot lead outside its folder.
std::optional<std::u16string> deviceNameOfHostName(const std::string& hostName);

// Maps a device path to the host. "\" and "/" both separate; a path without
// a leading separator is taken from the root. Components are matched without
// regard to case (an exact match first, then a case-folded scan of the
// folder), "." and ".." are resolved on the text and never leave the root,
// and symbolic links are never followed (a link is treated as a file, so a
// path cannot continue through one). Refuses, with ERROR_INVALID_NAME as the
// last error, components holding NUL, control characters, any of < > : " | * ?
// or an unpaired surrogate, and with ERROR_FILENAME_EXCED_RANGE components
// longer than the host allows.
std::optional<ResolvedPath> resolveDevicePath(std::u16string_view devicePath);

// Creates the folders of a device path that are missing, one component after
// the other and never through a symbolic link. False, with the last error set
// (ERROR_PATH_NOT_FOUND where a component is a file or a link), when the whole
// path is not a folder afterwards.
bool createDeviceFolders(std::u16string_view devicePath);

// Just the host path of resolveDevicePath; an empty path when refused.
std::filesystem::path hostPathOf(std::u16string_view devicePath);

// The device path of a host path inside "fs" or a storage folder; nothing for
// host paths outside the device.
std::optional<std::u16string> devicePathOf(const std::filesystem::path& hostPath);

}  // namespace shim

// The device path of a module: for a null module (or the program's own
// handle) the running program, at full length; other modules fail with
// ERROR_MOD_NOT_FOUND. Returns the number of units copied without the terminator;
// when the buffer is too small the text is cut, terminated, the result is
// `size` and the last error ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
