#include "zelutils/fs/IniFile.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "shim/kernel/CodePages.h"
#include "zelutils/DbgChk.h"
#include "zelutils/fs/AtomicFile.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/fs/MappedFile.h"
#include "zelutils/fs/PlatformFile.h"
#include "zelutils/zeltext/TextUtils.h"

namespace zelutils {
namespace {

// Larger files are refused: no ini file of the system comes near, and every
// line and value then stays far within the string's int lengths.
constexpr std::size_t kMaxIniBytes = std::size_t{64} << 20;

constexpr char16_t kReplacementCharacter = 0xFFFD;

bool isLineBreak(char16_t unit) { return unit == u'\r' || unit == u'\n'; }
bool isBlank(char16_t unit) { return unit == u' ' || unit == u'\t'; }

bool isKeyStart(char16_t unit) {
  return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
         (unit >= u'0' && unit <= u'9') || unit == u'_';
}

// The lines of the text in UTF-16, whatever the file's encoding: UTF-16LE
// units, or 8-bit units converted line by line from a code page.
class LineReader {
 public:
  // units: the text behind the mark; unitSize 2 for UTF-16LE, else 1.
  LineReader(const std::uint8_t* units, std::size_t count, int unitSize, UINT codePage)
      : units_(units), count_(count), unitSize_(unitSize), codePage_(codePage) {}

  // Skips the line breaks ahead; true when nothing is left or a NUL comes.
  bool atEnd() {
    while (position_ < count_ && isLineBreak(unitAt(position_))) ++position_;
    return position_ == count_ || unitAt(position_) == 0;
  }

  // The line from here up to the next CR or LF, or the end. Only a NUL at
  // the start of a line ends the input; one inside a line ends the line's
  // text, and what follows it up to the line break is passed over, so that
  // the lines after it are still read. Call only when not atEnd: the line is
  // then never empty, unless its 8-bit text could not be converted.
  CowString nextLine() {
    const std::size_t start = position_;
    std::size_t textEnd = count_;
    while (position_ < count_ && !isLineBreak(unitAt(position_))) {
      if (textEnd == count_ && unitAt(position_) == 0) textEnd = position_;
      ++position_;
    }
    const int length = static_cast<int>(std::min(textEnd, position_) - start);
    return unitSize_ == 2 ? wideLine(start, length) : convertedLine(start, length);
  }

 private:
  char16_t unitAt(std::size_t index) const {
    if (unitSize_ == 1) return units_[index];
    const std::uint8_t* unit = units_ + 2 * index;
    return static_cast<char16_t>(unit[0] | (unit[1] << 8));
  }

  CowString wideLine(std::size_t start, int length) const {
    CowString line;
    char16_t* out = line.getBuffer(length);
    for (int i = 0; i < length; ++i) out[i] = unitAt(start + static_cast<std::size_t>(i));
    line.releaseBuffer(length);
    return line;
  }

  CowString convertedLine(std::size_t start, int length) const {
    const char* text = reinterpret_cast<const char*>(units_ + start);
    const int needed = narrowToWide(codePage_, text, length, nullptr, 0);
    if (needed <= 0) return CowString();
    CowString line;
    const int written = narrowToWide(codePage_, text, length, line.getBuffer(needed), needed);
    line.releaseBuffer(written == needed ? needed : 0);
    return line;
  }

  const std::uint8_t* units_;
  std::size_t count_;
  std::size_t position_ = 0;
  int unitSize_;
  UINT codePage_;
};

}  // namespace

// Applies the lines of an ini file to IniData one by one.
class IniParser {
 public:
  explicit IniParser(IniData& data) : sections_(data.sections_) {}
  ~IniParser() { storeContinuedValue(); }
  IniParser(const IniParser&) = delete;
  IniParser& operator=(const IniParser&) = delete;

  // False, reported with DBGCHK, when the line breaks a rule.
  bool parseLine(const CowString& line) {
    if (line.isEmpty()) {
      current_.clear();
      return true;
    }
    const char16_t first = line[0];
    if (isBlank(first)) return blankLine(line);
    if (first == u'#' || first == u'/' || first == u';') return true;
    if (first == u'[') return header(line);
    if (!isKeyStart(first)) {
      DBGCHK("ini line starts with neither a letter, a digit nor '_'");
      return false;
    }
    const int equals = line.find(u'=');
    if (equals >= 0) {
      storeContinuedValue();
      lastKey_ = line.left(equals);
      sections_[current_][lastKey_] = line.midFrom(equals + 1);
      return true;
    }
    return continuation(line);
  }

