// Dialog creation, dialog units, the dialog procedure's defaults and the
// dialog manager's keyboard navigation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shim/gdi/Gdi.h"
#include "shim/kernel/Errors.h"
#include "shim/user/tests/DialogTestSupport.h"

namespace dialogtest {
namespace {

constexpr DWORD kVisibleTab = WS_VISIBLE | WS_TABSTOP;

// Positions and sizes are in dialog units, and the array order is also the tab order. Radio 102
// has no WS_GROUP and so belongs to the group that 101 starts. The style bit 1 on OK makes it the
// default button. The last item carries a number instead of text, which reads back as "#13650".
const shim::DialogItemTemplate kItems[] = {
    {u"TestStatic", u"Name:", 0, IDC_STATIC, 5, 5, 40, 10, WS_VISIBLE},
    {u"TestEdit", u"", 0, 100, 50, 5, 80, 12, kVisibleTab | WS_GROUP},
    {u"TestRadio", u"One", 0, 101, 5, 25, 60, 10, kVisibleTab | WS_GROUP},
    {u"TestRadio", u"Two", 0, 102, 5, 37, 60, 10, WS_VISIBLE},
    {u"TestButton", u"OK", 0, IDOK, 95, 105, 43, 16, kVisibleTab | WS_GROUP | 1},
    {u"TestButton", u"Cancel", 0, IDCANCEL, 139, 105, 43, 16, kVisibleTab},
    {u"TestStatic", u"", 13650, 103, 5, 60, 16, 16, WS_VISIBLE | WS_GROUP},
};

// Returns a fresh copy that a test may change freely, while the items pointer still refers to the
// shared constant array. With base units of 7 by 14 pixels, 183 by 137 units come to 320 by 240
// pixels.
shim::DialogTemplate sampleTemplate() {
  shim::DialogTemplate t;
  t.id = 4711;
  t.cx = 183;
  t.cy = 137;
  t.style = DS_SETFONT | WS_POPUP | WS_VISIBLE;
  t.title = u"Sample";
  t.fontFace = u"Tahoma";
  t.pointSize = 9;
  t.items = kItems;
  t.itemCount = std::size(kItems);
  return t;
}

RECT rectInParent(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  // GetWindowRect gives screen coordinates. The rectangle is converted as two points, from the
  // screen (null) to the parent's client area.
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

class DialogsTest : public DialogTest {};

TEST_F(DialogsTest, UnitsFollowTheFontSizeAndTheScreenDpi) {
  struct Case {
    int dpi;
    int points;
    RECT in;
    RECT out;
  };
  // Horizontal units are quarters and vertical units eighths of the base units, rounded to
  // nearest. At 96 dpi and 9 points the base is 7 by 14, so 183 * 7 / 4 = 320.25 gives 320, and
  // 122 * 14 / 8 = 213.5 gives 214. Doubling the dpi doubles the base to 14 by 28.
  const Case cases[] = {
      {96, 9, {0, 0, 183, 137}, {0, 0, 320, 240}},
      {96, 9, {0, 0, 183, 122}, {0, 0, 320, 214}},
      {96, 9, {-4, -8, 95, 105}, {-7, -14, 166, 184}},
      {192, 9, {0, 0, 4, 8}, {0, 0, 14, 28}},
      {96, 8, {0, 0, 4, 8}, {0, 0, 6, 12}},
  };
  for (const Case& c : cases) {
    // The dpi has to be set before the dialog is created, because the base units follow from the
    // font made at that time.
    shim::ui::setScreen(320, 240, c.dpi);
    shim::DialogTemplate t = sampleTemplate();
    t.pointSize = c.points;
    t.style &= ~WS_VISIBLE;
    HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, procedure(), 0);
    ASSERT_NE(dialog, nullptr);
    RECT r = c.in;
    ASSERT_TRUE(MapDialogRect(dialog, &r));
    EXPECT_EQ(r.left, c.out.left) << c.dpi << " dpi " << c.points << " pt";
    EXPECT_EQ(r.top, c.out.top);
    EXPECT_EQ(r.right, c.out.right);
    EXPECT_EQ(r.bottom, c.out.bottom);
    DestroyWindow(dialog);
  }
  // Back to 96 dpi, which the 7 by 14 expected below depends on.
  shim::ui::setScreen(320, 240, 96);
  EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(7, 14));
  RECT r{};
  // The desktop is a valid window but no dialog, so it has no units to map with.
  EXPECT_FALSE(MapDialogRect(GetDesktopWindow(), &r));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(DialogsTest, CreationMakesTheFontTheItemsAndInitialises) {
  const shim::DialogTemplate t = sampleTemplate();
  HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, procedure(), 77);
  ASSERT_NE(dialog, nullptr);

