// The installer's languages: the cultures of the culture table, known by
// their locale id (LCID) and tag, plus one user-defined language.
#pragma once

#include <cstdint>

#include "zelutils/zeltext/CowString.h"

namespace core {

// The user-defined language: id 972, tag "custm", name "Custom language".
inline constexpr std::uint32_t kCustomLanguageId = 972;

// The LCID of the culture whose tag equals the text without regard to case,
// else 972 for "custm" (any case); false and 0 for any other text.
bool languageIdFromTag(const zelutils::CowString& tag, std::uint32_t& id);

// The culture's tag ("custm" for 972); false for an id without a culture.
bool languageTag(std::uint32_t id, zelutils::CowString& tag);

// The English language name of the id's culture ("Custom language" for 972);
// false for an id without a culture. 1034 is the culture of 3082 (es-ES).
bool languageDisplayName(std::uint32_t id, zelutils::CowString& name);

// The native language name of the id's culture ("Custom language" for 972);
// false for an id without a culture.
bool languageNativeName(std::uint32_t id, zelutils::CowString& name);

}  // namespace core
