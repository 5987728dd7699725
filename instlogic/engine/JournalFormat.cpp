/*
 * Turns journal entries into checksummed text lines and back, and holds the small text codings
 * their fields use. encodeJournalEntry joins the number, the kind's word and the escaped fields
 * with bars, converts the line to UTF-8 and then takes the checksum of those bytes. readJournal
 * undoes these steps in reverse and checks as it goes, so the first mismatch ends the reading with
 * the earlier entries kept. Both directions share the kKinds table, which states a kind's word and
 * field count once. No function keeps state between calls.
 */
#include "instlogic/engine/JournalFormat.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "zelutils/zeltext/TextConversion.h"

namespace instlogic {

using zelutils::CowString;

namespace {

struct KindRow {
  JournalKind kind;
  const char* word;
  std::size_t fields;
};

// Both rowOf lookups scan this table. A kind without a row would be written with an empty word,
// which readJournal refuses as unknown. Changing a word or a count makes the reader refuse
// journals written with the old one.
constexpr KindRow kKinds[] = {
    {JournalKind::Header, "journal", 2},
    {JournalKind::BoundFolder, "bound-folder", 1},
    {JournalKind::BoundFile, "bound-file", 1},
    {JournalKind::BoundKey, "bound-key", 2},
    {JournalKind::BoundValue, "bound-value", 3},
    {JournalKind::New, "new", 3},
    {JournalKind::Aside, "aside", 2},
    {JournalKind::AsideFolder, "asidedir", 2},
    {JournalKind::Gone, "gone", 1},
    {JournalKind::Left, "left", 1},
    {JournalKind::MadeFolder, "mkdir", 1},
    {JournalKind::RemovedFolder, "rmdir", 1},
    {JournalKind::LeftFolder, "leftdir", 1},
    {JournalKind::WorkFolder, "workfolder", 1},
    {JournalKind::Key, "key", 3},
    {JournalKind::Value, "value", 5},
    {JournalKind::Reset, "reset", 5},
    {JournalKind::Commit, "commit", 0},
};

const KindRow* rowOf(JournalKind kind) {
  for (const KindRow& row : kKinds) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

const KindRow* rowOf(std::u16string_view word) {
  for (const KindRow& row : kKinds) {
    const std::string_view text(row.word);
    // The sizes are compared first because std::equal reads as many units of word as text has.
    if (word.size() == text.size() && std::equal(text.begin(), text.end(), word.begin())) {
      return &row;
    }
  }
  return nullptr;
}

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

// Lower-case digits give -1: taking them would give an escaped surrogate a second spelling.
int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

std::uint32_t checksumOf(const char* bytes, std::size_t size) {
  return static_cast<std::uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(size)));
}

// Fills from the last digit backwards, four bits a turn, so leading zeros stay: 0x1A2B becomes
// "00001a2b". The reader compares this text and not the number, so a checksum in upper case does
// not match.
std::string hex8(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4)
    text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return text;
}

// The decimal number of the text: digits only, no leading zero, at most 19.
bool parseNumber(std::u16string_view text, std::uint64_t& number) {
  // Nineteen digits stay below 10^19, which fits in 64 bits, so the loop cannot overflow. "0"
  // passes and "07" does not.
  if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == u'0')) return false;
  number = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    number = number * 10 + static_cast<std::uint64_t>(c - u'0');
  }
  return true;
}

}  // namespace

const char* journalKindWord(JournalKind kind) {
  const KindRow* row = rowOf(kind);
  return row != nullptr ? row->word : "";
}

std::size_t journalFieldCount(JournalKind kind) {
  const KindRow* row = rowOf(kind);
  return row != nullptr ? row->fields : 0;
}

// Copies plain runs whole and breaks them only at an escape. For "a|b" the bar at index 1 flushes
// "a", adds "%7C" and sets plainFrom to 2; the last append then adds "b".
std::u16string escapeJournalField(std::u16string_view field) {
  std::u16string text;
  text.reserve(field.size());
  std::size_t plainFrom = 0;  // the run of units that stand for themselves, not copied yet
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char16_t c = field[i];
    const char16_t* escape = nullptr;
    switch (c) {
      case u'%':
        escape = u"%25";
        break;
      case u'|':
        escape = u"%7C";
        break;
      case u'\r':
        escape = u"%0D";
        break;
      case u'\n':
        escape = u"%0A";
        break;
      case u'\0':
        escape = u"%00";
        break;
      default:
        if (!isHigh(c) && !isLow(c)) continue;
        // A pair stands for itself.
        if (isHigh(c) && i + 1 < field.size() && isLow(field[i + 1])) {
          // Skips the low half as well, or the next turn would see it alone and escape it.
          ++i;
          continue;
        }
        break;
    }
    text.append(field.substr(plainFrom, i - plainFrom));
    plainFrom = i + 1;
    if (escape != nullptr) {
      text += escape;
      continue;
    }
    text += u"%u";
    // Goes from the top four bits down: 0xD800 gives D, 8, 0, 0, so the text is "%uD800".
    for (int shift = 12; shift >= 0; shift -= 4) text += kHexDigits[(c >> shift) & 0xF];
  }
  text.append(field.substr(plainFrom));
  return text;
}

