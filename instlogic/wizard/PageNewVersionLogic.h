// The new-version page: shown when the update bulletin offers a newer full
// installer of the product. Holds the bulletin version that carries it and
// the user's choice between keeping the current version and installing the
// new one. The choice outlives the page object, so the page shows it again
// when it comes back in the same process.
#pragma once

#include <memory>

#include "core/bulletin/Bulletin.h"
#include "instlogic/wizard/PageLogic.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class PageNewVersionLogic : public PageLogic {
 public:
  // Finds the new installer; without one the page stays usable without a
  // version. An installer for another installer platform cannot replace
  // this one, so the current version is kept.
  explicit PageNewVersionLogic(InstallerController& controller);

  bool onNext() override { return true; }
  bool onBack() override { return true; }

  void setKeepCurrentVersion(bool keep);
  bool getKeepCurrentVersion() const { return keepCurrent_; }
  // The version's release notes; empty without a version.
  zelutils::CowString getReleaseNotes() const;
  // The version number as dotted text; empty without a version.
  zelutils::CowString getVersionText() const;
  bool hasReleaseNotes() const;
  bool isSamePlatform() const { return samePlatform_; }

  // Forgets the choice of earlier page objects.
  static void resetKeepCurrentVersionForTesting();

 private:
  std::shared_ptr<core::BulletinVersion> version_;
  bool keepCurrent_ = false;
  bool samePlatform_ = false;
};

}  // namespace instlogic
