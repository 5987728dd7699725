// The dialog manager's records, one per dialog it created. Internal to
// shim/user. The records are guarded by their own mutex; no window procedure
// is called while it is held.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "shim/user/Dialogs.h"

namespace shim::user {

struct DialogRecord {
  HMODULE module = nullptr;
  int templateId = 0;
  HFONT font = nullptr;
  HFONT ownFont = nullptr;  // the font the manager made, deleted with the dialog
  SIZE baseUnits{7, 14};
  WORD defaultId = IDOK;
  HWND savedFocus = nullptr;  // the control focused when the dialog was deactivated
  bool ended = false;
  INT_PTR result = 0;
  int modalLoops = 0;        // modal loops running for it
  std::uint64_t serial = 0;  // creation order
};

// Adds the record of a new dialog (and drops those of dialogs gone without
// their WM_NCDESTROY, deleting their fonts).
void addDialogRecord(HWND dialog, DialogRecord record);
// A copy of the record; none for a window that is no dialog of the manager.
std::optional<DialogRecord> dialogRecord(HWND dialog);
// Changes the record under the lock; false when there is none.
bool updateDialogRecord(HWND dialog, const std::function<void(DialogRecord&)>& change);
// Removes the record; returns the font the manager made for it.
HFONT removeDialogRecord(HWND dialog);
// Dialogs newest first.
std::vector<std::pair<HWND, DialogRecord>> dialogsNewestFirst();

// Creation for both the modeless and the modal calls; a modal dialog is
// shown by its loop, not at creation.
HWND createDialog(HINSTANCE module, const shim::DialogTemplate* dialogTemplate, HWND parent,
                  DLGPROC procedure, LPARAM initParam, bool modal);

// Moves the focus to a control as the manager does (Tab, WM_NEXTDLGCTL, the
// initial focus): a control answering DLGC_HASSETSEL gets EM_SETSEL (0, -1).
void focusDialogControl(HWND control);

}  // namespace shim::user