  RECT client{};
  GetClientRect(dialog, &client);
  EXPECT_EQ(client.right, 320);
  EXPECT_EQ(client.bottom, 240);
  EXPECT_TRUE(IsWindowVisible(dialog));

  std::vector<int> ids;
  // Child windows are walked in z-order, which has to match the order of the template's items for
  // the Tab key to follow it.
  for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    ids.push_back(GetDlgCtrlID(c));
  }
  EXPECT_EQ(ids, (std::vector<int>{IDC_STATIC, 100, 101, 102, IDOK, IDCANCEL, 103}));
  // The OK item is at 95, 105 with size 43 by 16 units: 95 * 7 / 4 = 166.25 gives 166, 105 * 14 /
  // 8 = 183.75 gives 184, 43 * 7 / 4 = 75.25 gives 75, and 16 * 14 / 8 is 28.
  const RECT ok = rectInParent(GetDlgItem(dialog, IDOK));
  EXPECT_EQ(ok.left, 166);
  EXPECT_EQ(ok.top, 184);
  EXPECT_EQ(ok.right - ok.left, 75);
  EXPECT_EQ(ok.bottom - ok.top, 28);
  WCHAR text[16] = {};
  GetDlgItemTextW(dialog, 103, text, 16);
  EXPECT_EQ(std::u16string(text), u"#13650");

  // The font reaches the dialog before any item exists, then every item.
  const std::vector<Seen> order = seen({WM_SETFONT, WM_CREATE});
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front().window, dialog);
  EXPECT_EQ(order.front().message, static_cast<UINT>(WM_SETFONT));
  const auto font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  LOGFONTW logFont{};
  ASSERT_EQ(GetObjectW(font, sizeof logFont, &logFont), static_cast<int>(sizeof logFont));
  EXPECT_EQ(std::u16string(logFont.lfFaceName), u"Tahoma");
  // A negative height asks for character height: 9 points * 96 dpi / 72 = 12 pixels.
  EXPECT_EQ(logFont.lfHeight, -12);
  EXPECT_EQ(logFont.lfWeight, 400);
  // Each child must have been sent the dialog's own font handle, not just an equal font, and with
  // no request to redraw.
  for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    bool gotFont = false;
    for (const Seen& s : seen({WM_SETFONT})) {
      gotFont = gotFont ||
                (s.window == c && s.wParam == reinterpret_cast<WPARAM>(font) && s.lParam == FALSE);
    }
    EXPECT_TRUE(gotFont) << GetDlgCtrlID(c);
  }

  HWND edit = GetDlgItem(dialog, 100);
  const std::vector<Seen> init = seen({WM_INITDIALOG});
  ASSERT_EQ(init.size(), 1u);
  // wParam names the control due to get the focus. That is the edit, the first item with a tab
  // stop, as the static before it has none. lParam is the last argument of the creation call.
  EXPECT_EQ(init[0].wParam, reinterpret_cast<WPARAM>(edit));
  EXPECT_EQ(init[0].lParam, 77);
  EXPECT_EQ(GetFocus(), edit);
  // The procedure answered TRUE, so the manager set the focus itself. It also selected the edit's
  // whole text, because the edit reports DLGC_HASSETSEL; an end of -1 means up to the end.
  const std::vector<Seen> selections = seen({EM_SETSEL});
  ASSERT_EQ(selections.size(), 1u);
  EXPECT_EQ(selections[0].window, edit);
  EXPECT_EQ(selections[0].lParam, -1);

  HMODULE module = nullptr;
  int templateId = 0;
  EXPECT_TRUE(shim::dialogOrigin(dialog, &module, &templateId));
  EXPECT_EQ(templateId, 4711);
  EXPECT_EQ(shim::ui::findDialog(4711), dialog);
  EXPECT_EQ(shim::ui::findDialogByCaption(u"Sample"), dialog);

  // The font the manager made goes with the dialog.
  DestroyWindow(dialog);
  // GetObjectW returns 0 for a handle that is no longer a font, which shows that it was deleted.
  EXPECT_EQ(GetObjectW(font, sizeof logFont, &logFont), 0);
  EXPECT_EQ(shim::ui::findDialog(4711), nullptr);
}

