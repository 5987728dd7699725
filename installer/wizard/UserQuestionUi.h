// The questions and messages of a run with windows: each is a toolkit message
// box on the asking thread (a worker's question waits in the worker's own
// modal loop), owned by the wizard frame's current page, the frame, or, before
// the frame exists, by the default owner of message boxes.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "instlogic/engine/UserQuestions.h"
#include "shim/kernel/Types.h"

class CWnd;

namespace installer {

class InstallerWizardDlg;

class UserQuestionUi final : public instlogic::UserQuestions {
 public:
  UserQuestionUi() = default;

  // The frame that owns the boxes (null outside the wizard's modal run).
  void setOwner(InstallerWizardDlg* frame) { owner_ = frame; }
  InstallerWizardDlg* owner() const { return owner_; }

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
  // The file-exists dialog: Overwrite 1, Skip 0, anything else 2.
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
  // The files-in-use dialog: Ignore 0, Retry 1, anything else 2.
  std::int32_t filesInUse(const std::vector<platform::ProcessRecord>& programs,
                          std::int32_t retryOnly) override;
  bool askReboot() override;
  // Logged, then shown with the kind's icon (information, warning, error,
  // none for other kinds).
  std::int32_t showMessage(const CowString& text, std::int32_t kind,
                           std::int32_t preferShortTitle) override;
  bool askInstallPcVersion();

  // The window that owns the boxes: the frame's current page, else the
  // frame; null without a frame.
  HWND ownerWindow() const;
  // The box of every question: the installer title as caption, owned by
  // ownerWindow() or, without one, by the wizard's window or the foreground
  // window as the default owner; the button pressed.
  std::int32_t ask(const CowString& text, std::uint32_t style, bool preferShortTitle);

 private:
  // The window of the frame's current page, else the frame's; null without
  // a frame, when the wizard window (else the foreground window) becomes
  // the default owner of boxes.
  HWND questionOwner();
  // The owner of the question dialogs: questionOwner, else the default
  // owner.
  CWnd* dialogParent();
  // A Yes/No question with the question icon; true for Yes.
  bool askYesNo(const CowString& text);
  // The translated text with "{1}" filled.
  static CowString fill(const char16_t* text, const CowString& argument);

  std::atomic<InstallerWizardDlg*> owner_{nullptr};
};

}  // namespace installer
