/*
 * Runs the soft keyboard as a chain of modal key-input dialogs inside one host dialog laid over
 * its parent. OnInitDialog sizes the host and turns redraw off, then the first checkDialogSize
 * sends the message that onMessage passes to runKeyboards. That loop carries text and selection
 * from one dialog to the next and ends the host with the last dialog's result. The caller's string
 * is written only on IDOK.
 */
#include "kfUiUtils/keyboard/KeyboardBkgndDlg.h"

#include "kfUiUtils/dialogs/UiState.h"
#include "kfUiUtils/keyboard/KeyInputMFCDlg.h"
#include "kfUiUtils/keyboard/KeyboardSetup.h"
#include "zelutils/DbgChk.h"

namespace kfUiUtils {

namespace {

constexpr std::int32_t kFirstNumberKind = 18;

}  // namespace

void useBareTitleBar(CDlgBase& dialog) {
  dialog.hideBackButton();
  dialog.hideHomeButton();
  dialog.hideCaption();
  dialog.hideTitleMenu();
  dialog.setFullScreenAllowed(false);
  dialog.setTapOpensKeyboard(false);
}

CKeyboardBkgndDlg::CKeyboardBkgndDlg(CWnd* parent, HWND owner, HWND target,
                                     zelutils::CowString* result)
    : CDlgBase(keyboard::kKeyboardHostTemplates, parent, true),
      owner_(owner),
      target_(target),
      result_(result) {
  useBareTitleBar(*this);
}

INT_PTR CKeyboardBkgndDlg::DoModal() {
  // A local, so the previous resource handle returns only after the modal loop and the dialogs
  // nested in it have ended.
  keyboard::KeyboardResourceScope resources;
  return CDlgBase::DoModal();
}

bool CKeyboardBkgndDlg::OnInitDialog() {
  CDlgBase::OnInitDialog();
  getTitleBar().destroyItems();
  coverParent();
  SetRedraw(false);
  return false;
}

void CKeyboardBkgndDlg::checkDialogSize() {
  CDlgBase::checkDialogSize();
  if (started_) return;
  // Set before the send: SendMessage returns only after runKeyboards has finished, and a size
  // check arriving meanwhile must not start a second run.
  started_ = true;
  SetRedraw(true);
  SendMessage(kMessageKeyboardRun);
}

void CKeyboardBkgndDlg::coverParent() {
  CWnd* parent = GetParent();
  if (parent == nullptr) {
    DBGCHK("The keyboard's host has no parent to cover");
    return;
  }
  RECT cover{};
  parent->GetWindowRect(&cover);
  SetWindowPos(nullptr, cover.left, cover.top, cover.right - cover.left, cover.bottom - cover.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void CKeyboardBkgndDlg::runKeyboards() {
  const bool hasTarget = target_ != nullptr && ::IsWindow(target_) != FALSE;
  std::int32_t kind = inputKind_;
  // A preset kind wins over the target's answer. Without a live target the kind is 1, which maps
  // to layout 0.
  if (kind == 0) {
    kind = hasTarget
               ? static_cast<std::int32_t>(::SendMessageW(target_, kMessageGetInputKind, 0, 0))
               : 1;
  }
  const std::int32_t startKind = kind;
  keyboard::loadKeySets(getScreenClass());
  int selStart = 0;
  int selEnd = -1;
  INT_PTR result = IDCANCEL;
  // The first keyboard reads the target; each later one takes the text as
  // the one before left it, even when the person cleared it.
  bool carried = false;
  for (;;) {
    CKeyInputMFCDlg keys(this, owner_, target_, keyboard::layoutForInputKind(kind));
    if (carried) {
      keys.setText(text_);
      keys.setSelection(selStart, selEnd);
    }
    carried = true;
    result = keys.DoModal();
    text_ = keys.getText();
    keys.getSelection(selStart, selEnd);
    const std::int32_t reason = keys.exitReason();
    if (reason == CKeyInputMFCDlg::kExitDone) break;
    if (reason == CKeyInputMFCDlg::kExitNextKeySet) {
      keyboard::nextKeySet(getScreenClass());
    } else if (reason == CKeyInputMFCDlg::kExitLettersOrNumbers) {
      // The toggle returns to the kind the run began with: 5 goes to 18 and back to 5, while 23
      // goes to 1 and back to 23.
      if (startKind < kFirstNumberKind) {
        kind = kind < kFirstNumberKind ? kFirstNumberKind : startKind;
      } else {
        kind = kind < kFirstNumberKind ? startKind : 1;
      }
    } else {
      DBGCHK("Unknown exit reason of the keyboard");
    }
  }
  if (result == IDOK && result_ != nullptr) *result_ = text_;
  EndDialog(result);
}

bool CKeyboardBkgndDlg::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case kMessageKeyboardRun:
      runKeyboards();
      result = 0;
      return true;
    case kMessageScreenClassCheck:
      // Covers the parent again, then lets the base class handle the same message.
      coverParent();
      break;
    default:
      break;
  }
  return CDlgBase::onMessage(message, wParam, lParam, result);
}

}  // namespace kfUiUtils
