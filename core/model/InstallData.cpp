/*
 * Implements the installation document: a feature tree with fixed category roots, lists of
 * includes, language templates, custom actions, pages, build configurations and banners, and
 * settings for each platform. Lookups into the tree go segment by segment from an unnamed root,
 * and the lists share one checked getter and one checked append. Sequence texts of the form
 * "[Section]name,name;" stay plain text and are parsed anew at each question. Language templates
 * match file names to language ids, and the template features of a document and its includes are
 * gathered to find the main one. Platform entries are created on first request and tied to the
 * settings of their document.
 */
#include "core/model/InstallData.h"

#include <utility>

#include "shim/kernel/CaseTable.h"
#include "zelutils/DbgChk.h"
#include "zelutils/zeltext/CultureTable.h"
#include "zelutils/zeltext/TextUtils.h"

namespace core {

using zelutils::CowString;

namespace {

constexpr const char16_t* kFeatureCategory = u"Feature";
constexpr const char16_t* kExtraDataCategory = u"ExtraData";
constexpr const char16_t* kEulaFeature = u"EULA";
constexpr const char16_t* kRedistFeature = u"Redist";

// The list's entry, or null (reported) for an index outside it.
template <class T>
std::shared_ptr<T> checkedEntry(const std::vector<std::shared_ptr<T>>& list, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) {
    DBGCHK("index outside the list");
    return nullptr;
  }
  return list[static_cast<std::size_t>(index)];
}

template <class T>
bool appendEntry(std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& entry) {
  // The searches below dereference list entries without a check and lean on this refusal of null.
  if (!entry) {
    DBGCHK("null entry");
    return false;
  }
  list.push_back(entry);
  return true;
}

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Index of the last "\" or "/"; -1 when there is none.
int lastSeparator(const CowString& text) {
  for (int i = text.length() - 1; i >= 0; --i) {
    if (isSeparator(text[i])) return i;
  }
  return -1;
}

// Without a separator the index is -1, so the part starts at 0 and is the whole text.
CowString fileNamePart(const CowString& path) { return path.midFrom(lastSeparator(path) + 1); }

// Index of the first occurrence of needle in text at or after from; -1 when
// there is none.
int findText(const CowString& text, const CowString& needle, int from) {
  const auto found = text.view().find(needle.view(), static_cast<std::size_t>(from));
  return found == CowString::View::npos ? -1 : static_cast<int>(found);
}

int findChar(const CowString& text, char16_t c, int from) {
  const auto found = text.view().find(c, static_cast<std::size_t>(from));
  return found == CowString::View::npos ? -1 : static_cast<int>(found);
}

// Appends the ","-separated pieces of text[begin, end); nothing for an empty
// range.
void appendNames(const CowString& text, int begin, int end, std::vector<CowString>& names) {
  if (begin >= end) return;
  int start = begin;
  // The step at end itself closes the last piece. "A,B" gives two names, and an empty piece
  // between two commas is appended as an empty name.
  for (int i = begin; i <= end; ++i) {
    if (i == end || text[i] == u',') {
      names.push_back(text.mid(start, i - start));
      start = i + 1;
    }
  }
}

// Both texts must hold at least count characters; the callers compare the lengths first.
bool equalNoCase(const char16_t* a, const char16_t* b, int count) {
  for (int i = 0; i < count; ++i) {
    if (shim::caseFold(a[i]) != shim::caseFold(b[i])) return false;
  }
  return true;
}

int textLength(const char16_t* text) {
  int length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// The LCID a language name stands for: sub-language 1 of the primary
// language, with traditional-sort Spanish (1034) known by its modern id.
std::uint32_t defaultLcidOf(std::uint32_t lcid) {
  // Keeps the primary language and sets sub-language 1: 3079 (0xC07) becomes 1031 (0x407). 2058
  // (0x80A) becomes 1034 and therefore 3082, and 3082 maps to itself.
  const std::uint32_t defaultLcid = (lcid & 0x3FF) | 0x400;
  return defaultLcid == 1034 ? 3082 : defaultLcid;
}

// The culture whose English language name stands at name[position...]: the
// first row in table order that matches fixes the name; among the rows with
// that name the one holding the language's default LCID wins, else that
// first row. False when no row matches.
bool matchLanguageName(const CowString& name, int position, std::uint32_t& lcid, int& length) {
  const int left = name.length() - position;
  const zelutils::CultureRow* first = nullptr;
  int firstLength = 0;
  for (int i = 0; i < zelutils::kCultureCount; ++i) {
    const zelutils::CultureRow* row = zelutils::cultureRow(i);
    const int rowLength = textLength(row->englishName);
    // Skipping names longer than the remaining text also keeps the comparison below inside the
    // file name.
    if (rowLength == 0 || rowLength > left) continue;
    if (first == nullptr) {
      if (!equalNoCase(row->englishName, name.c_str() + position, rowLength)) continue;
      // From here on only rows with this same name count. Where one language name is the beginning
      // of another, the row that comes first in the table decides, so the table order matters.
      first = row;
      firstLength = rowLength;
      // The first row already holds the default LCID, so no later row could be preferred.
      if (row->lcid == defaultLcidOf(row->lcid)) break;
    } else if (rowLength == firstLength &&
               equalNoCase(row->englishName, first->englishName, rowLength) &&
               row->lcid == defaultLcidOf(row->lcid)) {
      lcid = row->lcid;
      length = rowLength;
      return true;
    }
  }
  if (first == nullptr) return false;
  lcid = first->lcid;
  length = firstLength;
  return true;
}

}  // namespace

// ---- sequence texts

int parseSequenceSection(const CowString& text, const CowString& section,
                         std::vector<CowString>& names) {
  // Cleared before the early returns, so a section that is not found leaves an empty list and not
  // the caller's old names.
  names.clear();
  if (section.isEmpty()) return 0;
  int at = findText(text, section, 0);
  for (;;) {
    if (at <= 0 || text[at - 1] != u'[') return 0;
    const int behind = at + section.length();
    if (behind < text.length() && text[behind] == u']') break;
    // The hit was only the beginning of a longer section name, as "Init" is in "[InitAll]", so the
    // search goes on one character further.
    at = findText(text, section, at + 1);
  }
  const int end = findChar(text, u';', at);
  if (end < 0) return 0;
  // The names start behind the section name and its "]". In "[Init]A,B;" the section is found at
  // 1, so the range runs from 1 + 4 + 1 = 6 to the ";" at 9 and gives A and B.
  appendNames(text, at + section.length() + 1, end, names);
  return static_cast<int>(names.size());
}

// ---- platform entries

PlatformSettings::PlatformSettings(PlatformId id, const ProjectSettings& documentSettings)
    : id_(id), settings_(&documentSettings) {}

bool PlatformSettings::addRequirement(const CowString& name, const CowString& parameter) {
  if (name.isEmpty()) return false;
  // A name added twice keeps one entry with the latest parameter.
  requirements_[name] = parameter;
  return true;
}

// This and requirementParameters walk the same map in the same order, so entries with equal index
// belong together as long as no requirement is added or removed between the calls.
void PlatformSettings::requirementNames(std::vector<CowString>& names) const {
  names.clear();
  for (const auto& [name, parameter] : requirements_) names.push_back(name);
}

void PlatformSettings::requirementParameters(std::vector<CowString>& parameters) const {
  parameters.clear();
  for (const auto& [name, parameter] : requirements_) parameters.push_back(parameter);
}

// ---- language templates

bool LanguageTemplate::matchFileName(const CowString& fileName, std::uint16_t& languageId) const {
  // Only the parts behind the last separator are compared; the folders of file and pattern play no
  // role.
  const CowString name = fileNamePart(fileName);
  const CowString pattern = fileNamePart(pattern_);
  std::uint16_t id = 0;
  int n = 0;
  int p = 0;
  // n walks the file name and p the pattern. For "app%d.txt" and "app1031.txt" three letters
  // match, "%d" reads 1031 and moves n to 7 and p to 5, and the rest matches letter by letter,
  // giving id 1031. With several placeholders the last one sets the id.
  while (n < name.length() && p < pattern.length()) {
    const char16_t c = pattern[p];
    if (c == u'%') {
      if (p + 1 >= pattern.length()) return false;
      const char16_t kind = pattern[p + 1];
      if (kind == u'5') {
        std::uint32_t lcid = 0;
        int length = 0;
        if (!matchLanguageName(name, n, lcid, length)) return false;
        id = static_cast<std::uint16_t>(lcid);
        n += length;
      } else if (kind == u'd' || kind == u'D') {
        std::uint32_t value = 0;
        while (n < name.length() && name[n] >= u'0' && name[n] <= u'9') {
          value = value * 10 + static_cast<std::uint32_t>(name[n] - u'0');
          // Testing after each digit keeps the value within 16 bits before the next
          // multiplication, so it cannot overflow however many digits follow.
          if (value > 0xFFFF) return false;
          ++n;
        }
        id = static_cast<std::uint16_t>(value);
      } else {
        return false;
      }
      p += 2;
    } else if (c == u'*') {
      ++p;
      if (p >= pattern.length()) {
        n = name.length();
      } else {
        // The star takes everything up to the first occurrence of the next pattern character and
        // is not tried again with a longer stretch. Without an occurrence the name is used up
        // while the pattern is not, and the final test fails.
        const int next = findChar(name, pattern[p], n);
        n = next < 0 ? name.length() : next;
      }
    } else {
      if (shim::caseFold(c) != shim::caseFold(name[n])) return false;
      ++n;
      ++p;
    }
  }
  if (n != name.length() || p != pattern.length()) return false;
  // Written only on a full match, so after a failure the caller's value is unchanged.
  languageId = id;
  return true;
}

void LanguageTemplate::splitPattern(CowString& topFolder, CowString& folder,
                                    CowString& fileName) const {
  CowString rest;
  splitFirstSegment(pattern_, topFolder, rest);
  // The rest is split at its last separator: "a\b\c.txt" gives the folder "a\b" and the file name
  // "c.txt".
  const int separator = lastSeparator(rest);
  if (separator < 0) {
    folder.clear();
    fileName = rest;
  } else {
    folder = rest.left(separator);
    fileName = rest.midFrom(separator + 1);
  }
}

// ---- the document

InstallDataBase::InstallDataBase() : root_(std::make_shared<Feature>()) {
  // The root stays unnamed on purpose of the tree rules: fullName skips it, and removeSubFeature
  // refuses to take the categories out from under an unnamed parent.
  root_->setMode(FeatureModeNotVisible);
  auto features = std::make_shared<Feature>();
  features->setName(kFeatureCategory);
  features->setMode(FeatureModeNotVisible);
  auto extraData = std::make_shared<Feature>();
  extraData->setName(kExtraDataCategory);
  extraData->setMode(FeatureModeNotVisible);
  // The categories must have their names by now, because addSubFeature refuses an unnamed child.
  root_->addSubFeature(features);
  root_->addSubFeature(extraData);
  auto eula = std::make_shared<Feature>();
  eula->setName(kEulaFeature);
  auto redist = std::make_shared<Feature>();
  redist->setName(kRedistFeature);
  extraData->addSubFeature(eula);
  extraData->addSubFeature(redist);
}

// Takes over the project path, banner interval, platform entries, settings and installer
// variables; the feature tree, includes and the other lists are left alone. Platform entries and
// properties that only this document has remain, while the installer variables are replaced as a
// whole. The other document must be a different object, because targets are cleared before the
// source is read.
int InstallDataBase::assign(const InstallDataBase& other) {
  projectPath_ = other.projectPath_;
  bannerInterval_ = other.bannerInterval_;
  for (const auto& otherEntry : other.platforms_) {
    // The entry keeps this document's settings as its parent: it must never
    // read through the other document, which may go before this one.
    const auto entry = platformSettings(otherEntry->id());
    entry->settings().clear();
    for (ProjectSettings::Iterator it(otherEntry->settings()); it.next();) {
      entry->settings().set(it.property(), it.value());
    }
    entry->clearRequirements();
    for (const auto& [name, parameter] : otherEntry->requirements()) {
      entry->addRequirement(name, parameter);
    }
  }
  // A parent set other than the process-wide defaults holds values of the
  // other document's project; the defaults are this document's fallback
  // anyway and would only turn into own values here.
  const ProjectSettings* otherParent = other.settings().parent();
  if (otherParent != nullptr && otherParent != &ProjectSettings::defaults()) {
    for (ProjectSettings::Iterator it(*otherParent); it.next();) {
      settings().set(it.property(), it.value());
    }
  }
  // The other document's own values are set after those of its parent, so they win where both hold
  // the same property.
  for (ProjectSettings::Iterator it(other.settings()); it.next();) {
    settings().set(it.property(), it.value());
  }
  installerVariables().clear();
  const InstallerVariableList& otherVariables = other.installerVariables();
  for (int i = 0; i < otherVariables.count(); ++i) {
    if (const auto variable = otherVariables.variable(i)) {
      installerVariables().add(variable->clone());
    }
  }
  return otherVariables.count();
}

CowString InstallDataBase::projectFolder() const {
  // The folder comes without its trailing separator: "C:\work\setup.prj" gives "C:\work".
  const int separator = lastSeparator(projectPath_);
  return separator < 0 ? CowString() : projectPath_.left(separator);
}

std::shared_ptr<InstallData> InstallDataBase::include(int index) const {
  return checkedEntry(includes_, index);
}

bool InstallDataBase::addInclude(const std::shared_ptr<InstallData>& document) {
  return appendEntry(includes_, document);
}

std::shared_ptr<Feature> InstallDataBase::featureRoot() const {
  return root_->findSubFeature(kFeatureCategory);
}

std::shared_ptr<Feature> InstallDataBase::extraDataRoot() const {
  return root_->findSubFeature(kExtraDataCategory);
}

std::shared_ptr<Feature> InstallDataBase::eulaFeature() const {
  const auto extraData = extraDataRoot();
  return extraData ? extraData->findSubFeature(kEulaFeature) : nullptr;
}

// Each segment is looked up below the feature found before it, without regard to case.
// "Feature/Program/Tools" takes the ranges 0 to 7, 8 to 15 and 16 to 21, and the last one ends at
// the path's length and returns. An empty segment, as from a leading, doubled or trailing "/",
// gives null.
std::shared_ptr<Feature> InstallDataBase::findElement(const CowString& path) const {
  if (path.isEmpty()) return nullptr;
  std::shared_ptr<Feature> feature = root_;
  int start = 0;
  for (;;) {
    int end = findChar(path, u'/', start);
    if (end < 0) end = path.length();
    if (end == start) return nullptr;
    feature = feature->findSubFeature(path.mid(start, end - start));
    if (!feature) return nullptr;
    if (end == path.length()) return feature;
    start = end + 1;
  }
}

std::shared_ptr<LanguageTemplate> InstallDataBase::languageTemplate(int index) const {
  return checkedEntry(languageTemplates_, index);
}

bool InstallDataBase::addLanguageTemplate(
    const std::shared_ptr<LanguageTemplate>& languageTemplate) {
  return appendEntry(languageTemplates_, languageTemplate);
}

// Gathers one template for each feature name, this document's before those of its direct includes,
// so the own template hides an included one for the same feature even if that one is marked main.
// The first main template wins, else the first gathered.
std::shared_ptr<Feature> InstallDataBase::languageTemplateFeature() const {
  std::vector<std::shared_ptr<LanguageTemplate>> gathered;
  const auto gather = [&gathered](const InstallDataBase& document) {
    for (const auto& candidate : document.languageTemplates_) {
      bool known = false;
      for (const auto& earlier : gathered) {
        if (zelutils::compareNoCase(earlier->feature(), candidate->feature()) == 0) {
          known = true;
          break;
        }
      }
      if (!known) gathered.push_back(candidate);
    }
  };
  gather(*this);
  for (const auto& included : includes_) gather(*included);
  if (gathered.empty()) return nullptr;
  std::shared_ptr<LanguageTemplate> main = gathered.front();
  for (const auto& candidate : gathered) {
    if (candidate->isMain()) {
      main = candidate;
      break;
    }
  }
  // The lookup runs in this document's own tree, also for a template from an include, and gives
  // null when the feature is not there. The lower-case category works because segments are
  // compared without regard to case.
  return findElement(CowString(u"feature/") + main->feature());
}

std::shared_ptr<CustomAction> InstallDataBase::customAction(int index) const {
  return checkedEntry(customActions_, index);
}

bool InstallDataBase::addCustomAction(const std::shared_ptr<CustomAction>& action) {
  return appendEntry(customActions_, action);
}

std::shared_ptr<CustomAction> InstallDataBase::findCustomAction(const CowString& name) const {
  for (const auto& action : customActions_) {
    if (zelutils::compareNoCase(action->name(), name) == 0) return action;
  }
  return nullptr;
}

bool InstallDataBase::customActionSequence(const CowString& section,
                                           std::vector<CowString>& names) const {
  return parseSequenceSection(customActionsSequence_, section, names) != 0;
}

// Collects the names of the sections in text order, with a name listed in two sections appearing
// twice. In "[A]x,y;[B]z;" the first pass takes 3 to 6 and goes on at 7, the second takes z. A
// last section without ";" is left out. The names are appended to what the caller's list already
// holds.
bool InstallDataBase::allSequencedCustomActions(std::vector<CowString>& names) const {
  const CowString& text = customActionsSequence_;
  int position = 0;
  for (;;) {
    const int open = findChar(text, u']', position);
    if (open < 0) break;
    const int end = findChar(text, u';', open + 1);
    if (end < 0) break;
    appendNames(text, open + 1, end, names);
    position = end + 1;
  }
  return !names.empty();
}

std::shared_ptr<CustomPage> InstallDataBase::customPage(int index) const {
  return checkedEntry(customPages_, index);
}

bool InstallDataBase::addCustomPage(const std::shared_ptr<CustomPage>& page) {
  return appendEntry(customPages_, page);
}

std::shared_ptr<CustomPage> InstallDataBase::findCustomPage(const CowString& name) const {
  for (const auto& page : customPages_) {
    if (zelutils::compareNoCase(page->name(), name) == 0) return page;
  }
  return nullptr;
}

int InstallDataBase::customPageSequence(const CowString& section,
                                        std::vector<CowString>& names) const {
  return parseSequenceSection(customPagesSequence_, section, names);
}

std::shared_ptr<PlatformSettings> InstallDataBase::platform(int index) const {
  return checkedEntry(platforms_, index);
}

int InstallDataBase::findPlatform(PlatformId id) const {
  for (std::size_t i = 0; i < platforms_.size(); ++i) {
    if (platforms_[i]->id() == id) return static_cast<int>(i);
  }
  return -1;
}

// Asking for a platform that has no entry adds one, so the call can change the document;
// findPlatform only looks. The new entry refers to this document's settings and must not be used
// once the document is gone.
std::shared_ptr<PlatformSettings> InstallDataBase::platformSettings(PlatformId id) {
  const int index = findPlatform(id);
  if (index >= 0) return platforms_[static_cast<std::size_t>(index)];
  auto entry = std::make_shared<PlatformSettings>(id, settings());
  platforms_.push_back(entry);
  return entry;
}

std::shared_ptr<BuildConfiguration> InstallDataBase::buildConfiguration(int index) const {
  return checkedEntry(buildConfigurations_, index);
}

bool InstallDataBase::addBuildConfiguration(
    const std::shared_ptr<BuildConfiguration>& configuration) {
  return appendEntry(buildConfigurations_, configuration);
}

std::shared_ptr<BannerElement> InstallDataBase::banner(int index) const {
  return checkedEntry(banners_, index);
}

bool InstallDataBase::addBanner(const std::shared_ptr<BannerElement>& banner) {
  return appendEntry(banners_, banner);
}

}  // namespace core
