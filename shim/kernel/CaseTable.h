// The system's one UTF-16 case table: the simple (one code unit to one code
// unit) upper- and lower-case mappings of the Basic Multilingual Plane. Every
// comparison without regard to case (paths, registry names, text functions)
// goes through these functions, never through the C library. Surrogates and
// characters without a simple mapping map to themselves.
#pragma once

#include <string_view>

namespace shim {

char16_t caseUpper(char16_t c);
char16_t caseLower(char16_t c);

// The form under which two code units compare equal without regard to case:
// lower case of the upper case, so that variants such as the long s or the
// Kelvin sign meet their plain letters.
inline char16_t caseFold(char16_t c) {
  // ASCII, most of any path or name, without the tables: its letters fold
  // to lower case, everything else to itself.
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c;
  return caseLower(caseUpper(c));
}

// Orders two texts without regard to case, code unit by code unit of their
// folded forms, a shorter prefix first: -1, 0 or 1.
int compareIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace shim
