/*
 * Checks names against a set of forbidden characters per kind; the test and the list of offenders
 * both take their set from forbiddenNameChars, so they agree for the same kind.
 */
#include "zelutils/formats/NameFilters.h"

#include <string>
#include <string_view>

#include "zelutils/DbgChk.h"

namespace zelutils {

const char16_t* forbiddenNameChars(int kind) {
  switch (kind) {
    case kNameKindGeneral:
      return u",?%*@$%^&'\"\\/|~;[]{}()<>`\t\r\n=";
    case kNameKindStrict:
      return u"!,?%*@#$%^&'\"\\/|~;[]{}<>`\t\r\n+=";
    case kNameKindFileName:
      return u"<>\"?*:\\/|\t\r\n";
    case kNameKindPath:
      return u"<>\"?*|\t\r\n";
    default:
      if (kind >= kFirstNameKind && kind <= kLastNameKind) return u",|{}\t\r\n";
      DBGCHK("forbiddenNameChars: unknown name kind");
      // The strict kind has a case of its own, so this call goes one level deep and ends.
      return forbiddenNameChars(kNameKindStrict);
  }
}

bool isValidName(const CowString& text, int maxLength, int kind) {
  // With a maxLength of 0 or less no text passes.
  if (text.isEmpty() || text.length() > maxLength) return false;
  return text.view().find_first_of(std::u16string_view(forbiddenNameChars(kind))) ==
         std::u16string_view::npos;
}

CowString forbiddenCharsIn(const CowString& text, int kind) {
  const std::u16string_view forbidden(forbiddenNameChars(kind));
  std::u16string found;
  for (const char16_t c : text.view()) {
    // found also records what is already listed: "a|b,c|" gives "|,".
    if (forbidden.find(c) != std::u16string_view::npos && found.find(c) == std::u16string::npos) {
      found += c;
    }
  }
  return CowString(found.data(), static_cast<int>(found.size()));
}

}  // namespace zelutils
