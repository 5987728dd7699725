// The dialog base: title-bar buttons, the key map, child dialogs, Home, the
// shown step, the screen-class change and the property page.
#include <gtest/gtest.h>

#include <algorithm>

#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/PropPgDlgBase.h"
#include "kfUiUtils/dialogs/UiState.h"
#include "kfUiUtils/dialogs/WndFuncs.h"
#include "kfUiUtils/tests/DialogFixture.h"
#include "kfutils/ProductIdentity.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Png.h"
#include "shim/kernel/Modules.h"
#include "shim/kernel/Time.h"
#include "testsupport/LogCapture.h"

namespace dialogtest {
namespace {

using namespace kfUiUtils;

class DlgBaseTest : public DialogTest {
 protected:
  // The first message of that kind waiting for the window, taken from the queue.
  static std::optional<MSG> takePosted(HWND window, UINT message) {
    MSG found{};
    if (PeekMessageW(&found, window, message, message, PM_REMOVE) == FALSE) return std::nullopt;
    return found;
  }
  // Input given now (the message time is the clock's).
  static MSG input(HWND window, UINT message, WPARAM wParam, LPARAM lParam = 0) {
    return MSG{window, message, wParam, lParam, GetTickCount(), {}};
  }
  // Shown, and shown long enough that presses act.
  static void showAndWait() {
    shim::ui::pumpUntilIdle();
    shim::ui::advanceClock(GetDoubleClickTime());
  }
};

// A title-bar provider with a logo for the menu button.
class LogoProvider : public kfutils::AppResourceProvider {
 public:
  HBITMAP loadAppBitmap(std::int32_t) override { return nullptr; }
  HINSTANCE getTitleLogo(std::int32_t kind, BitmapSet& bitmaps) override {
    if (kind == 1) bitmaps = {11002, 11002, 11002};
    return GetModuleHandleW(nullptr);
  }
};

class ProviderScope {
 public:
  ProviderScope() : kind_(kfutils::getProductKind()) { kfutils::setProductKind(kind_, &provider_); }
  ~ProviderScope() { kfutils::setProductKind(kind_, nullptr); }

 private:
  LogoProvider provider_;
  std::int32_t kind_;
};

TEST_F(DlgBaseTest, TitleBarButtonsFollowTheOptionsAndTheParent) {
  TestDlg top;
  ASSERT_TRUE(top.Create(kTestDialog));
  EXPECT_EQ(top.getTitleBar().itemCommand('Z'), static_cast<int>(kCommandHome));
  EXPECT_FALSE(top.getTitleBar().hasItem('Y'));
  EXPECT_TRUE(top.getTitleBar().hasItem('B'));
  EXPECT_FALSE(top.getTitleBar().hasItem('A'));  // no title-bar provider
  EXPECT_EQ(top.findTitleMenuItem(kCommandHelp), -1);
  top.appendTitleMenuItem(u"One", 1);  // no menu to put it in: nothing happens
  EXPECT_FALSE(top.getTitleBar().hasItem('A'));
  EXPECT_EQ(top.getTitleBar().itemMenu('A'), nullptr);

  TestDlg nested(&top);
  ASSERT_TRUE(nested.Create(kTestDialog, &top));
  EXPECT_EQ(nested.getTitleBar().itemCommand('Z'), IDCANCEL);  // the back arrow

  TestDlg okOnly;
  okOnly.showOkButtonOnly();
  ASSERT_TRUE(okOnly.Create(kTestDialog));
  EXPECT_EQ(okOnly.getTitleBar().itemCommand('Z'), IDOK);

  TestDlg closing;
  closing.useCloseButton();
  ASSERT_TRUE(closing.Create(kTestDialog));
  EXPECT_EQ(closing.getTitleBar().itemCommand('Z'), IDCANCEL);
  EXPECT_FALSE(closing.getTitleBar().hasItem('Y'));

  ProviderScope provider;
  TestDlg withMenu;
  ASSERT_TRUE(withMenu.Create(kTestDialog));
  EXPECT_EQ(withMenu.getTitleBar().itemCommand('A'), static_cast<int>(kCommandTitleMenu));
  EXPECT_EQ(withMenu.findTitleMenuItem(kCommandHelp), 0);
  // Each button is a child window with its command as id.
  EXPECT_EQ(GetDlgCtrlID(withMenu.getTitleBar().itemWindow('Z')), static_cast<int>(kCommandHome));

  for (CWnd* dialog : std::initializer_list<CWnd*>{&withMenu, &closing, &okOnly, &nested, &top}) {
    dialog->DestroyWindow();
  }
}

TEST_F(DlgBaseTest, TitleMenuOperations) {
  ProviderScope provider;
  TestDlg dialog;
  ASSERT_TRUE(dialog.Create(kTestDialog));
  HMENU menu = dialog.getTitleBar().itemMenu('A');
  ASSERT_NE(menu, nullptr);
  auto entries = [&] {
    std::string shape;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      const UINT id = GetMenuItemID(menu, i);
      shape += (GetMenuState(menu, i, MF_BYPOSITION) & MF_SEPARATOR) != 0 ? "-"
               : id == kCommandHelp                                       ? "H"
                                                                          : std::to_string(id);
    }
    return shape;
  };
  EXPECT_EQ(entries(), "H");
  dialog.appendTitleMenuItem(u"One", 1);  // Help first: a separator comes before it
  EXPECT_EQ(entries(), "1-H");
  dialog.appendTitleMenuItem(u"Two", 2);  // before the separator above Help
  dialog.appendTitleMenuSeparator();
  dialog.appendTitleMenuSeparator();  // not twice
  dialog.appendTitleMenuItem(u"Again", 1);
  EXPECT_EQ(entries(), "12-1-H");
  EXPECT_EQ(dialog.findTitleMenuItem(1), 3);  // the last entry
  EXPECT_EQ(dialog.findTitleMenuItem(77), -1);
  EXPECT_FALSE(dialog.checkTitleMenuItem(2, true));
  EXPECT_TRUE(dialog.checkTitleMenuItem(2, false));
  EXPECT_FALSE(dialog.checkTitleMenuItem(2, false));

