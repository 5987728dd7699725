/*
 * Holds the keyboard's constant tables and the lookups that choose from them by layout, key set,
 * key id or letter index. The layout is looked at first, and the key set matters only when the
 * layout is not a numeric one. For accents, accentLetterIndex turns a held key into a letter index
 * starting at 1, and accentsOf, accentCharacter and accentPickerTemplates take that index. The
 * lookups keep no state, and the spans they return point into constant data that lives as long as
 * the program.
 */
#include "kfUiUtils/keyboard/KeyTables.h"

#include <algorithm>

#include "zelutils/DbgChk.h"
#include "zelutils/formats/NameFilters.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace kfUiUtils::keyboard {
namespace {

// Key set 1: a compact alphabet with a digit pad.
constexpr KeyEntry kCompactKeys[] = {
    {5002, u"<-", u"<-"}, {5003, u"->", u"->"}, {5004, u"Bk", u"Del"},  {5072, u"abc", u"ABC"},
    {5065, u" ", u" "},   {5052, u"_", u"_"},   {5009, u"a", u"A"},     {5010, u"b", u"B"},
    {5011, u"c", u"C"},   {5012, u"d", u"D"},   {5013, u"e", u"E"},     {5014, u"f", u"F"},
    {5015, u"g", u"G"},   {5016, u"h", u"H"},   {5017, u"i", u"I"},     {5018, u"j", u"J"},
    {5019, u"k", u"K"},   {5020, u"l", u"L"},   {5021, u"m", u"M"},     {5022, u"n", u"N"},
    {5023, u"o", u"O"},   {5024, u"p", u"P"},   {5025, u"q", u"Q"},     {5026, u"r", u"R"},
    {5027, u"s", u"S"},   {5028, u"t", u"T"},   {5029, u"u", u"U"},     {5030, u"v", u"V"},
    {5031, u"w", u"W"},   {5032, u"x", u"X"},   {5033, u"y", u"Y"},     {5034, u"z", u"Z"},
    {5063, u"'", u","},   {5067, u".", u"."},   {5061, u"\"", u";"},    {5062, u"&", u":"},
    {5036, u"1", u"1"},   {5037, u"2", u"2"},   {5038, u"3", u"3"},     {5039, u"4", u"4"},
    {5040, u"5", u"5"},   {5041, u"6", u"6"},   {5042, u"7", u"7"},     {5043, u"8", u"8"},
    {5044, u"9", u"9"},   {5035, u"0", u"0"},   {5066, u"+", u"+"},     {5051, u"-", u"-"},
    {5053, u"(", u"/"},   {5054, u")", u"\\"},  {5055, u"#", u"@"},     {5057, u"*", u"*"},
    {5059, u"$", u"%"},   {5060, u"=", u"="},   {5008, u"Cal", u"Cal"}, {5005, u"Enter", u"Enter"},
};
// The expected size catches a row dropped or added by accident. A deliberate change to the keys
// has to change this number too.
static_assert(std::size(kCompactKeys) == 56);

// Key sets 2 and 4: the QWERTY-type sets.
constexpr KeyEntry kLatinKeys[] = {
    {5083, u"?", u"|"},         {5004, u"Bk", u"Del"},      {5077, u"Clear", u"Clear"},
    {5072, u"Shift", u"Shift"}, {5081, u"Caps", u"Caps"},   {5071, u"Home", u"Home"},
    {5082, u"End", u"End"},     {5065, u"Space", u"Space"}, {5009, u"a", u"A"},
    {5010, u"b", u"B"},         {5011, u"c", u"C"},         {5012, u"d", u"D"},
    {5013, u"e", u"E"},         {5014, u"f", u"F"},         {5015, u"g", u"G"},
    {5016, u"h", u"H"},         {5017, u"i", u"I"},         {5018, u"j", u"J"},
    {5019, u"k", u"K"},         {5020, u"l", u"L"},         {5021, u"m", u"M"},
    {5022, u"n", u"N"},         {5023, u"o", u"O"},         {5024, u"p", u"P"},
    {5025, u"q", u"Q"},         {5026, u"r", u"R"},         {5027, u"s", u"S"},
    {5028, u"t", u"T"},         {5029, u"u", u"U"},         {5030, u"v", u"V"},
    {5031, u"w", u"W"},         {5032, u"x", u"X"},         {5033, u"y", u"Y"},
    {5034, u"z", u"Z"},         {5036, u"1", u"!"},         {5037, u"2", u"@"},
    {5038, u"3", u"#"},         {5039, u"4", u"$"},         {5040, u"5", u"%"},
    {5041, u"6", u"^"},         {5042, u"7", u"&"},         {5043, u"8", u"_"},
    {5044, u"9", u"("},         {5035, u"0", u")"},         {5063, u",", u";"},
    {5067, u".", u":"},         {5078, u"\"", u"<"},        {5069, u"'", u">"},
    {5053, u"/", u"\\"},        {5057, u"*", u"["},         {5066, u"+", u"]"},
    {5068, u"-", u"{"},         {5060, u"=", u"}"},         {5070, u"`", u"~"},
    {5002, u"<-", u"<-"},       {5003, u"->", u"->"},       {5005, u"Enter", u"Enter"},
};
static_assert(std::size(kLatinKeys) == 57);

// Key set 8: Cyrillic.
constexpr KeyEntry kCyrillicKeys[] = {
    {5083, u"?", u"|"},         {5004, u"Bk", u"Del"},      {5077, u"Clear", u"Clear"},
    {5072, u"Shift", u"Shift"}, {5081, u"Caps", u"Caps"},   {5071, u"Home", u"Home"},
    {5082, u"End", u"End"},     {5065, u"Space", u"Space"}, {5036, u"1", u"!"},
    {5037, u"2", u"@"},         {5038, u"3", u"#"},         {5039, u"4", u"$"},
    {5040, u"5", u"%"},         {5041, u"6", u"^"},         {5042, u"7", u"&"},
    {5043, u"8", u"_"},         {5044, u"9", u"("},         {5035, u"0", u")"},
    {5063, u",", u";"},         {5067, u".", u":"},         {5078, u"\"", u"<"},
    {5069, u"'", u">"},         {5053, u"/", u"\\"},        {5057, u"*", u"["},
    {5066, u"+", u"]"},         {5068, u"-", u"{"},         {5060, u"=", u"}"},
    {5070, u"`", u"~"},         {5002, u"<-", u"<-"},       {5003, u"->", u"->"},
    {5005, u"Enter", u"Enter"}, {5106, u"а", u"А"},         {5093, u"б", u"Б"},
    {5127, u"в", u"В"},         {5116, u"г", u"Г"},         {5112, u"д", u"Д"},
    {5098, u"е", u"Е"},         {5123, u"ё", u"Ё"},         {5125, u"ж", u"Ж"},
    {5096, u"з", u"З"},         {5117, u"и", u"И"},         {5097, u"й", u"Й"},
    {5114, u"к", u"К"},         {5111, u"л", u"Л"},         {5105, u"м", u"М"},
    {5119, u"н", u"Н"},         {5110, u"о", u"О"},         {5108, u"п", u"П"},
    {5109, u"р", u"Р"},         {5118, u"с", u"С"},         {5104, u"т", u"Т"},
    {5107, u"у", u"У"},         {5130, u"ф", u"Ф"},         {5124, u"х", u"Х"},
    {5102, u"ц", u"Ц"},         {5120, u"ч", u"Ч"},         {5101, u"ш", u"Ш"},
    {5095, u"щ", u"Щ"},         {5122, u"ъ", u"Ъ"},         {5128, u"ы", u"Ы"},
    {5094, u"ь", u"Ь"},         {5103, u"э", u"Э"},         {5129, u"ю", u"Ю"},
    {5131, u"я", u"Я"},
};
static_assert(std::size(kCyrillicKeys) == 64);

// The numeric pads: the common keys, then the compass or fraction keys.
#define KORVAN_NUMERIC_COMMON_KEYS                                                              \
  {5004, u"Bk", u"Bk"}, {5002, u"<-", u"<-"}, {5003, u"->", u"->"}, {5065, u"Space", u"Space"}, \
      {5077, u"Clear", u"Clear"}, {5067, u".", u"."}, {5036, u"1", u"1"}, {5037, u"2", u"2"},   \
      {5038, u"3", u"3"}, {5039, u"4", u"4"}, {5040, u"5", u"5"}, {5041, u"6", u"6"},           \
      {5042, u"7", u"7"}, {5043, u"8", u"8"}, {5044, u"9", u"9"}, {5035, u"0", u"0"},           \
      {5086, u"°", u"°"}, {5087, u"'", u"'"}, {5088, u"\"", u"\""}, {5051, u"-", u"-"}, {       \
    5066, u"+", u"+"                                                                            \
  }

constexpr KeyEntry kNumericKeys[] = {KORVAN_NUMERIC_COMMON_KEYS};
// The four compass keys reuse the ids of the letters n, s, e and w, with the capital on both
// faces, so shift makes no difference to them. Code that goes by id alone can't tell them from the
// letter keys: accentLetterIndex(5013) gives 4 here as well.
constexpr KeyEntry kCompassKeys[] = {KORVAN_NUMERIC_COMMON_KEYS,
                                     {5022, u"N", u"N"},
                                     {5027, u"S", u"S"},
                                     {5013, u"E", u"E"},
                                     {5031, u"W", u"W"}};
// Each fraction key carries a whole string such as "/16", not a single character. These labels are
// not among the special words, so keyLabel leaves them untranslated.
constexpr KeyEntry kFractionKeys[] = {KORVAN_NUMERIC_COMMON_KEYS,
                                      {5089, u"/2", u"/2"},
                                      {5090, u"/4", u"/4"},
                                      {5091, u"/8", u"/8"},
                                      {5092, u"/16", u"/16"}};
#undef KORVAN_NUMERIC_COMMON_KEYS
// The common keys make 21, and the compass and fraction pads add four each, hence 25.
static_assert(std::size(kNumericKeys) == 21 && std::size(kCompassKeys) == 25 &&
              std::size(kFractionKeys) == 25);

// The labels that keyLabel translates. The match is exact and minds the case, which is why "abc"
// and "ABC" both stand here. A new word on a key stays untranslated until it is added.
constexpr std::u16string_view kSpecialWords[] = {u"Bk",   u"Del",   u"abc",   u"ABC",
                                                 u"Cal",  u"Enter", u"Clear", u"Shift",
                                                 u"Caps", u"Home",  u"End",   u"Space"};

// The order of the entries is the order in which the picker places its buttons, four to a row.
// With seven entries, the last one becomes the third button of the second row.
constexpr AccentEntry kAccentA[] = {{5132, u'à', u'À'}, {5133, u'á', u'Á'}, {5134, u'â', u'Â'},
                                    {5135, u'ã', u'Ã'}, {5136, u'ä', u'Ä'}, {5137, u'å', u'Å'},
                                    {5138, u'æ', u'Æ'}};
constexpr AccentEntry kAccentC[] = {{5143, u'ç', u'Ç'}};
constexpr AccentEntry kAccentD[] = {{5144, u'ð', u'Ð'}};
constexpr AccentEntry kAccentE[] = {
    {5139, u'è', u'È'}, {5140, u'é', u'É'}, {5141, u'ê', u'Ê'}, {5142, u'ë', u'Ë'}};
constexpr AccentEntry kAccentG[] = {{5168, u'ğ', u'Ğ'}};
constexpr AccentEntry kAccentI[] = {
    {5145, u'ì', u'Ì'}, {5146, u'í', u'Í'}, {5147, u'î', u'Î'}, {5148, u'ï', u'Ï'}};
constexpr AccentEntry kAccentN[] = {{5149, u'ñ', u'Ñ'}};
constexpr AccentEntry kAccentO[] = {{5150, u'ò', u'Ò'}, {5151, u'ó', u'Ó'}, {5152, u'ô', u'Ô'},
                                    {5153, u'õ', u'Õ'}, {5154, u'ö', u'Ö'}, {5155, u'ø', u'Ø'}};
// An entry holds one UTF-16 unit for each case, so the capital is the single character U+1E9E and
// not the pair "SS".
constexpr AccentEntry kAccentS[] = {{5156, u'\u00DF', u'\u1E9E'}};
constexpr AccentEntry kAccentT[] = {{5157, u'þ', u'Þ'}};
constexpr AccentEntry kAccentU[] = {
    {5158, u'ù', u'Ù'}, {5159, u'ú', u'Ú'}, {5160, u'û', u'Û'}, {5161, u'ü', u'Ü'}};
constexpr AccentEntry kAccentY[] = {{5162, u'ý', u'Ý'}, {5163, u'ÿ', u'Ÿ'}};
// These marks have no case, so both columns are equal. They hang on key 5083, the question mark,
// which the Latin and Cyrillic sets have and the compact set and the numeric pads do not.
constexpr AccentEntry kAccentMarks[] = {
    {5164, u'¿', u'¿'}, {5165, u'¡', u'¡'}, {5166, u'«', u'«'}, {5167, u'»', u'»'}};

// Runs parallel to kHeldKeys and to kIc in accentPickerTemplates: position n - 1 in all three
// belongs to letter index n. Index 4, for example, is kAccentE, held key 5013 and template 132.
// The array sizes don't guard this, because an entry left out at the end is filled with an empty
// span or a zero and still compiles, so the three have to be changed together.
constexpr std::span<const AccentEntry> kAccents[kAccentLetterCount] = {
    kAccentA, kAccentC, kAccentD, kAccentE, kAccentG, kAccentI,     kAccentN,
    kAccentO, kAccentS, kAccentT, kAccentU, kAccentY, kAccentMarks,
};
// The held keys in the order of the letter indexes.
constexpr int kHeldKeys[kAccentLetterCount] = {5009, 5011, 5012, 5013, 5015, 5017, 5022,
                                               5023, 5027, 5028, 5029, 5033, 5083};

// The special keys' bitmaps. The Backspace ids are the keyboard's known ones;
// the others fill the range 4163 to 4235 in this order.
constexpr SpecialKeyBitmap kBitmaps[] = {
    // Letter layouts, with a theme.
    {kKeyBackspace, false, true, false, {4175, 4167, 4183}},
    {kKeyBackspace, false, true, true, {4241, 4237, 4245}},
    {kKeySpace, false, true, false, {4163, 4164, 4165}},
    {kKeyLeft, false, true, false, {4166, 4168, 4169}},
    {kKeyRight, false, true, false, {4170, 4171, 4172}},
    {kKeyShift, false, true, false, {4173, 4174, 4176}},
    {kKeyCaps, false, true, false, {4177, 4178, 4179}},
    {kKeyHome, false, true, false, {4180, 4181, 4182}},
    {kKeyEnd, false, true, false, {4184, 4185, 4186}},
    // Letter layouts, without a theme.
    {kKeyBackspace, false, false, false, {4212, 4213, 4214}},
    {kKeyBackspace, false, false, true, {4244, 4240, 4248}},
    {kKeySpace, false, false, false, {4187, 4188, 4189}},
    {kKeyLeft, false, false, false, {4190, 4191, 4192}},
    {kKeyRight, false, false, false, {4193, 4194, 4195}},
    {kKeyShift, false, false, false, {4196, 4197, 4198}},
    {kKeyCaps, false, false, false, {4199, 4200, 4201}},
    {kKeyHome, false, false, false, {4202, 4203, 4204}},
    {kKeyEnd, false, false, false, {4205, 4206, 4207}},
    // Numeric pads (no shift there), with and without a theme.
    {kKeyBackspace, true, true, false, {4208, 4209, 4210}},
    {kKeySpace, true, true, false, {4211, 4215, 4216}},
    {kKeyLeft, true, true, false, {4217, 4218, 4219}},
    {kKeyRight, true, true, false, {4220, 4221, 4222}},
    {kKeyBackspace, true, false, false, {4223, 4224, 4225}},
    {kKeySpace, true, false, false, {4226, 4227, 4228}},
    {kKeyLeft, true, false, false, {4229, 4230, 4231}},
    {kKeyRight, true, false, false, {4232, 4233, 4234}},
};

}  // namespace

