// The live screen on a real X server (ctest runs it under xvfb-run): what
// ImageMagick reads from the window equals the harness's snapshot scaled by
// two, and xdotool's real pointer and key events reach the windows. Real-time
// waits, bounded at 10 s, are allowed in this test only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "shim/gdi/Gdi.h"
#include "shim/gdi/Png.h"
#include "shim/gdi/Screen.h"
#include "shim/screen/LiveScreen.h"
#include "shim/user/Harness.h"
#include "shim/user/Messages.h"
#include "shim/user/Painting.h"
#include "shim/user/Queues.h"
#include "shim/user/Styles.h"
#include "testsupport/RealTimeWait.h"
#include "testsupport/UiTest.h"

namespace shim::screen {
namespace {

using namespace std::chrono_literals;
constexpr auto kLimit = testsupport::kRealWaitBound;

struct Received {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Received> gReceived;

LRESULT painterProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      const bool first = GetWindowLongW(window, GWL_USERDATA) == 1;
      HBRUSH fill = CreateSolidBrush(first ? RGB(30, 90, 200) : RGB(220, 200, 40));
      FillRect(dc, &client, fill);
      DeleteObject(fill);
      Rectangle(dc, 8, 8, 60, 40);
      // A small bitmap of stripes.
      std::vector<std::uint32_t> bits(16 * 16);
      for (int i = 0; i < 256; ++i) bits[i] = (i / 16) % 2 ? 0x00C03070 : 0x0010E0A0;
      HBITMAP bitmap = CreateBitmap(16, 16, 1, 32, bits.data());
      HDC memory = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(memory, bitmap);
      BitBlt(dc, 70, 12, 16, 16, memory, 0, 0, SRCCOPY);
      SelectObject(memory, old);
      DeleteDC(memory);
      DeleteObject(bitmap);
      SetTextColor(dc, RGB(255, 255, 255));
      SetBkMode(dc, TRANSPARENT);
      RECT text{8, 50, client.right, client.bottom};
      DrawTextW(dc, u"Live screen", -1, &text, DT_LEFT);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_KEYDOWN:
    case WM_KEYUP:
      gReceived.push_back({window, message, wParam, lParam});
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

bool hasTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Pumps the test thread's messages until `done` holds or the limit passes.
template <typename Done>
bool pumpUntil(Done done) {
  const auto end = std::chrono::steady_clock::now() + kLimit;
  while (std::chrono::steady_clock::now() < end) {
    ui::pumpUntilIdle();
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The window's pixels as the X server has them, compared with the snapshot:
// shot pixel (x, y) equals snapshot pixel (x / 2, y / 2).
std::string compareShot(const std::filesystem::path& shotFile, const gdi::Surface& snapshot) {
  const auto shot = gdi::readPng(shotFile);
  if (!shot) return "the window's picture cannot be read";
  if (shot->width() != snapshot.width() * 2 || shot->height() != snapshot.height() * 2) {
    return "the window is " + std::to_string(shot->width()) + " x " +
           std::to_string(shot->height());
  }
  for (int y = 0; y < shot->height(); ++y) {
    for (int x = 0; x < shot->width(); ++x) {
      const gdi::Pixel seen = shot->get(x, y) & 0xFFFFFF;
      const gdi::Pixel expected = snapshot.get(x / 2, y / 2) & 0xFFFFFF;
      if (seen != expected) {
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
      }
    }
  }
  return {};
}

// Paints, publishes and takes the harness's snapshot, then compares what
// the X server shows in the window with it; "" when they match.
std::string showsTheSnapshot(unsigned long id, const std::filesystem::path& folder) {
  const std::filesystem::path snapshotFile = folder / "snapshot.png";
  const std::filesystem::path shotFile = folder / "shot.png";
  const std::uint64_t frames = presentedFrames();
  if (!ui::snapshot(nullptr, snapshotFile)) return "no snapshot";
  gdi::publish();
  if (!waitForPresented(frames + 1, kLimit)) return "no frame presented";
  const auto snapshot = gdi::readPng(snapshotFile);
  if (!snapshot) return "the snapshot cannot be read";
  // The server may show the frame a moment after it was presented.
  const std::string import = "import -window " + std::to_string(id) +
                             " -depth 8 PNG24:" + shotFile.string() + " 2>/dev/null";
  std::string difference = "no picture taken";
  const auto end = std::chrono::steady_clock::now() + kLimit;
  while (!difference.empty() && std::chrono::steady_clock::now() < end) {
    if (std::system(import.c_str()) == 0) difference = compareShot(shotFile, *snapshot);
    if (!difference.empty()) std::this_thread::sleep_for(100ms);
  }
  return difference;
}

class LiveScreenXvfbTest : public testsupport::UiTest {};

TEST_F(LiveScreenXvfbTest, ShowsTheScreenScaledAndTakesRealInput) {
  if (std::getenv("DISPLAY") == nullptr) {
    GTEST_SKIP() << "no X display (ctest runs this test under xvfb-run from the xvfb package)";
  }
  if (!hasTool("import") || !hasTool("xdotool")) {
    GTEST_SKIP() << "needs ImageMagick's import and xdotool (scripts/install-deps.sh)";
  }
  WNDCLASSW painter{};
  painter.lpfnWndProc = painterProcedure;
  painter.lpszClassName = u"Painter";
  ASSERT_NE(RegisterClassW(&painter), 0);
  HWND first = CreateWindowW(u"Painter", u"", WS_POPUP | WS_VISIBLE, 10, 10, 150, 100, nullptr,
                             nullptr, nullptr, nullptr);
  SetWindowLongW(first, GWL_USERDATA, 1);
  HWND second = CreateWindowW(u"Painter", u"", WS_POPUP | WS_VISIBLE, 120, 80, 180, 140, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(second, nullptr);

  LiveScreenOptions options;
  options.scale = 2;
  ASSERT_TRUE(openLiveScreen(options));
  EXPECT_EQ(liveScreenScale(), 2);
  const unsigned long id = nativeWindowId();
  ASSERT_NE(id, 0u);

  EXPECT_EQ(showsTheSnapshot(id, deviceFolder()), "");

  // Window point (61, 41) is screen point (30, 20): the first window's client
  // point (20, 10).
  gReceived.clear();
  const std::string click = "xdotool mousemove --window " + std::to_string(id) + " 61 41 click 1";
  ASSERT_EQ(std::system(click.c_str()), 0);
  ASSERT_TRUE(pumpUntil([] { return gReceived.size() >= 2; }));
  ASSERT_EQ(gReceived.size(), 2u);
  EXPECT_EQ(gReceived[0].window, first);
  EXPECT_EQ(gReceived[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(gReceived[0].lParam, MAKELPARAM(20, 10));
  EXPECT_EQ(gReceived[1].message, static_cast<UINT>(WM_LBUTTONUP));
  EXPECT_EQ(gReceived[1].lParam, MAKELPARAM(20, 10));

  gReceived.clear();
  ASSERT_EQ(std::system("xdotool key Escape"), 0);
  ASSERT_TRUE(pumpUntil([] { return gReceived.size() >= 2; }));
  ASSERT_EQ(gReceived.size(), 2u);
  EXPECT_EQ(gReceived[0].window, GetFocus());
  EXPECT_EQ(gReceived[0].message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(gReceived[0].wParam, static_cast<WPARAM>(VK_ESCAPE));
  EXPECT_EQ(gReceived[1].message, static_cast<UINT>(WM_KEYUP));
  EXPECT_EQ(gReceived[1].wParam, static_cast<WPARAM>(VK_ESCAPE));

  // A rotated screen resizes the window.
  ui::rotateScreen();
  EXPECT_EQ(showsTheSnapshot(id, deviceFolder()), "");

  closeLiveScreen();
  EXPECT_EQ(nativeWindowId(), 0u);
}

}  // namespace
}  // namespace shim::screen
