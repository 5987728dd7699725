// Power and restart requests of the device. Nothing here ever acts on the
// host: each request is recorded as one line in the device's requests.log
// (in the device folder), where tests and users can read it.
#pragma once

#include <filesystem>
#include <string_view>

#include "shim/kernel/Types.h"

// Flags of SetSystemPowerState.
inline constexpr DWORD POWER_STATE_ON = 0x00010000;
inline constexpr DWORD POWER_STATE_OFF = 0x00020000;
inline constexpr DWORD POWER_STATE_CRITICAL = 0x00040000;
inline constexpr DWORD POWER_STATE_BOOT = 0x00080000;
inline constexpr DWORD POWER_STATE_IDLE = 0x00100000;
inline constexpr DWORD POWER_STATE_SUSPEND = 0x00200000;
inline constexpr DWORD POWER_STATE_RESET = 0x00800000;
inline constexpr DWORD POWER_FORCE = 0x00001000;

// Records the request, e.g. "SetSystemPowerState name=- flags=0x00800000 options=0x00000000",
// and returns ERROR_SUCCESS; ERROR_WRITE_FAULT when the line could not be written.
DWORD SetSystemPowerState(LPCWSTR systemState, DWORD stateFlags, DWORD options);

namespace shim {

// The log of requests of the current device.
std::filesystem::path deviceRequestLog();

// Appends one line (a line feed is added) to the current device's requests.log
// and to the debug output; false when it could not be written. Every call of
// the stand-in that would restart, power off or otherwise change the host
// records itself here instead.
bool recordDeviceRequest(std::string_view line);

}  // namespace shim
