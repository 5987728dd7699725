// The shell's settings calls, sounds, the gesture and the functions
// "coredll.dll" answers by name.
#include <gtest/gtest.h>

#include <fstream>

#include "shim/kernel/Errors.h"
#include "shim/kernel/Modules.h"
#include "shim/shell/FileInfo.h"
#include "shim/shell/ShellUi.h"
#include "shim/shell/Sounds.h"
#include "shim/shell/StandIn.h"
#include "shim/user/tests/UserTestSupport.h"

namespace {

class ShellTest : public usertest::WindowTestBase {};

// Writes a handle the way the call log does, because handle values are not known in advance and
// the expected lines are built from them.
std::string hexOf(HWND window) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)));
  return text;
}

TEST_F(ShellTest, SettingsAndSoundsGoToTheCallLog) {
  HWND window = create(WS_POPUP | WS_VISIBLE);
  std::filesystem::create_directories(deviceFsRoot() / "Windows");
  std::ofstream(deviceFsRoot() / "Windows" / "click.wav") << "RIFF";

  EXPECT_TRUE(SHFullScreen(window, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON));
  // Hiding the task bar and the panel's button leaves the input panel itself up; the
  // SHSipPreference call below is what brings it down.
  EXPECT_FALSE(shim::inputPanelIsDown());
  EXPECT_TRUE(SHSipPreference(window, SIP_FORCEDOWN));
  EXPECT_TRUE(shim::inputPanelIsDown());
  EXPECT_TRUE(SHDoneButton(window, SHDB_HIDE));
  SHINITDLGINFO init{SHIDIM_FLAGS, window, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN};
  EXPECT_TRUE(SHInitDialog(&init));
  // The file was written as Windows/click.wav, so finding it depends on a lookup that ignores
  // case, while the log keeps the caller's spelling.
  EXPECT_TRUE(sndPlaySoundW(u"\\windows\\CLICK.wav", SND_ASYNC));
  // The flags are 0x1 | 0x2, hence 0x3 in the log. A missing file answers FALSE but is still
  // logged.
  EXPECT_FALSE(sndPlaySoundW(u"\\Windows\\missing.wav", SND_ASYNC | SND_NODEFAULT));
  EXPECT_TRUE(sndPlaySoundW(nullptr, 0));
  EXPECT_EQ(SHFindMenuBar(window), nullptr);

  const std::string w = hexOf(window);
  // The whole log is compared, so order counts and an extra line fails the test. SHFindMenuBar was
  // called too and is expected to leave no line.
  EXPECT_EQ(shim::ui::callLog(),
            (std::vector<std::string>{
                "SHFullScreen window " + w + " flags 0xA",
                "SHSipPreference window " + w + " flags 0x2",
                "SHDoneButton window " + w + " flags 0x2",
                "SHInitDialog window " + w + " flags 0x5",
                "sndPlaySoundW flags 0x1 path \"\\windows\\CLICK.wav\"",
                "sndPlaySoundW flags 0x3 path \"\\Windows\\missing.wav\" missing",
                "sndPlaySoundW stop flags 0x0",
            }));

  EXPECT_TRUE(SHSipPreference(window, SIP_UP));
  EXPECT_FALSE(shim::inputPanelIsDown());
  DestroyWindow(window);
  // The handle is stale from here on, so the calls below must fail.
  EXPECT_FALSE(SHFullScreen(window, SHFS_SHOWTASKBAR));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(SHSipPreference(window, SIP_DOWN));
  EXPECT_FALSE(shim::inputPanelIsDown()) << "a failed call changes nothing";
}

TEST_F(ShellTest, AHoldIsAGestureAndAPlainTapIsNot) {
  HWND parent = create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 320, 240});
  // The child's left edge is at 10 inside a parent at screen 0, which is what the screen point
  // further down is worked out from.
  HWND child = create(WS_CHILD | WS_VISIBLE, parent, {10, 10, 110, 110});
  SetWindowLongW(child, GWL_ID, 42);
  std::vector<DWORD> answers;
  // The handler runs while messages are pumped and holds references to the test's locals. An empty
  // optional passes the message on to the usual handling.
  setHandler([&](HWND window, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (window == child && message == WM_LBUTTONDOWN) {
      // The gesture is asked about from inside the button-down, while the press is still going on,
      // and at the point the message carries.
      SHRGINFO info{sizeof info,
                    child,
                    {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)},
                    SHRG_RETURNCMD | SHRG_NOTIFYPARENT};
      answers.push_back(SHRecognizeGesture(&info));
      return 0;
    }
    // Answering here keeps the message from default handling, which in Win32 passes it on to the
    // parent.
    if (window == child && message == WM_CONTEXTMENU) return 0;
    return std::nullopt;
  });

  shim::ui::tap(child, POINT{20, 20});
  shim::ui::pumpUntilIdle();
  // The question was asked once and answered 0, so the tap did reach the handler and was judged no
  // gesture.
  EXPECT_EQ(answers, std::vector<DWORD>{0});
  EXPECT_TRUE(messagesTo(child, {WM_CONTEXTMENU}).empty());
  EXPECT_TRUE(messagesTo(parent, {WM_NOTIFY}).empty());

  // Both lists are emptied so that the tap's messages and answer do not count towards the hold.
  clearRecords();
  answers.clear();
  shim::ui::tapAndHold(child, POINT{20, 20});
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(answers, std::vector<DWORD>{GN_CONTEXTMENU});
  // WM_CONTEXTMENU has to arrive between the press and the release, while the button is still
  // down.
  EXPECT_EQ(messagesTo(child, {WM_LBUTTONDOWN, WM_CONTEXTMENU, WM_LBUTTONUP}),
            (std::vector<UINT>{WM_LBUTTONDOWN, WM_CONTEXTMENU, WM_LBUTTONUP}));
  // SHRG_NOTIFYPARENT makes the hold send one WM_NOTIFY, and it goes to the parent and not to the
  // child.
  const auto notices = records({WM_NOTIFY});
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].window, parent);
  const auto contextMenus = records({WM_CONTEXTMENU});
  EXPECT_EQ(reinterpret_cast<HWND>(contextMenus[0].wParam), child);
  // The tap was at 20 in the child; adding the child's 10 and the parent's 0 gives 30.
  EXPECT_EQ(GET_X_LPARAM(contextMenus[0].lParam), 30) << "the screen point";

  // Asked outside a press, or about another point, it is no gesture.
  SHRGINFO info{sizeof info, child, {20, 20}, SHRG_RETURNCMD};
  // The point is the one just held, but the button is up by now, so the answer is 0.
  EXPECT_EQ(SHRecognizeGesture(&info), 0u);
  DestroyWindow(parent);
}

