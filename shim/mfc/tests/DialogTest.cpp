// Dialogs: the modal loop, its ends, nesting, pre-translation, the resource
// module per thread, a dialog on a worker, data exchange and the commands
// left to the application.

#include "shim/kernel/Modules.h"
#include "shim/mfc/Controls.h"
#include "shim/mfc/tests/MfcTestSupport.h"

namespace mfctest {
namespace {

// Drives dialogs through their whole life and checks results, owner state, destruction order and
// data exchange. TestDialog offers hooks at initialization and on two private messages, and notes
// what it sees when it is destroyed; the fixture supplies a main window as owner. DoModal does not
// return until the dialog ends, so whatever ends it is arranged beforehand: an idle hook, a
// message posted during initialization, or a helper that answers windows. Tests of exchange and
// commands use modeless dialogs made with Create and need no loop.
class TestDialog : public CDialog {
 public:
  explicit TestDialog(CWnd* parent = nullptr) : CDialog(kPlainDialog, parent) {}

  CEdit edit;
  CString text;
  bool bindEdit = true;
  bool editKnownAtInit = false;
  bool ownerEnabledAtDestroy = true;
  HWND owner = nullptr;
  std::function<void(TestDialog&)> atInit;
  std::function<void()> onPosted;  // WM_USER + 6
  std::vector<std::string>* destroyed = nullptr;
  std::string name;

  // The control is connected before the text is exchanged. The same code serves both directions,
  // which the exchange object decides.
  void DoDataExchange(CDataExchange* exchange) override {
    if (bindEdit) DDX_Control(exchange, kEdit, edit);
    DDX_Text(exchange, kEdit, text);
  }
  bool OnInitDialog() override {
    // The base comes first because its initialization runs the exchange that connects the edit;
    // the lookup after it would fail otherwise.
    const bool answer = CDialog::OnInitDialog();
    editKnownAtInit = CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, kEdit)) == &edit;
    if (atInit) atInit(*this);
    return answer;
  }
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    // Only observed, then left to the base. The owner must be enabled by this moment, or the
    // platform would activate some other window when the dialog goes.
    if (message == WM_DESTROY) {
      if (owner != nullptr) ownerEnabledAtDestroy = ::IsWindowEnabled(owner) != FALSE;
      if (destroyed != nullptr) destroyed->push_back(name);
    }
    if (message == WM_USER + 6 && onPosted) {
      onPosted();
      return true;
    }
    // Ends the dialog from a message of its own loop, with wParam as the result: posting 7 makes
    // DoModal return 7.
    if (message == WM_USER + 5) {
      EndDialog(static_cast<INT_PTR>(wParam));
      return true;
    }
    return CDialog::onMessage(message, wParam, lParam, result);
  }
};

class DialogTest : public MfcTest {
 protected:
  DialogTest() { createTopLevel(main); }
  ~DialogTest() override { main.DestroyWindow(); }

  // Runs `act` once, when the modal loop first waits.
  shim::ui::IdleHookScope once(std::function<void()> act) {
    // The flag is shared because the hook may be copied; a plain captured bool would be separate
    // in each copy.
    auto done = std::make_shared<bool>(false);
    return shim::ui::onIdle([act = std::move(act), done] {
      // The flag is set before act runs, so an idle call made from within act cannot run it again.
      if (*done) return;
      *done = true;
      act();
    });
  }

  RecordingWnd main;
};

