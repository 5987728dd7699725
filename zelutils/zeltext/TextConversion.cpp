#include "zelutils/zeltext/TextConversion.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/Errors.h"
#include "zelutils/DbgChk.h"

namespace zelutils {
namespace {

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Where a converter's output goes: counted only (measure mode) or written
// into the caller's buffer, never past its end.
template <class Unit>
class Output {
 public:
  Output(Unit* out, int size) : out_(out), size_(out != nullptr ? std::max(size, 0) : INT_MAX) {}

  // False when the units do not fit: the conversion ends there. Only a
  // caller's buffer that is too small is a broken assumption.
  bool put(const Unit* units, int count) {
    if (size_ - written_ < count) {
      if (out_ != nullptr) DBGCHK("text conversion: buffer too small");
      overflowed_ = out_ == nullptr;
      return false;
    }
    if (out_ != nullptr) std::memcpy(out_ + written_, units, sizeof(Unit) * count);
    written_ += count;
    return true;
  }
  bool put(Unit unit) {
    if (size_ == written_) return put(&unit, 1);
    if (out_ != nullptr) out_[written_] = unit;
    ++written_;
    return true;
  }

  // The result once the input is used up; when the input stopped at a NUL and
  // room is left, the NUL is written behind the text.
  int finish(bool stoppedAtNul) {
    if (overflowed_) return -1;
    if (stoppedAtNul && out_ != nullptr && written_ < size_) out_[written_] = 0;
    return written_;
  }

  // The result when a code point did not fit: what was written so far, or -1
  // when even measuring ran out of range.
  int stopped() const { return overflowed_ ? -1 : written_; }

