// Results that scripts and programs hand back as text ("0", "1", "-3", a
// check's code) are read by one rule: leading blanks, an optional sign and
// the leading decimal digits; what follows the digits is passed over. Text
// without digits, or a value beyond 32 bits, is no value at all, and each
// caller decides what that means for it (a failed action, a failed setup, a
// redistributable that is not installed).
#pragma once

#include <cstdint>
#include <optional>

#include "zelutils/zeltext/CowString.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

inline std::optional<std::int32_t> readScriptResult(const zelutils::CowString& text) {
  std::int32_t value = 0;
  if (!zelutils::parseInt(text.c_str(), value)) return std::nullopt;
  return value;
}

}  // namespace instlogic
