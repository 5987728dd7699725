// The soft keyboard's host: a dialog that covers the dialog whose edit was
// tapped and runs key-input dialogs one after the other, so that switching
// key set or between letters and numbers rebuilds the keyboard with the text
// and the selection kept.
#pragma once

#include <cstdint>

#include "kfUiUtils/dialogs/DlgBase.h"
#include "zelutils/zeltext/CowString.h"

namespace kfUiUtils {

// The host's title bar, also the accent picker's: no back arrow, Home, caption
// or menu button, never full screen, and no keyboard of its own.
void useBareTitleBar(CDlgBase& dialog);

class CKeyboardBkgndDlg : public CDlgBase {
 public:
  // The owner hears of the keyboard; the accepted text also goes to `result`
  // when one is given.
  CKeyboardBkgndDlg(CWnd* parent, HWND owner, HWND target, zelutils::CowString* result);

  // An input kind to use in place of the target's.
  void presetInputKind(std::int32_t kind) { inputKind_ = kind; }

  // Runs with the keyboard's resource module as the current one.
  INT_PTR DoModal() override;
  bool OnInitDialog() override;
  void checkDialogSize() override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "CKeyboardBkgndDlg"; }

 private:
  void runKeyboards();
  void coverParent();

  zelutils::CowString text_;
  HWND owner_;
  HWND target_;
  zelutils::CowString* result_;
  std::int32_t inputKind_ = 0;
  bool started_ = false;
};

}  // namespace kfUiUtils
