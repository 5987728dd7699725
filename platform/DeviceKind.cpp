/*
 * Turns a device kind's number into the name scripts use, by indexing a fixed table whose order
 * has to follow the enum values.
 */
#include "platform/DeviceKind.h"

namespace platform {

const char16_t* deviceKindName(std::int32_t kind) {
  // Row n names kind n, for example 26 gives "QT-1"; a row left out at the end would be null, not
  // a build error.
  static constexpr const char16_t* kNames[kDeviceKindCount] = {
      u"NONE",
      u"INVALID_DEVICE",
      u"VALID_DEVICE",
      u"RX_1",
      u"RX_6",
      u"RX_9",
      u"RX_5",
      u"RX_2",
      u"RX_4",
      u"NV2",
      u"MARLO",
      u"MARLO_RTK",
      u"RX_3",
      u"DH_8",
      u"JUNIPER_MX",
      u"TS_ONBOARD",
      u"TS_KS300E",
      u"TS_MORWEN",
      u"GENERIC_WIN_MOBILE6",
      u"BREVIK_QRXB",
      u"QN6",
      u"WIN32",
      u"WIN64",
      u"RX7",
      u"BREVIK_QRXC",
      u"EMULATED",
      u"QT-1",
  };
  if (kind < 0 || kind >= kDeviceKindCount) return nullptr;
  return kNames[kind];
}

}  // namespace platform
