// The soft keyboard's tables: the keys of each layout and key set with their
// plain and shifted labels, the characters and keys each layout leaves out,
// the templates of the key grids and of the accent pickers, the accented
// letters behind a held key, and the bitmaps of the special keys.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "kfUiUtils/images/ScreenClass.h"
#include "zelutils/zeltext/CowString.h"

namespace kfUiUtils::keyboard {

// Control ids of the key-input dialog.
inline constexpr int kKeyEdit = 5001;
inline constexpr int kKeyLeft = 5002;
inline constexpr int kKeyRight = 5003;
inline constexpr int kKeyBackspace = 5004;
inline constexpr int kKeyEnter = 5005;
inline constexpr int kKeyCal = 5008;
inline constexpr int kKeyFirstLetter = 5009;  // a, ..., 5034 z
inline constexpr int kKeySpace = 5065;
inline constexpr int kKeyHome = 5071;
inline constexpr int kKeyShift = 5072;
inline constexpr int kFirstSuggestion = 5073;  // to 5076
inline constexpr int kSuggestionCount = 4;
inline constexpr int kKeyClear = 5077;
inline constexpr int kKeyDelete = 5079;
inline constexpr int kKeyEnter2 = 5080;
inline constexpr int kKeyCaps = 5081;
inline constexpr int kKeyEnd = 5082;
inline constexpr int kKeyQuestion = 5083;
inline constexpr int kKeySign = 5085;
inline constexpr int kKeyDegree = 5086;
inline constexpr int kKeyMinute = 5087;
inline constexpr int kKeySecond = 5088;

// Key sets (bit values) and the first numeric layout.
inline constexpr std::int32_t kKeySetCompact = 1;
inline constexpr std::int32_t kKeySetQwerty = 2;
inline constexpr std::int32_t kKeySetQwertz = 4;
inline constexpr std::int32_t kKeySetCyrillic = 8;
inline constexpr std::int32_t kFirstNumericLayout = 11;
inline bool isNumericLayout(std::int32_t layout) { return layout >= kFirstNumericLayout; }

// One key: its control id and its labels without and with shift. A label
// that is one of the special-key words is translated by keyLabel.
struct KeyEntry {
  int id;
  std::u16string_view plain;
  std::u16string_view shifted;
};

// The keys of a layout: the key set's table for layouts 0 to 10, the
// layout's numeric pad above.
std::span<const KeyEntry> keyTable(std::int32_t layout, std::int32_t keySet);
// The label as the key shows it (special-key words translated).
zelutils::CowString keyLabel(std::u16string_view label);

// The characters whose keys a layout disables (layouts 1 to 9; empty for the
// others).
zelutils::CowString forbiddenCharacters(std::int32_t layout);
// Whether a numeric layout hides the key.
bool isHiddenKey(std::int32_t layout, int id);

// The key-input dialog's templates for the layout and key set, and the accent
// picker's for a letter index (1 to 13).
TemplateIdSet keyInputTemplates(std::int32_t layout, std::int32_t keySet);
TemplateIdSet accentPickerTemplates(int letterIndex);
// The host dialog's templates.
inline constexpr TemplateIdSet kKeyboardHostTemplates{{1, 173}, {1, 175}, {1, 174}, {1, 131}};

// An accented letter: its control id in the picker and its two cases.
struct AccentEntry {
  int id;
  char16_t lower;
  char16_t upper;
};
inline constexpr int kAccentLetterCount = 13;
// The accents of a letter index (1 to 13); empty, with a report, for another.
std::span<const AccentEntry> accentsOf(int letterIndex);
// The letter index of a key that opens the picker when held, 0 for others.
int accentLetterIndex(int keyId);
// The character of an accent id for the letter index, 0 when it has none.
char16_t accentCharacter(int letterIndex, int id, bool lowerCase);

// The bitmap set of a special key (Backspace, Space, Left, Right, Shift, Caps,
// Home, End): by alphanumeric or numeric layout, with or without a theme;
// Backspace has its own while shift is on (it then deletes forward). No ids
// (0) for a key without one.
std::array<UINT, 3> specialKeyBitmap(int keyId, bool numeric, bool themed, bool shifted);
// Every id of that table (for its tests and the resource table).
struct SpecialKeyBitmap {
  int keyId;
  bool numeric;
  bool themed;
  bool shifted;
  std::array<UINT, 3> ids;  // QVGA, PPC and PPC Wide, IC
};
std::span<const SpecialKeyBitmap> specialKeyBitmaps();

}  // namespace kfUiUtils::keyboard