TEST_F(DialogsTest, AZeroAnswerToInitDialogKeepsTheFocusTheProcedureChose) {
  setHandler([](HWND dialog, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
    if (message != WM_INITDIALOG) return std::nullopt;
    SetFocus(GetDlgItem(dialog, IDCANCEL));
    // FALSE becomes an optional that holds 0, which recordingProcedure returns as the answer. An
    // empty optional would have led to its default of TRUE for this message.
    return FALSE;
  });
  const shim::DialogTemplate t = sampleTemplate();
  HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, procedure(), 0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDCANCEL));
  EXPECT_TRUE(seen({EM_SETSEL}).empty());
  DestroyWindow(dialog);
}

// Passing everything to DefDlgProcW is what makes a window of this class run the dialog procedure.
LRESULT frameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefDlgProcW(window, message, wParam, lParam);
}

TEST_F(DialogsTest, ATemplateMayNameItsOwnClass) {
  WNDCLASSW frame{};
  frame.lpfnWndProc = frameProcedure;
  // The dialog manager keeps its own data in the window's extra bytes, so a class used for dialogs
  // must reserve at least DLGWINDOWEXTRA.
  frame.cbWndExtra = DLGWINDOWEXTRA;
  frame.lpszClassName = u"TestFrame";
  ASSERT_NE(RegisterClassW(&frame), 0);
  // Registration succeeds with too few bytes, since nothing marks the class as meant for dialogs.
  // The refusal comes only when a template names it.
  frame.cbWndExtra = 4;
  frame.lpszClassName = u"TestTooSmall";
  ASSERT_NE(RegisterClassW(&frame), 0);

  shim::DialogTemplate t = sampleTemplate();
  t.className = u"TestFrame";
  HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, procedure(), 0);
  ASSERT_NE(dialog, nullptr);
  WCHAR name[32] = {};
  GetClassNameW(dialog, name, 32);
  EXPECT_EQ(std::u16string(name), u"TestFrame");
  EXPECT_EQ(seen({WM_INITDIALOG}).size(), 1u);
  DestroyWindow(dialog);

  t.className = u"TestTooSmall";
  EXPECT_EQ(CreateDialogIndirectParamW(nullptr, &t, nullptr, procedure(), 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(DialogsTest, BadTemplatesCreateNothing) {
  // Both objects are static so that the lambdas below can use them without a capture, and so that
  // the pointers and text put into a template stay valid during the creation calls.
  static const std::u16string longText(70000, u'x');
  static const std::vector<shim::DialogItemTemplate> manyItems(
      1025, shim::DialogItemTemplate{u"TestStatic", u"", 0, IDC_STATIC, 0, 0, 1, 1, 0});
  struct Case {
    const char* name;
    std::function<void(shim::DialogTemplate&, shim::DialogItemTemplate&)> spoil;
    DWORD error;
  };
  // Each row breaks one thing and names the error expected for it. Numbers lie beyond what their
  // field can hold: 40000 exceeds the signed 16-bit maximum of 32767, 70000 exceeds 65535, and a
  // face name of 40 characters does not fit the 32 of a LOGFONTW.
  const Case cases[] = {
      {"1025 items",
       [](auto& t, auto&) {
         t.items = manyItems.data();
         t.itemCount = manyItems.size();
       },
       ERROR_INVALID_PARAMETER},
      {"cx -1", [](auto& t, auto&) { t.cx = -1; }, ERROR_INVALID_PARAMETER},
      {"x beyond 16 bits", [](auto&, auto& i) { i.x = 40000; }, ERROR_INVALID_PARAMETER},
      {"empty class", [](auto&, auto& i) { i.className = u""; }, ERROR_INVALID_PARAMETER},
      {"unknown class", [](auto&, auto& i) { i.className = u"NoSuchClass"; },
       ERROR_CANNOT_FIND_WND_CLASS},
      {"0 points", [](auto& t, auto&) { t.pointSize = 0; }, ERROR_INVALID_PARAMETER},
      {"40-character face",
       [](auto& t, auto&) { t.fontFace = u"ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ"; },
       ERROR_INVALID_PARAMETER},
      {"70,000-character text", [](auto&, auto& i) { i.text = longText; }, ERROR_INVALID_PARAMETER},
      {"id 70,000", [](auto&, auto& i) { i.id = 70000; }, ERROR_INVALID_PARAMETER},
      {"count without items",
       [](auto& t, auto&) {
         t.items = nullptr;
         t.itemCount = 3;
       },
       ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    shim::DialogTemplate t = sampleTemplate();
    t.title = u"Bad";
    shim::DialogItemTemplate item = kItems[1];
    // The template points at the local item, so a change made through either reference in spoil is
    // seen by the creation call.
    t.items = &item;
    t.itemCount = 1;
    c.spoil(t, item);
    // Cleared so that an error left by the previous case cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(CreateDialogIndirectParamW(nullptr, &t, nullptr, procedure(), 0), nullptr) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    // The title set above serves to find a dialog window left behind by a failed creation.
    EXPECT_EQ(FindWindowW(nullptr, u"Bad"), nullptr) << c.name;
    // The modal call reports failure as -1, while the modeless one returns null.
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &t, nullptr, procedure(), 0), -1) << c.name;
  }
  // The log is not cleared between cases, so this one check covers them all.
  EXPECT_TRUE(seen({WM_INITDIALOG}).empty());
}

TEST_F(DialogsTest, DefaultsOfTheDialogProcedure) {
  const shim::DialogTemplate t = sampleTemplate();
  HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, procedure(), 0);
  ASSERT_NE(dialog, nullptr);
  // The low word is the id of the default button and the high word is DC_HASDEFID. OK is the
  // default here through its style bit.
  EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
  SendMessageW(dialog, DM_SETDEFID, IDCANCEL, 0);
  EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDCANCEL, DC_HASDEFID));

  clearSeen();
  // Closing is turned into a Cancel command that carries the Cancel button's handle. The window
  // itself stays, as the check after it shows.
  SendMessageW(dialog, WM_CLOSE, 0, 0);
  EXPECT_EQ(commands(),
            (std::vector<std::pair<int, HWND>>{{IDCANCEL, GetDlgItem(dialog, IDCANCEL)}}));
  EXPECT_TRUE(IsWindow(dialog));

  // Posted or sent, WM_NEXTDLGCTL moves the focus like Tab.
  HWND edit = GetDlgItem(dialog, 100);
  SetFocus(edit);
  // With lParam 0, wParam gives a direction: 0 goes to the next tab stop, here from 100 to 101,
  // and 1 to the previous one.
  SendMessageW(dialog, WM_NEXTDLGCTL, 0, 0);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 101));
  // With lParam not 0, wParam is the handle of the control to focus. The message is posted, so the
  // focus moves only once the queue is pumped.
  PostMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDCANCEL)), 1);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDCANCEL));
  SendMessageW(dialog, WM_NEXTDLGCTL, 1, 0);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDOK));

  // Deactivated and activated again, the dialog gives the focus back.
  HWND other = CreateWindowExW(0, u"TestStatic", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                               nullptr, nullptr, nullptr);
  // Activating another window takes the focus off the OK button. The dialog must remember that
  // control to restore it on the next activation.
  SetActiveWindow(other);
  EXPECT_NE(GetFocus(), GetDlgItem(dialog, IDOK));
  SetActiveWindow(dialog);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDOK));
  DestroyWindow(other);

  // Control calls.
  EXPECT_EQ(GetDlgItem(dialog, 999), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);
  EXPECT_TRUE(CheckDlgButton(dialog, 102, BST_CHECKED));
  // The answer comes from the extra bytes of the test control, where BM_SETCHECK stored it.
  EXPECT_EQ(IsDlgButtonChecked(dialog, 102), BST_CHECKED);
  EXPECT_TRUE(SetDlgItemTextW(dialog, 100, u"text"));
  WCHAR text[8] = {};
  EXPECT_EQ(GetDlgItemTextW(dialog, 100, text, 8), 4u);
  DestroyWindow(dialog);
}

