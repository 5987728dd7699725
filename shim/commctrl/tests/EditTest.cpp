/*
 * Drives edit controls with window messages and simulated input, then checks their text,
 * selection, scroll position and the notifications their parent receives. Each control is a child
 * of one parent window, whose recorded `WM_COMMAND` messages are what the notification counts are
 * taken from. Tests therefore clear the records just before the step they measure, and pump the
 * queue after simulated input, before they read any result. The clipboard is shared between steps,
 * so tests that paste or copy first put known text on it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "shim/commctrl/StandardControls.h"
#include "shim/user/Harness.h"
#include "shim/user/tests/UserTestSupport.h"

namespace {

using usertest::Record;

// Owns the parent window that the edits are created in; `create` and the message records come from
// the base fixture.
class EditTest : public usertest::WindowTestBase {
 protected:
  EditTest() { parent_ = create(WS_VISIBLE, nullptr, {0, 0, 320, 240}); }

  // Takes edges, not a size, in the parent's client coordinates: the default {10, 10, 210, 30}
  // makes a control 200 wide and 20 high. For a child window the menu argument is its identifier,
  // so every edit made here has the identifier 100.
  HWND edit(DWORD style, LPCWSTR text = u"", RECT rect = {10, 10, 210, 30}) {
    return CreateWindowExW(0, WC_EDIT, text, WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, parent_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(100)), nullptr, nullptr);
  }

  static std::u16string text(HWND control) {
    const int length = GetWindowTextLengthW(control);
    // One more unit than the text, since `GetWindowTextW` also writes a terminator; the resize
    // below cuts it off again. An empty control gives a buffer of one and an empty string.
    std::u16string out(static_cast<size_t>(length) + 1, u'\0');
    GetWindowTextW(control, out.data(), length + 1);
    out.resize(static_cast<size_t>(length));
    return out;
  }

  static std::pair<DWORD, DWORD> selection(HWND control) {
    DWORD start = 0;
    DWORD end = 0;
    // The positions come back through the pointers because the message's return value has only 16
    // bits for each.
    SendMessageW(control, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    return {start, end};
  }

  // Counts the notifications with this code since the last `clearRecords`. It does not look at
  // which control sent them, so clear the records before the step to be counted.
  int notifications(WORD code) {
    int count = 0;
    for (const Record& r : records({WM_COMMAND})) count += HIWORD(r.wParam) == code ? 1 : 0;
    return count;
  }

  HWND parent_;
};

// Runs every row on a new control, so no text, limit or modified flag carries over. Typing "ab"
// counts as two changes, one for each character, while a paste or a replacement counts as one.
TEST_F(EditTest, ActionsChangeTextSelectionAndFlagsAsExpected) {
  struct Case {
    const char* name;
    DWORD style;
    std::u16string initial;
    std::function<void(HWND)> action;
    std::u16string text;
    std::pair<DWORD, DWORD> selection;
    int changes;  // EN_CHANGE, with as many EN_UPDATE
    int maxText;
    BOOL modified;
  };
  // Longer than the usual default limit of 32,767 characters, which restrains typing and pasting
  // but not `WM_SETTEXT`.
  const std::u16string longText(40000, u'x');
  const std::vector<Case> cases = {
      {"typing", 0, u"", [](HWND) { shim::ui::type(u"ab"); }, u"ab", {2, 2}, 2, 0, TRUE},
      {"backspace over a selection",
       0,
       u"hello",
       [](HWND h) {
         // Selects "ell", which a single backspace removes as a whole, leaving the caret at 1.
         SendMessageW(h, EM_SETSEL, 1, 4);
         shim::ui::type(u"\b");
       },
       u"ho",
       {1, 1},
       1,
       0,
       TRUE},
      {"limit 5, paste of 8",
       0,
       u"",
       [](HWND h) {
         SendMessageW(h, EM_LIMITTEXT, 5, 0);
         // The size is in bytes: eight characters of two bytes each. Five of them fit, so the
         // paste gives one change and one `EN_MAXTEXT`.
         ASSERT_TRUE(shim::ui::putOnClipboard(CF_UNICODETEXT, u"12345678", 16));
         SendMessageW(h, WM_PASTE, 0, 0);
       },
       u"12345",
       {5, 5},
       1,
       1,
       TRUE},
      {"select all",
       0,
       u"hello",
       [](HWND h) { SendMessageW(h, EM_SETSEL, 0, -1); },
       u"hello",
       {0, 5},
       0,
       0,
       FALSE},
      {"start -1 removes the selection",
       0,
       u"hello",
       [](HWND h) {
         SendMessageW(h, EM_SETSEL, 1, 3);
         // The caret stays at the end of the selection that was removed, here 3.
         SendMessageW(h, EM_SETSEL, static_cast<WPARAM>(-1), 0);
       },
       u"hello",
       {3, 3},
       0,
       0,
       FALSE},
      {"0xFFFF twice: the end",
       0,
       u"hello",
       [](HWND h) { SendMessageW(h, EM_SETSEL, 0xFFFF, 0xFFFF); },
       u"hello",
       {5, 5},
       0,
       0,
       FALSE},
      {"far past the end and negative clamp",
       0,
       u"hello",
       [](HWND h) { SendMessageW(h, EM_SETSEL, 0x7FFFFFFF, -5); },
       u"hello",
       {5, 5},
       0,
       0,
       FALSE},
      {"EM_REPLACESEL",
       0,
       u"hello",
       [](HWND h) {
         SendMessageW(h, EM_SETSEL, 0, 1);
         SendMessageW(h, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"J"));
       },
       u"Jello",
       {1, 1},
       1,
       0,
       TRUE},
      {"WM_SETTEXT above the limit",
       0,
       u"",
       [&longText](HWND h) { SetWindowTextW(h, longText.c_str()); },
       longText,
       {0, 0},
       1,
       0,
       FALSE},
      {"single-line paste stops at the line break",
       0,
       u"",
       [](HWND h) {
         // Again 16 bytes: three letters, CR, LF and three letters make eight characters.
         ASSERT_TRUE(shim::ui::putOnClipboard(CF_UNICODETEXT, u"one\r\ntwo", 16));
         SendMessageW(h, WM_PASTE, 0, 0);
       },
       u"one",
       {3, 3},
       1,
       0,
       TRUE},
      {"multi-line paste keeps both lines",
       ES_MULTILINE,
       u"",
       [](HWND h) {
         // CR and LF each take a position, so the caret ends at 8.
         ASSERT_TRUE(shim::ui::putOnClipboard(CF_UNICODETEXT, u"one\r\ntwo", 16));
         SendMessageW(h, WM_PASTE, 0, 0);
       },
       u"one\r\ntwo",
       {8, 8},
       1,
       0,
       TRUE},
      {"cut when read-only",
       ES_READONLY,
       u"hello",
       [](HWND h) {
         // Selecting still works in a read-only edit, but neither the cut nor the typed letter may
         // change the text or send a notification.
         SendMessageW(h, EM_SETSEL, 0, -1);
         SendMessageW(h, WM_CUT, 0, 0);
         shim::ui::type(u"z");
       },
       u"hello",
       {0, 5},
       0,
       0,
       FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND control = edit(c.style, c.initial.c_str());
    // Typed characters go to the focused window, so this has to come before the action. Clearing
    // the records afterwards leaves out what creation and focusing sent.
    SetFocus(control);
    clearRecords();
    c.action(control);
    // Simulated keys have to be processed before the results are read.
    shim::ui::pumpUntilIdle();
    // Compared as a bool, so a failure does not print a text of up to 40,000 characters.
    EXPECT_EQ(text(control) == c.text, true);
    EXPECT_EQ(selection(control), c.selection);
    EXPECT_EQ(notifications(EN_CHANGE), c.changes);
    EXPECT_EQ(notifications(EN_UPDATE), c.changes);
    EXPECT_EQ(notifications(EN_MAXTEXT), c.maxText);
    EXPECT_EQ(SendMessageW(control, EM_GETMODIFY, 0, 0), c.modified);
    DestroyWindow(control);
  }
}

TEST_F(EditTest, PasswordCharacterFollowsTheStyleAndIsNeverCopied) {
  HWND control = edit(ES_PASSWORD, u"secret");
  EXPECT_EQ(SendMessageW(control, EM_GETPASSWORDCHAR, 0, 0), u'*');
  ASSERT_TRUE(shim::ui::putOnClipboard(CF_UNICODETEXT, u"before", 12));
  // This selection stays in force through the steps below, so the later `WM_COPY` takes the whole
  // text as well.
  SendMessageW(control, EM_SETSEL, 0, -1);
  SendMessageW(control, WM_COPY, 0, 0);
  SendMessageW(control, WM_CUT, 0, 0);
  EXPECT_EQ(shim::ui::clipboardText(), u"before");
  EXPECT_EQ(text(control), u"secret");
  // A zero character shows the text plainly and clears `ES_PASSWORD`, after which copying works. A
  // non-zero one sets the style again.
  SendMessageW(control, EM_SETPASSWORDCHAR, 0, 0);
  EXPECT_EQ(GetWindowLongW(control, GWL_STYLE) & static_cast<LONG>(ES_PASSWORD), 0);
  EXPECT_EQ(SendMessageW(control, EM_GETPASSWORDCHAR, 0, 0), 0);
  SendMessageW(control, WM_COPY, 0, 0);
  EXPECT_EQ(shim::ui::clipboardText(), u"secret");
  SendMessageW(control, EM_SETPASSWORDCHAR, u'#', 0);
  EXPECT_NE(GetWindowLongW(control, GWL_STYLE) & static_cast<LONG>(ES_PASSWORD), 0);
  EXPECT_EQ(SendMessageW(control, EM_GETPASSWORDCHAR, 0, 0), u'#');
}

TEST_F(EditTest, MarginsSetOneAtATimeReadBackTogether) {
  HWND control = edit(0, u"text");
  // The low word is the left margin and the high word the right one. Only the half named by the
  // flag is taken: 7 is ignored here, and 99 below.
  SendMessageW(control, EM_SETMARGINS, EC_RIGHTMARGIN, MAKELONG(7, 28));
  EXPECT_EQ(SendMessageW(control, EM_GETMARGINS, 0, 0), MAKELONG(0, 28));
  SendMessageW(control, EM_SETMARGINS, EC_LEFTMARGIN, MAKELONG(5, 99));
  EXPECT_EQ(SendMessageW(control, EM_GETMARGINS, 0, 0), MAKELONG(5, 28));
}

TEST_F(EditTest, ClipboardTextIsConvertedAndCutLeavesUnicodeText) {
  HWND control = edit(0);
  // 0xE9 is é in the Western ANSI code page. The size of 4 leaves out the terminator.
  const char cafe[] = "caf\xE9";
  ASSERT_TRUE(shim::ui::putOnClipboard(CF_TEXT, cafe, 4));
  SendMessageW(control, WM_PASTE, 0, 0);
  EXPECT_EQ(text(control), u"caf\u00E9");
  // Cutting the first three characters leaves the caret at 0, so the paste further down puts "caf"
  // back in front of the é.
  SendMessageW(control, EM_SETSEL, 0, 3);
  SendMessageW(control, WM_CUT, 0, 0);
  EXPECT_EQ(text(control), u"\u00E9");
  EXPECT_EQ(shim::ui::clipboardText(), u"caf");
  // Ctrl+V types as 22.
  SetFocus(control);
  shim::ui::type(u"\x16");
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(text(control), u"caf\u00E9");
}

TEST_F(EditTest, ColourQuestionFollowsEnabledAndReadOnly) {
  std::vector<UINT> asked;
  // Only listens: returning `nullopt` leaves the answer to the usual handling.
  setHandler([&asked](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_CTLCOLOREDIT || m == WM_CTLCOLORSTATIC) asked.push_back(m);
    return std::nullopt;
  });
  HWND plain = edit(0);
  HWND readOnly = edit(ES_READONLY, u"", {10, 40, 210, 60});
  HWND disabled = edit(WS_DISABLED, u"", {10, 70, 210, 90});
  for (const auto& [control, expected] :
       {std::pair{plain, WM_CTLCOLOREDIT}, std::pair{readOnly, WM_CTLCOLORSTATIC},
        std::pair{disabled, WM_CTLCOLORSTATIC}}) {
    asked.clear();
    InvalidateRect(control, nullptr, TRUE);
    // Paints before it returns, so `asked` is complete without pumping. Exactly one question is
    // expected for each repaint.
    UpdateWindow(control);
    EXPECT_EQ(asked, std::vector<UINT>{expected});
  }
  EXPECT_EQ(SendMessageW(plain, WM_GETDLGCODE, 0, 0),
            DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS);
  // The handler refers to the local `asked`, so it is removed before that vector goes away.
  setHandler(nullptr);
}

TEST_F(EditTest, MultiLineEditCountsLinesAndScrollsByPages) {
  std::u16string lines;
  // 200 lines that end in a break, plus "last" without one, make 201.
  for (int i = 0; i < 200; ++i) lines += u"line " + std::u16string(1, u'a') + u"\r\n";
  lines += u"last";
  HWND control = edit(ES_MULTILINE | WS_VSCROLL, lines.c_str(), {0, 0, 200, 100});
  EXPECT_EQ(SendMessageW(control, EM_GETLINECOUNT, 0, 0), 201);
  EXPECT_EQ(SendMessageW(control, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  SendMessageW(control, WM_VSCROLL, SB_PAGEDOWN, 0);
  ASSERT_TRUE(GetScrollInfo(control, SB_VERT, &info));
  // The page is read from the control rather than fixed, since the lines that fit depend on the
  // font.
  const auto page = static_cast<LRESULT>(info.nPage);
  EXPECT_GT(page, 1);
  EXPECT_EQ(SendMessageW(control, EM_GETFIRSTVISIBLELINE, 0, 0), page);
  EXPECT_EQ(info.nPos, page);
  SendMessageW(control, WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(SendMessageW(control, EM_GETFIRSTVISIBLELINE, 0, 0), 201 - page);
  // A positive delta of 120 is one notch away from the user, which scrolls up three lines.
  SendMessageW(control, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
  EXPECT_EQ(SendMessageW(control, EM_GETFIRSTVISIBLELINE, 0, 0), 201 - page - 3);
  SendMessageW(control, WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(SendMessageW(control, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  // WM_SETTEXT on a multi-line edit sends no notification.
  clearRecords();
  SetWindowTextW(control, u"a");
  EXPECT_TRUE(records({WM_COMMAND}).empty());
}

// A long paragraph wraps as its short pieces do: as many words (or, without
// spaces, characters; a surrogate pair is one) on each line as fit on one.
TEST_F(EditTest, ALongParagraphWrapsLikeItsShortPieces) {
  struct Case {
    const char* name;
    std::u16string unit;
  };
  for (const Case& c :
       {Case{"words", u"abcdefghi "}, Case{"letters", u"x"}, Case{"pairs", u"\xD83D\xDE00"}}) {
    SCOPED_TRACE(c.name);
    HWND control = edit(ES_MULTILINE, u"", {0, 0, 200, 100});
    // Replaces the whole text with `units` copies of the unit and returns the resulting number of
    // lines.
    const auto linesOf = [&](int units) {
      std::u16string text;
      for (int i = 0; i < units; ++i) text += c.unit;
      SetWindowTextW(control, text.c_str());
      return static_cast<int>(SendMessageW(control, EM_GETLINECOUNT, 0, 0));
    };
    // Grows until one more unit would start a second line, which leaves `perLine` as the most that
    // fit on one.
    int perLine = 1;
    while (linesOf(perLine + 1) == 1) ++perLine;
    // With fewer than 400 to a line, the 3000 units below must fill at least eight lines.
    ASSERT_LT(perLine, 400);
    constexpr int kUnits = 3000;
    // Division rounded up: at 7 to a line, 3006 / 7 gives 429, the last line being only partly
    // filled.
    EXPECT_EQ(linesOf(kUnits), (kUnits + perLine - 1) / perLine);
    DestroyWindow(control);
  }
}

TEST_F(EditTest, MultiLineEditWithHorizontalScrollingWrapsNoWordsAndScrollsSideways) {
  std::u16string longLine;
  for (int i = 0; i < 40; ++i) longLine += u"word ";
  const std::u16string content = longLine + u"\r\nshort";
  HWND wrapping = edit(ES_MULTILINE, content.c_str(), {0, 0, 200, 100});
  EXPECT_GT(SendMessageW(wrapping, EM_GETLINECOUNT, 0, 0), 2);
  DestroyWindow(wrapping);
  // `WS_HSCROLL` turns wrapping off, so only the explicit line break counts and the same content
  // has two lines.
  HWND control = edit(ES_MULTILINE | WS_HSCROLL, content.c_str(), {0, 0, 200, 100});
  EXPECT_EQ(SendMessageW(control, EM_GETLINECOUNT, 0, 0), 2);
  RECT client{};
  GetClientRect(control, &client);
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  SendMessageW(control, WM_HSCROLL, SB_PAGEDOWN, 0);  // SB_PAGERIGHT
  ASSERT_TRUE(GetScrollInfo(control, SB_HORZ, &info));
  // Horizontal positions are in pixels, and one page is the client width.
  EXPECT_EQ(info.nPos, client.right);
  EXPECT_EQ(info.nPage, static_cast<UINT>(client.right));
  EXPECT_GT(info.nMax, 3 * client.right);
  SendMessageW(control, WM_HSCROLL, SB_TOP, 0);  // SB_LEFT
  EXPECT_EQ(GetScrollPos(control, SB_HORZ), 0);
  // The caret at the end of the long line brings its end into view, and a
  // tap at the left edge then lands far into the line.
  SendMessageW(control, EM_SETSEL, longLine.size(), static_cast<LPARAM>(longLine.size()));
  // Moving the selection alone does not scroll; this message brings the caret into view.
  SendMessageW(control, EM_SCROLLCARET, 0, 0);
  EXPECT_GT(GetScrollPos(control, SB_HORZ), 2 * client.right);
  shim::ui::tap(control, POINT{1, 2});
  shim::ui::pumpUntilIdle();
  EXPECT_GT(selection(control).first, 20u);
  EXPECT_LT(selection(control).first, longLine.size());
  // The caret moving home scrolls back.
  shim::ui::keyPress(VK_HOME);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(GetScrollPos(control, SB_HORZ), 0);
}

TEST_F(EditTest, FocusNotificationsFollowTheFocus) {
  HWND first = edit(0);
  HWND second = edit(0, u"", {10, 40, 210, 60});
  SetFocus(first);
  // Drops the first edit's own `EN_SETFOCUS`, leaving just the two notifications of the change.
  clearRecords();
  SetFocus(second);
  const auto commands = records({WM_COMMAND});
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(HIWORD(commands[0].wParam), EN_KILLFOCUS);
  // Both edits share one identifier, so the handle in `lParam` is what tells them apart.
  EXPECT_EQ(reinterpret_cast<HWND>(commands[0].lParam), first);
  EXPECT_EQ(HIWORD(commands[1].wParam), EN_SETFOCUS);
  EXPECT_EQ(reinterpret_cast<HWND>(commands[1].lParam), second);
}

}  // namespace