// Layouts 15 and 30 are tested before the general numeric check, which could otherwise give them
// the plain pad without their four extra keys. A key set that is neither compact nor Cyrillic gets
// the Latin keys, so an unknown value still yields a usable table.
std::span<const KeyEntry> keyTable(std::int32_t layout, std::int32_t keySet) {
  if (layout == 15) return kCompassKeys;
  if (layout == 30) return kFractionKeys;
  if (isNumericLayout(layout)) return kNumericKeys;
  if (keySet == kKeySetCompact) return kCompactKeys;
  if (keySet == kKeySetCyrillic) return kCyrillicKeys;
  return kLatinKeys;
}

// Compares the whole label with the special words. "Shift" goes through the translation table,
// while "a" or "<-" comes back unchanged.
zelutils::CowString keyLabel(std::u16string_view label) {
  const zelutils::CowString text(label.data(), static_cast<int>(label.size()));
  const bool special = std::find(std::begin(kSpecialWords), std::end(kSpecialWords), label) !=
                       std::end(kSpecialWords);
  return special ? zelutils::translate(text) : text;
}

// Translates a layout number into the kind number that forbiddenNameChars expects; the two
// numberings are unrelated, as layout 6 with kind 2 shows. A layout not listed gives an empty
// string.
zelutils::CowString forbiddenCharacters(std::int32_t layout) {
  switch (layout) {
    case 1:
      return zelutils::forbiddenNameChars(1);
    case 2:
      return zelutils::forbiddenNameChars(4);
    case 3:
      return zelutils::forbiddenNameChars(10);
    case 4:
      return zelutils::forbiddenNameChars(14);
    case 5:
      return zelutils::forbiddenNameChars(15);
    case 6:
      return zelutils::forbiddenNameChars(2);
    case 7: {
      // Forbidden in both kinds 1 and 2, the comma aside.
      const std::u16string_view second = zelutils::forbiddenNameChars(2);
      zelutils::CowString both;
      // Walks the first list up to its terminating zero, so the result keeps the order of kind 1.
      // A character found in only one of the lists is dropped.
      for (const char16_t* c = zelutils::forbiddenNameChars(1); *c != 0; ++c) {
        if (*c != u',' && second.find(*c) != std::u16string_view::npos) both.append(1, c);
      }
      return both;
    }
    case 8:
      return zelutils::forbiddenNameChars(13);
    case 9:
      return zelutils::forbiddenNameChars(17);
    default:
      return {};
  }
}

