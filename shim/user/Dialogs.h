// Dialogs: creation from templates (DialogTemplates.h), the dialog class and
// its default procedure, dialog units, the keyboard navigation of the dialog
// manager, ending a dialog and the stand-in's one modal loop.
#pragma once

#include <functional>
#include <optional>

#include "shim/kernel/Types.h"
#include "shim/user/DialogTemplates.h"
#include "shim/user/Messages.h"
#include "shim/user/Windows.h"

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// Window data of a dialog (the extra bytes of its class).
inline constexpr int DWLP_MSGRESULT = 0;
inline constexpr int DWLP_DLGPROC = static_cast<int>(sizeof(LONG_PTR));
inline constexpr int DWLP_USER = static_cast<int>(2 * sizeof(LONG_PTR));
inline constexpr int DLGWINDOWEXTRA = static_cast<int>(3 * sizeof(LONG_PTR));

// Dialog messages.
inline constexpr UINT DM_GETDEFID = WM_USER + 0;
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
inline constexpr WORD DC_HASDEFID = 0x534B;

inline constexpr int IDC_STATIC = -1;

// Creation: the template is checked (null with ERROR_INVALID_PARAMETER and
// nothing created when it is bad), the font made, the window created with its
// items, WM_INITDIALOG sent. Null with the failing item's error when an item
// cannot be created.
HWND CreateDialogIndirectParamW(HINSTANCE module, const shim::DialogTemplate* dialogTemplate,
                                HWND parent, DLGPROC procedure, LPARAM initParam);
HWND CreateDialogParamW(HINSTANCE module, LPCWSTR templateName, HWND parent, DLGPROC procedure,
                        LPARAM initParam);
inline HWND CreateDialogW(HINSTANCE module, LPCWSTR templateName, HWND parent, DLGPROC procedure) {
  return CreateDialogParamW(module, templateName, parent, procedure, 0);
}
// Create, run the modal loop, destroy: the EndDialog result, 0 when WM_QUIT
// ended the loop, -1 when the dialog could not be created.
INT_PTR DialogBoxIndirectParamW(HINSTANCE module, const shim::DialogTemplate* dialogTemplate,
                                HWND owner, DLGPROC procedure, LPARAM initParam);
INT_PTR DialogBoxParamW(HINSTANCE module, LPCWSTR templateName, HWND owner, DLGPROC procedure,
                        LPARAM initParam);

// Any result, from any thread: recorded; the dialog's modal loop ends after
// the message it handles; a modeless dialog is hidden (and stays until it is
// destroyed).
BOOL EndDialog(HWND dialog, INT_PTR result);

// The dialog class's procedure (the class "Dialog"; a template's own class
// ends its procedure here, with DLGWINDOWEXTRA extra bytes).
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Keyboard navigation: false for messages of windows outside the dialog;
// otherwise the message is handled (navigation keys) or translated and
// dispatched, and the answer is true.
BOOL IsDialogMessageW(HWND dialog, LPMSG message);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

// Dialog units to pixels with the dialog's base units (ERROR_INVALID_WINDOW_HANDLE
// for a window that is no dialog of this manager).
BOOL MapDialogRect(HWND dialog, LPRECT rect);
// The system font's base units: MAKELONG(x, y).
LONG GetDialogBaseUnits();

// Controls by id (direct children). GetDlgItem fails with
// ERROR_CONTROL_ID_NOT_FOUND.
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maxCount);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);

namespace shim {

// The stand-in's one modal loop, on the calling thread, under modal dialogs
// and popup menus alike: until `ended` says so (asked before each read), each
// message goes to `handle` (true: handled), else is translated and
// dispatched. With `idle`, the loop first reads without waiting and, when
// nothing waits, asks `idle` (true: it acted, read again) before it waits.
// WM_QUIT ends it and is posted again for the loop outside, unless the
// watchdog sent it.
enum class ModalLoopEnd { Ended, Quit, Watchdog };
struct ModalLoopSteps {
  std::function<bool()> ended;
  std::function<bool(MSG& message)> handle;
  std::function<bool()> idle;
};
ModalLoopEnd runModalLoop(const ModalLoopSteps& steps);

// A modal dialog on that loop: the owner's top-level window disabled (when it
// was enabled), the dialog shown; each message goes to the pre-translate hook
// (true: handled), else IsDialogMessageW, until EndDialog. WM_QUIT ends it
// with 0; the watchdog ends it with IDCANCEL. The owner is enabled again
// before the dialog is hidden.
using PreTranslateHook = std::function<bool(MSG& message)>;
INT_PTR runModalDialogLoop(HWND dialog, const PreTranslateHook& preTranslate = {});

// For a modal loop that another layer runs over a dialog of this manager
// (the class library's): while marked modal, EndDialog only records its
// result and wakes the loop, which ends on dialogEndResult.
void markModalDialog(HWND dialog, bool modal);
// The result EndDialog recorded for the dialog; none before EndDialog.
std::optional<INT_PTR> dialogEndResult(HWND dialog);

// Registers the dialog class "Dialog" (done on first creation as well).
void registerDialogClass();

// Base units of a font of that size at that dpi (dialog units: x / 4, y / 8).
SIZE dialogBaseUnits(int pointSize, int dpi);

// The module and template id a dialog was made from; false for other windows.
bool dialogOrigin(HWND dialog, HMODULE* module, int* templateId);

}  // namespace shim

namespace shim::ui {

// Dialogs of this manager that exist, newest first: the first made from that
// template (and module, when given) or with that caption; null when none.
HWND findDialog(int templateId, HMODULE module = nullptr);
HWND findDialogByCaption(std::u16string_view caption);
// A tap at the centre of the dialog's control of that id.
void tapControl(HWND dialog, int id);

}  // namespace shim::ui
