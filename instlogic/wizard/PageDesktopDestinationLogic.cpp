/*
 * Settles the install folder of a desktop target and carries the user's choice from one page visit
 * to the next. The constructor tries the remembered folder, then the resolver's base folder, then
 * the computed default. The first two also fill the chosen folder; with the default it stays empty
 * until setChosenFolder or onAutoNext fills it. onNext stores the choice in process-wide text
 * behind a mutex, while onAutoNext hands the proposal to the path resolver and leaves that text
 * alone.
 */
#include "instlogic/wizard/PageDesktopDestinationLogic.h"

#include <mutex>
#include <utility>

#include "instlogic/wizard/InstallerController.h"
#include "platform/PathText.h"
#include "zelutils/Logger.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// A function-local static is built on first use, and C++ makes that step thread-safe, so the mutex
// exists before any caller locks it.
std::mutex& rememberedMutex() {
  static std::mutex mutex;
  return mutex;
}

CowString& rememberedFolder() {
  static CowString folder;
  return folder;
}

void setRememberedFolder(const CowString& folder) {
  std::lock_guard lock(rememberedMutex());
  rememberedFolder() = folder;
}

}  // namespace

PageDesktopDestinationLogic::PageDesktopDestinationLogic(
    InstallerController& controller, std::shared_ptr<platform::PlatformAccess> halOut)
    : PageDestinationBase(controller), halOut_(std::move(halOut)) {
  const CowString remembered = getRememberedFolder();
  const PathResolver* resolver = controller.getPathResolver();
  if (!remembered.isEmpty()) {
    proposedFolder_ = remembered;
    chosenFolder_ = remembered;
  } else if (controller.hasDestinationFromSettings() && resolver != nullptr) {
    // The settings file's folder is the run's choice, not a default.
    proposedFolder_ = resolver->baseFolder();
    chosenFolder_ = proposedFolder_;
  } else {
    proposedFolder_ = defaultDestination(controller, *halOut_);
  }
}

bool PageDesktopDestinationLogic::onNext() {
  setRememberedFolder(chosenFolder_);
  return true;
}

bool PageDesktopDestinationLogic::onAutoNext() {
  chosenFolder_ = proposedFolder_;
  if (PathResolver* resolver = controller().getPathResolver()) {
    resolver->setBaseFolder(chosenFolder_);
  }
  return true;
}

CowString PageDesktopDestinationLogic::defaultDestination(const InstallerController& controller,
                                                          platform::PlatformAccess& halOut) {
  const core::ProjectSettings& settings = controller.getInstallData().settings();
  CowString base = settings.installFolderBaseWindows();
  if (base.isEmpty()) base = u"<USERDEP_PROGRAM_FILES>";
  CowString expandedBase;
  if (!controller.expandVariables(base, halOut, expandedBase)) {
    zelutils::logW(u"Cannot expand the destination base folder %s", base);
    return {};
  }
  CowString folder = settings.installFolderWindows();
  folder.trimLeft();
  folder.trimRight();
  if (folder.isEmpty()) folder = settings.programName();

  CowString destination = platform::joinPath(expandedBase, folder);
  // This has to precede the check below, which knows only "\". If the join gives "C:\Apps/Tool/",
  // it becomes "C:\Apps\Tool\" and nothing is added; "C:\Apps/Tool" gains the final "\".
  destination.replaceChar(u'/', u'\\');
  // One final separator, also when the folder setting ends with one.
  if (destination.isEmpty() || destination[destination.length() - 1] != u'\\') {
    destination += u"\\";
  }
  return destination;
}

CowString PageDesktopDestinationLogic::getRememberedFolder() {
  // The return value is copied while the lock is still held, so callers get their own text and
  // never a reference to the shared one.
  std::lock_guard lock(rememberedMutex());
  return rememberedFolder();
}

void PageDesktopDestinationLogic::resetRememberedFolderForTesting() { setRememberedFolder({}); }

}  // namespace instlogic
