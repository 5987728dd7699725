// Pausing and resuming the 3D window, popup menus that pause it, and the
// shell's full-screen calls.
#include "kfUiUtils/dialogs/WndFuncs.h"

#include <gtest/gtest.h>

#include "kfUiUtils/dialogs/ToolkitMessages.h"
#include "kfUiUtils/tests/ToolkitTest.h"
#include "shim/mfc/Menu.h"
#include "shim/mfc/Wnd.h"
#include "shim/user/Harness.h"

namespace kfUiUtils::tests {
namespace {

using WndFuncsTest = ToolkitTest;

int countOf(const std::vector<RecordedMessage>& log, UINT message) {
  int count = 0;
  for (const RecordedMessage& m : log) count += m.message == message ? 1 : 0;
  return count;
}

TEST_F(WndFuncsTest, WithoutTheHostPauseAndResumeDoNothing) {
  std::vector<RecordedMessage> log;
  HWND window = createRecordingWindow(u"3DWindow", &log);
  SendPause3D(0);
  PostPause3D(0);
  SendResume3D();
  PostResume3D();
  shim::ui::pumpUntilIdle();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(pause3DCounter(), 0);
  DestroyWindow(window);
}

TEST_F(WndFuncsTest, ThreePausesAndThreeResumesSendOneResumeAfterTheThird) {
  std::vector<RecordedMessage> log;
  HWND host = createRecordingWindow(u"Host", &log);
  set3DHostWindow(host);
  for (int i = 0; i < 3; ++i) SendPause3D(7);
  EXPECT_EQ(countOf(log, kMessagePause3D), 3);
  EXPECT_EQ(log.back().wParam, 7u);
  SendResume3D();
  SendResume3D();
  EXPECT_EQ(countOf(log, kMessageResume3D), 0);
  SendResume3D();
  EXPECT_EQ(countOf(log, kMessageResume3D), 1);
  EXPECT_EQ(pause3DCounter(), 0);

  // The posted forms: the resume carries 1.
  log.clear();
  PostPause3D(2);
  PostResume3D();
  shim::ui::pumpUntilIdle();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].message, kMessagePause3D);
  EXPECT_EQ(log[0].wParam, 2u);
  EXPECT_EQ(log[1].message, kMessageResume3D);
  EXPECT_EQ(log[1].wParam, 1u);
  DestroyWindow(host);
}

TEST_F(WndFuncsTest, SendTo3DWindowPrefersTheWindowByName) {
  EXPECT_EQ(sendTo3DWindow(kMessage3DActivated, 0, 0), nullptr);
  std::vector<RecordedMessage> hostLog, namedLog;
  HWND host = createRecordingWindow(u"Host", &hostLog);
  set3DHostWindow(host);
  EXPECT_EQ(sendTo3DWindow(kMessage3DActivated, 1, 2), host);
  HWND named = createRecordingWindow(u"3DWindow", &namedLog);
  EXPECT_EQ(sendTo3DWindow(kMessage3DActivated, 3, 4), named);
  EXPECT_EQ(hostLog.size(), 1u);
  ASSERT_EQ(namedLog.size(), 1u);
  EXPECT_EQ(namedLog[0].lParam, 4);
  DestroyWindow(named);
  DestroyWindow(host);
}

TEST_F(WndFuncsTest, TrackMenuPausedPausesResumesAndNotifiesTheOwner) {
  std::vector<RecordedMessage> windowLog, ownerLog;
  HWND threeD = createRecordingWindow(u"3DWindow", &windowLog);
  HWND ownerWindow = createRecordingWindow(u"Owner", &ownerLog);
  CWnd* owner = CWnd::FromHandle(ownerWindow);

  CMenu menu;
  ASSERT_TRUE(menu.CreatePopupMenu());
  ASSERT_TRUE(menu.AppendMenu(MF_STRING, 501, u"First"));
  ASSERT_TRUE(menu.AppendMenu(MF_STRING, 502, u"Second"));
  shim::ui::setPopupMenuResponder(
      [](const shim::ui::PopupMenuView&) { return shim::ui::PopupMenuAnswer::choose(502); });
  shim::ui::clearCallLog();
  const BOOL chosen = trackMenuPaused(menu, TPM_RETURNCMD, 10, 10, owner);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(chosen, 502);
  ASSERT_EQ(windowLog.size(), 2u);
  EXPECT_EQ(windowLog[0].message, kMessagePause3D);
  EXPECT_EQ(windowLog[1].message, kMessageResume3D);
  EXPECT_EQ(countOf(ownerLog, kMessageMenuTracked), 1);
  int clicks = 0;
  for (const std::string& line : shim::ui::callLog()) {
    clicks += line.find("click.wav") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(clicks, 1);

  // An empty menu is not tracked at all.
  windowLog.clear();
  CMenu empty;
  ASSERT_TRUE(empty.CreatePopupMenu());
  EXPECT_EQ(trackMenuPaused(empty, TPM_RETURNCMD, 10, 10, owner), 0);
  shim::ui::pumpUntilIdle();
  EXPECT_TRUE(windowLog.empty());
  DestroyWindow(ownerWindow);
  DestroyWindow(threeD);
}

TEST_F(WndFuncsTest, FullScreenAndTapAndHoldGoThroughTheShell) {
  std::vector<RecordedMessage> log;
  HWND window = createRecordingWindow(u"Dialog", &log);
  shim::ui::clearCallLog();
  showFullScreen(window, false);
  showFullScreen(window, true);
  const std::vector<std::string> calls = shim::ui::callLog();
  std::string all;
  for (const std::string& line : calls) all += line + "\n";
  EXPECT_NE(all.find("SHDoneButton"), std::string::npos) << all;
  EXPECT_NE(all.find("flags 0xA"), std::string::npos) << all;
  EXPECT_NE(all.find("flags 0x4"), std::string::npos) << all;
  // Outside a press nothing is a hold.
  EXPECT_FALSE(isTapAndHold(window, 5, 5));
  DestroyWindow(window);
}

}  // namespace
}  // namespace kfUiUtils::tests
