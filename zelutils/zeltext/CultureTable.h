// The table of cultures: culture tags such as "af-ZA" with their locale
// identifiers (LCIDs) and language names, in a fixed order that lookups rely
// on (the first row with an LCID wins).
#pragma once

#include <cstdint>

#include "zelutils/zeltext/CowString.h"

namespace zelutils {

struct CultureRow {
  const char16_t* tag;
  std::uint32_t lcid;
  const char16_t* englishName;
  const char16_t* regionName;  // empty for the neutral Chinese rows
  const char16_t* nativeName;
};

inline constexpr int kCultureCount = 145;

// The row at index 0 to 144; nullptr outside.
const CultureRow* cultureRow(int index);
// The index of the first row with the LCID (1034 is looked up as 3082); -1 when none.
int cultureIndexByLcid(std::uint32_t lcid);
// The index of the first row whose tag equals `tag` without regard to case; -1 when none.
int cultureIndexByTag(const CowString& tag);
// The 16-bit LCID of the tag's row; false and 0 when the tag is unknown.
bool lcidByTag(const CowString& tag, std::uint16_t& lcid);
// The tag of the LCID's row (1034 as 3082); false when none.
bool cultureTagByLcid(std::uint32_t lcid, CowString& tag);

}  // namespace zelutils