// The layouts fall into steps: 13 loses only the second key, 14, 18 and 21 lose minute and second,
// and 11, 19, 31 and 22 to 29 lose all three. Layout 30 stands apart and loses only the degree
// key. For any other layout, 15 among them, nothing is hidden.
bool isHiddenKey(std::int32_t layout, int id) {
  switch (layout) {
    case 13:
      return id == kKeySecond;
    case 14:
    case 18:
    case 21:
      return id == kKeyMinute || id == kKeySecond;
    case 30:
      return id == kKeyDegree;
    case 11:
    case 19:
    case 31:
      return id == kKeyDegree || id == kKeyMinute || id == kKeySecond;
    default:
      return layout >= 22 && layout <= 29 &&
             (id == kKeyDegree || id == kKeyMinute || id == kKeySecond);
  }
}

// Tests the layout in the same order as keyTable, so that the dialog template and the key table
// are chosen alike. When a layout gets a table of its own, both functions have to learn of it.
TemplateIdSet keyInputTemplates(std::int32_t layout, std::int32_t keySet) {
  // The four arguments are template ids in a fixed order of screen classes, the same for each call
  // below.
  auto set = [](std::uint32_t ppc, std::uint32_t ppcWide, std::uint32_t qvga, std::uint32_t ic) {
    return TemplateIdSet{{1, ppc}, {1, ppcWide}, {1, qvga}, {1, ic}};
  };
  if (layout == 15) return set(117, 115, 116, 118);
  if (layout == 30) return set(121, 119, 120, 122);
  if (isNumericLayout(layout)) return set(112, 113, 111, 114);
  // QWERTY has its own templates here although keyTable gives it the same keys as the default
  // case; only the arrangement on screen can differ.
  switch (keySet) {
    case kKeySetCompact:
      return set(101, 100, 102, 103);
    case kKeySetQwerty:
      return set(105, 104, 106, 103);
    case kKeySetCyrillic:
      return set(124, 123, 126, 125);
    default:
      return set(108, 107, 109, 110);
  }
}