 private:
  Unit* out_;
  int size_;
  int written_ = 0;
  bool overflowed_ = false;
};

int encodeUtf8(char32_t cp, char* bytes) {
  if (cp < 0x80) {
    bytes[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
  bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

int encodeUtf16(char32_t cp, char16_t* units) {
  if (cp < 0x10000) {
    units[0] = static_cast<char16_t>(cp);
    return 1;
  }
  cp -= 0x10000;
  units[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
  units[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

// The number of units before the first NUL, looking at no more than count
// units (all up to the NUL when count is negative).
template <class Unit>
int textLength(const Unit* text, int count) {
  if (count < 0)
    return static_cast<int>(std::min<std::size_t>(std::char_traits<Unit>::length(text), INT_MAX));
  const Unit* nul = std::char_traits<Unit>::find(text, static_cast<std::size_t>(count), Unit(0));
  return nul != nullptr ? static_cast<int>(nul - text) : count;
}

// The platform's conversion of the units before the first NUL, with the
// converters' results.
template <class In, class Out, class Convert>
int convertWithPlatform(const In* text, int count, Out* out, int outSize, Convert convert) {
  if (text == nullptr) return 0;
  const int length = textLength(text, count);
  const bool stoppedAtNul = count < 0 || length < count;
  int result = 0;
  if (length > 0) {
    if (out != nullptr && outSize <= 0) {
      DBGCHK("text conversion: buffer too small");
      return 0;
    }
    result = convert(text, length, out, out != nullptr ? outSize : 0);
    if (result <= 0) {
      if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return -1;
      DBGCHK("text conversion: buffer too small");
      return 0;
    }
  }
  if (stoppedAtNul && out != nullptr && result < outSize) out[result] = 0;
  return result;
}

struct MarkRow {
  Bom bom;
  int length;
  std::uint8_t bytes[4];
};

// Searched in this order: UTF-32LE before UTF-16LE, whose mark begins its own.
constexpr MarkRow kMarks[] = {
    {Bom::Utf32LE, 4, {0xFF, 0xFE, 0x00, 0x00}},
    {Bom::Utf16LE, 2, {0xFF, 0xFE}},
    {Bom::Utf8, 3, {0xEF, 0xBB, 0xBF}},
    {Bom::Utf7, 3, {0x2B, 0x2F, 0x76}},
    {Bom::Utf16BE, 2, {0xFE, 0xFF}},
    {Bom::Utf32BE, 4, {0x00, 0x00, 0xFE, 0xFF}},
    {Bom::Bocu1, 3, {0xFB, 0xEE, 0x28}},
    {Bom::Scsu, 3, {0x0E, 0xFE, 0xFF}},
    {Bom::UtfEbcdic, 4, {0xDD, 0x73, 0x66, 0x73}},
};

// The UTF-7 mark's fourth byte holds the first bits of the text; only these
// values continue a mark.
bool isUtf7MarkEnd(std::uint8_t byte) {
  return byte == 0x2B || byte == 0x2F || byte == 0x38 || byte == 0x39;
}

}  // namespace

int utf16ToUtf8(const char16_t* text, int count, char* out, int outSize) {
  if (text == nullptr) return 0;
  Output<char> output(out, outSize);
  char32_t high = 0;
  bool highPending = false;
  int i = 0;
  for (; count < 0 || i < count; ++i) {
    const char32_t unit = text[i];
    if (unit == 0) break;
    if (unit < 0x80 && !highPending) {
      // ASCII, most of any text: its own byte.
      if (!output.put(static_cast<char>(unit))) return output.stopped();
      continue;
    }
    char32_t cp;
    if (isHighSurrogate(unit)) {
      if (highPending) return -1;
      high = unit & 0x3FF;
      highPending = true;
      continue;
    }
    if (isLowSurrogate(unit)) {
      if (!highPending) return -1;
      cp = ((high << 10) | (unit & 0x3FF)) + 0x10000;
      highPending = false;
    } else {
      if (highPending) return -1;
      cp = unit;
    }
    char bytes[4];
    if (!output.put(bytes, encodeUtf8(cp, bytes))) return output.stopped();
  }
  if (highPending) return -1;
  return output.finish(count < 0 || i < count);
}

int utf8ToUtf16(const char* text, int count, char16_t* out, int outSize) {
  if (text == nullptr) return 0;
  Output<char16_t> output(out, outSize);
  char32_t cp = 0;
  int expected = 0;  // continuation bytes still to come
  char32_t smallest = 0;  // the least code point the sequence's length may carry
  int i = 0;
  for (; count < 0 || i < count; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == 0) break;
    if (byte < 0x80 && expected == 0) {
      // ASCII, most of any text: its own unit.
      if (!output.put(static_cast<char16_t>(byte))) return output.stopped();
      continue;
    }
    if (byte < 0x80) {
      return -1;  // ASCII where a continuation byte belongs
    } else if (byte < 0xC0) {
      if (expected == 0) return -1;
      cp = (cp << 6) | (byte & 0x3F);
      if (--expected > 0) continue;
      // A longer form than the code point needs is refused: "C0 AF" would
      // read as "/" past every check that looked at the bytes.
      if (cp < smallest || cp > 0x10FFFF || isHighSurrogate(cp) || isLowSurrogate(cp)) return -1;
    } else {
      if (expected > 0) return -1;
      if (byte < 0xE0) {
        expected = 1;
        cp = byte & 0x1F;
        smallest = 0x80;
      } else if (byte < 0xF0) {
        expected = 2;
        cp = byte & 0x0F;
        smallest = 0x800;
      } else if (byte < 0xF8) {
        expected = 3;
        cp = byte & 0x07;
        smallest = 0x10000;
      } else {
        return -1;
      }
      continue;
    }
    char16_t units[2];
    if (!output.put(units, encodeUtf16(cp, units))) return output.stopped();
  }
  if (expected > 0) return -1;  // the text ends inside a sequence
  return output.finish(count < 0 || i < count);
}

int narrowToWide(UINT codePage, const char* text, int count, char16_t* out, int outSize) {
  if (codePage == CP_UTF8) return utf8ToUtf16(text, count, out, outSize);
  return convertWithPlatform(text, count, out, outSize,
                             [codePage](const char* in, int length, char16_t* to, int size) {
                               return MultiByteToWideChar(codePage, 0, in, length, to, size);
                             });
}

int wideToNarrow(UINT codePage, const char16_t* text, int count, char* out, int outSize) {
  if (codePage == CP_UTF8) return utf16ToUtf8(text, count, out, outSize);
  return convertWithPlatform(
      text, count, out, outSize, [codePage](const char16_t* in, int length, char* to, int size) {
        return WideCharToMultiByte(codePage, 0, in, length, to, size, nullptr, nullptr);
      });
}

Bom detectBom(const void* data, std::size_t size, int& markLength) {
  markLength = 0;
  if (data == nullptr) return Bom::None;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (const MarkRow& row : kMarks) {
    const auto length = static_cast<std::size_t>(row.length);
    if (size < length || std::memcmp(bytes, row.bytes, length) != 0) continue;
    if (row.bom == Bom::Utf7 && (size < 4 || !isUtf7MarkEnd(bytes[3]))) continue;
    markLength = row.length;
    return row.bom;
  }
  return Bom::None;
}

TextEncoding detectTextEncoding(const void* data, std::size_t size, int& markLength) {
  markLength = 0;
  if (data == nullptr || size <= 1) return TextEncoding::Unsupported;
  const Bom bom = detectBom(data, size, markLength);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (bom != Bom::None || size < 9 || bytes[1] != 0 || bytes[3] != 0 || bytes[5] != 0 ||
      bytes[7] != 0) {
    switch (bom) {
      case Bom::None:
        return TextEncoding::Ansi;
      case Bom::Utf8:
        return TextEncoding::Utf8;
      case Bom::Utf16LE:
        return TextEncoding::Utf16LE;
      default:
        return TextEncoding::Unsupported;
    }
  }
  // Every odd byte of the first four pairs is zero: Latin text in UTF-16LE,
  // unless the even ones are zero too.
  const bool anyText = bytes[0] != 0 || bytes[2] != 0 || bytes[4] != 0 || bytes[6] != 0;
  return anyText ? TextEncoding::Utf16LE : TextEncoding::Ansi;
}

bool bomBytes(Bom bom, std::uint8_t (&bytes)[4], int& length) {
  for (const MarkRow& row : kMarks) {
    if (row.bom != bom) continue;
    std::memcpy(bytes, row.bytes, sizeof bytes);
    length = row.length;
    return true;
  }
  length = 0;
  return false;
}

}  // namespace zelutils
