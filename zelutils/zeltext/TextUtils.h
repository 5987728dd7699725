// Free functions on the system's text: numbers to and from text without regard
// to the process locale, the placeholder formatter of translated messages,
// comparison without regard to case, and the platform's white-space class.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <type_traits>

#include "zelutils/zeltext/CowString.h"

namespace zelutils {

// ---- numbers
//
// The parsers skip leading white space, take an optional sign and decimal
// digits, and stop at the first other character: "12abc" gives 12. They give
// false and 0 for null or empty text, for text that does not start with a
// number, and for a value outside the type's range (parseUInt refuses any
// negative value but -0).
bool parseInt(const char16_t* text, std::int32_t& value);
bool parseUInt(const char16_t* text, std::uint32_t& value);
bool parseInt64(const char16_t* text, std::int64_t& value);

// A decimal number that makes up the whole text, apart from white space
// around it; the first "," counts as the decimal point. Infinities, NaN,
// hexadecimal forms and values out of the double's range give false and 0.
bool parseDouble(const char16_t* text, double& value);

CowString formatInt(std::int32_t value);
CowString formatUInt(std::uint32_t value);
CowString formatInt64(std::int64_t value);
// The text of "%.12lf" with trailing zeros and then a trailing "." removed:
// 1.5 gives "1.5", 2 gives "2", -1e-13 "-0". Empty only for values above the
// largest finite double (positive infinity); NaN and negative infinity give
// the formatter's "nan" and "-inf".
CowString formatDouble(double value);

// ---- placeholders

// Replaces "{1}", "{2}" ... by the arguments (a null argument by nothing);
// "{{" gives a literal "{", and the text gathered after the first brace is
// dropped. A placeholder that is empty, not a number from 1 to the number of
// arguments, or more than 100 arguments make the whole result empty; an
// unclosed placeholder at the end is dropped.
CowString formatPlaceholders(const char16_t* pattern, std::span<const char16_t* const> arguments);

inline const char16_t* placeholderArgument(const char16_t* text) { return text; }
inline const char16_t* placeholderArgument(const CowString& text) { return text.c_str(); }

// formatPlaceholders(pattern, arg1, arg2, ...) with wide texts or strings.
template <class... Args>
CowString formatPlaceholders(const char16_t* pattern, const Args&... arguments) {
  const char16_t* const list[] = {placeholderArgument(arguments)..., nullptr};
  return formatPlaceholders(pattern, std::span<const char16_t* const>(list, sizeof...(Args)));
}

// ---- characters

// Compares NUL-terminated texts unit by unit after case folding them with the
// system's case table: 0 when equal, otherwise the difference of the first
// folded units that differ (a text that ends first has the smaller NUL). Null
// reads as the empty text.
int compareNoCase(const char16_t* a, const char16_t* b);
int compareNoCase(const CowString& a, const CowString& b);

// The platform's white-space class: tab to carriage return and space, and in
// wide text the Unicode white-space characters.
bool isWhiteSpace(char c);
bool isWhiteSpace(char16_t c);

// Copies count characters; the ranges may overlap.
template <class CharT>
void copyChars(CharT* to, const CharT* from, int count) {
  static_assert(std::is_trivially_copyable_v<CharT>);
  if (count > 0) std::memmove(to, from, static_cast<std::size_t>(count) * sizeof(CharT));
}

}  // namespace zelutils