// When this returns false, field may hold the part decoded so far and must not be used.
bool unescapeJournalField(std::u16string_view escaped, std::u16string& field) {
  field.clear();
  field.reserve(escaped.size());
  bool unitEscaped = false;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char16_t c = escaped[i];
    if (c == u'|' || c == u'\r' || c == u'\n' || c == u'\0') return false;
    if (c != u'%') {
      // The run up to the next escape or forbidden unit, in one go.
      std::size_t end = i + 1;
      while (end < escaped.size() && escaped[end] != u'%' && escaped[end] != u'|' &&
             escaped[end] != u'\r' && escaped[end] != u'\n' && escaped[end] != u'\0') {
        ++end;
      }
      field.append(escaped.substr(i, end - i));
      // The loop's own ++i then lands on end, where the escape or forbidden unit is examined.
      i = end - 1;
      continue;
    }
    const std::u16string_view rest = escaped.substr(i + 1);
    // A "%u" with fewer than four units after it falls through and is refused below, since no
    // two-unit code starts with "u".
    if (rest.size() >= 5 && rest[0] == u'u') {
      std::uint32_t unit = 0;
      for (std::size_t d = 1; d <= 4; ++d) {
        const int value = hexValue(rest[d]);
        if (value < 0) return false;
        unit = unit * 16 + static_cast<std::uint32_t>(value);
      }
      const auto surrogate = static_cast<char16_t>(unit);
      // Other units have no "%u" form, so "%u0041" is refused and not read as "A".
      if (!isHigh(surrogate) && !isLow(surrogate)) return false;
      field += surrogate;
      unitEscaped = true;
      i += 5;
      continue;
    }
    if (rest.size() < 2) return false;
    const std::u16string_view code = rest.substr(0, 2);
    if (code == u"25") {
      field += u'%';
    } else if (code == u"7C") {
      field += u'|';
    } else if (code == u"0D") {
      field += u'\r';
    } else if (code == u"0A") {
      field += u'\n';
    } else if (code == u"00") {
      field += u'\0';
    } else {
      return false;
    }
    i += 2;
  }
  // Escaped halves that make a pair are not the one form of that text.
  return !unitEscaped || escapeJournalField(field) == escaped;
}

// The caller must give as many fields as the kind's row states and keep the line within
// kMaxJournalLine; readJournal refuses a line that breaks either rule.
std::string encodeJournalEntry(const JournalEntry& entry) {
  std::u16string line(u"");
  const std::string number = std::to_string(entry.number);
  line.append(number.begin(), number.end());
  line += u'|';
  const std::string_view word(journalKindWord(entry.kind));
  line.append(word.begin(), word.end());
  for (const zelutils::CowString& field : entry.fields) {
    line += u'|';
    line += escapeJournalField(field.view());
  }
  std::string bytes;
  // The first call measures and the second fills. The checksum has to wait for this, because it
  // covers the UTF-8 bytes and not the UTF-16 units.
  const int size = zelutils::utf16ToUtf8(line.data(), static_cast<int>(line.size()), nullptr, 0);
  if (size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    zelutils::utf16ToUtf8(line.data(), static_cast<int>(line.size()), bytes.data(), size);
  }
  const std::uint32_t checksum = checksumOf(bytes.data(), bytes.size());
  bytes += '|';
  bytes += hex8(checksum);
  bytes += '\n';
  return bytes;
}

