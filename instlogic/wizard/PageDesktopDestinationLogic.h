// The destination page of Win32 and Win64 targets: the folder the product is
// installed into. The proposed folder is the one accepted the last time the
// page was left with Next in this process, else the folder the administrative
// settings set, else the project's default destination; the page dialog sets
// the chosen folder.
//
// The remembered folder is process-wide (it outlives the logic objects, so
// that coming back to the page keeps the user's choice) and guarded by a
// lock, so any thread may read it.
#pragma once

#include <memory>

#include "instlogic/wizard/PageDestinationBase.h"
#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class PageDesktopDestinationLogic : public PageDestinationBase {
 public:
  PageDesktopDestinationLogic(InstallerController& controller,
                              std::shared_ptr<platform::PlatformAccess> halOut);

  // Remembers the chosen folder for the next visit.
  bool onNext() override;
  bool onBack() override { return true; }
  // Takes the proposed folder as the target folder of the run.
  bool onAutoNext() override;

  const zelutils::CowString& getProposedFolder() const { return proposedFolder_; }
  const zelutils::CowString& getChosenFolder() const { return chosenFolder_; }
  void setChosenFolder(const zelutils::CowString& folder) { chosenFolder_ = folder; }

  // The project's default destination: InstallFolderBaseWindows (else
  // "<USERDEP_PROGRAM_FILES>") expanded on the target side, joined with
  // InstallFolderWindows trimmed (else ProgramName), "\" as separator and a
  // final "\". Empty, with a log line, when the base cannot be expanded.
  static zelutils::CowString defaultDestination(const InstallerController& controller,
                                                platform::PlatformAccess& halOut);

  static zelutils::CowString getRememberedFolder();
  // Forgets the remembered folder, as at process start.
  static void resetRememberedFolderForTesting();

 private:
  std::shared_ptr<platform::PlatformAccess> halOut_;
  zelutils::CowString proposedFolder_;
  zelutils::CowString chosenFolder_;
};

}  // namespace instlogic