  dialog.removeTitleMenuItem(5);  // Help: the trailing separator goes with it
  EXPECT_EQ(entries(), "12-1");
  dialog.appendTitleMenuItem(u"Three", 3);  // no Help: at the end
  EXPECT_EQ(entries(), "12-13");
  dialog.removeTitleMenuItem(0);
  dialog.removeTitleMenuItem(0);  // a leading separator is removed too
  EXPECT_EQ(entries(), "13");
  dialog.DestroyWindow();
}

TEST_F(DlgBaseTest, AnEndWaitsForTheLastOpenChild) {
  for (int children : {1, 2}) {
    TestDlg parent;
    ASSERT_TRUE(parent.Create(kTestDialog));
    std::vector<std::unique_ptr<TestDlg>> open;
    for (int i = 0; i < children; ++i) {
      open.push_back(std::make_unique<TestDlg>(&parent));
      ASSERT_TRUE(open.back()->Create(kTestDialog, &parent));
    }
    EXPECT_EQ(parent.openChildren(), children);
    parent.SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(parent.IsWindowVisible());
    EXPECT_EQ(parent.pendingEnd(), 1);
    EXPECT_NE(parent.modalResult(), IDOK);
    while (!open.empty()) {
      EXPECT_NE(parent.modalResult(), IDOK) << children;
      open.back()->DestroyWindow();
      open.pop_back();
    }
    EXPECT_EQ(parent.modalResult(), IDOK) << children;
    EXPECT_EQ(parent.resultCode(), 4);
    EXPECT_EQ(parent.pendingEnd(), 0);
    parent.DestroyWindow();
  }
}

// Opens a child of the next depth modally once it is shown; the innermost
// one presses Home.
class NestedDlg : public TestDlg {
 public:
  NestedDlg(CWnd* parent, int depth, std::vector<std::string>& ends)
      : TestDlg(parent), depth_(depth), ends_(ends) {}
  void checkDialogSize() override {
    if (depth_ < 3) {
      NestedDlg child(this, depth_ + 1, ends_);
      child.DoModal();
      ends_.push_back(std::to_string(depth_ + 1) + " ended with " +
                      std::to_string(child.resultCode()));
      EXPECT_TRUE(IsWindow()) << "a parent ended before its child";
    } else {
      PostMessage(WM_COMMAND, kCommandHome, 0);
    }
  }

