// The space and selection operations that the destination and
// feature-selection logics share.
#include <limits>

#include "instlogic/engine/UserQuestions.h"
#include "instlogic/redist/RedistributableInstaller.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageFeatureSelectionLogic.h"
#include "instlogic/wizard/PageLogic.h"
#include "instlogic/wizard/PageSequence.h"
#include "platform/StorageNames.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// The target folder: the base folder of the target side's resolver.
CowString targetFolder(const InstallerController& controller) {
  const PathResolver* resolver = controller.getPathResolver();
  // Without a resolver the folder is empty, and the storage lookups below are made with that empty
  // path.
  return resolver ? resolver->baseFolder() : CowString();
}

}  // namespace

bool PageLogic::isWipeAllowed() const {
  return controller().getInstallData().settings().get(core::PropertyAllowWipe) != u"No";
}

bool PageLogic::updateRedistPage() {
  const std::shared_ptr<RedistributableInstaller> redists = controller().getRedistributables();
  // A controller without a redistributables object counts as nothing missing, so the page is taken
  // out.
  const bool missing = redists && redists->hasMissingRedistributables();
  if (missing) {
    controller().getPageSequence().insertAfterCurrent(PageKindRedistributables);
  } else {
    controller().getPageSequence().removeKind(PageKindRedistributables);
  }
  return missing;
}

void PageLogic::collectRequiredRedist() {
  if (const std::shared_ptr<RedistributableInstaller> redists =
          controller().getRedistributables()) {
    redists->collectRequired();
  }
}

bool PageLogic::precomputeSelection() {
  if (controller().hasSelectableFeatures()) return false;
  bool redistPageNeeded = false;
  {
    // The order matters: the temporary logic settles the selection, then the required list is
    // built from it, and only then can the page sequence follow that list. The block ends the
    // temporary logic's life before the answer is given.
    PageFeatureSelectionLogic selection(controller());
    selection.refreshSelection();
    collectRequiredRedist();
    redistPageNeeded = updateRedistPage();
  }
  return !redistPageNeeded;
}

std::uint64_t PageLogic::availableSpace() const {
  const std::shared_ptr<platform::PlatformAccess> halOut = controller().getHalOut();
  const CowString storage = platform::storageForPath(targetFolder(controller()), *halOut, false);
  std::uint64_t total = 0;
  std::uint64_t free = 0;
  // A storage that cannot be queried counts as full, even when a wipe would free space on it.
  if (!halOut->getStoreInformation(storage, total, free)) return 0;
  const std::uint64_t wipe = controller().getWipeSize();
  // Tests for overflow before adding. If free is 10 below the largest value, a wipe size of 10
  // still adds up exactly, while 11 gives the largest value instead of wrapping to 0.
  return wipe > std::numeric_limits<std::uint64_t>::max() - free
             ? std::numeric_limits<std::uint64_t>::max()
             : free + wipe;
}

bool PageLogic::hasEnoughSpace() const {
  return availableSpace() > controller().computeSpaceNeeded(true);
}

CowString PageLogic::targetStorageName() const {
  return platform::storageForPath(targetFolder(controller()), *controller().getHalOut(), true);
}

std::uint64_t PageLogic::missingSpace() const {
  const std::uint64_t required = controller().computeSpaceNeeded(true);
  const std::uint64_t available = availableSpace();
  // The comparison keeps the unsigned subtraction from wrapping. At equal figures this answers 0
  // although hasEnoughSpace answers false.
  return required > available ? required - available : 0;
}

bool PageLogic::checkSpaceOrWarn() {
  const std::uint64_t required = controller().computeSpaceNeeded(true);
  // Both figures are read once, so the test and the reported amount agree. With 500 needed, 300
  // available reports 200 missing and 500 available reports 1. Without a message sink the answer
  // is still false.
  const std::uint64_t available = availableSpace();
  if (available > required) return true;
  if (const std::shared_ptr<UserQuestions> questions = controller().getMessageSink()) {
    // Equal space is not enough either: then one more byte is missing.
    questions->diskSpaceError(required > available ? required - available : 1, targetStorageName());
  }
  return false;
}

bool PageLogic::checkBeforeLeave() {
  return controller().hasSelectableFeatures() || checkSpaceOrWarn();
}

}  // namespace instlogic
