/*
 * Works out which device the code runs on from registry texts, files, the system version and the
 * screen size. Two chains of checks, one for the device kind and one for the model number used by
 * the UI, each return at the first match, so the order of the checks decides. Both run inside a
 * ProbeChains object, which holds the lock of the single DeviceProbeCache for the whole chain. The
 * cache keeps selected probe answers, some shared by both chains, and the final model number.
 */
#include "platform/DeviceDetection.h"

#include <string_view>
#include <vector>

#include "platform/DeviceKind.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Find.h"
#include "shim/kernel/Modules.h"
#include "shim/kernel/Registry.h"
#include "shim/kernel/SystemInfo.h"
#include "zelutils/fs/RegistryString.h"
#include "zelutils/zeltext/TextUtils.h"

namespace platform {

using zelutils::CowString;

namespace {

constexpr const char16_t* kPlatformKey = u"Platform";
constexpr const char16_t* kBluetoothDriverKey = u"Software\\ZEL\\Bluetooth\\Driver";
constexpr const char16_t* kActiveSyncKey = u"Software\\Microsoft\\ActiveSync";
constexpr const char16_t* kIdentKey = u"Ident";
constexpr const char16_t* kMesaResources = u"\\Windows\\Mesa_Resources.dll";
constexpr const char16_t* kAKestrin = u"\\Windows\\AKestrin.dll";
constexpr const char16_t* kKestrinLib = u"\\Windows\\KestrinLib.dll";
constexpr const char16_t* kRx5Lib = u"\\Windows\\RX5Lib.dll";
constexpr const char16_t* kRx2CamMenu = u"\\Windows\\rx2_camMenuExt.dll";
constexpr const char16_t* kRx4CamMenu = u"\\Windows\\rx4_camMenuExt.dll";

// Requests no access rights, since only the key's existence matters, and closes the handle at
// once.
bool keyOpens(const char16_t* key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, 0, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

bool registryTextEquals(const char16_t* key, const char16_t* valueName, int characters,
                        const char16_t* expected) {
  CowString text;
  // A failed read counts as unequal, and the comparison is exact. The character limit has to leave
  // room for the whole stored value.
  return probeRegistryText(key, valueName, characters, text) && text == expected;
}

bool isRx6Platform() { return registryTextEquals(kPlatformKey, u"Name", 64, u"RX6 Platform"); }

bool isQt1Maker() {
  return registryTextEquals(kPlatformKey, u"Name", 256, u"Sovint") ||
         registryTextEquals(kActiveSyncKey, u"DeviceManufacturer", 256, u"Sovint");
}

// A text of SystemParametersInfoW; empty when the call fails.
CowString systemText(UINT action, int characters) {
  std::vector<char16_t> buffer(static_cast<std::size_t>(characters) + 1, u'\0');
  if (!SystemParametersInfoW(action, static_cast<UINT>(characters * 2), buffer.data(), 0)) {
    return CowString();
  }
  return CowString(buffer.data());
}

bool readVersion(DWORD& major, DWORD& minor) {
  // Five 4-byte fields and 128 two-byte characters make 20 + 256 = 276 bytes. GetVersionExW goes
  // by the size field, so it must be set before the call.
  static_assert(sizeof(OSVERSIONINFOW) == 276);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExW(&info)) {
    // probeVersionMajor ignores the result and relies on these zeros when the call fails.
    major = minor = 0;
    return false;
  }
  major = info.dwMajorVersion;
  minor = info.dwMinorVersion;
  return true;
}

// Found by a directory search, file or folder.
bool foundBySearch(const char16_t* path) {
  WIN32_FIND_DATAW data;
  const HANDLE search = FindFirstFileW(path, &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

bool beginsWith(const CowString& text, std::u16string_view prefix) {
  return text.view().starts_with(prefix);
}

// The probes whose first answer the cache keeps.
enum KeptProbe {
  KeptRx6Platform,  // the kind found, or 0
  KeptRx9,
  KeptRx5,
  KeptRx2,
  KeptRx4,
  KeptNv2,
  KeptMarlo,
  KeptI2CBoard,
  KeptJuniper,
  KeptQt1,
  KeptA2Resources,
  KeptPocketPc,
  KeptProbeCount,
};

}  // namespace

bool probeRegistryText(const char16_t* key, const char16_t* valueName, int characters,
                       CowString& text) {
  // Cleared before anything can fail, so the caller never sees an old text after a false return.
  text.clear();
  if (characters <= 0) return false;
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  // One character more than offered, so the text always ends.
  std::vector<char16_t> buffer(static_cast<std::size_t>(characters) + 1, u'\0');
  DWORD type = REG_NONE;
  // The size is in bytes: 20 characters offer 40. A longer value makes the query fail with an
  // error, so it yields false and no shortened text.
  DWORD size = static_cast<DWORD>(characters) * 2;
  const LONG result = RegQueryValueExW(handle, valueName, nullptr, &type,
                                       reinterpret_cast<BYTE*>(buffer.data()), &size);
  RegCloseKey(handle);
  if (result != ERROR_SUCCESS) return false;
  text = CowString(buffer.data());
  return true;
}

bool probeFile(const char16_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool probeFolder(const char16_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  // INVALID_FILE_ATTRIBUTES has all bits set, including the folder bit, so without the first test
  // a missing path would pass as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::int32_t probeVersionNumber() {
  DWORD major = 0;
  DWORD minor = 0;
  if (!readVersion(major, minor)) return 0;
  // Major and minor go into one number that can be compared: 5.2 gives 502 and 7.0 gives 700. 0
  // means the version could not be read.
  return static_cast<std::int32_t>(major * 100 + minor);
}

std::uint32_t probeVersionMajor() {
  DWORD major = 0;
  DWORD minor = 0;
  readVersion(major, minor);
  return major;
}

bool probeI2CBoard() {
  const HMODULE library = LoadLibraryW(u"\\Windows\\JSAPI.dll");
  if (library == nullptr) return false;
  BYTE buffer[3] = {0x20, 0, 0};
  const auto function =
      reinterpret_cast<shim::JSGetI2CRegisterProc>(GetProcAddress(library, u"JSGetI2CRegister"));
  // Without the function the buffer keeps its zeros and the answer is false. The library may be
  // freed only after the call, since the pointer leads into it.
  if (function != nullptr) function(buffer, sizeof buffer);
  FreeLibrary(library);
  // Only the top three bits of the third byte count and must be 010, so any value from 0x40 to
  // 0x5F is accepted.
  return (buffer[2] & 0xE0) == 0x40;
}

std::int32_t getSystemMetrics(int index) { return GetSystemMetrics(index); }

DeviceProbeCache& DeviceProbeCache::instance() {
  static DeviceProbeCache cache;
  return cache;
}

void DeviceProbeCache::resetForTesting() {
  // Waits for a running chain to finish, so no chain sees its answers vanish midway.
  std::lock_guard lock(mutex_);
  answers_.fill(std::nullopt);
  uiDeviceModel_.reset();
}

// The two chains, run under the cache's lock.
class ProbeChains {
 public:
  // The lock lasts as long as the object. The mutex is not recursive, so a probe must never call
  // detectDeviceKindChain or uiDeviceModel on the same thread.
  explicit ProbeChains(DeviceProbeCache& cache) : cache_(cache), lock_(cache.mutex_) {
    static_assert(KeptProbeCount == DeviceProbeCache::kKeptProbeCount);
  }

  std::int32_t deviceKind();
  std::int32_t uiDeviceModel();

 private:
  // The kept answer of a probe; the probe runs only the first time.
  template <class Probe>
  std::int32_t kept(KeptProbe which, Probe probe) {
    std::optional<std::int32_t>& answer = cache_.answers_[which];
    // An empty optional means "not asked yet", so a negative answer of 0 is kept too and the probe
    // is not repeated.
    if (!answer) answer = static_cast<std::int32_t>(probe());
    return *answer;
  }

  bool i2cBoard() { return kept(KeptI2CBoard, probeI2CBoard) != 0; }
  bool qt1Maker() { return kept(KeptQt1, isQt1Maker) != 0; }

  DeviceProbeCache& cache_;
  std::lock_guard<std::mutex> lock_;
};

std::int32_t ProbeChains::deviceKind() {
  // The platform name alone does not settle the kind: the Bluetooth driver key separates Rx1 from
  // Rx6. The kind itself is kept, and DeviceKindNone lets the chain go on.
  const std::int32_t rx6 = kept(KeptRx6Platform, [] {
    if (!isRx6Platform()) return DeviceKindNone;
    return keyOpens(kBluetoothDriverKey) ? DeviceKindRx1 : DeviceKindRx6;
  });
  if (rx6 != DeviceKindNone) return rx6;
  if (kept(KeptRx9,
           [] { return probeVersionMajor() == 6 && probeFile(u"\\Windows\\VornCE.dll"); })) {
    return DeviceKindRx9;
  }
  if (kept(KeptRx5, [] { return probeFile(kRx5Lib); })) return DeviceKindRx5;
  if (kept(KeptRx2, [] { return probeFile(kRx2CamMenu); })) return DeviceKindRx2;
  if (kept(KeptRx4, [] { return probeFile(kRx4CamMenu); })) return DeviceKindRx4;

  const bool a2Resources =
      kept(KeptA2Resources, [] { return probeFile(u"\\Windows\\A2_Resources.dll"); });
  // The resource file is not enough for this kind; both registry texts must match as well. The
  // file's answer is used once more near the end, as a sign of the generic kind.
  if (a2Resources && registryTextEquals(u"Drivers\\BuiltIn\\SDRDRV", u"01", 20, u"RX3.cab") &&
      registryTextEquals(kActiveSyncKey, u"DeviceManufacturer", 20, u"Altrune")) {
    return DeviceKindRx3;
  }
  CowString ident;
  if (probeRegistryText(kIdentKey, u"OrigName", 20, ident) && beginsWith(ident, u"DH8")) {
    return DeviceKindDh8;
  }
  if (kept(KeptNv2, [] { return probeFile(kAKestrin) || probeFile(kKestrinLib); })) {
    return DeviceKindNv2;
  }
  if (kept(KeptMarlo, [] { return probeFile(kMesaResources); })) {
    // The board is asked only after the resource file was found, so this chain does not load the
    // I2C library on other devices.
    return i2cBoard() ? DeviceKindMarloRtk : DeviceKindMarlo;
  }
  if (kept(KeptJuniper,
           [] { return probeFile(u"\\Windows\\allegroapi.dll") || probeFile(u"\\C_Drive"); })) {
    return DeviceKindJuniperMx;
  }

  const std::int32_t version = probeVersionNumber();
  const bool version7 = version >= 700 && version <= 799;
  const bool romDisk = probeFolder(u"\\ROMDisk");
  // The narrower test must come first: with version 700 and the folder present, a screen width of
  // 800 gives Morwen and any other width falls to the next line.
  if (version7 && romDisk && GetSystemMetrics(SM_CXSCREEN) == 800) return DeviceKindTsMorwen;
  if (version7 && romDisk) return DeviceKindTsKs300e;
  // A version that could not be read is 0 and therefore also lands here when the folder exists.
  if (version < 700 && romDisk) return DeviceKindTsOnboard;

  char16_t windows[MAX_PATH + 1] = {};
  if (SHGetSpecialFolderPath(nullptr, windows, CSIDL_WINDOWS, FALSE)) {
    const CowString qrx = CowString(windows) + u"\\QRX";
    // Accepts a file or a folder of this name. With a major version other than 6 or 7 the chain
    // simply goes on.
    if (GetFileAttributesW(qrx.c_str()) != INVALID_FILE_ATTRIBUTES) {
      const std::uint32_t major = probeVersionMajor();
      if (major == 6) return DeviceKindBrevikQrxb;
      if (major == 7) return DeviceKindBrevikQrxc;
    }
  }
  if (zelutils::compareNoCase(systemText(SPI_GETOEMINFO, 256), CowString(u"Altrune QN6")) == 0) {
    return DeviceKindQn6;
  }
  if (qt1Maker()) return DeviceKindQt1;
  // The platform text is asked only without the resource file, and the version must be above 501,
  // so 5.2 as 502 is the lowest 5.x that passes.
  if (a2Resources || kept(KeptPocketPc, [] {
        return systemText(SPI_GETPLATFORMTYPE, 256) == u"PocketPC" && probeVersionNumber() > 501;
      })) {
    return DeviceKindGenericWinMobile6;
  }
  return DeviceKindInvalid;
}

std::int32_t ProbeChains::uiDeviceModel() {
  // The finished number is kept, including -1 for an unknown device, so the chain below runs once
  // until the cache is reset.
  if (cache_.uiDeviceModel_) return *cache_.uiDeviceModel_;
  CowString ident;
  zelutils::readRegistryString(HKEY_LOCAL_MACHINE, kIdentKey, u"OrigName", ident);
  const auto model = [&]() -> std::int32_t {
    if (beginsWith(ident, u"KB20") || beginsWith(ident, u"KB40")) return 10;
    // Unlike in the other chain, the board is asked before the resource file is looked for, so it
    // decides on its own here. The answer is shared through the cache, whichever chain asks first.
    if (i2cBoard()) return 9;
    if (foundBySearch(kMesaResources)) return 8;
    if (beginsWith(ident, u"RX-3") || beginsWith(ident, u"DH8")) return 2;
    if (beginsWith(ident, u"Archer2")) return 3;
    if (foundBySearch(kAKestrin) || foundBySearch(kKestrinLib)) return 7;
    if (foundBySearch(kRx5Lib)) return 0;
    // Asked directly instead of through the kept answer; the result is still kept as part of the
    // final model number.
    const bool rx6 = isRx6Platform();
    if (rx6 && keyOpens(kBluetoothDriverKey)) return 1;
    if (rx6) return 4;
    if (foundBySearch(kRx2CamMenu)) return 5;
    if (foundBySearch(kRx4CamMenu)) return 6;
    if (GetSystemMetrics(SM_CXSCREEN) == 1024 && GetSystemMetrics(SM_CYSCREEN) == 600) return 11;
    if (qt1Maker()) return 15;
    return -1;
  }();
  cache_.uiDeviceModel_ = model;
  return model;
}

std::int32_t detectDeviceKindChain() {
  // The temporary object lives until the end of the return expression, so the lock covers the
  // whole chain and is released before the caller continues.
  return ProbeChains(DeviceProbeCache::instance()).deviceKind();
}

std::int32_t uiDeviceModel() { return ProbeChains(DeviceProbeCache::instance()).uiDeviceModel(); }

}  // namespace platform
