// The platform access that tests of the layers above run on: the device's own
// implementation over the test's simulated device, so the device profile
// decides the device kind and every operation really happens on the device.
// Tests that need records or injected faults put a RecordingPlatformAccess
// in front of it.
#pragma once

#include "platform/WinCePlatformAccess.h"

namespace testsupport {

using platform::CowString;
using DevicePlatformAccess = platform::WinCePlatformAccess;

}  // namespace testsupport
