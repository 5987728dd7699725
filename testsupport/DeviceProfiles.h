// Simulated devices of every kind that device detection produces, as
// profile.ini texts, so a test can name a device kind and get a device that
// detection recognises.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

// The profile of a device of that kind; empty for the kinds detection never
// produces (0, 2, 21, 22, 23 and 25, and values outside 0 to 26).
std::string deviceProfileText(std::int32_t kind);

// Writes the text as the profile.ini of the device folder and makes the
// detection probes forget their kept answers, so the next detection reads
// this device.
void writeDeviceProfile(const std::filesystem::path& deviceFolder, std::string_view text);

// writeDeviceProfile with deviceProfileText(kind); throws std::invalid_argument
// for a kind that has no profile.
void useDeviceProfile(const std::filesystem::path& deviceFolder, std::int32_t kind);

}  // namespace testsupport