// ---- Keys -------------------------------------------------------------------

const shim::DialogItemTemplate kKeyItems[] = {
    {u"TestStatic", u"Name:", 0, IDC_STATIC, 5, 5, 40, 10, WS_VISIBLE},
    {u"TestEdit", u"", 0, 100, 50, 5, 80, 12, kVisibleTab | WS_GROUP},
    {u"TestRadio", u"One", 0, 101, 5, 25, 60, 10, kVisibleTab | WS_GROUP},
    {u"TestRadio", u"Two", 0, 102, 5, 37, 60, 10, WS_VISIBLE},
    {u"TestButton", u"OK", 0, IDOK, 95, 105, 43, 16, kVisibleTab | WS_GROUP | 1},
    {u"TestButton", u"Cancel", 0, IDCANCEL, 139, 105, 43, 16, kVisibleTab},
    {u"TestButton", u"Hidden", 0, 105, 0, 0, 10, 10, WS_TABSTOP},
    {u"TestButton", u"Disabled", 0, 106, 0, 0, 10, 10, kVisibleTab | WS_DISABLED},
    {u"TestCoded", u"", 0, 107, 0, 0, 10, 10, WS_VISIBLE | WS_GROUP},
};

// The single control of a child dialog placed inside the main one. It is the last stop in the tab
// order, because the page is created after the main dialog's items.
const shim::DialogItemTemplate kPageItems[] = {
    {u"TestEdit", u"", 0, 200, 5, 5, 40, 12, kVisibleTab},
};

