// Ending dialogs and the modal loop.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shim/kernel/Errors.h"
#include "shim/kernel/Threads.h"
#include "shim/user/tests/DialogTestSupport.h"

namespace dialogtest {
namespace {

// The ids 1125 and 1126 double as dialog results, since endOnCommand passes on the id of the
// button pressed.
const shim::DialogItemTemplate kButtons[] = {
    {u"TestButton", u"Yes", 0, 1125, 10, 100, 40, 16, WS_VISIBLE | WS_TABSTOP},
    {u"TestButton", u"No", 0, 1126, 60, 100, 40, 16, WS_VISIBLE | WS_TABSTOP},
};

shim::DialogTemplate boxTemplate(std::u16string_view title) {
  shim::DialogTemplate t;
  t.id = 13636;
  t.cx = 183;
  t.cy = 137;
  t.style = DS_SETFONT | WS_POPUP | WS_VISIBLE;
  t.title = title;
  t.fontFace = u"Tahoma";
  t.pointSize = 9;
  // The template points at the buttons instead of holding them. kButtons lives as long as the
  // program, so a returned template stays usable.
  t.items = kButtons;
  t.itemCount = std::size(kButtons);
  return t;
}

// Ends the dialog with the id of the button pressed.
std::optional<INT_PTR> endOnCommand(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND) {
    // The low word of wParam is the control id and the high word the notification code, so a tap
    // on Yes ends the dialog with 1125.
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return std::nullopt;
}

class ModalLoopTest : public DialogTest {
 protected:
  HWND makeOwner() {
    return CreateWindowExW(0, u"TestStatic", u"Owner", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240,
                           nullptr, nullptr, nullptr, nullptr);
  }
};

TEST_F(ModalLoopTest, ATapEndsTheDialogAndTheOwnerIsEnabledBeforeTheDialogGoes) {
  HWND owner = makeOwner();
  bool ownerDisabledMeanwhile = false;
  bool ownerEnabledAtDestroy = false;
  setHandler([&](HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // The owner must be enabled again by the time the dialog is destroyed. A disabled owner could
    // not take the activation, and it would go to some other window.
    if (message == WM_DESTROY) ownerEnabledAtDestroy = IsWindowEnabled(owner) != FALSE;
    return endOnCommand(dialog, message, wParam, lParam);
  });
  auto idle = shim::ui::onIdle([&] {
    HWND box = shim::ui::findDialogByCaption(u"Question");
    // The callback may run before the dialog exists or is shown, and also after it is gone, so it
    // waits for a visible box.
    if (box == nullptr || !IsWindowVisible(box)) return;
    // Read before the tap, because the tap leads to EndDialog and with it to the owner being
    // enabled again.
    ownerDisabledMeanwhile = IsWindowEnabled(owner) == FALSE;
    shim::ui::tapControl(box, 1125);
  });
  const shim::DialogTemplate t = boxTemplate(u"Question");
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &t, owner, procedure(), 0), 1125);
  EXPECT_TRUE(ownerDisabledMeanwhile);
  EXPECT_TRUE(ownerEnabledAtDestroy);
  EXPECT_EQ(shim::ui::findDialogByCaption(u"Question"), nullptr);
  DestroyWindow(owner);
}

TEST_F(ModalLoopTest, EndDialogDuringInitDialogReturnsWithoutShowing) {
  bool shown = false;
  setHandler([&](HWND dialog, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
    if (message == WM_INITDIALOG) EndDialog(dialog, 26);
    // The template asks for WS_VISIBLE, so a dialog that was shown even briefly would be caught
    // here by its position change.
    if (message == WM_WINDOWPOSCHANGED && IsWindowVisible(dialog)) shown = true;
    return std::nullopt;
  });
  const shim::DialogTemplate t = boxTemplate(u"Never");
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &t, nullptr, procedure(), 0), 26);
  EXPECT_FALSE(shown);
}

TEST_F(ModalLoopTest, NestedDialogsEndInnermostFirst) {
  std::vector<INT_PTR> ended;
  setHandler(
      [&](HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<INT_PTR> {
        // The last argument of DialogBoxIndirectParamW arrives as lParam: 1 for the outer dialog
        // and 2 for the inner, so only the outer opens another. Posting delays that until the
        // outer loop is running.
        if (message == WM_INITDIALOG && lParam == 1) PostMessageW(dialog, WM_APP, 0, 0);
        if (message == WM_APP) {
          const shim::DialogTemplate inner = boxTemplate(u"Inner");
          // This call blocks inside the outer dialog's handler until the idle callback ends the
          // inner one with 1113. Only then can the outer be ended with 1114.
          ended.push_back(DialogBoxIndirectParamW(nullptr, &inner, dialog, procedure(), 2));
          EXPECT_TRUE(IsWindowVisible(dialog));
          EndDialog(dialog, 1114);
          return TRUE;
        }
        return endOnCommand(dialog, message, wParam, lParam);
      });
  auto idle = shim::ui::onIdle([&] {
    if (HWND inner = shim::ui::findDialogByCaption(u"Inner");
        inner != nullptr && IsWindowVisible(inner)) {
      EndDialog(inner, 1113);
    }
  });
  const shim::DialogTemplate outer = boxTemplate(u"Outer");
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &outer, nullptr, procedure(), 1), 1114);
  EXPECT_EQ(ended, (std::vector<INT_PTR>{1113}));
}

TEST_F(ModalLoopTest, QuitEndsTheLoopWithZeroAndStaysPosted) {
  setHandler([](HWND, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
    if (message == WM_INITDIALOG) PostQuitMessage(5);
    return std::nullopt;
  });
  const shim::DialogTemplate t = boxTemplate(u"Quit");
  // The modal loop takes the quit message out of the queue, returns 0 and must post it again, or
  // the program's outer loop would never learn that it should end.
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &t, nullptr, procedure(), 0), 0);
  MSG message{};
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  // The exit code given to PostQuitMessage has to survive the reposting.
  EXPECT_EQ(message.wParam, 5u);
}

