/*
 * Converts target platforms between ids, bit masks, names and detected device kinds, and does the
 * same for the installer words. Ids 0 to 8 are bit positions, and platformMask is the one place
 * that turns an id into its bit; the other mask functions build on it. The only changeable state
 * is a process-wide flag that alters the platform of device kind 20.
 */
#include "core/values/Platforms.h"

#include <atomic>
#include <bit>

#include "core/values/WordTable.h"
#include "zelutils/zeltext/TextUtils.h"

namespace core {

using zelutils::CowString;

namespace {

// Ids 0 to 8 first, in id order, then the groups.
constexpr WordValue kPlatformWords[] = {
    {PlatformWm6, u"Wm6"},         {PlatformHd7Kw3, u"Hd7Kw3"},
    {PlatformKs300e, u"Ks300e"},   {PlatformQ8WinCE, u"Q8WinCE"},
    {PlatformWin32, u"Win32"},     {PlatformWin64, u"Win64"},
    {PlatformQRXB, u"QRXB"},       {PlatformQN6, u"QN6"},
    {PlatformQRXC, u"QRXC"},       {PlatformAll, u"All"},
    {PlatformWindows, u"Windows"}, {PlatformControllers, u"Controllers"},
    {PlatformUnknown, u"Unknown"},
};

// Bits 4 and 5, together 48.
constexpr std::int32_t kWindowsMask = (1 << PlatformWin32) | (1 << PlatformWin64);

std::atomic<bool> gTreatQn6AsKs300e{false};

bool isPlatformIndex(std::int32_t id) { return id >= 0 && id < kPlatformCount; }

}  // namespace

std::int32_t platformMask(std::int32_t id) {
  // The range check has to come before the shift, since group ids such as 1000 are far beyond the
  // width of the type.
  if (isPlatformIndex(id)) return std::int32_t{1} << id;
  return id == PlatformAll ? kAllPlatformsMask : 0;
}

bool platformFromMask(std::int32_t mask, bool exact, PlatformId& id) {
  id = PlatformUnknown;
  if (exact && mask == kAllPlatformsMask) return false;
  for (std::int32_t candidate = 0; candidate < kPlatformCount; ++candidate) {
    const std::int32_t bit = platformMask(candidate);
    // Without exact the lowest set bit wins: mask 48 gives Win32, and -1 gives id 0.
    if (exact ? mask == bit : (mask & bit) != 0) {
      id = static_cast<PlatformId>(candidate);
      return true;
    }
  }
  return false;
}

bool isPlatformInMask(std::int32_t mask, std::int32_t id) {
  // The mask -1 accepts any id, even PlatformUnknown. With other masks such an id has mask 0 and
  // is not contained.
  return id == PlatformAll || mask == kAllPlatformsMask || (mask & platformMask(id)) != 0;
}

bool isWindowsPlatform(std::int32_t id) { return id == PlatformWin32 || id == PlatformWin64; }

bool isMultiPlatformMask(std::int32_t mask, bool strict) {
  // Mask 48 has two bits set but counts as one platform here, while 49 goes on to the bit count
  // and is multiple.
  if (!strict && mask != 0 && (mask & ~kWindowsMask) == 0) return false;
  return std::popcount(static_cast<std::uint32_t>(mask)) >= 2;
}

PlatformId platformFromName(const CowString& name) {
  return static_cast<PlatformId>(valueForWord(kPlatformWords, name, PlatformUnknown));
}

CowString platformName(std::int32_t id, bool idsOnly) {
  if (idsOnly && !isPlatformIndex(id)) return CowString();
  return CowString(wordForValue(kPlatformWords, id, u""));
}

std::int32_t platformMaskFromText(const CowString& text) {
  if (zelutils::compareNoCase(text.c_str(), u"All") == 0) return kAllPlatformsMask;
  if (text.isEmpty()) return 0;
  std::int32_t mask = 0;
  for (int start = 0;;) {
    int end = start;
    while (end < text.length() && text[end] != u',') ++end;
    // "Win32,QN6" gives 16 | 128 = 144. An empty piece, as after a trailing comma, names no
    // platform and adds 0.
    mask |= platformMask(platformFromName(text.mid(start, end - start)));
    if (end == text.length()) return mask;
    start = end + 1;
  }
}

CowString platformMaskText(std::int32_t mask) {
  if (mask == kAllPlatformsMask) return CowString(u"All");
  CowString text;
  for (std::int32_t id = 0; id < kPlatformCount; ++id) {
    if ((mask & platformMask(id)) == 0) continue;
    if (!text.isEmpty()) text += u",";
    // Indexing by id works only while the rows for 0 to 8 stand first and in id order in
    // kPlatformWords.
    text += kPlatformWords[id].word;
  }
  return text;
}

PlatformId platformFromDeviceKind(int deviceKind) {
  // This check must precede the switch, whose default would otherwise turn every unlisted number
  // into Wm6. Within the range, kinds such as 3, 4 and 26 do take that default.
  if (deviceKind < 3 || deviceKind > 26) return PlatformUnknown;
  switch (deviceKind) {
    case 5:
      return PlatformQ8WinCE;
    case 15:
      return PlatformHd7Kw3;
    case 16:
    case 17:
      return PlatformKs300e;
    case 19:
      return PlatformQRXB;
    case 20:
      return gTreatQn6AsKs300e.load() ? PlatformKs300e : PlatformQN6;
    case 21:
    case 25:
      return PlatformWin32;
    case 22:
    case 23:
      return PlatformWin64;
    case 24:
      return PlatformQRXC;
    default:
      return PlatformWm6;
  }
}

// Kind 25 is left out although it maps to Win32, so this is not the same test as isWindowsPlatform
// on the mapped platform.
bool isPcDeviceKind(int deviceKind) { return deviceKind >= 21 && deviceKind <= 23; }

void setTreatQn6AsKs300e() { gTreatQn6AsKs300e.store(true); }

void clearTreatQn6AsKs300eForTesting() { gTreatQn6AsKs300e.store(false); }

// ---- installer info words

namespace {

constexpr WordValue kInstallerKindWords[] = {
    {InstallerKindFull, u"Full"}, {InstallerKindWeb, u"Web"}, {InstallerKindBoth, u"Both"}};
constexpr WordValue kInstallerPlatformWords[] = {{InstallerPlatformPC, u"PC"},
                                                 {InstallerPlatformController, u"Controller"},
                                                 {InstallerPlatformAll, u"All"}};

}  // namespace

CowString installerTypeName(std::int32_t kind) {
  return CowString(wordForValue(kInstallerKindWords, kind, u"Full"));
}

InstallerKind installerTypeFromName(const CowString& name) {
  return static_cast<InstallerKind>(valueForWord(kInstallerKindWords, name, InstallerKindFull));
}

CowString installerPlatformName(std::int32_t platform) {
  return CowString(wordForValue(kInstallerPlatformWords, platform, u""));
}

InstallerPlatform installerPlatformFromName(const CowString& name) {
  // InstallerPlatformOther has no row in the word table, so an unrecognised word is not kept: it
  // is written back as empty text.
  return static_cast<InstallerPlatform>(
      valueForWord(kInstallerPlatformWords, name, InstallerPlatformOther));
}

}  // namespace core
