// The update bulletin of the run: parsed from the bytes the update check
// fetched, read by the new-version support and the feature updates, and
// merged into the install data: features the payload does not know become
// online features (selection state 2), known features the bulletin updates
// take its attributes (selection state 1).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/bulletin/Bulletin.h"

namespace instlogic {

class InstallerController;

class UpdatePatcher {
 public:
  explicit UpdatePatcher(InstallerController& controller);
  UpdatePatcher(const UpdatePatcher&) = delete;
  UpdatePatcher& operator=(const UpdatePatcher&) = delete;

  // Replaces the bulletin by a new one read from the bytes, with the
  // project's LiveUpdateUrl as the base of relative addresses.
  bool parseBulletin(std::span<const std::uint8_t> bytes);
  // The bulletin has a newest version.
  bool hasLatestVersion() const { return bulletin_->latestVersion() != nullptr; }
  // Never null; empty until a bulletin is read.
  const std::shared_ptr<core::Bulletin>& getBulletin() const { return bulletin_; }
  // Merges the newest version's features that the bulletin's status accepts:
  // unknown ones are added (addOnlineFeature); with updateKnown, known ones
  // that need an update take the bulletin's attributes, and the version's
  // installer variables replace those of the install data. False without a
  // newest version.
  bool mergeOnlineFeatures(bool updateKnown);
  // featureNeedsUpdate in the update check's mode; needed receives the
  // answer too.
  static bool needsUpdate(const core::Feature& installed, const core::Feature& offered,
                          bool& needed);

  // Selection states written on features of the install data.
  static constexpr std::int32_t kUpdatedByBulletin = 1;
  static constexpr std::int32_t kAddedFromBulletin = 2;

 private:
  // A shallow clone of the bulletin feature under the element its name's
  // path before the last "/" names ("Feature" alone: the feature category,
  // any other name without "/": the extra-data category).
  void addOnlineFeature(const core::Feature& feature);

  InstallerController& controller_;
  std::shared_ptr<core::Bulletin> bulletin_ = std::make_shared<core::Bulletin>();
};

}  // namespace instlogic
