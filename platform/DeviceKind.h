// Device kinds: the device family the installer runs on, as device detection
// reports it. The kind chooses folders, storage lists, shortcut places and the
// target platform; scripts see the kinds under their names.
#pragma once

#include <cstdint>

namespace platform {

enum DeviceKind : std::int32_t {
  DeviceKindNone = 0,     // not detected yet, or detection failed
  DeviceKindInvalid = 1,  // no probe matched
  DeviceKindValid = 2,    // never produced by detection
  DeviceKindRx1 = 3,
  DeviceKindRx6 = 4,
  DeviceKindRx9 = 5,
  DeviceKindRx5 = 6,
  DeviceKindRx2 = 7,
  DeviceKindRx4 = 8,
  DeviceKindNv2 = 9,
  DeviceKindMarlo = 10,
  DeviceKindMarloRtk = 11,
  DeviceKindRx3 = 12,
  DeviceKindDh8 = 13,
  DeviceKindJuniperMx = 14,
  DeviceKindTsOnboard = 15,  // onboard total-station computer before version 7.00
  DeviceKindTsKs300e = 16,
  DeviceKindTsMorwen = 17,
  DeviceKindGenericWinMobile6 = 18,
  DeviceKindBrevikQrxb = 19,
  DeviceKindQn6 = 20,
  DeviceKindWin32 = 21,  // desktops: never produced on the device
  DeviceKindWin64 = 22,
  DeviceKindRx7 = 23,  // not produced by detection
  DeviceKindBrevikQrxc = 24,
  DeviceKindEmulated = 25,  // not produced by detection
  DeviceKindQt1 = 26,
};

inline constexpr std::int32_t kDeviceKindCount = 27;

// The name scripts know a kind by ("NONE", "RX_1", ..., "QT-1"); null for a
// value outside 0 to 26.
const char16_t* deviceKindName(std::int32_t kind);

}  // namespace platform
