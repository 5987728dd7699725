// Everything the engine and the wizard logic ask the user, or tell the user in
// a message box, goes through UserQuestions, which the installer controller
// holds as its message sink. This base fixes the operations in their order,
// writes plain messages to the diagnostic log (showMessage's default), and
// builds the engine's error and warning texts: each English source text is
// translated first, then its "{1}", "{2}", "{3}" are filled. The texts are
// kept as the program has always stored them, misspellings included
// ("estabilishing", "occured").
//
// The windowed implementation asks with message boxes (and appends
// askInstallPcVersion after showMessage); unattended runs answer from fixed
// answers. The wizard's page logics know some operations by other names:
//   confirmDowngrade           = askDowngrade
//   confirmRemoveInstalled     = askRemoveInstalled
//   askUseProxySettings        = askUseProxy
//   confirmProceedOffline      = askProceedWithoutServer
//   askFileExists              = fileExists
//   confirmStopLicenseDownload = confirmStopEulaDownload
//   askRetryFeatureDownload    = askRetryDownload
//   askSkipFailedInstall       = askSkipFailedFeature
//   askFilesInUse              = filesInUse
// An implementation that shows a box calls logMessage before it shows it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/values/VersionNumber.h"
#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class InstallerController;

// The kinds of showMessage: the icon the box shows.
enum MessageKind : std::int32_t {
  MessageInformation = 0,
  MessageWarning = 1,
  MessageError = 2,
};

// Answers of fileExists.
enum FileExistsAnswer : std::int32_t {
  FileExistsSkip = 0,
  FileExistsOverwrite = 1,
  FileExistsRename = 2,
};

// Answers of filesInUse.
enum FilesInUseAnswer : std::int32_t {
  FilesInUseIgnore = 0,  // a reboot will be needed
  FilesInUseRetry = 1,
  FilesInUseExit = 2,
};

class UserQuestions {
 public:
  using CowString = zelutils::CowString;

  UserQuestions() = default;
  virtual ~UserQuestions();
  UserQuestions(const UserQuestions&) = delete;
  UserQuestions& operator=(const UserQuestions&) = delete;

  // The run's controller; null until set.
  void setController(InstallerController* controller) { controller_ = controller; }
  InstallerController* getController() const { return controller_; }

  // ---- questions: true for yes
  // The user wants to leave the wizard.
  virtual bool confirmExit() = 0;
  // Settings that block the connection to the device were found; fix them?
  virtual bool askFixRapiSettings() = 0;
  // A more recent version is installed; downgrade to this version?
  virtual bool askDowngrade(const CowString& version) = 0;
  // Continuing would remove this installed product; go on?
  virtual bool askRemoveInstalled(const CowString& productName) = 0;
  // Proxy settings were found; use them?
  virtual bool askUseProxy() = 0;
  virtual bool confirmStopUpdateSearch() = 0;
  // The update server is unreachable; go on without it?
  virtual bool askProceedWithoutServer() = 0;
  // A revision is available; download it?
  virtual bool askDownloadRevision(const core::VersionNumber& version) = 0;
  // A more recent revision is installed; revert to this one?
  virtual bool askRevertToRevision(const core::VersionNumber& version) = 0;
  // A newer installer exists; update it?
  virtual bool askUpdateInstaller() = 0;
  // The file exists: a FileExistsAnswer; applyToAll says that the answer
  // holds for every later file.
  virtual std::int32_t fileExists(const CowString& fileName, bool& applyToAll) = 0;
  // Stop the licence download?
  virtual bool confirmStopEulaDownload() = 0;
  // The feature's download failed; try again (no aborts the installation)?
  virtual bool askRetryDownload(const CowString& featureName) = 0;
  // Installing into the destination failed; resume (no aborts)?
  virtual bool askResumeInstallation() = 0;
  // A skippable feature's download failed; skip it and go on?
  virtual bool askSkipFailedDownload(const CowString& featureName) = 0;
  // A skippable feature failed to install; skip it and go on?
  virtual bool askSkipFailedFeature(const CowString& featureName) = 0;
  // Uninstalling failed (a running program, a protected folder); retry?
  virtual bool askRetryUninstall() = 0;
  // Uninstalling failed; force it, possibly leaving files behind?
  virtual bool askForceUninstall() = 0;
  // Uninstalling failed (the device may be disconnected); resume?
  virtual bool askResumeUninstall() = 0;
  // Roll back to the previous installation (no keeps the program as it is)?
  virtual bool askRollback() = 0;
  // These programs use files that must be replaced: a FilesInUseAnswer.
  // retryOnly non-zero offers no ignoring.
  virtual std::int32_t filesInUse(const std::vector<platform::ProcessRecord>& programs,
                                  std::int32_t retryOnly) = 0;
  // A reboot completes the (un)installation; reboot now?
  virtual bool askReboot() = 0;

  // Shows a plain message of a MessageKind and returns the button pressed.
  // This base writes it to the log (logMessage), shows nothing and returns 1
  // (OK). preferShortTitle asks for the installer's short title.
  virtual std::int32_t showMessage(const CowString& text, std::int32_t kind,
                                   std::int32_t preferShortTitle);

  // Writes a message to the log: an error line for MessageError, an ordinary
  // line otherwise.
  void logMessage(const CowString& text, std::int32_t kind);

  // ---- names
  // The controller's program name; "Program" without a controller.
  CowString programName() const;
  // The controller's window title; without a controller the translated
  // "{1} Installer" for "KORVAN".
  CowString getInstallerTitle(bool shortForm) const;

  // ---- the engine's messages, each shown with showMessage (flag 1)
  void mustUninstallProgram();
  void updateServerUnreachable();
  void backupInvalid();
  void backupMissingConfiguration();
  void backupInvalidConfiguration();
  void backupIncompatible();
  void backupFromFutureVersion();
  void postInstallationError();
  // Running the named program failed with the code and its description.
  void executionError(const CowString& name, std::int32_t code, const CowString& text);
  void uninstallError(const CowString& product);
  // The product's folder lies on a storage card that is not in the device.
  void storageMissing(const CowString& folder);
  void mustUninstall(const CowString& product);
  // Installing the named item failed with the reported error text.
  void installError(const CowString& name, const CowString& error);
  void noWriteRights();
  // Registering shows a warning; a failed unregistration is only logged.
  void registrationError(const CowString& name, bool registering);
  // bytesMissing more bytes are needed on the drive.
  void diskSpaceError(std::uint64_t bytesMissing, const CowString& drive);

  // Fills "{1}" to "{3}" of an already translated text; a placeholder that
  // cannot be filled makes the whole text empty.
  static CowString formatMessage(const CowString& text, const CowString& first);
  static CowString formatMessage(const CowString& text, const CowString& first,
                                 const CowString& second);
  static CowString formatMessage(const CowString& text, const CowString& first,
                                 const CowString& second, const CowString& third);

 private:
  InstallerController* controller_ = nullptr;
};

}  // namespace instlogic
