// The file filters of a backup item: lists of patterns where "*" stands for
// any run of characters (the only wildcard) and letters match exactly, case
// included. When both lists match a name, the more specific pattern wins:
// a pattern's specificity is its length without its "*"s, and a tie keeps
// the file.
//
//   include "*.txt" (4), exclude "*" (0):      "a.txt" is taken
//   include "*.txt" (4), exclude "a.txt" (5):  "a.txt" is left out
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "zelutils/zeltext/CowString.h"

namespace instlogic {

// The patterns of a filter text: cut at "," and ";", each piece trimmed of
// white space, empty pieces dropped, "*.*" taken as "*".
std::vector<zelutils::CowString> splitFilterList(const zelutils::CowString& text);

// Whether the whole name matches the pattern. Works in at most (name length
// x pattern length) steps, however many "*" the pattern holds.
bool matchesWildcard(std::u16string_view pattern, std::u16string_view name);

// The pattern's length minus the number of its "*".
std::int32_t patternSpecificity(std::u16string_view pattern);

// The highest specificity among the patterns matching the name; -1 when none.
std::int32_t matchScore(const std::vector<zelutils::CowString>& patterns, std::u16string_view name);

// The include list matches the name at least as specifically as the exclude
// list.
bool isNameTaken(std::u16string_view name, const std::vector<zelutils::CowString>& include,
                 const std::vector<zelutils::CowString>& exclude);

}  // namespace instlogic
