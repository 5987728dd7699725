/*
 * Looks up the newer installer once, at construction, and keeps the user's choice both in the page
 * and in a process-wide flag from which the next page object starts.
 */
#include "instlogic/wizard/PageNewVersionLogic.h"

#include <atomic>

#include "instlogic/wizard/InstallerController.h"
#include "zelutils/DbgChk.h"

namespace instlogic {

namespace {

// The last choice of any new-version page of this process.
std::atomic<bool> lastKeepCurrent{false};

}  // namespace

PageNewVersionLogic::PageNewVersionLogic(InstallerController& controller)
    : PageLogic(controller), keepCurrent_(lastKeepCurrent) {
  unsigned index = 0;
  if (!controller.findNewInstaller(version_, index, samePlatform_)) {
    DBGCHK("new-version page without a new installer");
    version_.reset();
    samePlatform_ = false;
  }
  // Also covers the case without a version. The forced value is not written to lastKeepCurrent, so
  // a later page still starts from what the user chose.
  if (!samePlatform_) keepCurrent_ = true;
}

void PageNewVersionLogic::setKeepCurrentVersion(bool keep) {
  keepCurrent_ = keep;
  // Only this setter records a choice for later page objects.
  lastKeepCurrent = keep;
}

zelutils::CowString PageNewVersionLogic::getReleaseNotes() const {
  return version_ ? version_->notes() : zelutils::CowString();
}

zelutils::CowString PageNewVersionLogic::getVersionText() const {
  return version_ ? version_->ver().toString() : zelutils::CowString();
}

bool PageNewVersionLogic::hasReleaseNotes() const {
  return version_ && !version_->notes().isEmpty();
}

void PageNewVersionLogic::resetKeepCurrentVersionForTesting() { lastKeepCurrent = false; }

}  // namespace instlogic
