/*
 * Checks platform ids, the bit masks built from them and the words used for both in text. A single
 * platform's id is its bit position, while All stands for the mask -1 and the group names have no
 * bit. Much of the file deals with the edges of that scheme: bits beyond the nine platforms, masks
 * with several bits and unknown words. Mapping device kinds also depends on a process-wide flag,
 * which its test clears before and after use.
 */
#include <gtest/gtest.h>

#include "core/values/Platforms.h"
#include "zelutils/tests/StringPrinters.h"

namespace {

using namespace core;
using zelutils::CowString;

TEST(Platforms, Masks) {
  // Wm6 is bit 0 and QRXC bit 8, so their masks are 1 and 256. Groups and ids outside 0 to 8 give
  // 0, which keeps a value such as -1 or 31 from being used as a shift.
  const std::pair<std::int32_t, std::int32_t> masks[] = {
      {PlatformWm6, 1},
      {PlatformQRXC, 256},
      {PlatformAll, -1},
      {PlatformWindows, 0},
      {PlatformControllers, 0},
      {PlatformUnknown, 0},
      {9, 0},
      {31, 0},
      {-1, 0},
  };
  for (const auto& [id, mask] : masks) EXPECT_EQ(platformMask(id), mask) << id;

  // All counts as contained even in an empty mask, so this answer says nothing about the bits that
  // are set.
  EXPECT_TRUE(isPlatformInMask(0, PlatformAll));
  EXPECT_TRUE(isPlatformInMask(-1, PlatformQN6));
  EXPECT_TRUE(isPlatformInMask(16, PlatformWin32));
  EXPECT_FALSE(isPlatformInMask(16, PlatformWin64));
  // The mask 48 holds both Win32 and Win64, yet the group itself isn't found in it.
  EXPECT_FALSE(isPlatformInMask(48, PlatformWindows));

  EXPECT_TRUE(isWindowsPlatform(PlatformWin64));
  EXPECT_FALSE(isWindowsPlatform(PlatformWindows));
}

TEST(Platforms, PlatformFromMask) {
  // An exact search needs a mask of one platform: 32 gives Win64, but 48 = 16 + 32 fails.
  // Otherwise the lowest platform bit is taken, so 48 gives Win32 and -1 gives Wm6. Bit 9, mask
  // 512, belongs to no platform.
  struct Case {
    std::int32_t mask;
    bool exact;
    bool found;
    PlatformId id;
  } cases[] = {
      {-1, true, false, PlatformUnknown},   {-1, false, true, PlatformWm6},
      {48, false, true, PlatformWin32},     {48, true, false, PlatformUnknown},
      {32, true, true, PlatformWin64},      {0, false, false, PlatformUnknown},
      {512, false, false, PlatformUnknown},
  };
  for (const Case& c : cases) {
    // Starts from an id that no row expects, which shows that a failed search writes Unknown
    // instead of leaving the output alone.
    PlatformId id = PlatformQN6;
    EXPECT_EQ(platformFromMask(c.mask, c.exact, id), c.found) << c.mask << " " << c.exact;
    EXPECT_EQ(id, c.id) << c.mask << " " << c.exact;
  }
}

TEST(Platforms, MultiPlatformMasks) {
  // Without strict, Win32 and Win64 together count as one platform, so 48 is not multi. Adding a
  // bit of another kind makes it so: 17 = 16 + 1 is Win32 with Wm6.
  struct Case {
    std::int32_t mask;
    bool strict;
    bool multi;
  } cases[] = {
      {48, false, false}, {48, true, true}, {17, false, true}, {16, true, false},
      {0, false, false},  {3, false, true}, {-1, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isMultiPlatformMask(c.mask, c.strict), c.multi) << c.mask << " " << c.strict;
  }
}

TEST(Platforms, Names) {
  EXPECT_EQ(platformName(PlatformWm6, true), u"Wm6");
  // The flag decides whether All has a name: true gives an empty string, false gives All.
  EXPECT_EQ(platformName(PlatformAll, true), u"");
  EXPECT_EQ(platformName(PlatformAll, false), u"All");
  EXPECT_EQ(platformName(PlatformUnknown, false), u"Unknown");
  EXPECT_EQ(platformName(9, false), u"");

  EXPECT_EQ(platformFromName(u"qrxc"), PlatformQRXC);
  EXPECT_EQ(platformFromName(u"WINDOWS"), PlatformWindows);
  EXPECT_EQ(platformFromName(u"Controllers"), PlatformControllers);
  EXPECT_EQ(platformFromName(u" Win32"), PlatformUnknown);
  EXPECT_EQ(platformFromName(u""), PlatformUnknown);
}

TEST(Platforms, MaskText) {
  // Unknown, empty and group pieces add no bits and don't stop the parsing: win32,,QRXC, gives 16
  // + 256 = 272. One piece reading All makes the whole mask -1.
  const std::pair<const char16_t*, std::int32_t> fromText[] = {
      {u"Win32,Win64", 48},
      {u"Win32, Win64", 16},  // pieces are not trimmed
      {u"all", -1},
      {u"Wm6,All", -1},
      {u"Windows", 0},
      {u"Controllers,QN6", 128},
      {u"", 0},
      {u"win32,,QRXC,", 272},
      {u"Win32,Unknown", 16},
  };
  for (const auto& [text, mask] : fromText) EXPECT_EQ(platformMaskFromText(text), mask) << mask;

  EXPECT_EQ(platformMaskText(48), u"Win32,Win64");
  EXPECT_EQ(platformMaskText(-1), u"All");
  EXPECT_EQ(platformMaskText(0), u"");
  EXPECT_EQ(platformMaskText(512), u"");
  // All nine bits are spelled out one by one; the short word All is kept for -1, so the two masks
  // stay distinct in text.
  EXPECT_EQ(platformMaskText(0x1FF), u"Wm6,Hd7Kw3,Ks300e,Q8WinCE,Win32,Win64,QRXB,QN6,QRXC");
  // Runs through the 512 combinations of nine bits, including 0, which passes through the empty
  // string.
  for (std::int32_t mask = 0; mask < 512; ++mask) {
    EXPECT_EQ(platformMaskFromText(platformMaskText(mask)), mask);
  }
}

// Leaves the process-wide flag cleared whatever the test did.
struct Qn6FlagReset {
  ~Qn6FlagReset() { clearTreatQn6AsKs300eForTesting(); }
};

TEST(Platforms, DeviceKinds) {
  // Declared first so that its destructor also runs when the test is left early. Otherwise the
  // flag would carry over into later tests in the same process.
  const Qn6FlagReset reset;
  clearTreatQn6AsKs300eForTesting();
  const PlatformId expected[] = {
      PlatformUnknown, PlatformUnknown, PlatformUnknown, PlatformWm6,   PlatformWm6,
      PlatformQ8WinCE, PlatformWm6,     PlatformWm6,     PlatformWm6,   PlatformWm6,
      PlatformWm6,     PlatformWm6,     PlatformWm6,     PlatformWm6,   PlatformWm6,
      PlatformHd7Kw3,  PlatformKs300e,  PlatformKs300e,  PlatformWm6,   PlatformQRXB,
      PlatformQN6,     PlatformWin32,   PlatformWin64,   PlatformWin64, PlatformQRXC,
      PlatformWin32,   PlatformWm6,     PlatformUnknown,
  };
  // The kind is the index into the table, so the order of its 28 entries matters. Kind 27 and -1
  // both give Unknown.
  for (int kind = 0; kind < 28; ++kind) {
    EXPECT_EQ(platformFromDeviceKind(kind), expected[kind]) << kind;
  }
  EXPECT_EQ(platformFromDeviceKind(-1), PlatformUnknown);

  // The flag redirects kind 20 from QN6 to Ks300e. Kinds 19 and 24 are checked to keep their own
  // platforms.
  setTreatQn6AsKs300e();
  EXPECT_EQ(platformFromDeviceKind(20), PlatformKs300e);
  EXPECT_EQ(platformFromDeviceKind(19), PlatformQRXB);
  EXPECT_EQ(platformFromDeviceKind(24), PlatformQRXC);

  // Probes both edges of a range: 21 and 23 are PC kinds, their outer neighbours 20 and 24 are
  // not.
  EXPECT_FALSE(isPcDeviceKind(20));
  EXPECT_TRUE(isPcDeviceKind(21));
  EXPECT_TRUE(isPcDeviceKind(23));
  EXPECT_FALSE(isPcDeviceKind(24));
}

TEST(Platforms, InstallerWords) {
  EXPECT_EQ(installerTypeFromName(u"web"), InstallerKindWeb);
  EXPECT_EQ(installerTypeFromName(u"BOTH"), InstallerKindBoth);
  // An unknown installer type falls back to Full in both directions, so a misspelt word can't be
  // told from a real Full.
  EXPECT_EQ(installerTypeFromName(u"Partial"), InstallerKindFull);
  EXPECT_EQ(installerTypeName(InstallerKindBoth), u"Both");
  EXPECT_EQ(installerTypeName(7), u"Full");

  EXPECT_EQ(installerPlatformFromName(u"pc"), InstallerPlatformPC);
  EXPECT_EQ(installerPlatformFromName(u"controller"), InstallerPlatformController);
  EXPECT_EQ(installerPlatformFromName(u"ALL"), InstallerPlatformAll);
  // An unknown installer platform keeps a value of its own, Other, but not its word: Desktop comes
  // back as an empty string.
  EXPECT_EQ(installerPlatformFromName(u"Desktop"), InstallerPlatformOther);
  EXPECT_EQ(installerPlatformName(installerPlatformFromName(u"Desktop")), u"");
  EXPECT_EQ(installerPlatformName(InstallerPlatformAll), u"All");
  EXPECT_EQ(installerPlatformName(-1), u"");
}

}  // namespace
