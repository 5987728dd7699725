// The question about running programs that hold files the installation must
// replace: Exit (after the exit confirmation), Ignore (a reboot follows) or
// Retry. With retryOnly there is no Exit and closing the dialog retries.
#pragma once

#include <vector>

#include "instlogic/engine/UserQuestions.h"
#include "kfUiUtils/dialogs/DlgBase.h"
#include "platform/PlatformAccess.h"

namespace installer {

inline constexpr kfUiUtils::TemplateIdSet kFilesInUseTemplates{
    {1, 170}, {1, 171}, {1, 172}, {1, 169}};

class FilesInUseDlg : public kfUiUtils::CDlgBase {
 public:
  // questions: asked for the exit confirmation; must outlive the dialog.
  FilesInUseDlg(instlogic::UserQuestions& questions, std::vector<platform::ProcessRecord> programs,
                bool retryOnly, CWnd* parent);

  bool OnInitDialog() override;
  void OnCancel() override;
  void checkDialogSize() override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "FilesInUseDlg"; }

 private:
  void exitIfConfirmed();

  instlogic::UserQuestions& questions_;
  std::vector<platform::ProcessRecord> programs_;
  bool retryOnly_;
};

}  // namespace installer
