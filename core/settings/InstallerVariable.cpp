/*
 * Resolves a variable's text for a platform by trying keys from the most specific to the most
 * general, and keeps ordered lists of shared variables. value takes its key from definitionKeyFor
 * and reads the text through exactValue, so the fallback order is decided in one place. List
 * searches by name ignore case, while remove goes by object identity.
 */
#include "core/settings/InstallerVariable.h"

#include <algorithm>

#include "core/values/Platforms.h"
#include "zelutils/zeltext/TextUtils.h"

namespace core {

using zelutils::CowString;

void InstallerVariable::setDefinition(std::int32_t platform, std::int32_t userFlag,
                                      const CowString& text) {
  definitions_[DefinitionKey{platform, userFlag}] = text;
}

CowString InstallerVariable::exactValue(std::int32_t platform, std::int32_t userFlag) const {
  const auto found = definitions_.find(DefinitionKey{platform, userFlag});
  return found != definitions_.end() ? found->second : CowString();
}

// An empty result can mean no key or a key with empty text; definitionKeyFor tells the two apart.
CowString InstallerVariable::value(std::int32_t platform, std::int32_t userFlag) const {
  std::int32_t foundPlatform = 0;
  std::int32_t foundFlag = 0;
  if (!definitionKeyFor(platform, userFlag, foundPlatform, foundFlag)) return CowString();
  return exactValue(foundPlatform, foundFlag);
}

bool InstallerVariable::definitionKeyFor(std::int32_t platform, std::int32_t userFlag,
                                         std::int32_t& foundPlatform,
                                         std::int32_t& foundFlag) const {
  // Four is the most that can be added. Win32 with the flag set gives (1100, 1), (Win32, 0),
  // (1100, 0), (1000, 0); if only the last two are held, (1100, 0) wins.
  DefinitionKey candidates[4];
  int count = 0;
  const bool windows = isWindowsPlatform(platform);
  if (windows && userFlag == 1) candidates[count++] = {PlatformWindows, 1};
  candidates[count++] = {platform, 0};
  // Group ids have no group of their own: 1200 tries just (1200, 0) and (1000, 0).
  if (platform < kPlatformCount) {
    candidates[count++] = {windows ? PlatformWindows : PlatformControllers, 0};
  }
  // For 1000 the exact key added above is already this one.
  if (platform != PlatformAll) candidates[count++] = {PlatformAll, 0};

  for (int i = 0; i < count; ++i) {
    if (definitions_.contains(candidates[i])) {
      foundPlatform = candidates[i].platform;
      foundFlag = candidates[i].userFlag;
      return true;
    }
  }
  foundPlatform = PlatformUnknown;
  foundFlag = 0;
  return false;
}

std::shared_ptr<InstallerVariable> InstallerVariable::clone() const {
  auto copy = std::make_shared<InstallerVariable>(name_);
  copy->persistent_ = persistent_;
  copy->definitions_ = definitions_;
  return copy;
}

// ---- InstallerVariableList

std::shared_ptr<InstallerVariable> InstallerVariableList::variable(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return variables_[static_cast<std::size_t>(index)];
}

void InstallerVariableList::add(std::shared_ptr<InstallerVariable> variable) {
  if (variable) variables_.push_back(std::move(variable));
}

std::shared_ptr<InstallerVariable> InstallerVariableList::findByName(const CowString& name) const {
  for (const auto& variable : variables_) {
    if (zelutils::compareNoCase(variable->name(), name) == 0) return variable;
  }
  return nullptr;
}

bool InstallerVariableList::remove(const std::shared_ptr<InstallerVariable>& variable) {
  // Compares pointers, so a clone with the same name is not found.
  const auto found = std::find(variables_.begin(), variables_.end(), variable);
  if (found == variables_.end()) return false;
  variables_.erase(found);
  return true;
}

void InstallerVariableList::replace(std::shared_ptr<InstallerVariable> variable) {
  if (!variable) return;
  const auto found = std::find_if(variables_.begin(), variables_.end(), [&](const auto& listed) {
    return zelutils::compareNoCase(listed->name(), variable->name()) == 0;
  });
  // Erased before the append, since push_back may invalidate found. The new variable goes to the
  // end: replacing A in A, B gives B, A.
  if (found != variables_.end()) variables_.erase(found);
  variables_.push_back(std::move(variable));
}

void InstallerVariableList::copyPersistentTo(InstallerVariableList& other) const {
  // With the same list, replace would erase and append in the vector being looped over and
  // invalidate its iterators.
  if (&other == this) return;
  for (const auto& variable : variables_) {
    if (variable->isPersistent()) other.replace(variable);
  }
}

}  // namespace core
