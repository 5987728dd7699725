/*
 * Exercises combo boxes through their window messages and simulated input, following the parts a
 * combo box is made of: the field, an edit in the styles that have one, and the list window. The
 * tests get the handles of these parts from GetComboBoxInfo and then tap, measure or subclass them
 * directly. What the parent is told is seen in two ways, through the recorded WM_COMMAND messages
 * and through a handler that a test installs to watch or answer messages. Handlers capture local
 * variables by reference, so they are removed before those variables go away.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <algorithm>

#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/Errors.h"
#include "shim/user/tests/UserTestSupport.h"

namespace {

using shim::ui::keyPress;
using shim::ui::pumpUntilIdle;
using shim::ui::tap;

// Shared by the combo boxes made here; notifications() uses it to leave out other controls.
constexpr int kId = 300;

class ComboBoxTest : public usertest::WindowTestBase {
 protected:
  ComboBoxTest() { parent_ = create(WS_VISIBLE, nullptr, {0, 0, 320, 240}); }

  // The height in the rectangle covers the field and the dropped list together, so the default
  // gives 100 pixels for both and not a field 100 high.
  HWND combo(DWORD style, RECT rect = {10, 10, 160, 110}) {
    return CreateWindowExW(0, WC_COMBOBOX, u"", WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, parent_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(kId)), nullptr, nullptr);
  }

  static void add(HWND control, std::initializer_list<LPCWSTR> texts) {
    for (LPCWSTR text : texts) {
      SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
  }

  // cbSize has to be filled in before the call, which fails on a wrong size. A failure is reported
  // but doesn't stop the test, because the function returns a value; the caller may then get null
  // handles.
  static COMBOBOXINFO info(HWND control) {
    COMBOBOXINFO result{};
    result.cbSize = sizeof(result);
    EXPECT_TRUE(GetComboBoxInfo(control, &result));
    return result;
  }

  // The combo box notifications the parent got, in order.
  std::vector<WORD> notifications() {
    std::vector<WORD> codes;
    for (const usertest::Record& r : records({WM_COMMAND})) {
      // The low word is the control id and the high word the notification code.
      if (LOWORD(r.wParam) == kId) codes.push_back(HIWORD(r.wParam));
    }
    return codes;
  }

  // Screen coordinates, so the edges of the combo box and of its list can be compared directly.
  static RECT windowRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
  }

  HWND parent_;
};

// Accepting sends CBN_SELENDOK and cancelling sends CBN_SELENDCANCEL, followed in both cases by
// CBN_CLOSEUP. CBN_SELCHANGE comes last, and just when a different item was picked: accepting the
// item that was already selected doesn't send it.
TEST_F(ComboBoxTest, EveryWayOfClosingSendsTheFixedSequence) {
  // Serves as the window that takes the focus in the focusLost case. Its id is 0, so its own
  // notifications are filtered out.
  HWND other = CreateWindowExW(0, WC_BUTTON, u"x", WS_CHILD | WS_VISIBLE, 200, 200, 40, 20, parent_,
                               nullptr, nullptr, nullptr);
  enum class Way { otherItem, sameItem, enter, escape, tapOutside, focusLost, showFalse };
  struct Case {
    Way way;
    std::vector<WORD> expected;
  };
  const Case cases[] = {
      {Way::otherItem, {CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE}},
      {Way::sameItem, {CBN_SELENDOK, CBN_CLOSEUP}},
      {Way::enter, {CBN_SELENDOK, CBN_CLOSEUP}},
      {Way::escape, {CBN_SELENDCANCEL, CBN_CLOSEUP}},
      {Way::tapOutside, {CBN_SELENDCANCEL, CBN_CLOSEUP}},
      {Way::focusLost, {CBN_SELENDCANCEL, CBN_CLOSEUP}},
      {Way::showFalse, {CBN_SELENDCANCEL, CBN_CLOSEUP}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.way));
    HWND control = combo(CBS_DROPDOWNLIST);
    add(control, {u"one", u"two", u"three"});
    // With item 0 selected from the start, Enter and a tap on the first row both confirm the
    // existing choice.
    SendMessageW(control, CB_SETCURSEL, 0, 0);
    SetFocus(control);
    pumpUntilIdle();
    clearRecords();
    // Whether the list is visible when CBN_DROPDOWN arrives, and when CBN_CLOSEUP does.
    std::vector<bool> visibleAt;
    const COMBOBOXINFO parts = info(control);
    // Watches without answering: the empty result lets the message take its usual course. The
    // handler stays in place from opening to closing, so it collects two values.
    setHandler([&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
      if (message == WM_COMMAND &&
          (HIWORD(wParam) == CBN_DROPDOWN || HIWORD(wParam) == CBN_CLOSEUP)) {
        visibleAt.push_back(IsWindowVisible(parts.hwndList) != FALSE);
      }
      return std::nullopt;
    });
    tap(control, POINT{20, 5});
    pumpUntilIdle();
    ASSERT_TRUE(SendMessageW(control, CB_GETDROPPEDSTATE, 0, 0));
    // The open list holds the capture, so a tap elsewhere still reaches it and can close it.
    EXPECT_EQ(GetCapture(), parts.hwndList);
    const int itemHeight = static_cast<int>(SendMessageW(control, CB_GETITEMHEIGHT, 0, 0));
    // Drops the messages from opening, CBN_DROPDOWN among them, so that the comparison below sees
    // just the closing sequence.
    clearRecords();
    switch (c.way) {
      case Way::otherItem:
        // One and a half rows down is the middle of the second row: with rows 16 high, y = 24 lies
        // between 16 and 32. Half a row down, in the next case, is the middle of the first.
        tap(parts.hwndList, POINT{10, itemHeight + itemHeight / 2});
        break;
      case Way::sameItem:
        tap(parts.hwndList, POINT{10, itemHeight / 2});
        break;
      case Way::enter:
        keyPress(VK_RETURN);
        break;
      case Way::escape:
        keyPress(VK_ESCAPE);
        break;
      case Way::tapOutside:
        tap(POINT{300, 230});
        break;
      case Way::focusLost:
        SetFocus(other);
        break;
      case Way::showFalse:
        SendMessageW(control, CB_SHOWDROPDOWN, FALSE, 0);
        break;
    }
    pumpUntilIdle();
    EXPECT_EQ(notifications(), c.expected);
    EXPECT_FALSE(SendMessageW(control, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_FALSE(IsWindowVisible(parts.hwndList));
    EXPECT_EQ(GetCapture(), nullptr);
    // The list is not yet shown when CBN_DROPDOWN arrives and already hidden when CBN_CLOSEUP
    // does.
    EXPECT_EQ(visibleAt, (std::vector<bool>{false, false}));
    EXPECT_EQ(SendMessageW(control, CB_GETCURSEL, 0, 0), c.way == Way::otherItem ? 1 : 0);
    if (c.way == Way::tapOutside) {
      // The tap that closed the list reached no window.
      EXPECT_TRUE(records({WM_LBUTTONDOWN, WM_LBUTTONUP}).empty());
    }
    // The handler refers to variables of this loop pass, so it must go before they do and before
    // destroying the window sends more messages.
    setHandler(nullptr);
    DestroyWindow(control);
  }
}

// Selecting by message returns the new index and tells the parent nothing, while an arrow key on
// the closed list moves the selection and sends CBN_SELCHANGE. Up from index 2 gives index 1,
// "two".
TEST_F(ComboBoxTest, ArrowsOnAClosedListSelectAndNotifyButSetCurSelIsSilent) {
  HWND control = combo(CBS_DROPDOWNLIST);
  add(control, {u"one", u"two", u"three"});
  SetFocus(control);
  clearRecords();
  EXPECT_EQ(SendMessageW(control, CB_SETCURSEL, 2, 0), 2);
  EXPECT_TRUE(notifications().empty());
  keyPress(VK_UP);
  pumpUntilIdle();
  EXPECT_EQ(SendMessageW(control, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(notifications(), std::vector<WORD>{CBN_SELCHANGE});
  // The text of a drop-down list is its selected item's.
  char16_t text[8]{};
  EXPECT_EQ(GetWindowTextW(control, text, 8), 3);
  EXPECT_EQ(std::u16string(text), u"two");
  // Setting the text of a drop-down list selects the item with that text, whatever its case:
  // "THREE" finds "three" at index 2.
  EXPECT_TRUE(SetWindowTextW(control, u"THREE"));
  EXPECT_EQ(SendMessageW(control, CB_GETCURSEL, 0, 0), 2);
  // An index past the end reports an error and also clears the selection, which leaves the text
  // empty.
  EXPECT_EQ(SendMessageW(control, CB_SETCURSEL, 7, 0), CB_ERR);
  EXPECT_EQ(GetWindowTextLengthW(control), 0);
  EXPECT_EQ(SendMessageW(control, CB_GETCURSEL, 0, 0), CB_ERR);
  // While open, the combo box (and a combo's edit) wants Enter and Escape.
  EXPECT_EQ(SendMessageW(control, WM_GETDLGCODE, 0, 0), DLGC_WANTCHARS | DLGC_WANTARROWS);
  SendMessageW(control, CB_SHOWDROPDOWN, TRUE, 0);
  EXPECT_EQ(SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS, DLGC_WANTALLKEYS);
  SendMessageW(control, CB_SHOWDROPDOWN, FALSE, 0);
  HWND withEdit = combo(CBS_DROPDOWN, {10, 150, 160, 250});
  HWND edit = info(withEdit).hwndItem;
  EXPECT_EQ(SendMessageW(edit, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS, 0);
  SendMessageW(withEdit, CB_SHOWDROPDOWN, TRUE, 0);
  EXPECT_EQ(SendMessageW(edit, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS, DLGC_WANTALLKEYS);
  SendMessageW(withEdit, CB_SHOWDROPDOWN, FALSE, 0);
  // A drop-down list has no edit: the field is the combo box itself.
  EXPECT_EQ(info(control).hwndItem, control);
  EXPECT_EQ(GetDlgItem(control, kComboEditId), nullptr);
}

// The height asked for is split: the closed window keeps the field plus 6 pixels, and the list
// gets the remainder. With a field of 16, a height of 150 gives a window of 22 and a list of 128.
TEST_F(ComboBoxTest, HeightIsFieldPlusListAndTheListOpensAboveWhenBelowDoesNotFit) {
  HWND control = combo(CBS_DROPDOWN, {10, 10, 160, 160});  // 150 high
  add(control, {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j", u"k", u"l"});
  const int item = static_cast<int>(SendMessageW(control, CB_GETITEMHEIGHT, 0, 0));
  // Index -1 asks for the height of the field instead of that of an item.
  const int field =
      static_cast<int>(SendMessageW(control, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
  EXPECT_EQ(item, field);
  const RECT comboRect = windowRect(control);
  EXPECT_EQ(comboRect.bottom - comboRect.top, field + 6);
  const COMBOBOXINFO parts = info(control);
  EXPECT_EQ(GetDlgCtrlID(parts.hwndItem), kComboEditId);
  EXPECT_EQ(GetParent(parts.hwndItem), control);
  // The user data slot of the list starts empty and is left to the application.
  EXPECT_EQ(GetWindowLongPtrW(parts.hwndList, GWL_USERDATA), 0);
  EXPECT_GT(parts.rcButton.right, parts.rcButton.left);
  EXPECT_LE(parts.rcItem.right, parts.rcButton.left);

  SendMessageW(control, CB_SHOWDROPDOWN, TRUE, 0);
  RECT listRect = windowRect(parts.hwndList);
  EXPECT_EQ(listRect.top, comboRect.bottom);
  EXPECT_EQ(listRect.bottom - listRect.top, 150 - (field + 6));
  EXPECT_EQ(listRect.right - listRect.left, 150);
  SendMessageW(control, CB_SHOWDROPDOWN, FALSE, 0);

  // Moved near the bottom of the screen, with a wider list.
  MoveWindow(control, 10, 180, 150, 120, TRUE);
  // Resizing splits the new height in the same way: the window stays as high as before, and the
  // 120 now asked for changes the list alone.
  EXPECT_EQ(windowRect(control).bottom - windowRect(control).top, field + 6);
  // Until a width is set, the list is as wide as the combo box.
  EXPECT_EQ(SendMessageW(control, CB_GETDROPPEDWIDTH, 0, 0), 150);
  SendMessageW(control, CB_SETDROPPEDWIDTH, 200, 0);
  EXPECT_EQ(SendMessageW(control, CB_GETDROPPEDWIDTH, 0, 0), 200);
  SendMessageW(control, CB_SHOWDROPDOWN, TRUE, 0);
  listRect = windowRect(parts.hwndList);
  // Opening upwards, the list ends where the field begins, so its bottom is compared and not its
  // top.
  EXPECT_EQ(listRect.bottom, windowRect(control).top);
  EXPECT_EQ(listRect.bottom - listRect.top, 120 - (field + 6));
  EXPECT_EQ(listRect.right - listRect.left, 200);
  // Destroying the combo box hides its list without notifications.
  clearRecords();
  DestroyWindow(control);
  EXPECT_TRUE(notifications().empty());
  // The list is a window of its own, and it must be gone once the combo box is destroyed.
  EXPECT_FALSE(IsWindow(parts.hwndList));
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ComboBoxTest, ComboBoxInfoNeedsTheRightSize) {
  HWND control = combo(CBS_SIMPLE);
  COMBOBOXINFO parts{};
  // One byte short is enough for the call to be refused.
  parts.cbSize = sizeof(parts) - 1;
  SetLastError(0);
  EXPECT_FALSE(GetComboBoxInfo(control, &parts));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  parts = info(control);
  // A simple combo box has no drop button, so that rectangle has no width. Its list is a child
  // that shows without being dropped.
  EXPECT_EQ(parts.rcButton.right - parts.rcButton.left, 0);
  EXPECT_EQ(GetDlgCtrlID(parts.hwndItem), kComboEditId);
  EXPECT_TRUE(IsWindowVisible(parts.hwndList));
  EXPECT_EQ(GetParent(parts.hwndList), control);
}

// The list shows the bar while its items overflow it, as a list box does.
TEST_F(ComboBoxTest, ItsScrollStyleGoesToItsListAndTheFieldKeepsItsButton) {
  HWND control = combo(CBS_DROPDOWNLIST | WS_VSCROLL);
  // The style must not remain on the combo box itself, where a scroll bar would take up room in
  // the field.
  EXPECT_EQ(GetWindowLongW(control, GWL_STYLE) & static_cast<LONG>(WS_VSCROLL), 0);
  const COMBOBOXINFO parts = info(control);
  // Reads the style anew on each call, since the bar appears once items are added.
  const auto barShown = [&] {
    return (GetWindowLongW(parts.hwndList, GWL_STYLE) & static_cast<LONG>(WS_VSCROLL)) != 0;
  };
  EXPECT_FALSE(barShown()) << "nothing to scroll";
  for (const char16_t* text : {u"one", u"two", u"three", u"four", u"five"}) {
    SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  RECT listClient{};
  GetClientRect(parts.hwndList, &listClient);
  const auto row = static_cast<int>(SendMessageW(control, CB_GETITEMHEIGHT, 0, 0));
  // Makes sure the next check means something. With rows of 16, five need 80 pixels, while the
  // list has at most 100 - 22 = 78.
  ASSERT_GT(5 * row, listClient.bottom) << "five rows overflow the list";
  EXPECT_TRUE(barShown());
  RECT client{};
  GetClientRect(control, &client);
  EXPECT_GT(parts.rcButton.right - parts.rcButton.left, 0);
  EXPECT_LE(parts.rcButton.right, client.right);  // inside the field, nothing over it
}

// Part of the toolkit subclasses the dropped list and moves it from its
// WM_WINDOWPOSCHANGED, which must arrive with the list already visible.
WNDPROC listProcedure = nullptr;
// A window procedure can't capture variables, so what it sees is kept at file level and cleared
// before use.
std::vector<bool> visibleAtPositionChange;

// Notes the visibility first and then passes the message on to the list's own procedure. Without
// that call the list would stop working, and the tap at the end of the test relies on it.
LRESULT listSubclass(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_WINDOWPOSCHANGED) visibleAtPositionChange.push_back(IsWindowVisible(list));
  return CallWindowProcW(listProcedure, list, message, wParam, lParam);
}

TEST_F(ComboBoxTest, SubclassedListSeesItsPositionChangeWhileVisible) {
  HWND control = combo(CBS_DROPDOWNLIST);
  add(control, {u"one"});
  HWND list = info(control).hwndList;
  SetWindowLongPtrW(list, GWL_USERDATA, 42);
  // SetWindowLongPtrW returns the procedure it replaces, which the subclass needs for forwarding.
  listProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(list, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&listSubclass)));
  visibleAtPositionChange.clear();
  SendMessageW(control, CB_SHOWDROPDOWN, TRUE, 0);
  // Fatal on failure, because back() on an empty vector is undefined.
  ASSERT_FALSE(visibleAtPositionChange.empty());
  EXPECT_TRUE(visibleAtPositionChange.back());
  // The list's taps still work through the subclass.
  tap(list, POINT{5, 2});
  pumpUntilIdle();
  EXPECT_FALSE(SendMessageW(control, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(GetWindowLongPtrW(list, GWL_USERDATA), 42);
}

// The parent is asked for heights during CreateWindowExW, so the handler has to be installed
// before the combo box is made. With the fixed style there is one question for the field, with
// item id -1, and one that covers the items, with id 0.
TEST_F(ComboBoxTest, OwnerDrawnComboMeasuresFieldThenItemsWhileCreated) {
  std::vector<UINT> measured;
  setHandler([&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (message != WM_MEASUREITEM) return std::nullopt;
    auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    EXPECT_EQ(item->CtlType, ODT_COMBOBOX);
    EXPECT_EQ(item->CtlID, static_cast<UINT>(kId));
    measured.push_back(item->itemID);
    // Two different heights show that the answers aren't mixed up. The window then comes to 30 + 6
    // = 36 pixels.
    item->itemHeight = item->itemID == static_cast<UINT>(-1) ? 30 : 24;
    return TRUE;
  });
  HWND control = combo(CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED);
  EXPECT_EQ(measured, (std::vector<UINT>{static_cast<UINT>(-1), 0}));
  EXPECT_EQ(SendMessageW(control, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0), 30);
  EXPECT_EQ(SendMessageW(control, CB_GETITEMHEIGHT, 0, 0), 24);
  EXPECT_EQ(windowRect(control).bottom - windowRect(control).top, 36);
  // Items without texts keep their value; the field and the open list are
  // drawn by the parent.
  SendMessageW(control, CB_ADDSTRING, 0, 0x1234);
  // Without CBS_HASSTRINGS, lParam is kept as the item's data and is never read as a pointer to
  // text.
  SendMessageW(control, CB_ADDSTRING, 0, 0x5678);
  EXPECT_EQ(SendMessageW(control, CB_GETITEMDATA, 1, 0), 0x5678);
  SendMessageW(control, CB_SETCURSEL, 1, 0);
  std::vector<DRAWITEMSTRUCT> drawn;
  setHandler([&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (message != WM_DRAWITEM) return std::nullopt;
    // Copied because the sender's structure doesn't outlast the message.
    drawn.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
    return TRUE;
  });
  pumpUntilIdle();
  // With the list closed, just the field is painted. It shows the selected item, hence id 1 and
  // the ODS_COMBOBOXEDIT flag.
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].itemID, 1u);
  EXPECT_EQ(drawn[0].itemState & ODS_COMBOBOXEDIT, ODS_COMBOBOXEDIT);
  EXPECT_EQ(drawn[0].itemData, 0x5678u);
  EXPECT_EQ(drawn[0].hwndItem, control);
  drawn.clear();
  SendMessageW(control, CB_SHOWDROPDOWN, TRUE, 0);
  pumpUntilIdle();
  ASSERT_EQ(drawn.size(), 3u);  // the field again, then both items
  EXPECT_EQ(drawn[1].itemID, 0u);
  EXPECT_EQ(drawn[2].itemState & ODS_SELECTED, ODS_SELECTED);
  EXPECT_EQ(drawn[2].rcItem.bottom - drawn[2].rcItem.top, 24);
  setHandler(nullptr);
}

// Sorting ignores case, and equal texts stay in the order they were added: "english" comes before
// "ENGLISH". "English (UK)" follows both, since they are its prefix.
TEST_F(ComboBoxTest, FindsByPrefixInAnyCaseWrappingAndSortsStably) {
  HWND control = combo(CBS_DROPDOWN | CBS_SORT | CBS_HASSTRINGS);
  add(control, {u"German", u"english", u"English (UK)", u"French", u"ENGLISH"});
  const std::vector<std::u16string> expected = {u"english", u"ENGLISH", u"English (UK)", u"French",
                                                u"German"};
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto length = SendMessageW(control, CB_GETLBTEXTLEN, i, 0);
    // The reported length leaves out the terminator, so the buffer has one more character, which
    // is cut off again after the copy.
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    SendMessageW(control, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    EXPECT_EQ(text, expected[i]);
  }
  // The search begins after the given index, so -1 starts at the first item. Starting after 2, it
  // passes French and German and wraps round to index 0; starting after 0, it finds "ENGLISH" at
  // index 1.
  const auto find = [&](UINT message, int after, LPCWSTR text) {
    return SendMessageW(control, message, static_cast<WPARAM>(after),
                        reinterpret_cast<LPARAM>(text));
  };
  EXPECT_EQ(find(CB_FINDSTRING, -1, u"eNGL"), 0);
  EXPECT_EQ(find(CB_FINDSTRING, 2, u"english"), 0);  // wraps
  EXPECT_EQ(find(CB_FINDSTRING, 0, u"english"), 1);
  EXPECT_EQ(find(CB_FINDSTRINGEXACT, -1, u"english (uk)"), 2);
  // An exact search needs the whole text, so a prefix that CB_FINDSTRING would accept finds
  // nothing.
  EXPECT_EQ(find(CB_FINDSTRINGEXACT, -1, u"Engl"), CB_ERR);
  // Five items make 0 to 4 valid; -1 and 5 are the nearest indexes outside that range.
  for (UINT message : {CB_GETLBTEXTLEN, CB_GETITEMDATA}) {
    EXPECT_EQ(SendMessageW(control, message, static_cast<WPARAM>(-1), 0), CB_ERR);
    EXPECT_EQ(SendMessageW(control, message, 5, 0), CB_ERR);
  }
  // The selection shows in the edit; WM_CLEAR goes to the edit.
  SendMessageW(control, CB_SETCURSEL, 3, 0);
  char16_t text[32]{};
  GetWindowTextW(control, text, 32);
  EXPECT_EQ(std::u16string(text), u"French");
  // From 0 to -1 selects the whole text. WM_CLEAR deletes just what is selected, so the field
  // wouldn't end up empty without this step.
  SendMessageW(control, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
  SendMessageW(control, WM_CLEAR, 0, 0);
  EXPECT_EQ(GetWindowTextLengthW(control), 0);
  SendMessageW(control, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(control, CB_GETCOUNT, 0, 0), 0);
  // Messages to a destroyed combo box fail as for any stale window.
  DestroyWindow(control);
  // An empty combo box also answers 0, so the error code has to tell the two apart.
  SetLastError(0);
  EXPECT_EQ(SendMessageW(control, CB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(ComboBoxTest, PassesColourQuestionsOfItsPartsToItsParent) {
  HBRUSH brush = CreateSolidBrush(RGB(0, 128, 0));
  std::vector<UINT> asked;
  setHandler([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // The colour messages have consecutive numbers, and the range takes in WM_CTLCOLORLISTBOX as
    // well as those for the edit and static controls.
    if (message >= WM_CTLCOLOREDIT && message <= WM_CTLCOLORSTATIC) {
      asked.push_back(message);
      return reinterpret_cast<LRESULT>(brush);
    }
    return std::nullopt;
  });
  HWND control = combo(CBS_DROPDOWN);
  add(control, {u"one"});
  // The list has to be open to be painted, and it asks for its colours when it paints.
  SendMessageW(control, CB_SHOWDROPDOWN, TRUE, 0);
  pumpUntilIdle();
  // Looks for at least one question of each kind, as the number of repaints isn't fixed.
  EXPECT_NE(std::find(asked.begin(), asked.end(), WM_CTLCOLOREDIT), asked.end());
  EXPECT_NE(std::find(asked.begin(), asked.end(), WM_CTLCOLORLISTBOX), asked.end());
  // The handler hands out the brush, so it is removed before the brush is deleted.
  setHandler(nullptr);
  DeleteObject(brush);
}

}  // namespace