 private:
  int depth_;
  std::vector<std::string>& ends_;
};

TEST_F(DlgBaseTest, HomeEndsEveryModalDialogOfTheChainInnermostFirst) {
  std::vector<std::string> ends;
  NestedDlg outer(nullptr, 1, ends);
  outer.DoModal();
  ends.push_back("1 ended with " + std::to_string(outer.resultCode()));
  EXPECT_EQ(ends, (std::vector<std::string>{"3 ended with 4", "2 ended with 4", "1 ended with 4"}));
  EXPECT_EQ(getDialogDepth(), 0);
}

// A modeless dialog whose Cancel destroys its window at once, and, asked
// to, deletes itself with it; and a parent that counts the Home it gets.
class ClosingDlg : public TestDlg {
 public:
  ClosingDlg(CWnd* parent, bool deleteItself) : TestDlg(parent), deleteItself_(deleteItself) {}
  void OnCancel() override { DestroyWindow(); }
  void PostNcDestroy() override {
    if (deleteItself_) delete this;
  }

 private:
  bool deleteItself_;
};

class HomeCountingDlg : public TestDlg {
 public:
  int homes = 0;
  void onHomeButton() override { ++homes; }
};

TEST_F(DlgBaseTest, HomeFromADialogThatItsCancelDestroyedReachesTheParent) {
  for (const bool deleteItself : {false, true}) {
    SCOPED_TRACE(deleteItself);
    HomeCountingDlg parent;
    ASSERT_TRUE(parent.Create(kTestDialog));
    auto* child = new ClosingDlg(&parent, deleteItself);
    ASSERT_TRUE(child->Create(kTestDialog, &parent));
    child->SendMessage(WM_COMMAND, kCommandHome, 0);
    shim::ui::pumpUntilIdle();
    EXPECT_EQ(parent.homes, 1);
    if (!deleteItself) {
      EXPECT_EQ(child->m_hWnd, nullptr);
      EXPECT_EQ(child->resultCode(), 4);
      delete child;
    }
    parent.DestroyWindow();
  }
}

TEST_F(DlgBaseTest, KeyMap) {
  TestDlg dialog;
  ASSERT_TRUE(dialog.Create(kTestDialog));
  showAndWait();
  HWND self = dialog.m_hWnd;
  HWND edit = dialog.GetDlgItem(kEdit)->m_hWnd;
  HWND readOnly = dialog.GetDlgItem(kReadOnlyEdit)->m_hWnd;

  // Enter presses the first of OK, OK+Home and Home that exists: here the
  // title bar's Home; without any of them command 1 with no control.
  MSG enter = input(edit, WM_KEYDOWN, VK_RETURN);
  EXPECT_TRUE(dialog.PreTranslateMessage(&enter));
  auto posted = takePosted(self, WM_COMMAND);
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->wParam, kCommandHome);
  EXPECT_EQ(posted->lParam, reinterpret_cast<LPARAM>(dialog.getTitleBar().itemWindow('Z')));
  HWND okHome = CreateWindowExW(0, WC_BUTTON, u"", WS_CHILD, 0, 0, 5, 5, self,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCommandOkHome)),
                                nullptr, nullptr);
  EXPECT_TRUE(dialog.PreTranslateMessage(&enter));
  posted = takePosted(self, WM_COMMAND);
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->wParam, kCommandOkHome);
  EXPECT_EQ(posted->lParam, reinterpret_cast<LPARAM>(okHome));
  DestroyWindow(okHome);

  TestDlg plain;
  plain.hideHomeButton();
  ASSERT_TRUE(plain.Create(kTestDialog));
  showAndWait();
  MSG plainEnter = input(plain.m_hWnd, WM_KEYDOWN, VK_RETURN);
  EXPECT_TRUE(plain.PreTranslateMessage(&plainEnter));
  posted = takePosted(plain.m_hWnd, WM_COMMAND);
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->wParam, static_cast<WPARAM>(IDOK));
  EXPECT_EQ(posted->lParam, 0);
  plain.DestroyWindow();

  // Ctrl+Up goes to onCtrlUpKey; releasing Ctrl clears the state although the
  // key-up is not eaten.
  MSG ctrl = input(edit, WM_KEYDOWN, VK_CONTROL);
  MSG up = input(edit, WM_KEYDOWN, VK_UP);
  MSG ctrlUp = input(edit, WM_KEYUP, VK_CONTROL);
  EXPECT_TRUE(dialog.PreTranslateMessage(&ctrl));
  EXPECT_TRUE(dialog.ctrlHeld());
  dialog.ctrlUpKeyAnswer = 1;
  EXPECT_TRUE(dialog.PreTranslateMessage(&up));
  EXPECT_EQ(dialog.calls, (std::vector<std::string>{"ctrl-up"}));
  EXPECT_TRUE(dialog.PreTranslateMessage(&ctrl));
  dialog.PreTranslateMessage(&ctrlUp);
  EXPECT_FALSE(dialog.ctrlHeld());
  dialog.calls.clear();
  dialog.PreTranslateMessage(&up);
  EXPECT_EQ(dialog.calls, (std::vector<std::string>{"up"}));

  // The add key's release counts only while Ctrl is held; Alt keys are not mapped.
  dialog.calls.clear();
  MSG addUp = input(edit, WM_KEYUP, VK_ADD);
  dialog.PreTranslateMessage(&addUp);
  EXPECT_TRUE(dialog.calls.empty());
  dialog.PreTranslateMessage(&ctrl);
  EXPECT_TRUE(dialog.PreTranslateMessage(&addUp));
  EXPECT_EQ(dialog.calls, (std::vector<std::string>{"ctrl-add-up"}));
  dialog.PreTranslateMessage(&ctrlUp);
  dialog.calls.clear();
  MSG altUp = input(edit, WM_SYSKEYDOWN, VK_UP, 1 << 29);
  dialog.PreTranslateMessage(&altUp);
  EXPECT_TRUE(dialog.calls.empty());

  // A tap on an editable edit asks for the soft keyboard, on a read-only one not.
  for (HWND target : {edit, readOnly}) {
    MSG down = input(target, WM_LBUTTONDOWN, 0, MAKELPARAM(2, 2));
    MSG release = input(target, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    dialog.PreTranslateMessage(&down);
    dialog.PreTranslateMessage(&release);
    posted = takePosted(self, kMessageOpenKeyboard);
    EXPECT_EQ(posted.has_value(), target == edit);
    if (posted) {
      EXPECT_EQ(posted->lParam, reinterpret_cast<LPARAM>(edit));
    }
  }

  // An edit that gets the focus has its whole text selected.
  dialog.SendMessage(WM_COMMAND, MAKEWPARAM(kEdit, EN_SETFOCUS), reinterpret_cast<LPARAM>(edit));
  posted = takePosted(edit, EM_SETSEL);
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->wParam, 0u);
  EXPECT_EQ(posted->lParam, -1);
  dialog.DestroyWindow();
}

