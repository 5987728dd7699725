// Ending dialogs and the stand-in's one modal loop.
#include "shim/kernel/Errors.h"
#include "shim/kernel/Threads.h"
#include "shim/user/DialogTable.h"
#include "shim/user/Harness.h"
#include "shim/user/Queues.h"
#include "shim/user/Resources.h"

using namespace shim::user;

// Runs dialogs modally and ends them through a shared dialog record instead of a direct call
// between the two sides. EndDialog stores the result in the record and posts WM_NULL; the loop,
// which checks the record before each message, then sees that it is over. runModalLoop is the
// general loop driven by callbacks, runModalDialogLoop adds the dialog's showing, hiding and owner
// handling, and the DialogBox functions create the window before it and destroy it after.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  bool modal = false;
  const bool known = updateDialogRecord(dialog, [&](DialogRecord& r) {
    r.ended = true;
    r.result = result;
    modal = r.modalLoops > 0;
  });
  if (!known || !IsWindow(dialog)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Only a record and a wake-up: a worker may end a dialog of another thread
  // without waiting for it, and a loop waiting for its next message (a hook
  // of the harness ended it) reads again.
  if (!modal && GetWindowThreadProcessId(dialog, nullptr) == GetCurrentThreadId()) {
    ShowWindow(dialog, SW_HIDE);
  }
  PostMessageW(dialog, WM_NULL, 0, 0);
  return TRUE;
}

namespace shim {

void markModalDialog(HWND dialog, bool modal) {
  updateDialogRecord(dialog, [&](DialogRecord& r) { r.modalLoops = modal ? r.modalLoops + 1 : 0; });
}

std::optional<INT_PTR> dialogEndResult(HWND dialog) {
  const std::optional<DialogRecord> record = dialogRecord(dialog);
  if (!record || !record->ended) return std::nullopt;
  return record->result;
}

ModalLoopEnd runModalLoop(const ModalLoopSteps& steps) {
  for (;;) {
    if (steps.ended && steps.ended()) return ModalLoopEnd::Ended;
    MSG message{};
    // With an idle step the queue is polled, and idle work runs when it is empty; true from that
    // step starts a new pass, which checks for the end again. Without one, or when it returns
    // false, GetMessageW blocks.
    if (!(steps.idle && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))) {
      if (steps.idle && steps.idle()) continue;
      GetMessageW(&message, nullptr, 0, 0);
    }
    if (message.message == WM_QUIT) {
      if (ui::watchdogTripped()) return ModalLoopEnd::Watchdog;
      // Taking WM_QUIT removed it from the queue, so it is posted again for the loop outside this
      // one.
      PostQuitMessage(static_cast<int>(message.wParam));
      return ModalLoopEnd::Quit;
    }
    if (steps.handle && steps.handle(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

INT_PTR runModalDialogLoop(HWND dialog, const PreTranslateHook& preTranslate) {
  std::optional<DialogRecord> record = dialogRecord(dialog);
  if (!record || !IsWindow(dialog)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  markModalDialog(dialog, true);
  HWND owner = GetWindow(dialog, GW_OWNER);
  // An owner that was already disabled is left so afterwards, and a dialog ended before its loop
  // began does not touch its owner.
  const bool disableOwner = owner != nullptr && !record->ended && IsWindowEnabled(owner);
  if (disableOwner) EnableWindow(owner, FALSE);
  if (!record->ended) ShowWindow(dialog, SW_SHOW);

  INT_PTR result = 0;
  ModalLoopSteps steps;
  steps.ended = [&] {
    // Read afresh on each pass, since EndDialog may have run on another thread. A destroyed window
    // also ends the loop, with the result still 0 if none was read.
    record = dialogRecord(dialog);
    if (!record || !IsWindow(dialog)) return true;
    if (record->ended) result = record->result;
    return record->ended;
  };
  steps.handle = [&](MSG& message) {
    return (preTranslate && preTranslate(message)) || IsDialogMessageW(dialog, &message);
  };
  switch (runModalLoop(steps)) {
    case ModalLoopEnd::Ended:
      break;
    case ModalLoopEnd::Quit:
      result = 0;
      break;
    case ModalLoopEnd::Watchdog:
      result = IDCANCEL;
      break;
  }
  markModalDialog(dialog, false);
  // The owner is enabled before the dialog is hidden; a disabled owner could not take the
  // activation back.
  if (disableOwner && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (IsWindow(dialog)) ShowWindow(dialog, SW_HIDE);
  return result;
}

}  // namespace shim

namespace {

INT_PTR runDialogBox(HINSTANCE module, const shim::DialogTemplate* t, HWND owner, DLGPROC procedure,
                     LPARAM initParam) {
  HWND dialog = createDialog(module, t, owner, procedure, initParam, true);
  if (dialog == nullptr) return -1;
  const INT_PTR result = shim::runModalDialogLoop(dialog);
  // A handler may have destroyed the dialog during the loop.
  if (IsWindow(dialog)) DestroyWindow(dialog);
  return result;
}

}  // namespace

INT_PTR DialogBoxIndirectParamW(HINSTANCE module, const shim::DialogTemplate* dialogTemplate,
                                HWND owner, DLGPROC procedure, LPARAM initParam) {
  return runDialogBox(module, dialogTemplate, owner, procedure, initParam);
}

INT_PTR DialogBoxParamW(HINSTANCE module, LPCWSTR templateName, HWND owner, DLGPROC procedure,
                        LPARAM initParam) {
  const shim::DialogTemplate* t = shim::findDialogTemplate(module, templateName);
  if (t == nullptr) return -1;
  return runDialogBox(module, t, owner, procedure, initParam);
}
