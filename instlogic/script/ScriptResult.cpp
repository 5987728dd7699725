/*
 * Turns result texts into 32-bit numbers; the lenient reader just looks for a leading digit and
 * leaves the conversion itself to the strict one.
 */
#include "instlogic/script/ScriptResult.h"

#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

std::optional<std::int32_t> readDecimalResult(const zelutils::CowString& text) {
  std::int32_t value = 0;
  if (!zelutils::parseInt(text.c_str(), value)) return std::nullopt;
  return value;
}

std::optional<std::int32_t> readDecimalResultOrZero(const zelutils::CowString& text) {
  std::u16string_view rest = text.view();
  while (!rest.empty() &&
         (rest.front() == u' ' || (rest.front() >= u'\t' && rest.front() <= u'\r'))) {
    rest.remove_prefix(1);
  }
  if (!rest.empty() && (rest.front() == u'+' || rest.front() == u'-')) rest.remove_prefix(1);
  if (rest.empty() || rest.front() < u'0' || rest.front() > u'9') return 0;
  // The whole text goes on, not rest, which has lost its sign: "-5" must stay -5.
  return readDecimalResult(text);
}

}  // namespace instlogic