// Presses that act (a tap on a button, the title bar's among them; Return
// and Escape; Space and Backspace outside a text field) act only from the
// double-tap time after the dialog was shown; the release of a key whose
// press was eaten is eaten too. Other input passes at once.
TEST_F(DlgBaseTest, PressesActOnlyFromTheDoubleTapTimeAfterTheDialogWasShown) {
  TestDlg dialog;
  ASSERT_TRUE(dialog.Create(kTestDialog));
  HWND edit = dialog.GetDlgItem(kEdit)->m_hWnd;
  HWND home = dialog.getTitleBar().itemWindow('Z');
  HWND button =
      CreateWindowExW(0, WC_BUTTON, u"Push", WS_CHILD | WS_VISIBLE, 0, 0, 20, 10, dialog.m_hWnd,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(77)), nullptr, nullptr);
  testsupport::LogCapture log;
  // What the guard dropped of the press (its log line).
  const auto dropped = [&](MSG press) {
    const std::size_t before = log.lines().size();
    dialog.PreTranslateMessage(&press);
    while (takePosted(dialog.m_hWnd, WM_COMMAND)) {
    }
    ReleaseCapture();
    const std::vector<std::u16string> lines = log.lines();
    return std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(),
                       [](const std::u16string& line) {
                         return line.find(u"too soon after its dialog was shown") !=
                                std::u16string::npos;
                       });
  };
  // Before the dialog was shown nothing acts.
  EXPECT_TRUE(dropped(input(home, WM_LBUTTONDOWN, MK_LBUTTON)));
  EXPECT_EQ(dialog.millisecondsBeforePressesAct(), GetDoubleClickTime());
  shim::ui::pumpUntilIdle();
  ASSERT_TRUE(dialog.isShown());
  const struct {
    const char* what;
    HWND target;
    UINT message;
    WPARAM key;
    bool guarded;
  } rows[] = {
      {"a tap on the title bar's Home", home, WM_LBUTTONDOWN, 0, true},
      {"a tap on a push button", button, WM_LBUTTONDOWN, 0, true},
      {"a double tap's second on a push button", button, WM_LBUTTONDBLCLK, 0, true},
      {"a tap on an edit", edit, WM_LBUTTONDOWN, 0, false},
      {"Return in an edit", edit, WM_KEYDOWN, VK_RETURN, true},
      {"Space on a button", button, WM_KEYDOWN, VK_SPACE, true},
      {"Space in an edit", edit, WM_KEYDOWN, VK_SPACE, false},
      {"Backspace in an edit", edit, WM_KEYDOWN, VK_BACK, false},
      {"Up", edit, WM_KEYDOWN, VK_UP, false},
      // Last: once it acts, it may end the dialog.
      {"Escape", edit, WM_KEYDOWN, VK_ESCAPE, true},
  };
  const DWORD shownAt = GetTickCount();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    for (const std::uint32_t after : {0u, 499u, 500u}) {
      const bool early = row.guarded && after < GetDoubleClickTime();
      EXPECT_EQ(dropped(MSG{row.target, row.message, row.key, 0, shownAt + after, {}}), early)
          << after;
      if (early && row.message == WM_KEYDOWN) {
        // Its release, however late, belongs to the same press: eaten too.
        MSG release{row.target, WM_KEYUP, row.key, 0, shownAt + 900, {}};
        EXPECT_TRUE(dialog.PreTranslateMessage(&release));
      }
    }
  }
  shim::ui::advanceClock(200);
  EXPECT_EQ(dialog.millisecondsBeforePressesAct(), 300u);
  EXPECT_EQ(millisecondsBeforePressesAct(edit), 300u);
  EXPECT_EQ(millisecondsBeforePressesAct(nullptr), 0u);
  DestroyWindow(button);
  dialog.DestroyWindow();
}

