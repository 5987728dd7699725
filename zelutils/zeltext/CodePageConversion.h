// The one place where the string classes convert between 8-bit code pages and
// UTF-16. Both functions follow the platform's conversion calls: with an output
// count of 0 they measure, otherwise they write at most outCount units; they
// return the number of units, or 0 on failure (and for empty input).
#pragma once

#include "shim/kernel/Types.h"

namespace zelutils::detail {

int narrowToWide(UINT codePage, const char* text, int count, char16_t* out, int outCount);
int wideToNarrow(UINT codePage, const char16_t* text, int count, char* out, int outCount);

}  // namespace zelutils::detail
