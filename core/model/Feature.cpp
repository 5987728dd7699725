/*
 * Maintains the feature tree and queries, selects and clones its features. Ownership runs down
 * through shared pointers while the way up is a raw parent pointer, so the methods that change the
 * child list must account for that pointer: addSubFeature sets it, removal records the child as
 * detached, and the destructor clears it where it still names the dying feature. Both setName and
 * addSubFeature check a name against the siblings without regard to case. A deep clone adds its
 * children through addSubFeature, so the copied tree is linked by the same rules.
 */
#include "core/model/Feature.h"

#include <algorithm>

#include "core/model/ItemLists.h"
#include "zelutils/zeltext/TextUtils.h"

namespace core {

using zelutils::CowString;

namespace {

bool hasSelfRegisteringFile(const ContentNode& node) {
  if (node.isFile()) return (node.flags() & ContentFlagSelfRegister) != 0;
  for (unsigned i = 0; i < node.childCount(); ++i) {
    if (hasSelfRegisteringFile(*node.child(i))) return true;
  }
  return false;
}

constexpr std::uint16_t kPrimaryLanguageMask = 0x3FF;
constexpr int kSublanguageShift = 10;
constexpr std::uint16_t kEnglishUnitedStates = 1033;

}  // namespace

// Wanted 1031 (primary language 7) scores 6 against 1031, 4 against 2055 (sublanguage 2), 3
// against 1033 and 2 against 0. The result is at least 1, which bestSubFeatureForLocale relies on
// to end up with some candidate.
int localeMatchScore(std::uint16_t wanted, std::uint16_t candidate) {
  if ((wanted & kPrimaryLanguageMask) == (candidate & kPrimaryLanguageMask)) {
    const int sublanguage = candidate >> kSublanguageShift;
    if (sublanguage == 1) return 6;
    return sublanguage == 0 ? 5 : 4;
  }
  if (candidate == kEnglishUnitedStates) return 3;
  return candidate == 0 ? 2 : 1;
}

Feature::Feature() : registry_(std::make_shared<RegistryRoots>()) {}

Feature::~Feature() {
  for (const auto& child : subFeatures_) {
    // A child that was added to another feature later names that one, and its pointer must stay.
    if (child->parent_ == this) child->parent_ = nullptr;
  }
  for (const auto& weak : detached_) {
    if (const auto child = weak.lock(); child && child->parent_ == this) child->parent_ = nullptr;
  }
}

bool Feature::setName(const CowString& name) {
  if (name.isEmpty()) return false;
  // This test has to precede the sibling search, which would find this feature itself under its
  // own name and refuse.
  if (zelutils::compareNoCase(name, this->name()) == 0) return true;
  if (parent_ != nullptr && parent_->findSubFeature(name)) return false;
  return Element::setName(name);
}

CowString Feature::fullName() const {
  CowString path = name();
  for (const Feature* ancestor = parent_; ancestor != nullptr; ancestor = ancestor->parent_) {
    if (!ancestor->name().isEmpty()) path = ancestor->name() + u"/" + path;
  }
  return path;
}

bool Feature::hasContent() const {
  if (hasRegistryContent() || !shortcuts_.empty() || !environmentVars_.empty() ||
      !fileAssociations_.empty() || !featureScripts_.empty()) {
    return true;
  }
  if (hasSelfRegisteringFile(*contentRoot())) return true;
  return ContentElement::hasContent();
}

// ---- sub-features

std::shared_ptr<Feature> Feature::subFeature(unsigned index) const {
  return itemAt(subFeatures_, index);
}

bool Feature::addSubFeature(const std::shared_ptr<Feature>& child) {
  if (!child || child->name().isEmpty()) return false;
  if (findSubFeature(child->name())) return false;
  for (const Feature* ancestor = this; ancestor != nullptr; ancestor = ancestor->parent_) {
    // The walk starts at this feature, so adding it to itself is refused too. A cycle would make
    // fullName loop forever and let the shared pointers keep each other alive.
    if (ancestor == child.get()) return false;
  }
  subFeatures_.push_back(child);
  child->parent_ = this;
  return true;
}

bool Feature::removeSubFeature(const std::shared_ptr<Feature>& child) {
  if (!child || child->parent_ == nullptr || child->parent_->name().isEmpty()) return false;
  // The child's parent pointer is not compared with this feature; membership in the list decides.
  const auto found = std::find(subFeatures_.begin(), subFeatures_.end(), child);
  if (found == subFeatures_.end()) return false;
  subFeatures_.erase(found);
  keepDetached(child);
  return true;
}

void Feature::clearSubFeatures() {
  for (const auto& child : subFeatures_) keepDetached(child);
  subFeatures_.clear();
}

void Feature::keepDetached(const std::shared_ptr<Feature>& child) {
  if (child->parent_ != this) return;
  // Weak pointers let a removed child die on its own. Entries of dead children are dropped here,
  // so the list does not grow with every removal.
  std::erase_if(detached_, [](const std::weak_ptr<Feature>& weak) { return weak.expired(); });
  detached_.push_back(child);
}

std::shared_ptr<Feature> Feature::findSubFeature(const CowString& name) const {
  for (const auto& child : subFeatures_) {
    if (zelutils::compareNoCase(child->name(), name) == 0) return child;
  }
  return nullptr;
}

std::shared_ptr<Feature> Feature::subFeatureByLocale(std::uint16_t id) const {
  for (const auto& child : subFeatures_) {
    if (child->localeId_ == id) return child;
  }
  return nullptr;
}

std::shared_ptr<Feature> Feature::bestSubFeatureForLocale(std::uint16_t wanted) const {
  std::shared_ptr<Feature> best;
  int bestScore = 0;
  for (const auto& child : subFeatures_) {
    if (child->localeId_ == wanted) return child;
    const int score = localeMatchScore(wanted, child->localeId_);
    // Strictly greater keeps the earliest of equal candidates. For wanted 1031 and children 0 and
    // 2055 the scores are 2 and 4, so 2055 is chosen.
    if (score > bestScore) {
      best = child;
      bestScore = score;
    }
  }
  return best;
}

// ---- component features

void Feature::addComponentFeature(const CowString& name) {
  if (name.isEmpty()) return;
  // The binary search needs the sorted order, which inserting at exactly this place keeps. An
  // equal name can only stand at this place, so one comparison finds a duplicate.
  const auto place = std::lower_bound(componentFeatures_.begin(), componentFeatures_.end(), name);
  if (place != componentFeatures_.end() && *place == name) return;
  componentFeatures_.insert(place, name);
}

// ---- install items

std::shared_ptr<Shortcut> Feature::shortcut(unsigned index) const {
  return itemAt(shortcuts_, index);
}

bool Feature::addShortcut(const std::shared_ptr<Shortcut>& shortcut) {
  if (!shortcut || shortcut->name().isEmpty()) return false;
  shortcuts_.push_back(shortcut);
  return true;
}

std::shared_ptr<EnvironmentVar> Feature::environmentVar(unsigned index) const {
  return itemAt(environmentVars_, index);
}

bool Feature::addEnvironmentVar(const std::shared_ptr<EnvironmentVar>& variable) {
  return appendItem(environmentVars_, variable);
}

std::shared_ptr<FileAssociation> Feature::fileAssociation(unsigned index) const {
  return itemAt(fileAssociations_, index);
}

bool Feature::addFileAssociation(const std::shared_ptr<FileAssociation>& association) {
  return appendItem(fileAssociations_, association);
}

std::shared_ptr<FeatureScript> Feature::featureScript(unsigned index) const {
  return itemAt(featureScripts_, index);
}

bool Feature::addFeatureScript(const std::shared_ptr<FeatureScript>& script) {
  return appendItem(featureScripts_, script);
}

// ---- clone

std::shared_ptr<Feature> Feature::clone(bool deep) const {
  auto copy = std::make_shared<Feature>();
  // The copy has no parent yet, so no sibling can make setName refuse. An unnamed source leaves
  // the copy unnamed.
  copy->copyFrom(*this);
  copy->desc_ = desc_;
  copy->presel_ = presel_;
  copy->mode_ = mode_;
  copy->skippable_ = skippable_;
  copy->storeFileTimes_ = storeFileTimes_;
  copy->failed_ = failed_;
  copy->installAsAdmin_ = installAsAdmin_;
  copy->localeId_ = localeId_;
  for (const CowString& name : componentFeatures_) copy->addComponentFeature(name);
  for (const auto& shortcut : shortcuts_) copy->addShortcut(shortcut->clone());
  for (const auto& variable : environmentVars_) copy->environmentVars_.push_back(variable->clone());
  for (const auto& association : fileAssociations_) {
    copy->fileAssociations_.push_back(association->clone());
  }
  for (const auto& script : featureScripts_) {
    copy->featureScripts_.push_back(std::make_shared<FeatureScript>(*script));
  }
  copy->registry_->assign(*registry_);
  copy->iisContent_ = iisContent_;
  if (deep) {
    // addSubFeature makes the copy the parent of each child clone, so full names inside the cloned
    // tree start at the copy.
    for (const auto& child : subFeatures_) copy->addSubFeature(child->clone(true));
  }
  return copy;
}

}  // namespace core
