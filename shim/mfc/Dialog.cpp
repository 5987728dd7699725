// Dialogs: creation from templates, the modal loop, the default commands and
// data exchange.
#include "shim/mfc/Dialog.h"

#include "shim/kernel/Errors.h"
#include "shim/kernel/Threads.h"
#include "shim/mfc/ThreadState.h"
#include "shim/mfc/WinThread.h"
#include "zelutils/DbgChk.h"

namespace {

// The dialog procedure under the class library's: the object answers every
// message itself, so the dialog manager's defaults run behind it.
INT_PTR objectDialogProcedure(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// A menu or accelerator command carries no control handle in lParam. With a control handle, only
// notification code 0 passes, which is a button click. An edit control's EN_CHANGE under the same
// id is therefore not taken for a command.
bool isCommand(WPARAM wParam, LPARAM lParam) { return lParam == 0 || HIWORD(wParam) == 0; }

// Climbs from a child window to the first ancestor without WS_CHILD, since a modal dialog has to
// disable a whole top-level window. Null comes back as null, and a child without a parent is
// returned itself.
HWND topLevelOf(HWND window) {
  while (window != nullptr && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) != 0) {
    HWND parent = GetParent(window);
    if (parent == nullptr) break;
    window = parent;
  }
  return window;
}

// These two ranges are what PreTranslateMessage offers to the dialog manager. Messages outside
// them, such as WM_PAINT or WM_TIMER, take the normal dispatch path.
bool isInputMessage(UINT message) {
  return (message >= WM_KEYDOWN && message <= 0x0109) ||
         (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL);
}

}  // namespace

// ---- Creation and the modal loop ----------------------------------------------

HWND CDialog::createFromTemplate(HWND parent, bool modal) {
  const shim::DialogTemplate* found = shim::findDialogTemplate(
      AfxGetResourceHandle(), MAKEINTRESOURCEW(static_cast<WORD>(templateId_)));
  if (found == nullptr) {
    DBGCHK("CDialog: no template of that id in the current resource module");
    return nullptr;
  }
  // Works on a copy, so that clearing WS_VISIBLE for a modal run does not change the record that
  // was found.
  shim::DialogTemplate dialogTemplate = *found;
  // A modal dialog is shown by its loop, once its queue is first empty.
  if (modal) dialogTemplate.style &= ~WS_VISIBLE;
  HWND dialog = shim::mfc::createConnected(this, [&] {
    return CreateDialogIndirectParamW(AfxGetResourceHandle(), &dialogTemplate, parent,
                                      &objectDialogProcedure, 0);
  });
  return dialog;
}

bool CDialog::Create(UINT templateId, CWnd* parent) {
  if (m_hWnd != nullptr) {
    DBGCHK("CDialog::Create: the object has a window");
    return false;
  }
  templateId_ = templateId;
  // A null argument keeps the parent given to the constructor.
  if (parent != nullptr) m_pParentWnd = parent;
  continueModal_ = false;
  return createFromTemplate(m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr, false) !=
         nullptr;
}

INT_PTR CDialog::DoModal() {
  if (m_hWnd != nullptr) {
    DBGCHK("CDialog::DoModal: the object has a window");
    return -1;
  }
  HWND owner = m_pParentWnd != nullptr ? topLevelOf(m_pParentWnd->m_hWnd) : nullptr;
  if (owner == nullptr) {
    CWnd* main = AfxGetMainWnd();
    if (main != nullptr && main->IsWindow()) owner = main->m_hWnd;
  }
  // Remembers whether this call does the disabling. An owner already disabled, for example by an
  // outer modal dialog, is then not enabled too early when this one ends.
  const bool disableOwner = owner != nullptr && ::IsWindowEnabled(owner);
  if (disableOwner) ::EnableWindow(owner, FALSE);

  // The loop state is set before the window exists because OnInitDialog can run during creation
  // and may call EndDialog. Set afterwards, it would overwrite that result and the loop would
  // carry on.
  modalResult_ = -1;
  continueModal_ = true;
  inModalLoop_ = true;
  HWND dialog = createFromTemplate(owner, true);
  if (dialog == nullptr) {
    inModalLoop_ = false;
    continueModal_ = false;
    if (disableOwner && ::IsWindow(owner)) ::EnableWindow(owner, TRUE);
    return -1;
  }

  // The dialog manager's EndDialog (called on the handle, from any thread)
  // ends this loop as CDialog::EndDialog does.
  shim::markModalDialog(dialog, true);
  bool shown = false;
  shim::ModalLoopSteps steps;
  // The loop ends in three ways: the window is gone, a result was recorded on the handle, or
  // ContinueModal answers false. Only the second copies a result here; the others keep what
  // modalResult_ already holds.
  steps.ended = [&] {
    if (!::IsWindow(dialog)) return true;
    if (const std::optional<INT_PTR> result = shim::dialogEndResult(dialog)) {
      modalResult_ = *result;
      return true;
    }
    return !ContinueModal();
  };
  steps.handle = [](MSG& message) {
    CWinThread* thread = AfxGetThread();
    return thread != nullptr ? thread->PreTranslateMessage(&message)
                             : shim::mfc::preTranslateThroughParents(message);
  };
  // Shows the dialog on the first idle call and returns true that once, then false. A dialog that
  // OnInitDialog has already made visible is left as it is.
  steps.idle = [&] {
    if (shown) return false;
    shown = true;
    if (::IsWindow(dialog) && !::IsWindowVisible(dialog)) ::ShowWindow(dialog, SW_SHOW);
    return true;
  };
  const shim::ModalLoopEnd end = shim::runModalLoop(steps);
  // Any other end of the loop overrides a result stored meanwhile, so the caller sees -1.
  if (end != shim::ModalLoopEnd::Ended) modalResult_ = -1;
  inModalLoop_ = false;
  continueModal_ = false;
  shim::markModalDialog(dialog, false);

  // The owner is enabled before the dialog goes, so that the activation
  // returns to it (also when it belongs to another thread).
  if (disableOwner && ::IsWindow(owner)) ::EnableWindow(owner, TRUE);
  if (::IsWindow(dialog)) ::ShowWindow(dialog, SW_HIDE);
  // SetActiveWindow works only on windows of the calling thread's message queue, hence the thread
  // comparison.
  if (owner != nullptr && ::IsWindow(owner) &&
      GetWindowThreadProcessId(owner, nullptr) == GetCurrentThreadId()) {
    ::SetActiveWindow(owner);
  }
  // The result is read from the member after the window is destroyed, so handlers of the
  // destruction must not delete this object.
  if (::IsWindow(dialog)) ::DestroyWindow(dialog);
  return modalResult_;
}