TEST_F(DlgBaseTest, ShownStepScreenClassAndComboMeasure) {
  TestDlg dialog;
  ASSERT_TRUE(dialog.Create(kTestDialog));
  EXPECT_EQ(dialog.sizeChecks, 0);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(dialog.sizeChecks, 1);
  shim::ui::pumpUntilIdle(1000);
  EXPECT_EQ(dialog.sizeChecks, 1);
  EXPECT_EQ(dialog.SendMessage(kMessageIsToolkitDialog), 1);
  EXPECT_EQ(dialog.SendMessage(kMessageDialogKind), 2);

  // An owner-drawn combo box asks for its field's height when it is made.
  HWND combo = CreateWindowExW(
      0, WC_COMBOBOX, u"", WS_CHILD | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, 0, 0, 50, 80,
      dialog.m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(1099)), nullptr, nullptr);
  ASSERT_NE(combo, nullptr);
  HDC dc = GetDC(dialog.m_hWnd);
  HGDIOBJ old = SelectObject(dc, getDialogFont());
  const SIZE text = measureText(dc, u"WMWM", 4);
  SelectObject(dc, old);
  ReleaseDC(dialog.m_hWnd, dc);
  const auto setHeight = takePosted(combo, CB_SETITEMHEIGHT);
  ASSERT_TRUE(setHeight);
  EXPECT_EQ(setHeight->lParam, text.cy);
  MEASUREITEMSTRUCT item{};
  item.CtlType = ODT_COMBOBOX;
  item.CtlID = kCombo;
  item.itemID = static_cast<UINT>(-1);
  EXPECT_EQ(dialog.SendMessage(WM_MEASUREITEM, kCombo, reinterpret_cast<LPARAM>(&item)), 1);
  EXPECT_EQ(item.itemHeight, static_cast<UINT>(text.cy + 2));
  EXPECT_FALSE(takePosted(dialog.GetDlgItem(kCombo)->m_hWnd, CB_SETITEMHEIGHT));

  // A rotation to 240 x 320 makes the class PPC: the dialog lays itself out
  // once, from its QVGA template since the PPC one is missing.
  testsupport::LogCapture log;
  shim::ui::rotateScreen();
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(dialog.classChanges, 1);
  EXPECT_EQ(dialog.screenClass(), ScreenClassPpc);
  EXPECT_EQ(uiState().currentScreenClass.load(), ScreenClassPpc);
  dialog.SendMessage(kMessageScreenClassCheck);
  EXPECT_EQ(dialog.classChanges, 1);
  int missing = 0;
  for (const std::u16string& line : log.lines()) {
    if (line.find(u"Dialog template 910 is missing; template 900") != std::u16string::npos) {
      ++missing;
    }
  }
  EXPECT_EQ(missing, 1);
  dialog.DestroyWindow();
}

