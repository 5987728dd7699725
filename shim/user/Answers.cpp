// Answering boxes and dialogs as a person would.
#include "shim/user/Answers.h"

#include <algorithm>
#include <mutex>

#include "shim/kernel/CodePages.h"
#include "shim/user/Dialogs.h"
#include "shim/user/Harness.h"
#include "shim/user/Messages.h"
#include "shim/user/Styles.h"
#include "shim/user/WindowTable.h"

namespace shim::ui {
namespace {

// The button types of BS_DEFPUSHBUTTON and BS_OWNERDRAW (the control classes
// live above this library).
constexpr LONG_PTR kButtonTypeMask = 0xF;
constexpr LONG_PTR kDefaultPushButton = 0x1;
constexpr LONG_PTR kOwnerDrawnButton = 0xB;

bool isVisibleControl(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr && IsWindowVisible(control) != FALSE;
}

// A failed call gives an empty string, which matches no class. The buffer holds 63 characters and
// the terminator, so a longer name is cut.
std::u16string className(HWND window) {
  char16_t name[64] = {};
  const int length = GetClassNameW(window, name, 64);
  return std::u16string(name, static_cast<std::size_t>(std::max(length, 0)));
}

// Folds only A to Z, so "Button" and "BUTTON" both match and other letters stay as they are.
bool isButtonClass(HWND window) {
  std::u16string name = className(window);
  for (char16_t& c : name) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return name == u"button";
}

// The visible buttons along the top edge of a top-level window's client area.
std::vector<std::pair<HWND, RECT>> titleBarButtons(HWND topLevel) {
  // The rectangles are kept in screen coordinates, which is enough for the callers because they
  // only compare the buttons with each other.
  std::vector<std::pair<HWND, RECT>> buttons;
  for (HWND child : childWindows(topLevel)) {
    if (IsWindowVisible(child) == FALSE || !isButtonClass(child)) continue;
    RECT rect{};
    GetWindowRect(child, &rect);
    POINT topLeft{rect.left, rect.top};
    ScreenToClient(topLevel, &topLeft);
    // Only the top edge decides: a button at client y 4 still belongs to the title bar, one at 5
    // does not.
    if (topLeft.y <= 4) buttons.emplace_back(child, rect);
  }
  return buttons;
}

}  // namespace

std::vector<std::u16string> ShownBox::labels() const {
  std::vector<std::u16string> result;
  for (const Button& button : buttons) result.push_back(button.label);
  return result;
}

std::vector<std::u16string> ShownBox::defaults() const {
  std::vector<std::u16string> result;
  for (const Button& button : buttons) {
    if (button.isDefault) result.push_back(button.label);
  }
  return result;
}

std::string ShownBox::describe() const {
  return "message box \"" + toUtf8(caption) + "\": \"" + toUtf8(text) + "\"";
}

bool isBox(HWND window, const BoxLayout& layout) {
  HMODULE module = nullptr;
  int templateId = 0;
  // A window that was not made from a dialog template has no origin and so is never a box.
  if (!shim::dialogOrigin(window, &module, &templateId)) return false;
  return std::find(layout.templates.begin(), layout.templates.end(), templateId) !=
         layout.templates.end();
}

// Takes a copy of what the box shows at this moment; answerBox later works from that copy, so a
// box that has changed should be read again. A part the box lacks keeps its default, such as an
// empty text or 0.
ShownBox readBox(HWND box, const BoxLayout& layout) {
  ShownBox shown;
  shown.window = box;
  HMODULE module = nullptr;
  shim::dialogOrigin(box, &module, &shown.templateId);
  shown.thread = GetWindowThreadProcessId(box, nullptr);
  shown.owner = GetWindow(box, GW_OWNER);
  shown.caption = windowText(box);
  if (HWND text = GetDlgItem(box, layout.text)) shown.text = windowText(text);
  // The ids are walked upwards, so with firstButton 100 and buttonCount 3 the buttons come out as
  // 100, 101, 102, less the hidden ones.
  for (int id = layout.firstButton; id < layout.firstButton + layout.buttonCount; ++id) {
    HWND button = GetDlgItem(box, id);
    if (button == nullptr || IsWindowVisible(button) == FALSE) continue;
    // A themed button is owner-drawn and keeps its push-button type in its
    // user data.
    LONG_PTR type = GetWindowLongW(button, GWL_STYLE) & kButtonTypeMask;
    // The style's own type is overwritten by the drawing type, so user data ending in 0x1 is what
    // marks a themed default button.
    if (type == kOwnerDrawnButton) type = GetWindowLongPtrW(button, GWL_USERDATA) & kButtonTypeMask;
    shown.buttons.push_back({id, windowText(button), type == kDefaultPushButton});
  }
  // Focus outside the box, or none at all, leaves focused at 0.
  if (HWND focus = GetFocus(); focus != nullptr && IsChild(box, focus) != FALSE) {
    shown.focused = GetDlgCtrlID(focus);
  }
  for (int picture : layout.pictures) {
    // If several pictures are visible, the last one in the layout's list wins.
    if (isVisibleControl(box, picture)) shown.picture = picture;
  }
  // An id of 0 means the layout has no check box, so it is tested first and never looked up as a
  // control.
  shown.checkBoxShown = layout.checkBox != 0 && isVisibleControl(box, layout.checkBox);
  return shown;
}

std::string answerBox(const ShownBox& box, const BoxAnswer& answer, const BoxLayout& layout) {
  switch (answer.kind) {
    case BoxAnswer::Kind::Enter:
      // The key press names no window: it goes wherever keyboard input goes at that moment, not to
      // box.window as such.
      keyPress(VK_RETURN);
      return {};
    case BoxAnswer::Kind::Cross:
      tapControl(box.window, layout.closeCross);
      return {};
    case BoxAnswer::Kind::Tap:
      for (const ShownBox::Button& button : box.buttons) {
        // The label has to match exactly, and the first match is tapped. Hidden buttons were left
        // out by readBox, so asking for one ends in the message below.
        if (button.label == answer.label) {
          tapControl(box.window, button.id);
          return {};
        }
      }
      return box.describe() + " has no button \"" + toUtf8(answer.label) + "\"";
  }
  return "no answer";
}

void tapCentre(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  // A client rectangle starts at 0,0, so half of right and bottom is the centre: 100 by 40 gives
  // 50,20.
  tap(window, POINT{rect.right / 2, rect.bottom / 2});
}

std::u16string windowText(HWND window) {
  // One place more than the length leaves room for the terminator: "OK" needs 3.
  std::u16string text(static_cast<std::size_t>(std::max(GetWindowTextLengthW(window), 0)) + 1,
                      u'\0');
  // Cuts the string to the characters really copied, which drops the terminator and copes with a
  // text that became shorter between the two calls.
  text.resize(static_cast<std::size_t>(
      std::max(GetWindowTextW(window, text.data(), static_cast<int>(text.size())), 0)));
  return text;
}

std::vector<HWND> topLevelWindows() { return childWindows(GetDesktopWindow()); }

std::vector<HWND> childWindows(HWND parent) {
  // The handles are collected first, so callers can act on the windows without disturbing the
  // walk; a window may be gone by the time its handle is used.
  std::vector<HWND> children;
  for (HWND h = GetWindow(parent, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) {
    children.push_back(h);
  }
  return children;
}

std::string describeTopLevelWindows() {
  user::State& s = user::state();
  // The window table is shared between threads, so the lock is held while the lines are put
  // together.
  std::lock_guard lock(s.mutex);
  return user::describeTopLevelWindows(s);
}

HWND titleBarCloseButton(HWND topLevel) {
  const auto buttons = titleBarButtons(topLevel);
  // With a single button in the title bar this and titleBarMenuButton return the same window.
  const auto best = std::max_element(
      buttons.begin(), buttons.end(),
      [](const auto& a, const auto& b) { return a.second.right < b.second.right; });
  return best == buttons.end() ? nullptr : best->first;
}

HWND titleBarMenuButton(HWND topLevel) {
  const auto buttons = titleBarButtons(topLevel);
  const auto best =
      std::min_element(buttons.begin(), buttons.end(),
                       [](const auto& a, const auto& b) { return a.second.left < b.second.left; });
  return best == buttons.end() ? nullptr : best->first;
}

void endEveryModalLoop() {
  user::State& s = user::state();
  std::lock_guard lock(s.mutex);
  // The flag is not cleared here, so it also applies to modal loops entered later. It is set
  // before bump, under the same lock.
  s.watchdogTripped = true;
  user::bump(s);
}

}  // namespace shim::ui
