/*
 * Converts text between UTF-16 and either Windows-1252 or UTF-8. Both public converters check
 * their arguments, build the whole result in a temporary string, and only then report its length
 * or copy it, so a failed call leaves the output buffer untouched. toUtf8 and fromUtf8 run the
 * same UTF-8 coders with strictness off and drop the returned flag, since a lenient run cannot
 * fail.
 */
#include "shim/kernel/CodePages.h"

#include <cstring>
#include <vector>

#include "shim/kernel/Errors.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80-0x9F. The five bytes the code page leaves undefined
// map to the C1 control with the same value, as the platform does, so that
// every byte round-trips.
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t decode1252(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9F ? kHigh1252[byte - 0x80] : static_cast<char16_t>(byte);
}

// The 1252 byte for a UTF-16 unit, or -1 when the code page has none.
int encode1252(char16_t unit) {
  // Outside 0x80-0x9F a byte equals its code unit, so only the 32 bytes of that range need the
  // table search: U+20AC is found at index 0 and gives 0x80.
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return unit;
  for (int i = 0; i < 32; ++i) {
    if (kHigh1252[i] == unit) return 0x80 + i;
  }
  return -1;
}

bool isAnsiCodePage(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == CP_WINDOWS_1252;
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void appendCodePoint(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    // U+1F600 less 0x10000 is 0xF600: its top ten bits, 0x3D, give D83D and its low ten, 0x200,
    // give DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// Decodes UTF-8. An ill-formed sequence becomes one U+FFFD per maximal
// subpart; with strict set it fails instead.
bool decodeUtf8(const unsigned char* in, size_t size, bool strict, std::u16string& out) {
  size_t i = 0;
  while (i < size) {
    const unsigned char b0 = in[i];
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    size_t need;
    char32_t cp;
    // Bounds for the first continuation byte only. The leads E0, ED, F0 and F4 narrow them, which
    // shuts out overlong forms, surrogates and values above U+10FFFF without a check of the
    // finished code point.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only begin overlong forms of ASCII, so they fall to the last branch together
    // with stray continuation bytes and F5 to FF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;  // no encoded surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      if (strict) return false;
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    size_t taken = 1;
    bool ok = true;
    for (size_t k = 0; k < need; ++k) {
      // Input that ends inside a sequence counts as ill-formed. No state is kept for a following
      // call, so text converted in pieces must be cut at character boundaries.
      if (i + taken >= size) {
        ok = false;
        break;
      }
      const unsigned char b = in[i + taken];
      const unsigned char min = k == 0 ? lo : 0x80;
      const unsigned char max = k == 0 ? hi : 0xBF;
      if (b < min || b > max) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
      ++taken;
    }
    if (!ok) {
      if (strict) return false;
      out.push_back(kReplacement);
      // Skips only the bytes accepted so far; the one that broke the sequence is read again as a
      // possible start. E2 82 41 thus gives one U+FFFD and then the letter A.
      i += taken;
      continue;
    }
    appendCodePoint(out, cp);
    i += taken;
  }
  return true;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // U+20AC splits into 2, 02 and 2C and becomes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Encodes UTF-16 as UTF-8. A lone surrogate becomes U+FFFD; with strict set it fails.
bool encodeUtf8(const char16_t* in, size_t size, bool strict, std::string& out) {
  for (size_t i = 0; i < size; ++i) {
    const char16_t u = in[i];
    if (isHighSurrogate(u) && i + 1 < size && isLowSurrogate(in[i + 1])) {
      appendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (in[i + 1] - 0xDC00));
      // Steps over the low half, which the next round would otherwise take for a lone surrogate.
      ++i;
    } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
      if (strict) return false;
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, u);
    }
  }
  return true;
}

// A count of -1 means null-terminated text. The terminator is then part of the size, so it is
// converted and included in the returned length; an explicit count adds none.
size_t narrowLength(const char* s, int count) {
  return count == -1 ? std::strlen(s) + 1 : static_cast<size_t>(count);
}

size_t wideLength(const char16_t* s, int count) {
  if (count != -1) return static_cast<size_t>(count);
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n + 1;
}

int fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                        LPWSTR wide, int wideCount) {
  if (multiByte == nullptr || multiByteCount == 0 || multiByteCount < -1 || wideCount < 0 ||
      (wideCount > 0 && wide == nullptr) ||
      (wide != nullptr && static_cast<const void*>(wide) == static_cast<const void*>(multiByte))) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  const size_t size = narrowLength(multiByte, multiByteCount);
  const auto* bytes = reinterpret_cast<const unsigned char*>(multiByte);
  std::u16string converted;
  if (codePage == CP_UTF8) {
    if ((flags & ~MB_ERR_INVALID_CHARS) != 0) return fail(ERROR_INVALID_FLAGS);
    if (!decodeUtf8(bytes, size, (flags & MB_ERR_INVALID_CHARS) != 0, converted)) {
      return fail(ERROR_NO_UNICODE_TRANSLATION);
    }
  } else if (isAnsiCodePage(codePage)) {
    converted.reserve(size);
    for (size_t i = 0; i < size; ++i) converted.push_back(decode1252(bytes[i]));
  } else {
    return fail(ERROR_INVALID_PARAMETER);
  }
  // Asked only after the full conversion, so a length query gives the exact size and fails on
  // ill-formed input just as the copying call would.
  if (wideCount == 0) return static_cast<int>(converted.size());
  // Nothing is cut short: a result larger than the buffer fails before a single unit is copied.
  if (converted.size() > static_cast<size_t>(wideCount)) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(wide, converted.data(), converted.size() * sizeof(char16_t));
  return static_cast<int>(converted.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte,
                        int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (wide == nullptr || wideCount == 0 || wideCount < -1 || multiByteCount < 0 ||
      (multiByteCount > 0 && multiByte == nullptr) ||
      (multiByte != nullptr && static_cast<const void*>(wide) == static_cast<const void*>(multiByte))) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  const size_t size = wideLength(wide, wideCount);
  std::string converted;
  if (codePage == CP_UTF8) {
    if ((flags & ~WC_ERR_INVALID_CHARS) != 0) return fail(ERROR_INVALID_FLAGS);
    // UTF-8 can express every code point, so a default character has no use here, and passing
    // either pointer is refused rather than ignored.
    if (defaultChar != nullptr || usedDefaultChar != nullptr) return fail(ERROR_INVALID_PARAMETER);
    if (!encodeUtf8(wide, size, (flags & WC_ERR_INVALID_CHARS) != 0, converted)) {
      return fail(ERROR_NO_UNICODE_TRANSLATION);
    }
  } else if (isAnsiCodePage(codePage)) {
    const char fallback = defaultChar != nullptr ? defaultChar[0] : '?';
    bool usedDefault = false;
    converted.reserve(size);
    for (size_t i = 0; i < size; ++i) {
      const int byte = encode1252(wide[i]);
      if (byte < 0) {
        converted.push_back(fallback);
        usedDefault = true;
        // A surrogate pair stands for one character and gets one default.
        if (isHighSurrogate(wide[i]) && i + 1 < size && isLowSurrogate(wide[i + 1])) ++i;
      } else {
        converted.push_back(static_cast<char>(byte));
      }
    }
    // Set before the size checks, so a length query or a call with too small a buffer reports it
    // too.
    if (usedDefaultChar != nullptr) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  } else {
    return fail(ERROR_INVALID_PARAMETER);
  }
  if (multiByteCount == 0) return static_cast<int>(converted.size());
  if (converted.size() > static_cast<size_t>(multiByteCount)) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(multiByte, converted.data(), converted.size());
  return static_cast<int>(converted.size());
}

namespace shim {

std::string toUtf8(std::u16string_view text) {
  std::string out;
  encodeUtf8(text.data(), text.size(), false, out);
  return out;
}

// The view's length alone decides where the text ends: zeros inside it are converted like other
// characters, and no terminator is looked for.
std::u16string fromUtf8(std::string_view text) {
  std::u16string out;
  decodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), false, out);
  return out;
}

}  // namespace shim