TEST_F(DlgBaseTest, SnapshotOfADialogWithCaptionAndBackground) {
  TestDlg dialog;
  ASSERT_TRUE(dialog.Create(kTestDialog));
  shim::ui::pumpUntilIdle();
  RECT window{};
  dialog.GetWindowRect(&window);
  EXPECT_EQ(window.left, 0);
  EXPECT_EQ(window.top, 0);
  EXPECT_EQ(window.right, 320);
  EXPECT_EQ(window.bottom, 240);
  EXPECT_EQ(dialog.GetStyle() & WS_CAPTION, 0u);
  saveSnapshot(nullptr, "dialog-base-320x240.png");
  const auto picture = shim::gdi::readPng(snapshotFile("dialog-base-320x240.png"));
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width(), 320);
  EXPECT_EQ(picture->height(), 240);
  dialog.DestroyWindow();
}

// ---- The property page ----

class FrameDlg : public TestDlg {
 public:
  std::vector<std::pair<WPARAM, LPARAM>> activations;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (message == kMessagePageActivated) activations.emplace_back(wParam, lParam);
    return TestDlg::onMessage(message, wParam, lParam, result);
  }
};

TEST_F(DlgBaseTest, PropertyPageInsideAFrame) {
  std::vector<UINT> seen;
  shim::ui::pumpUntilIdle();
  HWND host = CreateWindowExW(0, AfxRegisterWndClass(0), u"host", WS_POPUP, 0, 0, 1, 1, nullptr,
                              nullptr, nullptr, nullptr);
  CWnd hostObject;
  hostObject.Attach(host);
  set3DHostWindow(host);  // reset with the toolkit state
  struct Recording : CWnd {
    std::vector<UINT>* seen;
    bool onMessage(UINT message, WPARAM w, LPARAM l, LRESULT& r) override {
      if (message == 41844 || message == 41845) seen->push_back(message);
      return CWnd::onMessage(message, w, l, r);
    }
  };
  hostObject.Detach();
  Recording recorder;
  recorder.seen = &seen;
  ASSERT_TRUE(recorder.SubclassWindow(host));

  FrameDlg frame;
  ASSERT_TRUE(frame.Create(kTestDialog));
  CPropPgDlgBase page(kPageSet, &frame);
  ASSERT_TRUE(page.Create(kPageDialog, &frame));
  EXPECT_FALSE(page.IsWindowVisible());
  EXPECT_FALSE(page.getTitleBar().hasItem('A'));
  EXPECT_FALSE(page.getTitleBar().hasItem('B'));
  EXPECT_EQ(seen, (std::vector<UINT>{41844}));
  EXPECT_EQ(page.SendMessage(kMessageDialogKind), 3);

  HWND edit = page.GetDlgItem(kEdit)->m_hWnd;
  MSG enter = input(edit, WM_KEYDOWN, VK_RETURN);
  EXPECT_TRUE(page.PreTranslateMessage(&enter));
  EXPECT_FALSE(takePosted(page.m_hWnd, WM_COMMAND));
  EXPECT_FALSE(takePosted(frame.m_hWnd, WM_COMMAND));

  page.SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
  ASSERT_EQ(frame.activations.size(), 1u);
  EXPECT_EQ(frame.activations[0].first, static_cast<WPARAM>(WA_ACTIVE));
  EXPECT_EQ(frame.activations[0].second, reinterpret_cast<LPARAM>(&page));
  EXPECT_EQ(topOfWindowStack(), page.m_hWnd);

  // Escape cancels the frame, which ends once its page has gone.
  showAndWait();
  MSG escape = input(edit, WM_KEYDOWN, VK_ESCAPE);
  EXPECT_TRUE(page.PreTranslateMessage(&escape));
  EXPECT_EQ(frame.pendingEnd(), 2);
  EXPECT_EQ(frame.resultCode(), 1);
  EXPECT_TRUE(page.IsWindow());

  page.onResume();
  EXPECT_EQ(seen, (std::vector<UINT>{41844, 41845}));
  page.DestroyWindow();
  EXPECT_EQ(frame.modalResult(), IDCANCEL);
  frame.DestroyWindow();
  recorder.DestroyWindow();
}

}  // namespace
}  // namespace dialogtest