// One key press and its expected effects. The defaults let a row end at the last field that
// matters to it.
struct KeyCase {
  const char* name;
  int focus;
  int key;
  bool shift = false;
  LONG code = 0;                                         // the answer of control 107
  int defaultId = 0;                                     // DM_SETDEFID first when not 0
  int expectFocus = 0;                                   // 0: unchanged
  std::vector<std::pair<int, int>> expectCommands = {};  // id, control id (0: none)
  // The control expected to get BM_CLICK, or 0 when none may get it.
  int expectClick = 0;
};

TEST_F(DialogsTest, KeysMoveTheFocusAndPressButtons) {
  // Tab from Cancel passes 105 (hidden), 106 (disabled) and 107 (no tab stop) and lands on 200 in
  // the page. Down from 101 focuses 102 and sends it BM_CLICK, and the control in turn sends the
  // command 102. Down from 102 wraps to 101, because OK starts a new group. Default id 999 has no
  // control, so Enter sends IDOK with a null handle, while the disabled 106 sends nothing.
  const KeyCase cases[] = {
      {"Tab", 100, VK_TAB, false, 0, 0, 101},
      {"Tab skips hidden and disabled and enters a page", IDCANCEL, VK_TAB, false, 0, 0, 200},
      {"Tab wraps", 200, VK_TAB, false, 0, 0, 100},
      {"Shift+Tab wraps", 100, VK_TAB, true, 0, 0, 200},
      {"Shift+Tab skips a control without tab stop", IDOK, VK_TAB, true, 0, 0, 101},
      {"Down clicks the next radio", 101, VK_DOWN, false, 0, 0, 102, {{102, 102}}, 102},
      {"Down wraps in the group", 102, VK_DOWN, false, 0, 0, 101, {{101, 101}}, 101},
      {"Up goes back", 101, VK_UP, false, 0, 0, 102, {{102, 102}}, 102},
      {"a control wanting Tab", 107, VK_TAB, false, DLGC_WANTTAB, 0, 107},
      {"a control wanting arrows", 107, VK_DOWN, false, DLGC_WANTARROWS, 0, 107},
      {"a control wanting all keys", 107, VK_RETURN, false, DLGC_WANTALLKEYS, 0, 107},
      {"Enter on a button", IDCANCEL, VK_RETURN, false, 0, 0, 0, {{IDCANCEL, IDCANCEL}}},
      {"Enter on the edit", 100, VK_RETURN, false, 0, 0, 0, {{IDOK, IDOK}}},
      {"Enter after DM_SETDEFID", 100, VK_RETURN, false, 0, IDCANCEL, 0, {{IDCANCEL, IDCANCEL}}},
      {"Enter without the default control", 100, VK_RETURN, false, 0, 999, 0, {{IDOK, 0}}},
      {"Enter on a disabled default", 100, VK_RETURN, false, 0, 106, 0, {}},
      {"Escape", 100, VK_ESCAPE, false, 0, 0, 0, {{IDCANCEL, IDCANCEL}}},
  };
  // A new dialog for each case keeps focus, default button and check states from carrying over.
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    shim::DialogTemplate t = sampleTemplate();
    t.items = kKeyItems;
    t.itemCount = std::size(kKeyItems);
    HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, procedure(), 0);
    ASSERT_NE(dialog, nullptr);
    shim::DialogTemplate pageTemplate;
    // DS_CONTROL together with WS_CHILD makes the page's controls take part in the outer dialog's
    // Tab navigation.
    pageTemplate.style = DS_CONTROL | WS_CHILD | WS_VISIBLE;
    pageTemplate.y = 50;
    pageTemplate.cx = 60;
    pageTemplate.cy = 30;
    pageTemplate.items = kPageItems;
    pageTemplate.itemCount = 1;
    HWND page = CreateDialogIndirectParamW(nullptr, &pageTemplate, dialog, procedure(), 0);
    ASSERT_NE(page, nullptr);
    auto control = [&](int id) {
      // GetDlgItem looks only at direct children, so the control in the page must be asked for
      // there.
      return id == 200 ? GetDlgItem(page, 200) : GetDlgItem(dialog, id);
    };
    SetWindowLongW(control(107), GWL_USERDATA, c.code);
    if (c.defaultId != 0) SendMessageW(dialog, DM_SETDEFID, static_cast<WPARAM>(c.defaultId), 0);
    SetFocus(control(c.focus));
    ASSERT_EQ(GetFocus(), control(c.focus));
    if (c.shift) {
      // A key message does not carry the Shift state, so the key is pressed through the harness
      // and pumped before the Tab is handled.
      shim::ui::key(VK_SHIFT, true);
      shim::ui::pumpUntilIdle();
    }
    // Creation and focus changes have filled the log by now; from here on it holds only what the
    // key causes.
    clearSeen();
    MSG message{control(c.focus), WM_KEYDOWN, static_cast<WPARAM>(c.key), 0, 0, {0, 0}};
    EXPECT_TRUE(IsDialogMessageW(dialog, &message));
    if (c.shift) {
      shim::ui::key(VK_SHIFT, false);
      shim::ui::pumpUntilIdle();
    }
    EXPECT_EQ(GetFocus(), control(c.expectFocus != 0 ? c.expectFocus : c.focus));
    std::vector<std::pair<int, HWND>> expected;
    for (const auto& [id, controlId] : c.expectCommands) {
      expected.emplace_back(id, controlId == 0 ? nullptr : control(controlId));
    }
    std::vector<std::pair<int, HWND>> got;
    for (const Seen& s : seen({WM_COMMAND})) {
      // The page uses the same recording procedure, so commands that went to it are left out.
      if (s.window == dialog) got.emplace_back(LOWORD(s.wParam), reinterpret_cast<HWND>(s.lParam));
    }
    EXPECT_EQ(got, expected);
    const std::vector<Seen> clicks = seen({BM_CLICK});
    if (c.expectClick != 0) {
      ASSERT_EQ(clicks.size(), 1u);
      EXPECT_EQ(clicks[0].window, control(c.expectClick));
    } else {
      EXPECT_TRUE(clicks.empty());
    }
    // A key reaches the control itself only if its dialog code asked for it, which happens only in
    // the rows with a code for control 107.
    const bool handedOn = !seen({WM_KEYDOWN}).empty();
    EXPECT_EQ(handedOn, c.code != 0);
    DestroyWindow(dialog);
  }
}