 private:
  bool blankLine(const CowString& line) {
    for (const char16_t unit : line.view()) {
      if (!isBlank(unit)) {
        DBGCHK("ini line starts with white space");
        return false;
      }
    }
    current_.clear();
    return true;
  }

  bool header(CowString line) {
    line.trimRight();
    if (line.length() < 2 || line[line.length() - 1] != u']') {
      DBGCHK("ini section header without ']'");
      return false;
    }
    if (line.length() == 2) {
      DBGCHK("ini section header without a name");
      return false;
    }
    current_ = line.mid(1, line.length() - 2);
    sections_.try_emplace(current_);
    return true;
  }

  // A line without "=" continues the value of the last key stored. The value
  // grows in a buffer of its own, so that many short lines stay cheap, and
  // goes back into the data with the next key line or at the end.
  bool continuation(const CowString& line) {
    if (lastKey_.isEmpty()) {
      DBGCHK("ini line without '=' before any key");
      return false;
    }
    const auto section = sections_.find(current_);
    if (section == sections_.end()) return true;
    const auto entry = section->second.find(lastKey_);
    if (entry == section->second.end()) return true;
    if (&entry->second != continued_) {
      storeContinuedValue();
      continued_ = &entry->second;
      continuedText_.assign(entry->second.view());
    }
    continuedText_.append(line.view());
    return true;
  }

  void storeContinuedValue() {
    if (continued_ == nullptr) return;
    continued_->assignChars(static_cast<int>(continuedText_.size()), continuedText_.data());
    continued_ = nullptr;
    continuedText_.clear();
  }

  IniData::Sections& sections_;
  CowString current_;  // the unnamed section at first
  CowString lastKey_;
  // The value being continued (map entries stay where they are) and its text.
  CowString* continued_ = nullptr;
  std::u16string continuedText_;
};

namespace {

// The bytes of an ini file in one encoding.
class IniEncoder {
 public:
  explicit IniEncoder(TextEncoding encoding) : encoding_(encoding) {
    if (encoding_ == TextEncoding::Utf16LE) bytes_.append("\xFF\xFE");
    if (encoding_ == TextEncoding::Utf8) bytes_.append("\xEF\xBB\xBF");
  }

  // The text up to its first NUL (which would end the file for the reader).
  void text(const CowString& content) {
    const std::u16string_view units(content.c_str());
    if (units.find_first_of(u"\r\n") != std::u16string_view::npos) {
      DBGCHK("ini text with a line break is written as it is");
    }
    switch (encoding_) {
      case TextEncoding::Utf16LE:
        for (const char16_t unit : units) {
          bytes_.push_back(static_cast<char>(unit & 0xFF));
          bytes_.push_back(static_cast<char>(unit >> 8));
        }
        break;
      case TextEncoding::Utf8:
        appendNarrow(CP_UTF8, withoutUnpairedSurrogates(units));
        break;
      default:
        appendNarrow(CP_ACP, units);
        break;
    }
  }

  // The text and a line end.
  void line(const CowString& content) {
    text(content);
    if (encoding_ == TextEncoding::Utf16LE) {
      bytes_.append("\r\0\n\0", 4);
    } else {
      bytes_.append("\r\n");
    }
  }

  const std::string& bytes() const { return bytes_; }

 private:
  void appendNarrow(UINT codePage, std::u16string_view units) {
    const int count = static_cast<int>(units.size());
    const int needed = wideToNarrow(codePage, units.data(), count, nullptr, 0);
    if (needed < 0) {
      DBGCHK("ini text not convertible");
      return;
    }
    const std::size_t start = bytes_.size();
    bytes_.resize(start + static_cast<std::size_t>(needed));
    const int written = wideToNarrow(codePage, units.data(), count, bytes_.data() + start, needed);
    bytes_.resize(start + static_cast<std::size_t>(written < 0 ? 0 : written));
  }

