// The Windows versions a project may require as its minimum, by kind number,
// name and version number (major.minor.service pack).
#pragma once

#include <cstdint>

#include "core/values/VersionNumber.h"
#include "zelutils/zeltext/CowString.h"

namespace core {

// Kinds 1 to 31; 0 means no version recognised.
inline constexpr std::int32_t kOsVersionKindCount = 31;

// The kind whose name equals the text without regard to case; 0 for any other
// text.
std::int32_t osVersionKind(const zelutils::CowString& name);

// The kind's name; "Unknown Windows version" for 0. Any other value outside
// the table is reported as a failed check and gives the empty text.
zelutils::CowString osVersionName(std::int32_t kind);

// The kind's version number. A value outside 1 to 31 is reported as a failed
// check and gives the empty version.
VersionNumber osVersionNumber(std::int32_t kind);

}  // namespace core
