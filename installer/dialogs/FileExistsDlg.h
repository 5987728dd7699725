// The question about a file that already exists at its target: Overwrite,
// Skip or Rename, and whether the answer holds for every later file.
#pragma once

#include "kfUiUtils/dialogs/DlgBase.h"
#include "zelutils/zeltext/CowString.h"

namespace installer {

inline constexpr kfUiUtils::TemplateIdSet kFileExistsTemplates{
    {1, 181}, {1, 182}, {1, 183}, {1, 180}};

class FileExistsDlg : public kfUiUtils::CDlgBase {
 public:
  FileExistsDlg(zelutils::CowString fileName, CWnd* parent);

  // Whether "Apply to all" was ticked when a button ended the dialog.
  bool applyToAll() const { return applyToAll_ != 0; }

  bool OnInitDialog() override;
  void checkDialogSize() override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "FileExistsDlg"; }

 private:
  zelutils::CowString fileName_;
  int applyToAll_ = 0;
};

}  // namespace installer