  // UTF-8 has no form for half a surrogate pair: it becomes U+FFFD.
  static std::u16string withoutUnpairedSurrogates(std::u16string_view units) {
    std::u16string result(units);
    for (std::size_t i = 0; i < result.size(); ++i) {
      const char16_t unit = result[i];
      const bool high = unit >= 0xD800 && unit <= 0xDBFF;
      const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
      const bool pairFollows =
          high && i + 1 < result.size() && result[i + 1] >= 0xDC00 && result[i + 1] <= 0xDFFF;
      if (pairFollows) {
        ++i;
      } else if (high || low) {
        result[i] = kReplacementCharacter;
      }
    }
    return result;
  }

  TextEncoding encoding_;
  std::string bytes_;
};

std::string iniFileBytes(const IniData& data, TextEncoding encoding) {
  IniEncoder file(encoding);
  if (data.isEmpty()) file.line(u"/ empty");
  for (const auto& [name, keys] : data.sections()) {
    // The unnamed section sorts first and needs no header: the reader puts
    // keys that come before any header into it.
    if (!name.isEmpty()) file.line(u"[" + name + u"]");
    for (const auto& [key, value] : keys) file.line(key + u"=" + value);
    file.line(CowString());
  }
  return file.bytes();
}

}  // namespace

bool IniData::get(const CowString& section, const CowString& key, CowString& value) const {
  const auto keys = sections_.find(section);
  if (keys == sections_.end()) return false;
  const auto entry = keys->second.find(key);
  if (entry == keys->second.end()) return false;
  value = entry->second;
  return true;
}

std::int32_t IniData::getInt(const CowString& section, const CowString& key,
                             std::int32_t defaultValue) const {
  CowString text;
  std::int32_t value = 0;
  if (!get(section, key, text) || !parseInt(text.c_str(), value)) return defaultValue;
  return value;
}

void IniData::set(const CowString& section, const CowString& key, const CowString& value) {
  sections_[section][key] = value;
}

void IniData::setInt(const CowString& section, const CowString& key, std::int32_t value) {
  set(section, key, formatInt(value));
}

bool IniData::remove(const CowString& section, const CowString& key) {
  const auto found = sections_.find(section);
  if (found == sections_.end() || found->second.erase(key) == 0) return false;
  if (found->second.empty()) sections_.erase(found);
  return true;
}

bool parseIniBytes(const std::uint8_t* bytes, std::size_t size, IniData& data,
                   TextEncoding& encoding) {
  data.clear();
  if (size > kMaxIniBytes) {
    DBGCHK("ini file too large");
    return false;
  }
  int markLength = 0;
  const TextEncoding found = detectTextEncoding(bytes, size, markLength);
  const std::uint8_t* text = bytes == nullptr ? nullptr : bytes + markLength;
  const std::size_t textSize = size - static_cast<std::size_t>(markLength);
  LineReader reader = found == TextEncoding::Utf16LE ? LineReader(text, textSize / 2, 2, 0)
                      : found == TextEncoding::Utf8  ? LineReader(text, textSize, 1, CP_UTF8)
                                                     : LineReader(text, textSize, 1, CP_ACP);
  IniParser parser(data);
  while (!reader.atEnd()) {
    if (!parser.parseLine(reader.nextLine())) return false;
  }
  encoding = found;
  return true;
}

bool loadIniFile(const CowString& path, IniData& data, TextEncoding& encoding) {
  const MappedFile file(path);
  if (file.isOpen()) return parseIniBytes(file.data(), file.size(), data, encoding);
  // An empty file cannot be mapped, but it is a valid file without sections.
  if (fileSizeByPath(path) == 0 && !isDirectory(path)) {
    return parseIniBytes(nullptr, 0, data, encoding);
  }
  return false;
}

// A key that the reader would take for another kind of line or cut at its
// "=" cannot be written: the file would read back without it and without the
// keys that follow.
bool isReadableKey(const CowString& key) {
  return !key.isEmpty() && isKeyStart(key[0]) && key.find(u'=') < 0;
}

bool saveIniFile(const CowString& path, const IniData& data, TextEncoding encoding) {
  for (const auto& [name, keys] : data.sections()) {
    for (const auto& [key, value] : keys) {
      if (!isReadableKey(key)) {
        DBGCHK("ini key that no reader can read back");
        return false;
      }
    }
  }
  const CowString folder = directoryOf(path);
  if (!folder.isEmpty() && !ensureDirectory(folder)) return false;
  const std::string bytes = iniFileBytes(data, encoding);
  AtomicFile file;
  return file.open(path) && file.write(bytes.data(), bytes.size()) && file.commit();
}

}  // namespace zelutils
