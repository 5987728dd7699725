// Where a newer installer is stored before the run switches to its download.
#include "installer/CInstallerApp.h"
#include "installer/pages/PageFileDialogs.h"
#include "installer/wizard/InstallerWizardDlg.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace installer {

using zelutils::CowString;
using zelutils::translateText;

namespace {

// Ratings of a folder for the installer (InstallerController::rateInstallerFolder).
constexpr std::int32_t kRatingNoStoreInformation = 0;
constexpr std::int32_t kRatingLittleSpace = 3;
// Only this rating is accepted without a question; 3 needs the user's consent and 0 to 2 are
// refused.
constexpr std::int32_t kRatingSuitable = 4;

constexpr std::uint32_t kWarning = MB_OK | MB_ICONEXCLAMATION;          // 0x30
constexpr std::uint32_t kYesNoWarning = MB_YESNO | MB_ICONEXCLAMATION;  // 0x34
constexpr std::uint32_t kYesNoQuestion = MB_YESNO | MB_ICONQUESTION;    // 0x24

// The message for a folder that cannot take the installer (ratings 0 to 2).
const char* refusedFolderText(std::int32_t rating) {
  switch (rating) {
    case kRatingNoStoreInformation:
      return "Cannot save the installer in the folder you have selected.\n\nPlease select a "
             "different folder";
    case 1:
      return "There is no enough space to store the installer.\n\nPlease select a different "
             "folder";
    default:
      return "The folder you have selected is read only.\n\nPlease select a different folder";
  }
}

}  // namespace

// Lets the controller propose a storage first: rating 4 is taken at once, 0 ends the attempt, and
// 1 to 3 lead into the loop, where the user picks folders until one is accepted or the update is
// given up. selectNewVersion is called only right before returning true, so on false the run has
// not been switched.
bool InstallerWizardDlg::saveNewVersionInstaller(CWnd& page) {
  CowString fileName;
  std::uint64_t size = 0;
  if (!controller_.getNewInstallerInfo(fileName, size)) return false;
  const CowString caption = getAppTitle(controller_, true);
  auto ask = [&](const char* text, std::uint32_t style) {
    return WizardPage::showMessageBox(page.m_hWnd, translateText(text), caption, style);
  };

  CowString folder;
  std::int32_t rating = kRatingNoStoreInformation;
  controller_.chooseNewInstallerStorage(size, folder, rating);
  if (rating == kRatingNoStoreInformation) {
    ask("There is no disk where to store the installer.", kWarning);
    return false;
  }
  if (rating == kRatingSuitable) {
    // Folder "\Card" and file "setup.exe" give "\Card\setup.exe".
    controller_.selectNewVersion(
        zelutils::toBackslashes(zelutils::withTrailingSeparator(folder) + fileName));
    return true;
  }
  for (;;) {
    CowString path;
    if (!chooseInstallerTarget(folder, fileName, path)) {
      // Only Yes gives up; with any other answer the choice of a folder opens again.
      if (ask("Are you sure you want to abort the update?", kYesNoWarning) == IDYES) return false;
      continue;
    }
    // Kept for the next round too, so after a refusal the chooser is handed the folder just
    // picked.
    folder = zelutils::directoryOf(path);
    rating = controller_.rateInstallerFolder(folder, size);
    // Rating 4 passes without the question, which is asked for rating 3 alone.
    if (rating == kRatingSuitable ||
        (rating == kRatingLittleSpace &&
         ask("The folder you have selected could not have enough space available.\n\nDo you "
             "want to save the installer in that folder anyway?",
             kYesNoQuestion) == IDYES)) {
      controller_.selectNewVersion(path);
      return true;
    }
    // A No at rating 3 comes here as well, but the user has just seen a box about that folder, so
    // no second one follows.
    if (rating != kRatingLittleSpace) ask(refusedFolderText(rating), kWarning);
  }
}

}  // namespace installer
