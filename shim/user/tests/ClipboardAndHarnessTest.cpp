/*
 * Checks the clipboard and message box calls together with the shim::ui harness that drives
 * windows in tests. The clipboard tests open, fill, read and close in that order, because data can
 * be read only while the clipboard is open. The message box tests arrange the answer before
 * calling MessageBoxW, through a responder or a helper that waits for the box, since the call
 * returns only once it has an answer. The remaining tests rotate the screen or change a system
 * colour and look at what the windows were told.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "shim/gdi/Gdi.h"
#include "shim/gdi/Png.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/user/tests/UserTestSupport.h"

namespace {

class ClipboardTest : public usertest::WindowTestBase {};
class HarnessTest : public usertest::WindowTestBase {};

// LMEM_FIXED makes the handle the address of the memory itself, so the bytes can be copied in
// without LocalLock. Exactly size bytes are copied and no terminator is added.
HANDLE block(const void* bytes, std::size_t size) {
  HLOCAL b = LocalAlloc(LMEM_FIXED, size);
  std::memcpy(b, bytes, size);
  return b;
}

TEST_F(ClipboardTest, TextFormatsAreMadeFromEachOther) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  const char text[] = {'a', static_cast<char>(0xE9), 'b'};  // no terminator
  ASSERT_NE(SetClipboardData(CF_TEXT, block(text, sizeof text)), nullptr);
  EXPECT_EQ(EnumClipboardFormats(0), CF_TEXT);
  EXPECT_EQ(EnumClipboardFormats(CF_TEXT), CF_UNICODETEXT);
  const auto* unicode = static_cast<const char16_t*>(GetClipboardData(CF_UNICODETEXT));
  ASSERT_NE(unicode, nullptr);
  EXPECT_EQ(std::u16string(unicode), u"a\u00E9b");
  // The literal is split because \xE9 would otherwise take the b as a further hex digit. The block
  // held three bytes, so the terminator needed here comes from the clipboard.
  EXPECT_STREQ(static_cast<const char*>(GetClipboardData(CF_TEXT)),
               "a\xE9"
               "b");
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_OEMTEXT));
  EXPECT_EQ(CountClipboardFormats(), 3);
  CloseClipboard();
  SetLastError(0);
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
}

TEST_F(ClipboardTest, OneOpenerAtATime) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  std::thread other([] {
    SetLastError(0);
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  });
  // Joining before the close ensures that the other thread tries while this one still holds the
  // clipboard.
  other.join();
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());
  // A freed or foreign block is refused, not freed twice.
  HLOCAL b = LocalAlloc(LPTR, 4);
  EXPECT_EQ(LocalSize(b), 4u);
  EXPECT_EQ(LocalFree(b), nullptr);
  EXPECT_EQ(LocalFree(b), b);
}

TEST_F(HarnessTest, MessageBoxesAreAnsweredByTheResponderOrTheirDefault) {
  HWND owner = create(WS_VISIBLE);
  std::u16string asked;
  shim::ui::setMessageBoxResponder([&](std::u16string_view text, std::u16string_view, UINT type,
                                       HWND from) -> std::optional<int> {
    asked = text;
    EXPECT_EQ(from, owner);
    // The low four bits of the type hold the button set. The Retry/Cancel box does not match, gets
    // no answer here and falls to its default, the second button, Cancel.
    if ((type & 0x0F) == MB_YESNO) return IDNO;
    return std::nullopt;
  });
  EXPECT_EQ(MessageBoxW(owner, u"Continue?", u"Setup", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(asked, u"Continue?");
  EXPECT_EQ(MessageBoxW(owner, u"Retry?", u"Setup", MB_RETRYCANCEL | MB_DEFBUTTON2), IDCANCEL);
  MessageBeep(MB_ICONEXCLAMATION);
  const auto log = shim::ui::callLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_NE(log[0].find("answered 7"), std::string::npos);
  EXPECT_NE(log[1].find("default 2"), std::string::npos);
  EXPECT_EQ(log[2], "MessageBeep 0x30");
  EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(HarnessTest, AnUnansweredMessageBoxIsAWindowThatInputAnswers) {
  struct Case {
    const char* name;
    UINT type;
    std::function<void(HWND box)> act;
    int expected;
  };
  const Case cases[] = {
      {"tap", MB_YESNO | MB_ICONQUESTION, [](HWND box) { shim::ui::tapControl(box, IDYES); },
       IDYES},
      {"enter", MB_YESNO | MB_DEFBUTTON2, [](HWND) { shim::ui::keyPress(VK_RETURN); }, IDNO},
      {"escape-ok", MB_OK, [](HWND) { shim::ui::keyPress(VK_ESCAPE); }, IDOK},
      {"escape-cancel", MB_OKCANCEL, [](HWND) { shim::ui::keyPress(VK_ESCAPE); }, IDCANCEL},
  };
  HWND owner = create(WS_VISIBLE, nullptr, {0, 0, 320, 240});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shim::ui::clearCallLog();
    bool ownerDisabled = false;
    std::optional<shim::gdi::Surface> picture;
    RECT boxRect{};
    auto helper = shim::ui::answerWindows(
        [](HWND top) {
          // Room for seven characters and a terminator: a longer title is cut but still cannot
          // equal the five of Setup.
          char16_t title[8] = {};
          GetWindowTextW(top, title, 8);
          return std::u16string_view(title) == u"Setup";
        },
        [&](HWND box) {
          // Sampled while the box is up, because the owner is enabled again by the time
          // MessageBoxW returns.
          ownerDisabled = IsWindowEnabled(owner) == FALSE;
          GetWindowRect(box, &boxRect);
          const auto file = deviceFolder() / "message-box.png";
          // The picture must be taken before act answers the box and so closes it.
          shim::ui::snapshot(nullptr, file);
          picture = shim::gdi::readPng(file);
          c.act(box);
        });
    EXPECT_EQ(MessageBoxW(owner, u"Install the program on the storage card?", u"Setup", c.type),
              c.expected);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(GetForegroundWindow(), owner);
    const auto log = shim::ui::callLog();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("MessageBoxW shown " + std::to_string(c.expected)),
              std::string::npos);
    // Centred on the screen, its caption bar carrying its text.
    ASSERT_TRUE(picture.has_value());
    // The sum is twice the centre, so 320 means x 160 on a screen 320 wide; the tolerance allows
    // for an odd width.
    EXPECT_NEAR(boxRect.left + boxRect.right, 320, 1);
    const auto caption = shim::gdi::pixelOf(GetSysColor(COLOR_ACTIVECAPTION));
    int captionText = 0;
    for (int y = boxRect.top + 2; y < boxRect.top + GetSystemMetrics(SM_CYCAPTION); ++y) {
      for (int x = boxRect.left + 4; x < boxRect.left + 40; ++x) {
        captionText += (picture->get(x, y) & 0xFFFFFF) != caption;
      }
    }
    EXPECT_GT(captionText, 10);
  }
  DestroyWindow(owner);
}

TEST_F(HarnessTest, RotationTellsTopLevelWindows) {
  HWND frame = create(WS_VISIBLE);
  shim::ui::rotateScreen();
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 320);
  const auto changes = records({WM_SETTINGCHANGE});
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].window, frame);
  EXPECT_EQ(changes[0].wParam, SETTINGCHANGE_RESET);
}

TEST_F(HarnessTest, SystemColourChangesRepaintEverything) {
  HWND frame = create(WS_VISIBLE);
  HWND child = create(WS_CHILD | WS_VISIBLE, frame, {0, 0, 10, 10});
  // Painting left over from creation is finished first, so the update region found on the child
  // below must come from the colour change.
  shim::ui::pumpUntilIdle();
  const int element = COLOR_WINDOW;
  const COLORREF before = GetSysColor(element);
  const COLORREF colour = RGB(1, 2, 3);
  ASSERT_TRUE(SetSysColors(1, &element, &colour));
  EXPECT_EQ(messagesTo(frame, {WM_SYSCOLORCHANGE}).size(), 1u);
  EXPECT_TRUE(GetUpdateRect(child, nullptr, FALSE));
  EXPECT_EQ(shim::ui::callLog().back(), "SetSysColors");
  SetSysColors(1, &element, &before);
}

}  // namespace
