#include "installer/TaskbarFuncs.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shim/kernel/Time.h"
#include "shim/user/User.h"
#include "testsupport/LogCapture.h"
#include "testsupport/UiTest.h"

namespace installer {
namespace {

// Fake windows of the task bar and its properties dialog: every window class
// of the test runs one procedure that records commands and check-box
// messages, keeps a check box's state in its window data and hands the rest
// to the window's own handler.
using Handler = std::function<void(HWND, UINT, WPARAM)>;

struct Sent {
  HWND window;
  UINT message;
  WPARAM wParam;
};

std::map<HWND, Handler> handlers;
std::vector<Sent> sent;

LRESULT fakeWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND || message == BM_GETCHECK || message == BM_SETCHECK) {
    sent.push_back({window, message, wParam});
  }
  if (message == BM_GETCHECK) return GetWindowLongW(window, 0);
  if (message == BM_SETCHECK) {
    SetWindowLongW(window, 0, static_cast<LONG>(wParam));
    return 0;
  }
  const auto found = handlers.find(window);
  if (found != handlers.end() && found->second) {
    const Handler handler = found->second;  // the handler may destroy the window
    handler(window, message, wParam);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class TaskbarFuncsTest : public testsupport::UiTest {
 protected:
  TaskbarFuncsTest() {
    handlers.clear();
    sent.clear();
    for (const char16_t* name :
         {u"HHTaskBar", u"TestDialog", u"SysTabControl32", u"TestPage", u"TestCheckBox"}) {
      WNDCLASSW windowClass{};
      windowClass.lpfnWndProc = fakeWindowProcedure;
      windowClass.cbWndExtra = sizeof(LONG);
      windowClass.lpszClassName = name;
      RegisterClassW(&windowClass);
    }
  }
  ~TaskbarFuncsTest() override { handlers.clear(); }

  static HWND makeWindow(const char16_t* className, const char16_t* title, DWORD exStyle,
                         HWND parent, Handler handler = nullptr) {
    const DWORD style = parent != nullptr ? WS_CHILD | WS_VISIBLE : WS_VISIBLE;
    const HWND window = CreateWindowExW(exStyle, className, title, style, 0, 0, 100, 50, parent,
                                        nullptr, nullptr, nullptr);
    EXPECT_NE(window, nullptr);
    handlers[window] = std::move(handler);
    return window;
  }

  static int countSent(HWND window, UINT message, WPARAM wParam) {
    int count = 0;
    for (const Sent& s : sent)
      count += s.window == window && s.message == message && s.wParam == wParam;
    return count;
  }

  static bool isTopmost(HWND window) {
    return (static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)) & WS_EX_TOPMOST) != 0;
  }

  static bool isChecked(HWND box) { return GetWindowLongW(box, 0) == BST_CHECKED; }
};

// A task bar whose WM_COMMAND 31 opens a properties dialog: a top-level
// window with a tab control and a page of two check boxes. OK closes the
// dialog, keeps the boxes' setting for the next opening, and takes the bar's
// top-most state away when the first box is ticked and releases is true.
struct FakeTaskbar {
  HWND bar = nullptr;
  bool releases = true;
  bool firstBoxStartsTicked = false;  // the setting of the first box
  std::vector<bool> firstBoxAtOk;     // the first box's state at each OK
};