void CDialog::EndDialog(INT_PTR result) {
  // The result is stored before the flag is cleared, so a loop that sees the flag down also finds
  // the result.
  modalResult_ = result;
  continueModal_ = false;
  if (m_hWnd != nullptr) ::EndDialog(m_hWnd, result);
}

// ---- Messages ------------------------------------------------------------------

bool CDialog::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_INITDIALOG:
      // TRUE lets the dialog manager set the initial focus; an override of OnInitDialog that sets
      // the focus itself returns false.
      result = OnInitDialog() ? TRUE : FALSE;
      return true;
    case WM_COMMAND:
      // IDOK and IDCANCEL are answered before the base class sees them. Another notification from
      // a control with such an id, say code 5, leaves the switch and goes to CWnd::onMessage.
      if (!isCommand(wParam, lParam)) break;
      if (LOWORD(wParam) == IDOK) {
        OnOK();
        result = 0;
        return true;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        OnCancel();
        result = 0;
        return true;
      }
      break;
  }
  return CWnd::onMessage(message, wParam, lParam, result);
}

bool CDialog::OnCommand(WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (CWnd::OnCommand(wParam, lParam, result)) return true;
  const UINT id = LOWORD(wParam);
  // Only plain commands with ids up to 0xEFFF are offered to the thread object, and only after
  // CWnd::OnCommand has declined them.
  if (!isCommand(wParam, lParam) || id >= 0xF000) return false;
  CWinThread* thread = AfxGetThread();
  if (thread != nullptr && thread->onCommand(id, HIWORD(wParam))) {
    result = 0;
    return true;
  }
  return false;
}

bool CDialog::PreTranslateMessage(MSG* message) {
  if (m_hWnd == nullptr || !isInputMessage(message->message)) return false;
  if (message->hwnd != m_hWnd && !::IsChild(m_hWnd, message->hwnd)) return false;
  // True means that IsDialogMessageW has already processed the message, so the caller must not
  // dispatch it again.
  return IsDialogMessageW(m_hWnd, message) != FALSE;
}

bool CDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void CDialog::OnOK() {
  // UpdateData also answers false when there is no window, and then nothing is ended.
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::GotoDlgCtrl(CWnd* control) {
  if (control == nullptr || m_hWnd == nullptr) return;
  // TRUE in lParam marks wParam as a window handle instead of a next or previous flag. Going
  // through the message also lets the dialog manager update the default button, which a bare
  // SetFocus would not.
  SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), TRUE);
}

// ---- Data exchange -------------------------------------------------------------

bool CWnd::UpdateData(bool saveAndValidate) {
  if (m_hWnd == nullptr) return false;
  CDataExchange exchange(this, saveAndValidate);
  // A count rather than a flag, so a nested UpdateData does not release the outer one. The local
  // destructor lowers it on every way out, including an exception from DoDataExchange.
  ++lockedNotifications_;
  struct Unlock {
    int& count;
    ~Unlock() { --count; }
  } unlock{lockedNotifications_};
  DoDataExchange(&exchange);
  return !exchange.failed();
}

void DDX_Control(CDataExchange* exchange, int id, CWnd& control) {
  // Once the control has a window, later exchanges in either direction pass over it, so
  // DoDataExchange can list it unconditionally.
  if (exchange->failed() || control.m_hWnd != nullptr) return;
  HWND window = GetDlgItem(exchange->m_pDlgWnd->m_hWnd, id);
  if (window == nullptr) {
    DBGCHK("DDX_Control: no control of that id");
    exchange->Fail();
    return;
  }
  if (!control.SubclassWindow(window)) {
    DBGCHK("DDX_Control: the control cannot be subclassed");
    exchange->Fail();
  }
}

void DDX_Text(CDataExchange* exchange, int id, CString& value) {
  if (exchange->failed()) return;
  HWND window = GetDlgItem(exchange->m_pDlgWnd->m_hWnd, id);
  if (window == nullptr) {
    DBGCHK("DDX_Text: no control of that id");
    exchange->Fail();
    return;
  }
  CWnd* control = CWnd::FromHandle(window);
  if (exchange->m_bSaveAndValidate) {
    control->GetWindowText(value);
    return;
  }
  CString current;
  control->GetWindowText(current);
  // Rewriting equal text would move an edit control's caret and send needless change
  // notifications.
  if (!(current == value)) control->SetWindowText(value.GetString());
}