TemplateIdSet accentPickerTemplates(int letterIndex) {
  // These ids follow no even step (132 is followed by 133, then 140), so they are listed one by
  // one in the order of the letter indexes, while the other three sets are computed.
  static constexpr std::uint32_t kIc[kAccentLetterCount] = {127, 136, 152, 132, 133, 140, 164,
                                                            144, 160, 156, 148, 168, 172};
  // The picker's constructor calls this while initialising its base, so an index out of range is
  // moved to the nearest valid one and a template always results. Index 0 becomes 1 and gives 176,
  // 189, 202 and 127. Each computed set is a run of 13 ids, and index 13 ends them at 188, 201 and
  // 214.
  const int n = std::clamp(letterIndex, 1, kAccentLetterCount);
  const auto offset = static_cast<std::uint32_t>(n);
  return TemplateIdSet{{1, 175 + offset}, {1, 188 + offset}, {1, 201 + offset}, {1, kIc[n - 1]}};
}

// The index starts at 1. The 0 that accentLetterIndex returns for a key without accents trips the
// check here, so callers should test for it first. The empty span returned then makes loops over
// it do nothing.
std::span<const AccentEntry> accentsOf(int letterIndex) {
  if (letterIndex < 1 || letterIndex > kAccentLetterCount) {
    DBGCHK("No accents for this letter index");
    return {};
  }
  return kAccents[letterIndex - 1];
}

