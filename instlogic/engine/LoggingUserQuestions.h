// The answers of a run without windows. The controller installs one bound to
// itself when it is made; the application replaces it by its windowed
// questions unless the command line asks for a run without windows. Every
// question gets a fixed answer, and those that report a failure leave a line
// in the diagnostic log instead of a box.
//
// The answers are chosen so that an unattended run never loops and never
// destroys more than it must: a failed download is neither retried nor
// skipped, a failed uninstallation is neither retried, forced nor resumed,
// every existing file is skipped (for all later files too), files in use are
// ignored (the run then needs a reboot) and the reboot itself is declined; a
// failed update rolls back. Plain messages are only logged (the base's
// showMessage).
#pragma once

#include <cstdint>
#include <vector>

#include "instlogic/engine/UserQuestions.h"

namespace instlogic {

class LoggingUserQuestions final : public UserQuestions {
 public:
  explicit LoggingUserQuestions(InstallerController* controller);

  bool confirmExit() override;
  bool askFixRapiSettings() override;
  bool askDowngrade(const CowString& version) override;
  bool askRemoveInstalled(const CowString& productName) override;
  bool askUseProxy() override;
  bool confirmStopUpdateSearch() override;
  bool askProceedWithoutServer() override;
  bool askDownloadRevision(const core::VersionNumber& version) override;
  bool askRevertToRevision(const core::VersionNumber& version) override;
  bool askUpdateInstaller() override;
  std::int32_t fileExists(const CowString& fileName, bool& applyToAll) override;
  bool confirmStopEulaDownload() override;
  bool askRetryDownload(const CowString& featureName) override;
  bool askResumeInstallation() override;
  bool askSkipFailedDownload(const CowString& featureName) override;
  bool askSkipFailedFeature(const CowString& featureName) override;
  bool askRetryUninstall() override;
  bool askForceUninstall() override;
  bool askResumeUninstall() override;
  bool askRollback() override;
  std::int32_t filesInUse(const std::vector<platform::ProcessRecord>& programs,
                          std::int32_t retryOnly) override;
  bool askReboot() override;
};

}  // namespace instlogic