void installFakeTaskbar(FakeTaskbar& fake, bool opensDialog) {
  fake.bar = CreateWindowExW(WS_EX_TOPMOST, u"HHTaskBar", u"", WS_VISIBLE, 0, 214, 320, 26, nullptr,
                             nullptr, nullptr, nullptr);
  ASSERT_NE(fake.bar, nullptr);
  if (!opensDialog) return;
  handlers[fake.bar] = [&fake](HWND, UINT message, WPARAM wParam) {
    if (message != WM_COMMAND || wParam != 31) return;
    const HWND dialog = CreateWindowExW(0, u"TestDialog", u"Taskbar Properties", WS_VISIBLE, 0, 0,
                                        240, 200, nullptr, nullptr, nullptr, nullptr);
    CreateWindowExW(0, u"SysTabControl32", u"", WS_CHILD | WS_VISIBLE, 0, 0, 240, 20, dialog,
                    nullptr, nullptr, nullptr);
    const HWND page = CreateWindowExW(0, u"TestPage", u"", WS_CHILD | WS_VISIBLE, 0, 20, 240, 180,
                                      dialog, nullptr, nullptr, nullptr);
    const HWND firstBox = CreateWindowExW(0, u"TestCheckBox", u"Always on top", WS_CHILD, 0, 0, 200,
                                          20, page, nullptr, nullptr, nullptr);
    CreateWindowExW(0, u"TestCheckBox", u"Auto hide", WS_CHILD, 0, 20, 200, 20, page, nullptr,
                    nullptr, nullptr);
    SetWindowLongW(firstBox, 0, fake.firstBoxStartsTicked ? BST_CHECKED : BST_UNCHECKED);
    handlers[dialog] = [&fake, firstBox](HWND dialogWindow, UINT command, WPARAM id) {
      if (command != WM_COMMAND || id != IDOK) return;
      const bool ticked = GetWindowLongW(firstBox, 0) == BST_CHECKED;
      fake.firstBoxAtOk.push_back(ticked);
      fake.firstBoxStartsTicked = ticked;  // the setting the next dialog shows
      if (ticked && fake.releases) {
        SetWindowPos(fake.bar, HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      }
      DestroyWindow(dialogWindow);
    };
  };
}

bool startsWith(const std::u16string& text, std::u16string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

TEST_F(TaskbarFuncsTest, WithoutATaskbarLogsOneLineAndSendsNothing) {
  const HWND other = makeWindow(u"TestDialog", u"Other", WS_EX_TOPMOST, nullptr);
  testsupport::LogCapture log;
  TaskbarFuncs::releaseTopmost();
  EXPECT_EQ(log.lines(), std::vector<std::u16string>{u"No taskbar on this OS"});
  EXPECT_TRUE(sent.empty());
  DestroyWindow(other);
}

TEST_F(TaskbarFuncsTest, ATaskbarThatIsNotTopmostIsLeftAlone) {
  const HWND bar = makeWindow(u"HHTaskBar", u"", 0, nullptr);
  const DWORD start = GetTickCount();
  testsupport::LogCapture log;
  TaskbarFuncs::releaseTopmost();
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(GetTickCount(), start);
  DestroyWindow(bar);
}

TEST_F(TaskbarFuncsTest, TicksTheFirstBoxOfThePropertiesDialogUntilTheBarIsReleased) {
  struct Case {
    bool firstBoxStartsTicked;
    std::vector<bool> firstBoxAtOk;
  };
  // A box ticked already is unticked in the first round, so a second round
  // ticks it again.
  const Case cases[] = {{false, {true}}, {true, {false, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstBoxStartsTicked);
    FakeTaskbar fake;
    fake.firstBoxStartsTicked = c.firstBoxStartsTicked;
    installFakeTaskbar(fake, true);
    testsupport::LogCapture log;
    TaskbarFuncs::releaseTopmost();
    EXPECT_FALSE(isTopmost(fake.bar));
    EXPECT_EQ(fake.firstBoxAtOk, c.firstBoxAtOk);
    EXPECT_EQ(countSent(fake.bar, WM_COMMAND, 31), static_cast<int>(c.firstBoxAtOk.size()));
    for (const std::u16string& line : log.lines()) EXPECT_FALSE(startsWith(line, u"DBGCHK"));
    EXPECT_EQ(FindWindowW(u"TestDialog", nullptr), nullptr);
    DestroyWindow(fake.bar);
  }
}

TEST_F(TaskbarFuncsTest, GivesUpAfterFiveSecondsWhenTheBarStaysTopmost) {
  // The dialog opens but its OK changes nothing; or it never opens at all.
  for (const bool opensDialog : {true, false}) {
    SCOPED_TRACE(opensDialog);
    FakeTaskbar fake;
    fake.releases = false;
    installFakeTaskbar(fake, opensDialog);
    const DWORD start = GetTickCount();
    testsupport::LogCapture log;
    TaskbarFuncs::releaseTopmost();
    EXPECT_GE(GetTickCount() - start, 5000u);
    EXPECT_TRUE(isTopmost(fake.bar));
    const std::vector<std::u16string> lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(startsWith(lines.back(), u"DBGCHK Taskbar timeout ")) << lines.size();
    if (opensDialog) {
      EXPECT_GT(fake.firstBoxAtOk.size(), 2u);
    } else {
      EXPECT_TRUE(startsWith(lines.front(), u"DBGCHK Taskbar properties dialog not found"));
    }
    DestroyWindow(fake.bar);
  }
}

}  // namespace
}  // namespace installer