TEST_F(ShellTest, ALivePressIsAHoldAfterItsTimeOnTheClock) {
  // The rule at its edges.
  EXPECT_FALSE(shim::ui::isHold(499, 0, 500));
  // Reaching the time exactly is enough, 500 of 500, where 499 was too short. The second argument
  // is tolerated up to 5 and no longer at 6.
  EXPECT_TRUE(shim::ui::isHold(500, 5, 500));
  EXPECT_FALSE(shim::ui::isHold(500, 6, 500));
  EXPECT_FALSE(shim::ui::isHold(999, 0, 1000));

  HWND window = create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 200, 200});
  struct Asked {
    DWORD answer;
    std::uint64_t waited;
  };
  std::vector<Asked> asked;
  // The handler captures this by reference, so the change made further down applies to the presses
  // after it.
  DWORD flags = SHRG_RETURNCMD;
  setHandler([&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (message != WM_LBUTTONDOWN) return std::nullopt;
    // The wait is measured on the fixture's clock around the call, which lets the checks below ask
    // for exactly 500 and 1000.
    const std::uint64_t before = clock().monotonicMilliseconds();
    SHRGINFO info{sizeof info, window, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, flags};
    const DWORD answer = SHRecognizeGesture(&info);
    asked.push_back({answer, clock().monotonicMilliseconds() - before});
    return 0;
  });

  // The button stays down: a hold after 500 ms, then WM_CONTEXTMENU before
  // the button-up.
  shim::ui::press(window, POINT{50, 50});
  // Pumping before the release is what makes this a hold: the handler asks while the button is
  // still down.
  shim::ui::pumpUntilIdle();
  shim::ui::release(window, POINT{50, 50});
  shim::ui::pumpUntilIdle();
  // The long delay doubles the wait from 500 to 1000 ms. It stays set for the third press, which
  // is nevertheless answered without waiting.
  flags |= SHRG_LONGDELAY;
  shim::ui::press(window, POINT{50, 50});
  shim::ui::pumpUntilIdle();
  shim::ui::release(window, POINT{50, 50});
  // Moved away, or released, before the time: no hold, no wait.
  shim::ui::press(window, POINT{50, 50});
  // The move and the release are queued before anything is pumped, so both are already there when
  // the handler asks about the press.
  shim::ui::moveTo(window, POINT{50, 60});
  shim::ui::release(window, POINT{50, 60});
  shim::ui::pumpUntilIdle();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].answer, GN_CONTEXTMENU);
  EXPECT_EQ(asked[0].waited, 500u);
  EXPECT_EQ(asked[1].answer, GN_CONTEXTMENU);
  EXPECT_EQ(asked[1].waited, 1000u);
  EXPECT_EQ(asked[2].answer, 0u);
  EXPECT_EQ(asked[2].waited, 0u);
  // The first two presses have a WM_CONTEXTMENU between down and up; the third goes straight from
  // down to up.
  EXPECT_EQ(messagesTo(window, {WM_LBUTTONDOWN, WM_CONTEXTMENU, WM_LBUTTONUP}),
            (std::vector<UINT>{WM_LBUTTONDOWN, WM_CONTEXTMENU, WM_LBUTTONUP, WM_LBUTTONDOWN,
                               WM_CONTEXTMENU, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}));
  DestroyWindow(window);
}

TEST_F(ShellTest, CoreLibraryAnswersTheStandInsFunctionsByName) {
  shim::initWindowStandIn();  // a second call changes nothing
  HMODULE core = LoadLibraryW(u"coredll.dll");
  ASSERT_NE(core, nullptr);
  FARPROC fileInfo = GetProcAddressW(core, u"SHGetFileInfo");
  ASSERT_NE(fileInfo, nullptr);
  // FARPROC says nothing about the arguments, so the pointer gets its real signature back before
  // it is called.
  auto call = reinterpret_cast<decltype(&SHGetFileInfoW)>(fileInfo);
  SHFILEINFOW info{};
  EXPECT_NE(call(u"a.txt", FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                 SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES),
            0u);
  EXPECT_EQ(std::u16string(info.szTypeName), u"TXT File");
  EXPECT_EQ(GetProcAddressW(core, u"NoSuchFunction"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // A module registered for its resources takes no functions, even when the function pointer
  // itself is valid.
  EXPECT_FALSE(shim::registerModuleFunction(shim::registerResourceModule(u"Pictures.dll"),
                                            u"SHGetFileInfo", fileInfo));
  FreeLibrary(core);
}

}  // namespace
