// The welcome page: on a first installation it greets (and may offer to
// restore a full backup); over an existing installation it is where the
// user chooses what the run does. The choice becomes the page sequence's
// wizard mode, which fixes the pages that follow.
#pragma once

#include <cstdint>

#include "instlogic/wizard/PageLogic.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class PageWelcomeLogic : public PageLogic {
 public:
  // What the welcome page shows, from the chosen wizard mode.
  enum Variant : std::int32_t {
    VariantFirstInstallation = 0,
    VariantMaintenance = 1,
    VariantPreviousGeneration = 2,
    VariantUpdate = 3,
    VariantBroken = 4,
  };
  // The most missing files getMissingFilesText lists.
  static constexpr std::size_t kMissingFilesShown = 100;

  PageWelcomeLogic(InstallerController& controller, std::int32_t currentMode);

  // False only when restoring a backup is chosen without a backup path.
  bool onNext() override;
  // Refused once Uninstall was chosen.
  bool onBack() override { return chosenMode_ != 5; }

  std::int32_t getWelcomeVariant() const;
  // The chosen mode; while none is chosen, the sequence's current one.
  std::int32_t getChosenMode();
  void chooseMode(std::int32_t mode);
  // Uninstall; wipe also deletes the existing user settings.
  void chooseUninstall(bool wipe);
  bool isChangeOffered();
  bool isRepairOffered() const;
  bool canRepair() const;

  bool getRestoreFromBackup() const;
  void setRestoreFromBackup(bool restore);
  zelutils::CowString getBackupPath() const;
  void setBackupPath(const zelutils::CowString& path);
  bool isRestoreFromBackupAllowed() const;
  // The first kMissingFilesShown missing files, one per line, spelt with "\".
  zelutils::CowString getMissingFilesText() const;
  // True unless a restore is chosen and its backup cannot be used; then the
  // user has been told why.
  bool validateFullBackup();

 private:
  std::int32_t chosenMode_;
};

}  // namespace instlogic