TEST_F(DialogsTest, AnotherWindowsMessageIsNotTheDialogs) {
  const shim::DialogTemplate t = sampleTemplate();
  HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, procedure(), 0);
  HWND other = CreateWindowExW(0, u"TestStatic", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  MSG message{other, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
  // FALSE tells a message loop that the message was not handled and still has to be dispatched, as
  // its window is neither the dialog nor a child of it.
  EXPECT_FALSE(IsDialogMessageW(dialog, &message));
  DestroyWindow(other);
  DestroyWindow(dialog);
}

// The toolkit's auto-radio walk: forwards while the next control is a radio
// button without WS_GROUP, backwards up to the group's first control.
std::vector<int> radioWalk(HWND dialog, HWND button) {
  auto isRadio = [](HWND h) {
    return (SendMessageW(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0;
  };
  auto hasGroup = [](HWND h) { return (GetWindowLongW(h, GWL_STYLE) & WS_GROUP) != 0; };
  std::vector<int> reached;
  // Stops at a control with WS_GROUP, which is where the walk arrives when it wraps past the
  // group's end. From 12 in the test below it records 13, then meets 11 and stops.
  for (HWND h = GetNextDlgGroupItem(dialog, button, FALSE);
       h != nullptr && h != button && isRadio(h) && !hasGroup(h);
       h = GetNextDlgGroupItem(dialog, h, FALSE)) {
    reached.push_back(GetDlgCtrlID(h));
  }
  // The condition is tested after a control is recorded, so the group's first button is included
  // before the loop ends. A button that has WS_GROUP itself skips this loop.
  for (HWND h = button; !hasGroup(h);) {
    h = GetNextDlgGroupItem(dialog, h, TRUE);
    // Coming back to the starting button ends the walk, which would otherwise go round for ever in
    // a group where no control has WS_GROUP.
    if (h == nullptr || h == button || !isRadio(h)) break;
    reached.push_back(GetDlgCtrlID(h));
  }
  return reached;
}

TEST_F(DialogsTest, TheRadioGroupWalkReachesEachOtherButtonOnce) {
  // The WS_GROUP on OK closes the radio group; without it OK would belong to the same group as the
  // radio buttons.
  const shim::DialogItemTemplate items[] = {
      {u"TestRadio", u"A", 0, 11, 0, 0, 10, 10, kVisibleTab | WS_GROUP},
      {u"TestRadio", u"B", 0, 12, 0, 10, 10, 10, WS_VISIBLE},
      {u"TestRadio", u"C", 0, 13, 0, 20, 10, 10, WS_VISIBLE},
      {u"TestButton", u"OK", 0, IDOK, 0, 30, 10, 10, kVisibleTab | WS_GROUP},
  };
  shim::DialogTemplate t = sampleTemplate();
  t.items = items;
  t.itemCount = std::size(items);
  HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, procedure(), 0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(radioWalk(dialog, GetDlgItem(dialog, 12)), (std::vector<int>{13, 11}));
  // With 13 hidden, the forward step from 12 wraps straight to 11 and stops at its WS_GROUP, so
  // only the backward loop records anything.
  ShowWindow(GetDlgItem(dialog, 13), SW_HIDE);
  EXPECT_EQ(radioWalk(dialog, GetDlgItem(dialog, 12)), (std::vector<int>{11}));
  // OK is alone in its group, so the next item is the button itself.
  EXPECT_EQ(GetNextDlgGroupItem(dialog, GetDlgItem(dialog, IDOK), FALSE), GetDlgItem(dialog, IDOK));
  DestroyWindow(dialog);
}

}  // namespace
}  // namespace dialogtest
