// The feature-selection page: which offered features are selected on their
// own (required ones, and default ones in a new installation), the tree the
// page shows, and a check or uncheck with its consequences (sub-features,
// platform-specific companions of required groups, features linked through
// ComponentFeatures). Every change made on the user's behalf runs
// "FEATSEL-CHANGE". Also used without a page: when the user has no features
// to choose and in unattended runs.
//
// Runs on one thread; hooks and listener calls run with no lock held.
#pragma once

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/model/Feature.h"
#include "instlogic/wizard/PageLogic.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

// The page's tri-state feature tree.
class FeatureTreeListener {
 public:
  virtual ~FeatureTreeListener() = default;
  virtual void clearTree() = 0;
  // parent: null for a top-level feature.
  virtual void addFeature(const std::shared_ptr<core::Feature>& parent,
                          const std::shared_ptr<core::Feature>& feature, bool checked) = 0;
  virtual void expandFeature(const std::shared_ptr<core::Feature>& feature, bool expanded) = 0;
  virtual void endFill() = 0;
  virtual void setFeatureChecked(const std::shared_ptr<core::Feature>& feature, bool checked) = 0;
};

class PageFeatureSelectionLogic : public PageLogic {
 public:
  using FeatureList = std::vector<std::shared_ptr<core::Feature>>;

  // Sets the controller's install-on-feature-selection flag and runs
  // "FEATSEL-ENTER".
  explicit PageFeatureSelectionLogic(InstallerController& controller);

  bool onNext() override;
  bool onBack() override { return true; }
  // Runs "FEATSEL-EXIT".
  void onLeave(std::int32_t nextKind) override;
  // Refreshes the selection, unchecks the uninstall_feature feature, and
  // collects the required redistributables; true.
  bool onAutoNext() override;

  void setTreeListener(FeatureTreeListener* listener) { listener_ = listener; }
  // Walks the offered tree: selects what is selected on its own (Required
  // features always, Default ones the first time in a new installation) and
  // fills the page's tree.
  void refreshSelection();
  // Checks or unchecks the feature with its consequences, then runs
  // "FEATSEL-CHANGE".
  void onFeatureChecked(const std::shared_ptr<core::Feature>& feature, bool checked);
  // The linked features whose selection the change would alter.
  void previewChange(const std::shared_ptr<core::Feature>& feature, bool checked,
                     FeatureList& changed) const;
  // The description, whether it can be downloaded, whether it is
  // unavailable; answers (and writes) whether it needs rights the process
  // lacks.
  bool getFeatureInfo(const std::shared_ptr<core::Feature>& feature,
                      zelutils::CowString& description, bool& downloadable, bool& unavailable,
                      bool& needsAdmin) const;
  // A feature with content has a package source; one without has no
  // sub-features or some available sub-feature.
  bool isFeatureAvailable(const core::Feature& feature) const;
  // The first package source is a download with content, here or below.
  bool hasDownloadSource(const core::Feature& feature) const;
  bool needsAdminRights(const core::Feature& feature) const;
  std::uint64_t requiredSpace() const;
  bool hasFailedFeatures() const;

  const FeatureList& getDeferredFeatures() const { return deferred_; }

 private:
  // One check or uncheck with all its consequences.
  struct Action {
    // Features entered so far; none is entered twice.
    std::set<const core::Feature*> visited;
    // Features unchecked so far.
    FeatureList unchecked;
  };

  void addBranch(const std::shared_ptr<core::Feature>& root,
                 const std::shared_ptr<core::Feature>& parent,
                 const std::shared_ptr<core::Feature>& feature);
  void addLinks(const std::shared_ptr<core::Feature>& feature);
  // The body of onFeatureChecked; a feature already entered during the same
  // action is not entered again, so ComponentFeatures cycles end.
  void setFeatureSelected(const std::shared_ptr<core::Feature>& feature, bool checked,
                          Action& action);
  // Checking follows the links from feature to component, unchecking from
  // component to feature; transitively, each feature once, never the
  // starting feature itself.
  FeatureList linkedSet(const std::shared_ptr<core::Feature>& feature, bool checked) const;

  FeatureTreeListener* listener_ = nullptr;
  FeatureList deferred_;
  std::vector<std::pair<std::shared_ptr<core::Feature>, std::shared_ptr<core::Feature>>> links_;
  std::shared_ptr<core::Feature> languageFeature_;
  // This refresh puts the Default features into the selection.
  bool preselectDefaults_ = false;
};

}  // namespace instlogic