// Empty input gives no entries and no damage.
JournalReading readJournal(const std::uint8_t* bytes, std::size_t size) {
  JournalReading reading;
  const char* text = reinterpret_cast<const char*>(bytes);
  std::size_t at = 0;
  std::uint64_t lineNumber = 0;
  const auto damaged = [&](const char* why) {
    reading.damage = "line " + std::to_string(lineNumber) + ": " + why;
    return reading;
  };
  std::u16string wide;
  std::u16string field;
  while (at < size) {
    ++lineNumber;
    const char* start = text + at;
    const std::size_t left = size - at;
    // The search stops after kMaxJournalLine bytes, so the longest line taken has its line end as
    // the last of them. If none is found, that many bytes left mean "too long" and fewer mean
    // "cut".
    const void* found = std::memchr(start, '\n', std::min(left, kMaxJournalLine));
    if (found == nullptr) return damaged(left >= kMaxJournalLine ? "too long" : "cut");
    const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - start);
    at += length + 1;
    // "...|xxxxxxxx": the checksum of what stands before its "|".
    if (length < 9 || start[length - 9] != '|') return damaged("no checksum");
    if (std::memchr(start, '\0', length) != nullptr) return damaged("a NUL byte");
    const std::string_view written(start + length - 8, 8);
    // For "1|commit|xxxxxxxx" the length is 17: the last bar stands at 17 - 9 = 8, and the
    // checksum covers the 8 bytes of "1|commit".
    const std::size_t covered = length - 9;
    if (hex8(checksumOf(start, covered)) != written) return damaged("wrong checksum");
    const int units = zelutils::utf8ToUtf16(start, static_cast<int>(covered), nullptr, 0);
    // UTF-8 text never has more UTF-16 units than bytes, so a larger count is treated as a failed
    // conversion, just like zero or less.
    if (units <= 0 || static_cast<std::size_t>(units) > covered) {
      return damaged("not UTF-8");
    }
    wide.resize(static_cast<std::size_t>(units));
    if (zelutils::utf8ToUtf16(start, static_cast<int>(covered), wide.data(), units) != units) {
      return damaged("not UTF-8");
    }
    std::vector<std::u16string_view> parts;
    std::u16string_view rest(wide);
    // Splitting comes before unescaping: a bar inside a field still stands as "%7C" here, so a
    // plain bar is a separator. The parts are views into wide, which must not change until the
    // entry is built.
    for (;;) {
      const std::size_t bar = rest.find(u'|');
      parts.push_back(rest.substr(0, bar));
      if (bar == std::u16string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
    JournalEntry entry;
    // Asking for the count so far plus one catches lost, repeated and swapped lines, which have
    // valid checksums of their own.
    if (parts.size() < 2 || !parseNumber(parts[0], entry.number) ||
        entry.number != reading.entries.size() + 1) {
      return damaged("number out of turn");
    }
    const KindRow* row = rowOf(parts[1]);
    if (row == nullptr) return damaged("unknown kind");
    // The two extra parts are the number and the word: "commit" has 2 parts, "value" has 7.
    if (parts.size() != row->fields + 2) return damaged("wrong count of fields");
    entry.kind = row->kind;
    for (std::size_t i = 2; i < parts.size(); ++i) {
      if (!unescapeJournalField(parts[i], field)) return damaged("bad escape");
      entry.fields.emplace_back(field.data(), static_cast<int>(field.size()));
    }
    reading.entries.push_back(std::move(entry));
  }
  return reading;
}

namespace {

struct RootName {
  HKEY root;
  const char16_t* name;
};
// Both lookups below use this table, so a name written for a root leads back to the same root.
const RootName kRootNames[] = {{HKEY_CLASSES_ROOT, u"HKCR"},
                               {HKEY_CURRENT_USER, u"HKCU"},
                               {HKEY_LOCAL_MACHINE, u"HKLM"},
                               {HKEY_USERS, u"HKU"}};

}  // namespace

CowString registryRootName(HKEY root) {
  for (const RootName& known : kRootNames) {
    if (known.root == root) return known.name;
  }
  return {};
}

HKEY registryRootNamed(const CowString& name) {
  for (const RootName& known : kRootNames) {
    if (name == known.name) return known.root;
  }
  return nullptr;
}

CowString hexOfBytes(const std::vector<std::uint8_t>& bytes) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  std::u16string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return CowString(text.data(), static_cast<int>(text.size()));
}

// Empty text gives an empty vector, which is not the same as none: a value may have no data, while
// an odd length or an upper-case digit makes the text invalid. "0f" gives 0 * 16 + 15 = 15.
std::optional<std::vector<std::uint8_t>> bytesOfHex(const CowString& text) {
  const auto digit = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
  };
  if (text.length() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(text.length() / 2));
  for (int i = 0; i < text.length(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

}  // namespace instlogic
