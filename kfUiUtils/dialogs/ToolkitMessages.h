// The window messages the toolkit sends and posts.
#pragma once

#include "shim/kernel/Types.h"

namespace kfUiUtils {

// To the field application's 3D window: pause its drawing (wParam passed
// through), resume it, and tell it a toolkit window was activated.
inline constexpr UINT kMessagePause3D = 41844;
inline constexpr UINT kMessageResume3D = 41845;
inline constexpr UINT kMessage3DActivated = 41855;
// Posted to the owner of a popup menu once trackMenuPaused has tracked it.
inline constexpr UINT kMessageMenuTracked = 41875;
// Posted to every top-level window once nobody sees the screen any more
// (loseScreen): a toolkit dialog ends as its close would.
inline constexpr UINT kMessageScreenLost = 41877;

// Commands of the title bar's buttons and menu: the menu button, Home, OK and
// Home, the caption's menu, the menu's Help entry, the extra button.
inline constexpr UINT kCommandTitleMenu = 36069;
inline constexpr UINT kCommandHome = 41829;
inline constexpr UINT kCommandOkHome = 41830;
inline constexpr UINT kCommandCaptionMenu = 41831;
inline constexpr UINT kCommandHelp = 50000;
inline constexpr UINT kCommandExtraTitleButton = 50073;

// Between toolkit dialogs: a child dialog opened (lParam 1) or closed (0),
// wParam the receiver's own handle; "are you a toolkit dialog" (answered 1);
// which kind of dialog (2 a dialog, 3 a page); a page activated (wParam the
// state, lParam the page object), to its parent; a keyboard edit gained
// (wParam 1) or lost (0) the focus, lParam the edit.
inline constexpr UINT kMessageChildDialog = 41925;
inline constexpr UINT kMessageIsToolkitDialog = 41866;
inline constexpr UINT kMessageDialogKind = 41867;
inline constexpr UINT kMessagePageActivated = 41870;
inline constexpr UINT kMessageKeyboardEditFocus = 41892;
// To a keyboard edit: set its input kind (wParam the kind, lParam the format
// as two words, answered 1) and read it back.
inline constexpr UINT kMessageSetInputKind = 41910;
inline constexpr UINT kMessageGetInputKind = 41911;
// To an edit: a pointer to its word-suggestion dictionary, 0 for none.
inline constexpr UINT kMessageSuggestionDict = 41828;
// A dialog to itself: open the soft keyboard for the control in lParam; read
// the screen class again; the dialog was stretched to the screen.
inline constexpr UINT kMessageOpenKeyboard = 41784;
inline constexpr UINT kMessageScreenClassCheck = 41832;
inline constexpr UINT kMessageDialogStretched = 41833;
// Answered 0 by every toolkit dialog.
inline constexpr UINT kMessageReserved41916 = 41916;

// The soft keyboard. To the window it serves: it opened (sent at its
// construction) and it closed (sent when its window goes: wParam the target
// and lParam its text when the owner asked for the text, else 0 and 0; answered
// 0 by every toolkit dialog). Posted to the target edit's parent: a text was
// accepted (wParam 1 when it changed, else 0) or the keyboard was cancelled.
inline constexpr UINT kMessageKeyboardClosed = 41782;
inline constexpr UINT kMessageKeyboardOpened = 41783;
inline constexpr UINT kMessageKeyboardAccepted = 41994;   // 0xA40A
inline constexpr UINT kMessageKeyboardCancelled = 41995;  // 0xA40B
// The keyboard's host to itself: run the loop of key-input dialogs.
inline constexpr UINT kMessageKeyboardRun = 41920;  // 0xA3C0
// The accent picker to the key-input dialog: wParam the letter index (1 to
// 13), lParam the chosen accent's id.
inline constexpr UINT kMessageAccentChosen = 41815;  // 0xA357

// A message for the user from another thread, to the default owner of
// message boxes: wParam the kind (0 warning, 3 error, other values
// information), lParam a heap copy of the text (a CowString) that the
// receiver frees.
inline constexpr UINT kMessageUserMessage = 41913;  // 0xA3B9
// To a message box: show lParam (a wide text) as its second line.
inline constexpr UINT kMessageSecondLine = 36269;

// The one-shot timer a dialog starts at initialisation; it fires once the
// dialog is on screen.
inline constexpr UINT_PTR kTimerDialogShown = 7777777;

}  // namespace kfUiUtils