// Returns the position in kHeldKeys plus one, which leaves 0 free to mean that the key has no
// accents. Key 5017 stands at position 5 and gives 6, whose entry is kAccentI; key 5010 is not
// listed and gives 0.
int accentLetterIndex(int keyId) {
  const auto* found = std::find(std::begin(kHeldKeys), std::end(kHeldKeys), keyId);
  return found == std::end(kHeldKeys) ? 0 : static_cast<int>(found - std::begin(kHeldKeys)) + 1;
}

// Looks only among the accents of the given letter. Index 4 with id 5140 and lower case gives é,
// while id 5143 with the same index gives 0, because it belongs to index 2. No table entry holds a
// zero character, so 0 can only mean that nothing was found.
char16_t accentCharacter(int letterIndex, int id, bool lowerCase) {
  for (const AccentEntry& entry : accentsOf(letterIndex)) {
    if (entry.id == id) return lowerCase ? entry.lower : entry.upper;
  }
  return 0;
}

// Finds the row whose key, pad, theme and shift flags all match. Backspace on a themed letter
// layout gives 4241, 4237 and 4245 with shift on and 4175, 4167 and 4183 with it off.
std::array<UINT, 3> specialKeyBitmap(int keyId, bool numeric, bool themed, bool shifted) {
  // Only Backspace changes with shift, and only letter layouts have shift.
  const bool shiftedLook = shifted && keyId == kKeyBackspace && !numeric;
  for (const SpecialKeyBitmap& entry : kBitmaps) {
    // The shift flag is compared in its reduced form. Comparing the raw one would find no row for
    // Home or Space while shift is on, since these have only an unshifted row.
    if (entry.keyId == keyId && entry.numeric == numeric && entry.themed == themed &&
        entry.shifted == shiftedLook) {
      return entry.ids;
    }
  }
  // Three zeros mean that the table has no such row, as for Shift, Caps, Home or End on a numeric
  // pad. Callers have to check for this before they load a bitmap.
  return {};
}

// Gives the whole table, for callers that go through the rows themselves instead of asking for one
// key.
std::span<const SpecialKeyBitmap> specialKeyBitmaps() { return kBitmaps; }

}  // namespace kfUiUtils::keyboard
