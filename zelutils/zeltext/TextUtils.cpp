#include "zelutils/zeltext/TextUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "shim/kernel/CaseTable.h"

namespace zelutils {
namespace {

constexpr int kMaxPlaceholderArguments = 100;

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

const char16_t* skipWhiteSpace(const char16_t* text) {
  while (isWhiteSpace(*text)) ++text;
  return text;
}

// The number at the start of text: white space, an optional sign, digits;
// anything after them is left. False and 0 when there are no digits or the
// value does not fit.
template <class T>
bool parseInteger(const char16_t* text, T& value) {
  value = 0;
  if (text == nullptr) return false;
  const char16_t* p = skipWhiteSpace(text);
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  if (!isDigit(*p)) return false;

  // The magnitude is gathered unsigned; a negative signed value may reach one
  // beyond the positive maximum, an unsigned one only -0.
  using Magnitude = std::make_unsigned_t<T>;
  Magnitude limit = std::numeric_limits<T>::max();
  if (negative) limit = std::is_signed_v<T> ? limit + 1 : 0;
  Magnitude magnitude = 0;
  for (; isDigit(*p); ++p) {
    const auto digit = static_cast<Magnitude>(*p - u'0');
    if (magnitude > limit / 10 || (magnitude == limit / 10 && digit > limit % 10)) return false;
    magnitude = magnitude * 10 + digit;
  }
  value = negative ? static_cast<T>(Magnitude{0} - magnitude) : static_cast<T>(magnitude);
  return true;
}

// The ASCII characters of a number as a wide string.
CowString fromAscii(std::string_view text) {
  char16_t wide[400];
  const int length = static_cast<int>(std::min(text.size(), std::size(wide)));
  for (int i = 0; i < length; ++i) wide[i] = static_cast<unsigned char>(text[i]);
  return CowString(wide, length);
}

template <class T>
CowString formatInteger(T value) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return fromAscii(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

}  // namespace

bool parseInt(const char16_t* text, std::int32_t& value) { return parseInteger(text, value); }
bool parseUInt(const char16_t* text, std::uint32_t& value) { return parseInteger(text, value); }
bool parseInt64(const char16_t* text, std::int64_t& value) { return parseInteger(text, value); }

bool parseDouble(const char16_t* text, double& value) {
  value = 0;
  if (text == nullptr) return false;
  std::u16string_view view = skipWhiteSpace(text);
  while (!view.empty() && isWhiteSpace(view.back())) view.remove_suffix(1);
  if (view.empty()) return false;

  // A narrow copy for std::from_chars, which never looks at the locale. A
  // character outside ASCII cannot belong to the number; it becomes one that
  // stops the conversion.
  std::string narrow;
  narrow.reserve(view.size());
  bool commaSeen = false;
  for (char16_t c : view) {
    if (c == u',' && !commaSeen) {
      commaSeen = true;
      c = u'.';
    }
    narrow.push_back(c < 0x80 ? static_cast<char>(c) : '\x01');
  }

  const char* begin = narrow.data();
  const char* end = begin + narrow.size();
  bool negative = false;
  if (*begin == '+' || *begin == '-') negative = *begin++ == '-';
  // Only digits and a decimal point start a number: no "inf", "nan" or sign.
  if (begin == end || !((*begin >= '0' && *begin <= '9') || *begin == '.')) {
    return false;
  }
  double parsed = 0;
  const auto [stop, error] = std::from_chars(begin, end, parsed, std::chars_format::general);
  if (error != std::errc() || stop != end || !std::isfinite(parsed)) return false;
  value = negative ? -parsed : parsed;
  return true;
}

CowString formatInt(std::int32_t value) { return formatInteger(value); }
CowString formatUInt(std::uint32_t value) { return formatInteger(value); }
CowString formatInt64(std::int64_t value) { return formatInteger(value); }

CowString formatDouble(double value) {
  if (value > std::numeric_limits<double>::max()) return CowString();
  // The system's own "%.12lf" (never the locale's), then the trailing zeros
  // and a trailing point go: -1e-13 gives "-0", -infinity "-inf".
  CowString text = formatString(u"%.12lf", value);
  int length = text.length();
  while (length > 0 && text[length - 1] == u'0') --length;
  if (length > 0 && text[length - 1] == u'.') --length;
  return text.left(length);
}

CowString formatPlaceholders(const char16_t* pattern, std::span<const char16_t* const> arguments) {
  if (pattern == nullptr || arguments.size() > kMaxPlaceholderArguments) return CowString();
  const int count = static_cast<int>(arguments.size());
  std::u16string result;
  std::u16string number;
  bool inBraces = false;
  for (const char16_t* p = pattern; *p != 0; ++p) {
    const char16_t c = *p;
    if (!inBraces) {
      if (c == u'{') {
        inBraces = true;
        number.clear();
      } else {
        result.push_back(c);
      }
    } else if (c == u'{') {
      result.push_back(u'{');
      inBraces = false;
    } else if (c == u'}') {
      std::int32_t index = 0;
      if (!parseInt(number.c_str(), index) || index < 1 || index > count) return CowString();
      if (const char16_t* argument = arguments[static_cast<std::size_t>(index - 1)]) {
        result += argument;
      }
      inBraces = false;
    } else {
      number.push_back(c);
    }
  }
  return CowString(result.data(), static_cast<int>(result.size()));
}

int compareNoCase(const char16_t* a, const char16_t* b) {
  if (a == nullptr) a = u"";
  if (b == nullptr) b = u"";
  for (;; ++a, ++b) {
    const int difference = int{shim::caseFold(*a)} - int{shim::caseFold(*b)};
    if (difference != 0 || *a == 0) return difference;
  }
}

int compareNoCase(const CowString& a, const CowString& b) {
  return compareNoCase(a.c_str(), b.c_str());
}

bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isWhiteSpace(char16_t c) {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace zelutils
