/*
 * Translates between language ids, tags and names by looking up rows of the shared culture table.
 * The custom language has no row there, so the functions handle its id and tag separately, and its
 * English and native names are the same text.
 */
#include "core/values/LanguageNames.h"

#include "zelutils/zeltext/CultureTable.h"
#include "zelutils/zeltext/TextUtils.h"

namespace core {

using zelutils::CowString;

namespace {

constexpr const char16_t* kCustomLanguageTag = u"custm";
constexpr const char16_t* kCustomLanguageName = u"Custom language";

// Gives null for an id without a culture, so callers must test the row before using it.
const zelutils::CultureRow* cultureOf(std::uint32_t id) {
  return zelutils::cultureRow(zelutils::cultureIndexByLcid(id));
}

}  // namespace

bool languageIdFromTag(const CowString& tag, std::uint32_t& id) {
  if (const zelutils::CultureRow* row = zelutils::cultureRow(zelutils::cultureIndexByTag(tag))) {
    id = row->lcid;
    return true;
  }
  // Tried only after the table, so a culture with this tag would win.
  if (zelutils::compareNoCase(tag.c_str(), kCustomLanguageTag) == 0) {
    id = kCustomLanguageId;
    return true;
  }
  id = 0;
  return false;
}

bool languageTag(std::uint32_t id, CowString& tag) {
  if (id == kCustomLanguageId) {
    tag = kCustomLanguageTag;
    return true;
  }
  return zelutils::cultureTagByLcid(id, tag);
}

bool languageDisplayName(std::uint32_t id, CowString& name) {
  if (id == kCustomLanguageId) {
    name = kCustomLanguageName;
    return true;
  }
  const zelutils::CultureRow* row = cultureOf(id);
  // On failure name keeps whatever the caller had in it.
  if (row == nullptr) return false;
  name = row->englishName;
  return true;
}

bool languageNativeName(std::uint32_t id, CowString& name) {
  if (id == kCustomLanguageId) {
    name = kCustomLanguageName;
    return true;
  }
  const zelutils::CultureRow* row = cultureOf(id);
  if (row == nullptr) return false;
  name = row->nativeName;
  return true;
}

}  // namespace core
