// The one-field dialog that asks for a new name: the caller's name in the
// edit, OK writes the edited text back. OK only, the cancel button as a close
// cross, no back arrow; counted in the dialog depth.
#pragma once

#include "kfUiUtils/dialogs/DlgBase.h"
#include "zelutils/zeltext/CowString.h"

namespace kfUiUtils {

inline constexpr TemplateIdSet kRenameTemplates{{1, 13646}, {1, 29002}, {1, 13644}, {1, 13645}};
inline constexpr int kRenameNameEdit = 20085;
inline constexpr int kRenamePicture = 20109;

class CRenameDlg : public CDlgBase {
 public:
  // `name` is read at initialisation and written on OK; an empty caption
  // keeps the template's title. A picture (the dialog takes it) shows what
  // is named in place of the template's.
  CRenameDlg(CWnd* parent, zelutils::CowString* name, const zelutils::CowString& caption,
             HBITMAP picture = nullptr);
  ~CRenameDlg() override;

  bool OnInitDialog() override;
  void onControlsWrapped() override;
  void OnOK() override;
  const char* runtimeClassName() const override { return "CRenameDlg"; }

 private:
  zelutils::CowString* name_;
  zelutils::CowString caption_;
  HBITMAP picture_;
};

}  // namespace kfUiUtils