TEST_F(DialogTest, ModalDialogEndsWithEnterEscapeOrItsResult) {
  struct Case {
    const char* how;
    INT_PTR expected;
  };
  // Enter and Escape go through the loop as keys, while the third case calls EndDialog with a
  // number that no button yields.
  for (const Case& c : {Case{"enter", IDOK}, Case{"escape", IDCANCEL}, Case{"end", 25}}) {
    TestDialog dialog(&main);
    dialog.owner = main.m_hWnd;
    bool ownerDisabledInLoop = false;
    bool shownInLoop = false;
    // Declared after the dialog and the flags it refers to, so it is destroyed before them at the
    // end of each round.
    auto hook = once([&] {
      ownerDisabledInLoop = !main.IsWindowEnabled();
      shownInLoop = dialog.IsWindowVisible();
      if (std::string(c.how) == "enter") shim::ui::keyPress(VK_RETURN);
      if (std::string(c.how) == "escape") shim::ui::keyPress(VK_ESCAPE);
      if (std::string(c.how) == "end") dialog.EndDialog(25);
    });
    // The flags noted by the hook can be read only after this returns; they prove what held while
    // the loop was running.
    EXPECT_EQ(dialog.DoModal(), c.expected) << c.how;
    EXPECT_TRUE(dialog.editKnownAtInit);
    EXPECT_TRUE(ownerDisabledInLoop);
    EXPECT_TRUE(shownInLoop);
    EXPECT_TRUE(dialog.ownerEnabledAtDestroy) << c.how;
    EXPECT_TRUE(main.IsWindowEnabled());
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_EQ(dialog.edit.m_hWnd, nullptr);  // the control went with its dialog
    EXPECT_FALSE(dialog.isInModalLoop());
  }
}

TEST_F(DialogTest, QuitEndsNestedDialogsInnermostFirstAndReachesTheOuterLoop) {
  std::vector<std::string> destroyed;
  TestDialog outer(&main);
  // The parents have no windows yet; each has one by the time its child's DoModal runs.
  TestDialog middle(&outer);
  TestDialog inner(&middle);
  outer.name = "outer";
  middle.name = "middle";
  inner.name = "inner";
  // Starting at 0 makes the -1 expected below proof that the nested calls returned.
  INT_PTR middleResult = 0, innerResult = 0;
  for (TestDialog* d : {&outer, &middle, &inner}) {
    d->destroyed = &destroyed;
    // Posted rather than called, so the next dialog opens from the running loop and not from
    // within initialization.
    d->atInit = [](TestDialog& self) { self.PostMessage(WM_USER + 6); };
  }
  // Each loop opens the next dialog; the innermost asks the loops to quit.
  outer.onPosted = [&] { middleResult = middle.DoModal(); };
  middle.onPosted = [&] { innerResult = inner.DoModal(); };
  inner.onPosted = [] { PostQuitMessage(3); };
  // A loop ended by WM_QUIT gives -1, unlike one ended by a button or EndDialog.
  EXPECT_EQ(outer.DoModal(), -1);
  EXPECT_EQ(middleResult, -1);
  EXPECT_EQ(innerResult, -1);
  EXPECT_EQ(destroyed, (std::vector<std::string>{"inner", "middle", "outer"}));
  MSG message{};
  // Each loop has to put the quit message back for the loop outside it, so one is still queued
  // after the outermost, with its exit code of 3 intact. Taking it out here also empties the queue
  // of it.
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.wParam, 3u);
}

// Eats Escape: the dialog's own pre-translation never sees it.
class EscapeEatingEdit : public CEdit {
 public:
  int eaten = 0;
  bool PreTranslateMessage(MSG* message) override {
    if (message->message == WM_KEYDOWN && message->wParam == VK_ESCAPE) {
      ++eaten;
      return true;
    }
    // False lets the walk go on to the parent, so other keys still reach the dialog.
    return false;
  }
};

TEST_F(DialogTest, AKeyAChildEatsNeverReachesTheDialog) {
  class Dialog : public TestDialog {
   public:
    using TestDialog::TestDialog;
    EscapeEatingEdit eating;
    int escapesSeen = 0;
    // Replaces the exchange of TestDialog altogether: the control is connected to the eating edit
    // and the inherited one stays without a window.
    void DoDataExchange(CDataExchange* exchange) override { DDX_Control(exchange, kEdit, eating); }
    bool PreTranslateMessage(MSG* message) override {
      if (message->message == WM_KEYDOWN && message->wParam == VK_ESCAPE) ++escapesSeen;
      return CDialog::PreTranslateMessage(message);
    }
  } dialog(&main);
  // The walk starts at the window that has the focus, so the edit must have it for the key to pass
  // there first.
  dialog.atInit = [](TestDialog& self) { self.GotoDlgCtrl(self.GetDlgItem(kEdit)); };
  // The first idle call presses Escape and the second, after the loop has dealt with the key, ends
  // the dialog. Had Escape reached the dialog, DoModal would give IDCANCEL instead of 25.
  auto hook = shim::ui::onIdle([&, step = 0]() mutable {
    if (step == 0) shim::ui::keyPress(VK_ESCAPE);
    if (step == 1) dialog.EndDialog(25);
    ++step;
  });
  EXPECT_EQ(dialog.DoModal(), 25);
  EXPECT_EQ(dialog.eating.eaten, 1);
  EXPECT_EQ(dialog.escapesSeen, 0);
}

