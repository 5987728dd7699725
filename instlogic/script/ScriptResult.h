// The decimal result that a script or a program hands back as text (the
// first result of "execEx", a set-up's answer, a check's answer). One reader
// for all of them, so that every caller agrees on what counts as a value.
#pragma once

#include <cstdint>
#include <optional>

#include "zelutils/zeltext/CowString.h"

namespace instlogic {

// Leading white space, an optional sign and the leading decimal digits
// ("12abc" gives 12). No value when the text has no digits there or the
// number does not fit in 32 bits; each caller maps that to its own failure.
std::optional<std::int32_t> readDecimalResult(const zelutils::CowString& text);
// As readDecimalResult, except that a text without leading digits reads as
// 0 (a script's "execEx" that hands back no code has reported no error); a
// number beyond 32 bits still has no value.
std::optional<std::int32_t> readDecimalResultOrZero(const zelutils::CowString& text);

}  // namespace instlogic
