// Features: the units of a product the user can choose. They form a tree:
// the unnamed document root holds the category roots ("Feature",
// "ExtraData"), which hold the product's features and their sub-features.
// Besides its files a feature carries registry entries and the smaller
// install items (shortcuts, environment variables, file associations,
// feature scripts, IIS content).
//
// A feature owns its sub-features by shared pointers; each keeps a raw
// pointer to its parent, which never keeps the parent alive. Features are
// often held elsewhere too (the selection, the bulletin, the installed log)
// and may outlive their parent: a destroyed feature clears the parent pointer
// of every feature that still names it (its sub-features and those removed
// from it), so such a feature reports no parent instead of a freed one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/model/Element.h"
#include "core/model/InstallItems.h"
#include "core/model/RegistryModel.h"

namespace core {

enum FeaturePresel : std::int32_t {
  FeaturePreselNotPreselected = 0,
  FeaturePreselDefault = 1,
  FeaturePreselRequired = 2,
};

enum FeatureMode : std::int32_t {
  FeatureModeExpanded = 0,
  FeatureModeCollapsed = 1,
  FeatureModeNotVisible = 2,
};

// How well a language-specific feature's language id (a Windows LANGID: the
// primary language in the low 10 bits, the sublanguage above) suits the wanted
// one. Same primary language: 6 for the candidate's sublanguage 1, 5 for
// sublanguage 0, 4 otherwise. Another primary language: 3 for English (United
// States, 1033), 2 for the language-neutral 0, 1 otherwise.
int localeMatchScore(std::uint16_t wanted, std::uint16_t candidate);

class Feature final : public ContentElement, public std::enable_shared_from_this<Feature> {
 public:
  Feature();
  ~Feature() override;

  ElementKind kind() const override { return ElementKindFeature; }
  // False for the empty text. True without change for the current name in
  // any case (the stored name stays). False when the parent already has a
  // sub-feature of that name, without regard to case. Otherwise stored.
  bool setName(const zelutils::CowString& name) override;
  // The names from the top down to this feature joined by "/", skipping
  // unnamed ancestors: "Feature/Program/Tools".
  zelutils::CowString fullName() const override;
  // True when the registry has a key, any install item list is not empty, a
  // file anywhere in the tree is self-registering (ContentFlagSelfRegister),
  // or ContentElement::hasContent holds.
  bool hasContent() const override;

  // Null for a root, a feature never added, and one whose parent is gone.
  Feature* parent() const { return parent_; }

  const zelutils::CowString& desc() const { return desc_; }
  void setDesc(const zelutils::CowString& desc) { desc_ = desc; }
  // A FeaturePresel.
  std::int32_t presel() const { return presel_; }
  void setPresel(std::int32_t presel) { presel_ = presel; }
  // A FeatureMode; Collapsed in a new feature.
  std::int32_t mode() const { return mode_; }
  void setMode(std::int32_t mode) { mode_ = mode; }
  bool installAsAdmin() const { return installAsAdmin_; }
  void setInstallAsAdmin(bool admin) { installAsAdmin_ = admin; }
  // The LANGID of a language-specific feature; 0 for a language-neutral one.
  std::uint16_t localeId() const { return localeId_; }
  void setLocaleId(std::uint16_t id) { localeId_ = id; }
  bool hasLocaleId() const { return localeId_ != 0; }
  // Run time only, never stored nor copied: what the wizard chose to do with
  // the feature (0 nothing, 1 update of a known feature, 2 added from the
  // bulletin).
  std::int32_t selectionState() const { return selectionState_; }
  void setSelectionState(std::int32_t state) { selectionState_ = state; }
  // Run time only, never stored nor copied: a file of the installed feature
  // is missing on the target.
  bool isMarked() const { return marked_; }
  void setMarked(bool marked) { marked_ = marked; }
  // The installation of the feature failed.
  bool isFailed() const { return failed_; }
  void setFailed(bool failed) { failed_ = failed; }
  bool isSkippable() const { return skippable_; }
  void setSkippable(bool skippable) { skippable_ = skippable; }
  bool storeFileTimes() const { return storeFileTimes_; }
  void setStoreFileTimes(bool store) { storeFileTimes_ = store; }
  std::int32_t totalFiles() const { return totalFiles_; }
  void setTotalFiles(std::int32_t count) { totalFiles_ = count; }
  std::int64_t eqReqSpace() const { return eqReqSpace_; }
  void setEqReqSpace(std::int64_t bytes) { eqReqSpace_ = bytes; }

