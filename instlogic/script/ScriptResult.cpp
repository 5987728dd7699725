#include "instlogic/script/ScriptResult.h"

#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

std::optional<std::int32_t> readDecimalResult(const zelutils::CowString& text) {
  std::int32_t value = 0;
  if (!zelutils::parseInt(text.c_str(), value)) return std::nullopt;
  return value;
}

}  // namespace instlogic
