// Target platforms: the ids, groups and bit masks that elements, installer
// variables and the installer info use, their names, and the platform of the
// device kind that device detection reports. Also the words of the installer
// kind and installer platform of the installer info.
#pragma once

#include <cstdint>

#include "zelutils/zeltext/CowString.h"

namespace core {

enum PlatformId : std::int32_t {
  PlatformWm6 = 0,
  PlatformHd7Kw3 = 1,
  PlatformKs300e = 2,
  PlatformQ8WinCE = 3,
  PlatformWin32 = 4,
  PlatformWin64 = 5,
  PlatformQRXB = 6,
  PlatformQN6 = 7,
  PlatformQRXC = 8,
  // Groups: every platform; ids 4 and 5; every id below 9 but 4 and 5. The
  // two last have no mask of their own.
  PlatformAll = 1000,
  PlatformWindows = 1100,
  PlatformControllers = 1200,
  // No platform.
  PlatformUnknown = 1201,
};

// The platforms 0 to 8 are the bits of a 32-bit mask; -1 means every platform.
inline constexpr int kPlatformCount = 9;
inline constexpr std::int32_t kAllPlatformsMask = -1;

// 1 << id for ids 0 to 8, -1 for PlatformAll, 0 for every other value.
std::int32_t platformMask(std::int32_t id);

// The first id 0 to 8 whose mask equals the mask (exact) or shares a bit with
// it (not exact). id is PlatformUnknown when there is none; the mask -1 never
// matches exactly.
bool platformFromMask(std::int32_t mask, bool exact, PlatformId& id);

// True for PlatformAll, for the mask -1, and when the mask has the id's bit.
bool isPlatformInMask(std::int32_t mask, std::int32_t id);

// Win32 or Win64.
bool isWindowsPlatform(std::int32_t id);

// Two or more bits set. Unless strict, Win32, Win64 and both together count as
// one platform.
bool isMultiPlatformMask(std::int32_t mask, bool strict);

// The names of the ids and groups, compared without regard to case; every other
// text gives PlatformUnknown.
PlatformId platformFromName(const zelutils::CowString& name);

// The name of ids 0 to 8 and, unless idsOnly, of the groups and of
// PlatformUnknown; empty for every other value.
zelutils::CowString platformName(std::int32_t id, bool idsOnly);

// "All" (any case) gives -1 and the empty text 0. Otherwise the masks of the
// comma-separated names are joined; pieces are not trimmed, so a name with a
// blank adds nothing, as do the group names "Windows" and "Controllers" and
// unknown names, while a piece "All" gives -1.
std::int32_t platformMaskFromText(const zelutils::CowString& text);

// "All" for -1; otherwise the names of the set bits 0 to 8 in ascending order,
// joined by "," without blanks; empty for 0.
zelutils::CowString platformMaskText(std::int32_t mask);

// The platform of a device kind as device detection reports it; PlatformUnknown
// for kinds outside 3 to 26.
PlatformId platformFromDeviceKind(int deviceKind);

// The desktop device kinds 21, 22 and 23.
bool isPcDeviceKind(int deviceKind);

// From now on device kind 20 counts as Ks300e instead of QN6, for the rest of
// the process. Loading the install data sets it when the project asks for it.
void setTreatQn6AsKs300e();
// Clears the flag again; for tests only, so that their order never matters.
void clearTreatQn6AsKs300eForTesting();

// The installer kind of the installer info ("InstallerType").
enum InstallerKind : std::int32_t {
  InstallerKindFull = 0,
  InstallerKindWeb = 1,
  InstallerKindBoth = 2,
};

// The machine an installer runs on ("InstallerPlat"). Words outside the list
// read as InstallerPlatformOther, which is written as the empty text.
enum InstallerPlatform : std::int32_t {
  InstallerPlatformPC = 0,
  InstallerPlatformController = 1,
  InstallerPlatformOther = 2,
  InstallerPlatformAll = 3,
};

// "Web", "Both", and "Full" for every other value.
zelutils::CowString installerTypeName(std::int32_t kind);
// "Full", "Web", "Both" without regard to case; every other word gives Full.
InstallerKind installerTypeFromName(const zelutils::CowString& name);
// "PC", "Controller", "All"; the empty text for every other value.
zelutils::CowString installerPlatformName(std::int32_t platform);
// "PC", "Controller", "All" without regard to case; every other word gives
// InstallerPlatformOther.
InstallerPlatform installerPlatformFromName(const zelutils::CowString& name);

}  // namespace core
