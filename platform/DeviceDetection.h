// Telling the devices apart. The device kind (DeviceKind.h) comes from an
// ordered chain of probes, first match wins: registry values, system texts,
// device-specific libraries and folders, the operating-system version and the
// screen width. A second, independent chain classifies the device for the
// user-interface toolkit.
//
// Everything is read through the device platform's calls only, so on the
// simulated device the profile (profile.ini) decides the kind.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

#include "zelutils/zeltext/CowString.h"

namespace platform {

// The device kind found by the probe chain; DeviceKindInvalid when nothing
// matched. Runs the chain on every call, but several probes keep their first
// answer for the process (DeviceProbeCache).
std::int32_t detectDeviceKindChain();

// The toolkit's device model, -1 (none) to 15, found once for the process.
std::int32_t uiDeviceModel();

// GetSystemMetrics, for the toolkit's layout code.
std::int32_t getSystemMetrics(int index);

// Probe primitives.
// A registry value of HKEY_LOCAL_MACHINE read into a zeroed buffer of
// `characters` characters, whatever its type; false when the key does not
// open or the value does not fit (the text then stays empty).
bool probeRegistryText(const char16_t* key, const char16_t* valueName, int characters,
                       zelutils::CowString& text);
// The path names a file (not a folder).
bool probeFile(const char16_t* path);
// The path names a folder.
bool probeFolder(const char16_t* path);
// The operating-system version as major x 100 + minor (502 for 5.02); 0 when
// the version cannot be read.
std::int32_t probeVersionNumber();
std::uint32_t probeVersionMajor();
// The board behind "\Windows\JSAPI.dll" answers the I2C register probe as the
// RTK board does. False without the library or its function.
bool probeI2CBoard();

// The answers the probes keep for the whole process, in one place. The
// chains hold its lock while they run, so several threads may detect at once.
class DeviceProbeCache {
 public:
  static DeviceProbeCache& instance();

  // Forgets every kept answer, so that a test can detect another device in
  // the same process. Never called by the program itself.
  void resetForTesting();

 private:
  friend class ProbeChains;  // the two chains
  DeviceProbeCache() = default;

  static constexpr int kKeptProbeCount = 12;
  std::mutex mutex_;
  std::array<std::optional<std::int32_t>, kKeptProbeCount> answers_;
  std::optional<std::int32_t> uiDeviceModel_;
};

}  // namespace platform