  // ---- sub-features
  unsigned subFeatureCount() const { return static_cast<unsigned>(subFeatures_.size()); }
  // Null outside the list.
  std::shared_ptr<Feature> subFeature(unsigned index) const;
  // Appends the child and makes this feature its parent. Refused (false) for
  // a null child, an empty name, a name a sub-feature already has (without
  // regard to case), and for this feature or one of its ancestors (a cycle).
  // A child that had another parent stays in that parent's list.
  bool addSubFeature(const std::shared_ptr<Feature>& child);
  // Removes the child that is this very object. False when the child has no
  // parent or an unnamed one (the category roots are never removed this
  // way), and when it is not in the list. The child keeps its parent pointer
  // while this feature lives.
  bool removeSubFeature(const std::shared_ptr<Feature>& child);
  // Empties the list; the children keep their parent pointer while this
  // feature lives.
  void clearSubFeatures();
  // The first sub-feature with the name, without regard to case; null when
  // none.
  std::shared_ptr<Feature> findSubFeature(const zelutils::CowString& name) const;
  // The first sub-feature with this LocaleId; null when none.
  std::shared_ptr<Feature> subFeatureByLocale(std::uint16_t id) const;
  // The sub-feature to install for the wanted language: the first with
  // exactly that LocaleId, else the first with the highest localeMatchScore.
  // Null only without sub-features.
  std::shared_ptr<Feature> bestSubFeatureForLocale(std::uint16_t wanted) const;

  // ---- component features: names of the features this one consists of,
  // sorted by code units, without duplicates.
  unsigned componentFeatureCount() const {
    return static_cast<unsigned>(componentFeatures_.size());
  }
  // Throws std::out_of_range for an index at or beyond the count.
  const zelutils::CowString& componentFeature(unsigned index) const {
    return componentFeatures_.at(index);
  }
  // Inserts the name in its sorted place; empty and listed names are ignored.
  void addComponentFeature(const zelutils::CowString& name);
  void clearComponentFeatures() { componentFeatures_.clear(); }

  // ---- install items; the item getters give null outside the lists.
  unsigned shortcutCount() const { return static_cast<unsigned>(shortcuts_.size()); }
  std::shared_ptr<Shortcut> shortcut(unsigned index) const;
  // Refused (false) for a null shortcut and one without a name.
  bool addShortcut(const std::shared_ptr<Shortcut>& shortcut);
  void clearShortcuts() { shortcuts_.clear(); }

  unsigned environmentVarCount() const { return static_cast<unsigned>(environmentVars_.size()); }
  std::shared_ptr<EnvironmentVar> environmentVar(unsigned index) const;
  // Refused (false) only for a null pointer.
  bool addEnvironmentVar(const std::shared_ptr<EnvironmentVar>& variable);
  void clearEnvironmentVars() { environmentVars_.clear(); }

  unsigned fileAssociationCount() const { return static_cast<unsigned>(fileAssociations_.size()); }
  std::shared_ptr<FileAssociation> fileAssociation(unsigned index) const;
  // Refused (false) only for a null pointer.
  bool addFileAssociation(const std::shared_ptr<FileAssociation>& association);
  void clearFileAssociations() { fileAssociations_.clear(); }

  unsigned featureScriptCount() const { return static_cast<unsigned>(featureScripts_.size()); }
  std::shared_ptr<FeatureScript> featureScript(unsigned index) const;
  // Refused (false) only for a null pointer.
  bool addFeatureScript(const std::shared_ptr<FeatureScript>& script);
  void clearFeatureScripts() { featureScripts_.clear(); }

  // Never null.
  const std::shared_ptr<RegistryRoots>& registry() const { return registry_; }
  bool hasRegistryContent() const { return registry_->hasContent(); }

  IisContent& iisContent() { return iisContent_; }
  const IisContent& iisContent() const { return iisContent_; }

  // A new feature with the element fields, the content tree (cloned), the
  // feature's stored fields, component features, clones of the install items
  // (a shortcut without a name is dropped), a deep copy of the registry and
  // the IIS content sharing its pools and sites. With deep, a deep clone of
  // every sub-feature is added. The parent, the run-time fields, TotalFiles
  // and EqReqSpace are not copied.
  std::shared_ptr<Feature> clone(bool deep) const;

 private:
  // The children removed from this feature whose parent pointer still names
  // it.
  void keepDetached(const std::shared_ptr<Feature>& child);

  Feature* parent_ = nullptr;
  std::vector<std::shared_ptr<Feature>> subFeatures_;
  std::vector<std::weak_ptr<Feature>> detached_;
  zelutils::CowString desc_;
  std::int32_t presel_ = FeaturePreselNotPreselected;
  std::int32_t mode_ = FeatureModeCollapsed;
  bool installAsAdmin_ = false;
  std::uint16_t localeId_ = 0;
  std::int32_t selectionState_ = 0;
  bool marked_ = false;
  bool failed_ = false;
  bool skippable_ = false;
  bool storeFileTimes_ = true;
  std::vector<zelutils::CowString> componentFeatures_;
  std::vector<std::shared_ptr<Shortcut>> shortcuts_;
  std::vector<std::shared_ptr<EnvironmentVar>> environmentVars_;
  std::vector<std::shared_ptr<FileAssociation>> fileAssociations_;
  std::shared_ptr<RegistryRoots> registry_;
  std::vector<std::shared_ptr<FeatureScript>> featureScripts_;
  IisContent iisContent_;
  std::int32_t totalFiles_ = 0;
  std::int64_t eqReqSpace_ = 0;
};

}  // namespace core
