/*
 * Turns a page kind into a logic object and makes it the controller's live page logic. showPage
 * tells the live logic which kind is asked for, gets the new object from the replacement factory
 * or, when that is empty, from makePageLogic, and hands it to the controller. makePageLogic reads
 * the wizard mode and the custom-page definitions from the page sequence, so what the sequence
 * holds at that moment decides what the new page gets. The replacement factory is the state kept
 * between calls, and it is read and written only under its mutex.
 */
#include "instlogic/wizard/PageSwitching.h"

#include <mutex>
#include <utility>

#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageCustomLogic.h"
#include "instlogic/wizard/PageDesktopDestinationLogic.h"
#include "instlogic/wizard/PageDestinationLogic.h"
#include "instlogic/wizard/PageEndInstallLogic.h"
#include "instlogic/wizard/PageFeatureSelectionLogic.h"
#include "instlogic/wizard/PageInstallationLogic.h"
#include "instlogic/wizard/PageLicenseLogic.h"
#include "instlogic/wizard/PageNewVersionLogic.h"
#include "instlogic/wizard/PagePrerequisitesLogic.h"
#include "instlogic/wizard/PageRedistributablesLogic.h"
#include "instlogic/wizard/PageSequence.h"
#include "instlogic/wizard/PageTetheringLogic.h"
#include "instlogic/wizard/PageUsersLogic.h"
#include "instlogic/wizard/PageWelcomeLogic.h"
#include "zelutils/DbgChk.h"

namespace instlogic {

namespace {

// A function-local static is built on first use, so the mutex exists even for a call made while
// other statics are still being initialised.
std::mutex& factoryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Starts empty, which showPage takes as the sign to use makePageLogic. The reference is to the
// shared object itself, so the caller must hold factoryMutex while using it.
PageLogicFactory& testFactory() {
  static PageLogicFactory factory;
  return factory;
}

}  // namespace

std::unique_ptr<PageLogic> makePageLogic(InstallerController& controller, std::int32_t kind) {
  // One row per page kind; each logic class adds its own:
  //   PageKindTethering          PageTetheringLogic (controller)
  //   PageKindPrerequisites      PagePrerequisitesLogic (controller, download manager)
  //   PageKindNewVersion         PageNewVersionLogic (controller)
  //   PageKindWelcome            PageWelcomeLogic (controller, current wizard mode)
  //   PageKindLicense            PageLicenseLogic (controller)
  //   PageKindUsers              PageUsersLogic (controller, HalIn)
  //   PageKindDestination        PageDestinationLogic (controller, HalOut)
  //   PageKindDesktopDestination PageDesktopDestinationLogic (controller, HalOut)
  //   PageKindFeatureSelection   PageFeatureSelectionLogic (controller)
  //   PageKindRedistributables   PageRedistributablesLogic (controller)
  //   PageKindInstallation       PageInstallationLogic (controller)
  //   PageKindEndInstall         PageEndInstallLogic (controller, HalIn)
  //   13..22                     PageCustomLogic (controller, the sequence's custom page)
  switch (kind) {
    case PageKindTethering:
      return std::make_unique<PageTetheringLogic>(controller);
    case PageKindPrerequisites:
      return std::make_unique<PagePrerequisitesLogic>(controller, controller.getDownloadManager());
    case PageKindNewVersion:
      return std::make_unique<PageNewVersionLogic>(controller);
    case PageKindLicense:
      return std::make_unique<PageLicenseLogic>(controller);
    case PageKindWelcome:
      // The mode is passed by value: the page keeps the one current now and does not follow a
      // later setMode made elsewhere.
      return std::make_unique<PageWelcomeLogic>(controller, controller.getPageSequence().getMode());
    case PageKindUsers:
      return std::make_unique<PageUsersLogic>(controller, controller.getHalIn());
    case PageKindDestination:
      return std::make_unique<PageDestinationLogic>(controller, controller.getHalOut());
    case PageKindFeatureSelection:
      return std::make_unique<PageFeatureSelectionLogic>(controller);
    case PageKindDesktopDestination:
      return std::make_unique<PageDesktopDestinationLogic>(controller, controller.getHalOut());
    case PageKindRedistributables:
      return std::make_unique<PageRedistributablesLogic>(controller);
    case PageKindInstallation:
      return std::make_unique<PageInstallationLogic>(controller);
    case PageKindEndInstall:
      return std::make_unique<PageEndInstallLogic>(controller, controller.getHalIn());
    default:
      // The ten custom kinds share one class, and the kind selects the definition: 15 looks up the
      // page recorded for 15, while 23 falls through to null.
      if (kind >= PageKindFirstCustom && kind <= PageKindLastCustom) {
        return std::make_unique<PageCustomLogic>(controller,
                                                 controller.getPageSequence().getCustomPage(kind));
      }
      return nullptr;
  }
}

void setPageLogicFactoryForTesting(PageLogicFactory factory) {
  std::lock_guard lock(factoryMutex());
  testFactory() = std::move(factory);
}

void showPage(InstallerController& controller, std::int32_t kind) {
  // Runs before the kind is checked, so a live logic can be told it is left and still stay live
  // when the switch is refused below.
  if (PageLogic* live = controller.getPageLogic()) live->onLeave(kind);
  if (kind < PageKindTethering || kind > PageKindLastCustom) {
    DBGCHK("page kind outside 1..22");
    return;
  }

  PageLogicFactory factory;
  {
    // The factory is copied under the lock and called after it is released. A page constructor
    // that came back to showPage would otherwise lock the same non-recursive mutex twice.
    std::lock_guard lock(factoryMutex());
    factory = testFactory();
  }
  std::unique_ptr<PageLogic> logic =
      factory ? factory(controller, kind) : makePageLogic(controller, kind);
  if (!logic) {
    DBGCHK("no page logic for the page kind");
    return;
  }
  std::unique_ptr<PageLogic> old = controller.exchangePageLogic(std::move(logic));
  // The old logic ends here with no factory lock held, so a destructor that waits for a worker
  // does not hold up setPageLogicFactoryForTesting.
  old.reset();
}

}  // namespace instlogic
