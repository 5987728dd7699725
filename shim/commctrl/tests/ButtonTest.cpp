/*
 * Drives button controls as a user or program would and checks what comes of it, both in the
 * messages the parent window receives and in the state the button reports. The fixture supplies
 * the parent window, a way to create a button inside it and a count of click notifications.
 * Gestures go through one helper that also drains the message queue, so the expectations after it
 * see finished work. Where notifications are counted, the record is cleared after creating the
 * button and before the gesture, which keeps creation messages out of the count.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/Errors.h"
#include "shim/user/tests/UserTestSupport.h"

namespace {

using usertest::Record;

class ButtonTest : public usertest::WindowTestBase {
 protected:
  ButtonTest() { parent_ = create(WS_VISIBLE, nullptr, {0, 0, 320, 240}); }

  // The rectangle holds edges in the parent's client area, while CreateWindowExW wants a size:
  // {10, 10, 90, 40} becomes an 80 by 30 button. For a child window the menu argument carries the
  // control id.
  HWND button(DWORD style, int id = 100, RECT rect = {10, 10, 90, 40}) {
    return CreateWindowExW(0, WC_BUTTON, u"OK", WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, parent_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }

  // WM_COMMAND packs the notification code in the high word of wParam and the sender's handle in
  // lParam. Both are compared, so other notifications and other buttons don't count. The result
  // covers what was recorded since the last clearRecords().
  int clicks(HWND control) {
    int count = 0;
    for (const Record& r : records({WM_COMMAND})) {
      if (HIWORD(r.wParam) == BN_CLICKED && reinterpret_cast<HWND>(r.lParam) == control) ++count;
    }
    return count;
  }

  HWND parent_;
};

// The table test prints these by number in its trace, so 2 there means OutAndBackIn.
enum class Action { ReleaseInside, ReleaseOutside, OutAndBackIn, Space, BmClick, TwoQuickTaps };

// Points are relative to the control. x = 5 hits it, while x = 200 lies well beyond the 80 pixels
// of a default button.
void act(HWND control, Action action) {
  using namespace shim::ui;
  switch (action) {
    case Action::ReleaseInside:
      tap(control, POINT{5, 5});
      break;
    case Action::ReleaseOutside:
      press(control, POINT{5, 5});
      moveTo(control, POINT{200, 5});
      release(control, POINT{200, 5});
      break;
    case Action::OutAndBackIn:
      press(control, POINT{5, 5});
      moveTo(control, POINT{200, 5});
      moveTo(control, POINT{6, 6});
      release(control, POINT{6, 6});
      break;
    case Action::Space:
      // keyPress names no window; the key goes to whichever has the focus, so the button must get
      // it first.
      SetFocus(control);
      keyPress(VK_SPACE);
      break;
    case Action::BmClick:
      SendMessageW(control, BM_CLICK, 0, 0);
      break;
    case Action::TwoQuickTaps:
      doubleTap(control, POINT{5, 5});
      break;
  }
  // Input may still be queued at this point. Draining it here lets callers read records and check
  // states right away.
  pumpUntilIdle();
}

// A click is decided by where the pointer is released, and just the AUTO types change their own
// check mark. A plain BS_CHECKBOX therefore reports one click and stays unchecked. Two quick taps
// are two clicks: an auto checkbox goes to checked and back, an auto three-state box goes to
// checked and then indeterminate, and an auto radio button stays checked.
TEST_F(ButtonTest, EachTypeClicksAndChecksAsAPersonWouldExpect) {
  struct Case {
    DWORD type;
    Action action;
    int clicks;
    LRESULT check;
  };
  const Case cases[] = {
      {BS_PUSHBUTTON, Action::ReleaseInside, 1, 0},
      {BS_PUSHBUTTON, Action::ReleaseOutside, 0, 0},
      {BS_PUSHBUTTON, Action::OutAndBackIn, 1, 0},
      {BS_DEFPUSHBUTTON, Action::Space, 1, 0},
      {BS_PUSHBUTTON, Action::TwoQuickTaps, 2, 0},
      {BS_CHECKBOX, Action::ReleaseInside, 1, BST_UNCHECKED},
      {BS_AUTOCHECKBOX, Action::ReleaseInside, 1, BST_CHECKED},
      {BS_AUTOCHECKBOX, Action::ReleaseOutside, 0, BST_UNCHECKED},
      {BS_AUTOCHECKBOX, Action::TwoQuickTaps, 2, BST_UNCHECKED},
      {BS_AUTOCHECKBOX, Action::BmClick, 1, BST_CHECKED},
      {BS_AUTOCHECKBOX, Action::Space, 1, BST_CHECKED},
      {BS_3STATE, Action::BmClick, 1, BST_UNCHECKED},
      {BS_AUTO3STATE, Action::TwoQuickTaps, 2, BST_INDETERMINATE},
      {BS_RADIOBUTTON, Action::ReleaseInside, 1, BST_UNCHECKED},
      {BS_AUTORADIOBUTTON, Action::OutAndBackIn, 1, BST_CHECKED},
      {BS_AUTORADIOBUTTON, Action::TwoQuickTaps, 2, BST_CHECKED},
      {BS_OWNERDRAW, Action::ReleaseInside, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "type " << c.type << " action " << static_cast<int>(c.action));
    // A new button for each row starts unchecked, so no row depends on the one before it.
    HWND control = button(c.type);
    clearRecords();
    act(control, c.action);
    EXPECT_EQ(clicks(control), c.clicks);
    EXPECT_EQ(SendMessageW(control, BM_GETCHECK, 0, 0), c.check);
    // Capture must be gone however the gesture ended, even after a release outside, or later input
    // would keep going to this button.
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(control);
  }
}

// A group runs in creation order from one WS_GROUP control up to the next. The first three radio
// buttons form one group; the checkbox begins another, to which the last radio button belongs.
TEST_F(ButtonTest, AnAutoRadioUnchecksTheOthersOfItsGroupOnly) {
  HWND first = button(BS_AUTORADIOBUTTON | WS_GROUP, 1, {0, 0, 50, 20});
  HWND second = button(BS_AUTORADIOBUTTON, 2, {0, 20, 50, 40});
  HWND third = button(BS_AUTORADIOBUTTON, 3, {0, 40, 50, 60});
  button(BS_AUTOCHECKBOX | WS_GROUP, 4, {0, 60, 50, 80});
  HWND fourth = button(BS_AUTORADIOBUTTON, 5, {0, 80, 50, 100});
  // Both groups start with a checked member, so the tap has one mark to clear and one to leave
  // alone.
  SendMessageW(first, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(fourth, BM_SETCHECK, BST_CHECKED, 0);
  act(second, Action::ReleaseInside);
  EXPECT_EQ(SendMessageW(first, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageW(second, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(third, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageW(fourth, BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST_F(ButtonTest, OwnerDrawnButtonAsksItsParentToDrawEachChange) {
  struct Drawn {
    UINT type, id, item, action, state;
    HWND control;
  };
  std::vector<Drawn> drawn;
  setHandler([&drawn](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    if (m != WM_DRAWITEM) return std::nullopt;
    // The structure is valid just while the message is handled, so the device context is checked
    // here and the other fields are copied out.
    const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
    EXPECT_NE(d->hDC, nullptr);
    drawn.push_back({d->CtlType, d->CtlID, d->itemID, d->itemAction, d->itemState, d->hwndItem});
    return TRUE;
  });
  HWND control = button(BS_OWNERDRAW, 7);
  shim::ui::pumpUntilIdle();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].type, ODT_BUTTON);
  EXPECT_EQ(drawn[0].id, 7u);
  EXPECT_EQ(drawn[0].item, 0u);
  EXPECT_EQ(drawn[0].action, ODA_DRAWENTIRE);
  EXPECT_EQ(drawn[0].control, control);

  drawn.clear();
  act(control, Action::ReleaseInside);
  std::vector<std::pair<UINT, UINT>> seen;
  for (const Drawn& d : drawn) seen.emplace_back(d.action, d.state);
  // One tap yields three requests in this order: focus gained, pressed, released. The focus bit
  // stays set through the last two.
  const std::vector<std::pair<UINT, UINT>> expected = {
      {ODA_FOCUS, ODS_FOCUS},
      {ODA_SELECT, ODS_SELECTED | ODS_FOCUS},
      {ODA_SELECT, ODS_FOCUS},
  };
  EXPECT_EQ(seen, expected);

  drawn.clear();
  EnableWindow(control, FALSE);
  // Paints at once, without pumping the queue.
  UpdateWindow(control);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back().action, ODA_DRAWENTIRE);
  EXPECT_EQ(drawn.back().state & ODS_DISABLED, ODS_DISABLED);
  EXPECT_EQ(SendMessageW(control, BM_GETCHECK, 0, 0), 0);
}

TEST_F(ButtonTest, SetStyleReplacesOnlyTheTypeAndDialogCodesFollowTheType) {
  HWND control = button(BS_PUSHBUTTON | BS_CENTER | BS_VCENTER);
  // The low four bits hold the type and the rest of wParam must be ignored. 0xFFF1 is sent, yet
  // the low word ends up as 0x0F01: the old alignment bits plus the new type 1.
  SendMessageW(control, BM_SETSTYLE, 0xFFF0 | BS_DEFPUSHBUTTON, TRUE);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE)) & 0xFFFF,
            BS_CENTER | BS_VCENTER | BS_DEFPUSHBUTTON);

  const std::pair<DWORD, LRESULT> codes[] = {
      {BS_PUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
      {BS_DEFPUSHBUTTON, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
      {BS_AUTORADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
      {BS_RADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
      {BS_AUTOCHECKBOX, DLGC_BUTTON},
      {BS_OWNERDRAW, DLGC_BUTTON},
      {BS_GROUPBOX, DLGC_STATIC},
  };
  // One button passes through all these types, so the dialog code has to follow the current style
  // and not the one it was created with.
  for (const auto& [type, code] : codes) {
    SendMessageW(control, BM_SETSTYLE, type, FALSE);
    EXPECT_EQ(SendMessageW(control, WM_GETDLGCODE, 0, 0), code) << "type " << type;
  }
}

TEST_F(ButtonTest, GroupBoxLetsTapsThroughAndFontDefaultsToNone) {
  HWND group = button(BS_GROUPBOX, 9, {0, 0, 200, 100});
  clearRecords();
  shim::ui::tap(group, POINT{50, 50});
  shim::ui::pumpUntilIdle();
  // The tap is aimed at the middle of the group box, but the button-down must arrive at the parent
  // behind it.
  EXPECT_EQ(messagesTo(parent_, {WM_LBUTTONDOWN}), std::vector<UINT>{WM_LBUTTONDOWN});
  EXPECT_EQ(SendMessageW(group, WM_GETFONT, 0, 0), 0);
  HGDIOBJ font = GetStockObject(SYSTEM_FONT);
  SendMessageW(group, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  EXPECT_EQ(SendMessageW(group, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));
}

TEST_F(ButtonTest, MessagesToADestroyedButtonFail) {
  HWND control = button(BS_AUTOCHECKBOX);
  DestroyWindow(control);
  // Zero is also what an unchecked box answers, so the error code is what shows the failure.
  // Clearing it first rules out a leftover value.
  SetLastError(0);
  EXPECT_EQ(SendMessageW(control, BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

}  // namespace