TEST_F(DialogTest, TheResourceModuleIsSwitchedForTheCallingThreadOnly) {
  static constexpr shim::DialogTemplate kModuleDialogs[] = {
      {.id = kPlainDialog, .cx = 80, .cy = 40, .style = WS_POPUP | WS_CAPTION, .title = u"Module"},
  };
  HMODULE module = shim::registerResourceModule(u"MfcTestResources.dll");
  shim::unregisterResources(module);
  ASSERT_TRUE(shim::registerResources(module, shim::ResourceSet{.dialogs = kModuleDialogs}));
  // Builds the same dialog id each time, so only the resource module in force on the running
  // thread can change the caption. A failed creation gives a question mark, which matches neither
  // expected caption.
  auto captionOfNewDialog = [] {
    CDialog dialog;
    if (!dialog.Create(kPlainDialog)) return CString(u"?");
    CString caption;
    dialog.GetWindowText(caption);
    return caption;
  };
  AfxSetResourceHandle(module);
  EXPECT_EQ(AfxGetResourceHandle(), module);
  CString otherThread;
  // This thread's handle is already switched, yet the other thread still finds the program's own
  // template.
  runOnOtherThread([&] { otherThread = captionOfNewDialog(); });
  EXPECT_EQ(otherThread, u"Program");
  EXPECT_EQ(captionOfNewDialog(), u"Module");
  // Null returns the thread to the program's resources.
  AfxSetResourceHandle(nullptr);
  EXPECT_EQ(captionOfNewDialog(), u"Program");
  shim::unregisterResources(module);
}

TEST_F(DialogTest, AWorkersDialogIsOwnedByTheUserInterfaceWindow) {
  INT_PTR result = 0;
  bool ownerDisabled = false;
  runOnOtherThread([&] {
    // Made and run entirely on the worker; only the owner window belongs to the test's thread.
    TestDialog dialog(&main);
    dialog.owner = main.m_hWnd;
    auto probe = [&] { ownerDisabled = IsWindowEnabled(main.m_hWnd) == FALSE; };
    dialog.atInit = [&](TestDialog& self) {
      probe();
      // The loop has not started during initialization, so the message waits in the worker's queue
      // until it does.
      self.PostMessage(WM_USER + 5, 7);
    };
    result = dialog.DoModal();
  });
  EXPECT_EQ(result, 7);
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(main.IsWindowEnabled());
}

TEST_F(DialogTest, AfterAWorkersBoxClosesTheFrameIsActiveAndTakesTheKeys) {
  INT_PTR result = 0;
  // The helper is in place before the worker starts: it picks the box by its template and presses
  // Enter, which gives IDOK.
  auto helper =
      shim::ui::answerWindows([](HWND top) { return shim::ui::findDialog(kPlainDialog) == top; },
                              [](HWND) { shim::ui::keyPress(VK_RETURN); });
  runOnOtherThread([&] {
    TestDialog box(&main);
    result = box.DoModal();
  });
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(GetForegroundWindow(), main.m_hWnd);
  // Forgets earlier messages, so the WM_KEYDOWN found below can only come from the next key press.
  main.seen.clear();
  shim::ui::keyPress(VK_RETURN);
  shim::ui::pumpUntilIdle();
  EXPECT_TRUE(main.saw(WM_KEYDOWN));
}