TEST_F(ModalLoopTest, AWorkersDialogOwnedByAMainThreadWindowWhileTheMainThreadPumps) {
  HWND owner = makeOwner();
  std::atomic<INT_PTR> result{0};
  std::atomic<bool> done{false};
  setHandler(endOnCommand);
  std::thread worker([&] {
    const shim::DialogTemplate t = boxTemplate(u"Worker");
    result = DialogBoxIndirectParamW(nullptr, &t, owner, procedure(), 0);
    // Set after the result, so once the main thread sees it the result is complete.
    done = true;
  });
  // Ended from this thread, as a worker's question is answered from elsewhere.
  while (!done) {
    HWND box = shim::ui::findDialogByCaption(u"Worker");
    // No button has the id 1127, so this result can only come from this call, made on a thread
    // that does not own the dialog.
    if (box != nullptr && IsWindowVisible(box)) EndDialog(box, 1127);
    // The owner belongs to this thread, and the worker's dialog disables and enables it. Messages
    // sent to it from the worker wait until this thread pumps.
    shim::ui::pumpUntilIdle();
    std::this_thread::yield();
  }
  // The worker refers to locals of this test, so it must have finished before they go out of
  // scope.
  worker.join();
  EXPECT_EQ(result, 1127);
  EXPECT_TRUE(IsWindowEnabled(owner));
  DestroyWindow(owner);
}

TEST_F(ModalLoopTest, TheAnswerHelperTapsEachWorkersBoxOnceAndNothingReachesThePageBelow) {
  // The page: a button over the whole owner, where a second tap would land.
  HWND page = makeOwner();
  HWND pageButton = CreateWindowExW(0, u"TestButton", u"Next", WS_CHILD | WS_VISIBLE, 0, 0, 320,
                                    240, page, nullptr, nullptr, nullptr);
  setHandler(endOnCommand);
  std::atomic<DWORD> answeringThread{0};
  std::atomic<int> answers{0};
  // The first function picks the windows to answer, here by caption, and the second answers them.
  auto helper = shim::ui::answerWindows(
      [](HWND top) {
        char16_t caption[16] = {};
        GetWindowTextW(top, caption, 16);
        return std::u16string_view(caption) == u"Question";
      },
      [&](HWND box) {
        // Remembered so that each round can check that the box was answered on the worker's own
        // thread, the one running its modal loop.
        answeringThread = GetCurrentThreadId();
        ++answers;
        shim::ui::tapControl(box, 1125);
      });
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    INT_PTR result = 0;
    DWORD workerThread = 0;
    runOnOtherThread([&] {
      workerThread = GetCurrentThreadId();
      const shim::DialogTemplate t = boxTemplate(u"Question");
      result = DialogBoxIndirectParamW(nullptr, &t, page, procedure(), 0);
    });
    // A stray tap that had been queued for the page would be delivered here and show up in the
    // count at the end.
    shim::ui::pumpUntilIdle();
    ASSERT_EQ(result, 1125) << "round " << round;
    ASSERT_EQ(answeringThread.load(), workerThread);
  }
  EXPECT_EQ(answers, kRounds);
  int boxCommands = 0;
  for (const auto& [id, window] : commands()) boxCommands += id == 1125 ? 1 : 0;
  EXPECT_EQ(boxCommands, kRounds);
  int pageTaps = 0;
  // Presses and releases are both counted, since half of a tap reaching the page would already be
  // wrong.
  for (const Seen& s : seen({WM_LBUTTONDOWN, WM_LBUTTONUP})) pageTaps += s.window == pageButton;
  EXPECT_EQ(pageTaps, 0);
  EXPECT_TRUE(IsWindowEnabled(page));
  DestroyWindow(page);
}

TEST_F(ModalLoopTest, EndDialogOfAModelessDialogHidesIt) {
  const shim::DialogTemplate t = boxTemplate(u"Modeless");
  HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, procedure(), 0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(IsWindowVisible(dialog));
  EXPECT_TRUE(EndDialog(dialog, 25));
  EXPECT_FALSE(IsWindowVisible(dialog));
  // Ending a modeless dialog only hides it. The window lives on until its creator destroys it, and
  // after that EndDialog fails on the handle.
  EXPECT_TRUE(IsWindow(dialog));
  DestroyWindow(dialog);
  EXPECT_FALSE(EndDialog(dialog, 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(ModalLoopTest, ThePreTranslateHookSeesMessagesFirst) {
  const shim::DialogTemplate t = boxTemplate(u"Hooked");
  HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, procedure(), 0);
  ASSERT_NE(dialog, nullptr);
  // Posted before the loop starts, so the message is already waiting when the hook is first
  // called.
  PostMessageW(dialog, WM_APP + 1, 0, 0);
  int hooked = 0;
  // A hook that returns true keeps the message from being dispatched, so the dialog procedure
  // never sees it. The loop still notices the EndDialog made inside the hook and returns its 1115.
  const INT_PTR result = shim::runModalDialogLoop(dialog, [&](MSG& message) {
    if (message.message != WM_APP + 1) return false;
    ++hooked;
    EndDialog(dialog, 1115);
    return true;
  });
  EXPECT_EQ(result, 1115);
  EXPECT_EQ(hooked, 1);
  EXPECT_TRUE(seen({WM_APP + 1}).empty());
  EXPECT_FALSE(IsWindowVisible(dialog));
  DestroyWindow(dialog);
}

}  // namespace
}  // namespace dialogtest
