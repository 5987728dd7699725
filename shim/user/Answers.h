// How a script answers what a program shows, as a person would: find a box or
// dialog, read what it shows, tap its buttons and its title bar. Written once
// for the tests' box answers, their wizard scripts and the walk runner; the
// toolkit's templates and control ids come in as data (BoxLayout).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shim/kernel/Types.h"
#include "shim/user/Windows.h"

namespace shim::ui {

// How a toolkit's message box is made: the templates it is made from and its
// controls' ids.
struct BoxLayout {
  std::vector<int> templates;
  int text = 0;
  int firstButton = 0;  // buttonCount ids from here on
  int buttonCount = 0;
  std::vector<int> pictures;
  int checkBox = 0;
  int closeCross = 0;  // the title bar's close cross
};

// What a box showed.
struct ShownBox {
  struct Button {
    int id = 0;
    std::u16string label;
    bool isDefault = false;  // BS_DEFPUSHBUTTON
  };
  HWND window = nullptr;
  int templateId = 0;
  DWORD thread = 0;
  HWND owner = nullptr;
  std::u16string caption;
  std::u16string text;
  std::vector<Button> buttons;  // the visible ones, in control order
  int focused = 0;              // the control id with the focus
  int picture = 0;              // the picture control shown, 0 none
  bool checkBoxShown = false;

  // The visible buttons' labels in control order.
  std::vector<std::u16string> labels() const;
  // The labels of the default-styled buttons.
  std::vector<std::u16string> defaults() const;
  // "message box "<caption>": "<text>"" (UTF-8).
  std::string describe() const;
};

// Whether the window is a dialog made from one of the layout's templates.
bool isBox(HWND window, const BoxLayout& layout);
ShownBox readBox(HWND box, const BoxLayout& layout);

// An answer to a box.
struct BoxAnswer {
  enum class Kind { Tap, Cross, Enter };
  Kind kind = Kind::Enter;
  std::u16string label;  // for Tap
  static BoxAnswer tap(std::u16string label) { return {Kind::Tap, std::move(label)}; }
  static BoxAnswer cross() { return {Kind::Cross, {}}; }
  static BoxAnswer enter() { return {Kind::Enter, {}}; }
};
// Gives the answer as a person would (a tap on the visible button with the
// label, on the close cross, or Enter); "" when given, otherwise what stood
// in the way (nothing was done).
std::string answerBox(const ShownBox& box, const BoxAnswer& answer, const BoxLayout& layout);

// ---- Windows as a person finds them ---------------------------------------------------------
// A tap on the centre of the window.
void tapCentre(HWND window);
// The window's text (GetWindowTextW).
std::u16string windowText(HWND window);
// The top-level windows in Z order, hidden ones too.
std::vector<HWND> topLevelWindows();
// The direct children of a window.
std::vector<HWND> childWindows(HWND parent);
// One line per open top-level window: handle, class, title, visibility, thread.
std::string describeTopLevelWindows();
// The buttons in the title bar of a top-level window (visible button
// children along its top edge): the rightmost one, its close cross, and the
// leftmost one, its menu button; null when the window has none.
HWND titleBarCloseButton(HWND topLevel);
HWND titleBarMenuButton(HWND topLevel);

// The item with that label (mnemonic marks and accelerators left out) in the
// popup menu the calling thread tracks, the open sub-menus first.
struct PopupItemSearch {
  bool menuOpen = false;
  std::optional<POINT> point;  // the item's centre on the screen
  bool selectable = false;
  std::vector<std::u16string> labels;  // every item's label
};
PopupItemSearch findOpenPopupItem(std::u16string_view label);

// Ends every modal loop of every thread at once, as the watchdog does when it
// trips (GetMessageW answers WM_QUIT until resetWatchdog).
void endEveryModalLoop();

}  // namespace shim::ui