TEST_F(DialogTest, TheLoopEndsAtOnceHoweverTheDialogIsEnded) {
  // Bounds the wait, so a loop that fails to wake trips the watchdog, which is checked in each
  // round.
  shim::ui::setWatchdogMilliseconds(3000);
  // Nothing else on the screen: hiding the dialog would wake no loop.
  main.ShowWindow(SW_HIDE);
  struct Case {
    const char* how;
    INT_PTR expected;
  };
  for (const Case& c : {Case{"dialog manager", 31}, Case{"class library", 32}}) {
    TestDialog dialog(&main);
    int idleCalls = 0;
    auto hook = shim::ui::onIdle([&] {
      // The first idle call ends the dialog. Later ones are only counted, because a second would
      // mean the loop went back to waiting after its end.
      if (++idleCalls > 1) return;
      if (std::string(c.how) == "dialog manager") {
        ::EndDialog(dialog.m_hWnd, c.expected);
      } else {
        dialog.EndDialog(c.expected);
      }
    });
    EXPECT_EQ(dialog.DoModal(), c.expected) << c.how;
    EXPECT_EQ(idleCalls, 1) << c.how;
    EXPECT_TRUE(main.IsWindowEnabled()) << c.how;
    EXPECT_FALSE(shim::ui::watchdogTripped()) << c.how;
  }
}

TEST_F(DialogTest, DataExchangeBothWaysAndAMissingControl) {
  TestDialog dialog;
  dialog.text = u"first";
  // Creation carries the member's text into the control, as the next lines confirm.
  ASSERT_TRUE(dialog.Create(kPlainDialog));
  CString shown;
  dialog.GetDlgItemText(kEdit, shown);
  EXPECT_EQ(shown, u"first");
  ::SetDlgItemTextW(dialog.m_hWnd, kEdit, u"typed");
  // True copies from the window to the members, the reverse of what creation did.
  EXPECT_TRUE(dialog.UpdateData(true));
  EXPECT_EQ(dialog.text, u"typed");
  EXPECT_EQ(checks(), 0);
  dialog.DestroyWindow();

  class Missing : public CDialog {
   public:
    Missing() : CDialog(kPlainDialog) {}
    CEdit absent;
    CString text = u"kept";
    void DoDataExchange(CDataExchange* exchange) override {
      // The template has no such control, so the exchange fails here in both directions.
      DDX_Control(exchange, 4242, absent);
      DDX_Text(exchange, kEdit, text);  // after a failure: nothing
    }
  } missing;
  ASSERT_TRUE(missing.Create(kPlainDialog));
  // The failed exchange is reported but does not stop the creation. UpdateData below fails in the
  // same way, bringing the count to 2.
  EXPECT_EQ(checks(), 1);
  ::SetDlgItemTextW(missing.m_hWnd, kEdit, u"typed");
  EXPECT_FALSE(missing.UpdateData(true));
  EXPECT_EQ(missing.text, u"kept");
  EXPECT_EQ(checks(), 2);
}

class AboutApp : public CWinApp {
 public:
  std::vector<UINT> commands;
  // Every offer is recorded, handled or not, so a command that should not have come would show in
  // the list.
  bool onCommand(UINT id, UINT) override {
    commands.push_back(id);
    return id == 57664;
  }
};

TEST_F(DialogTest, ACommandTheDialogLeavesReachesTheApplication) {
  AboutApp app;
  TestDialog dialog;
  ASSERT_TRUE(dialog.Create(kPlainDialog));
  dialog.SendMessage(WM_COMMAND, 57664, 0);
  dialog.SendMessage(WM_COMMAND, 0xF060, 0);  // a system command: not offered
  // Without a control handle the high word does not matter: 0x10002 cancels.
  dialog.SendMessage(WM_COMMAND, 0x10002, 0);
  EXPECT_EQ(app.commands, std::vector<UINT>{57664});
  // The low word of 0x10002 is 2, which is IDCANCEL; the 1 in the high word is ignored. The result
  // can be read although no modal loop ran.
  EXPECT_EQ(dialog.modalResult(), IDCANCEL);
  dialog.DestroyWindow();
}

}  // namespace
}  // namespace mfctest
