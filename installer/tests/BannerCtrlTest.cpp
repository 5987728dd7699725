/*
 * Drives a banner control through rotating image files and checks the painted pixels, the log
 * lines and the recorded shell requests. The fixture builds a parent window with a subclassed
 * static child; its helpers write image files, move the shim's clock and read pixels back. A test
 * adds its entries first, then calls start(), which already shows the first one, so a tick stands
 * for one further step. Toolkit state and the record-only mode of the shell live outside the
 * fixture object, so it sets them before the windows exist and puts them back once the windows are
 * gone.
 */
#include "installer/dialogs/BannerCtrl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kfUiUtils/ToolkitTesting.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/Power.h"
#include "shim/mfc/Wnd.h"
#include "shim/shell/ShellExecute.h"
#include "shim/user/Harness.h"
#include "shim/user/User.h"
#include "testsupport/ImageFiles.h"
#include "testsupport/LogCapture.h"
#include "testsupport/UiTest.h"

namespace installer {
namespace {

using zelutils::CowString;

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// Colours read back from a JPEG are near, not equal.
bool nearColour(COLORREF a, COLORREF b) {
  // COLORREF holds red in the low byte, then green, then blue, so each shift compares one channel.
  // A green of 231 against 255 gives -24 and passes; 230 gives -25 and fails.
  for (int shift : {0, 8, 16}) {
    const int delta = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (delta > 24 || delta < -24) return false;
  }
  return true;
}

// A banner of 40 x 20 pixels at (10, 10) of a full-screen parent.
class BannerCtrlTest : public testsupport::UiTest {
 protected:
  BannerCtrlTest() {
    kfUiUtils::resetToolkitStateForTesting();
    shim::setShellExecuteRecordOnly(true);
    std::filesystem::create_directories(deviceFsRoot() / "images");
    EXPECT_TRUE(parent_.CreateEx(0, AfxRegisterWndClass(0), u"Parent", WS_POPUP | WS_VISIBLE, 0, 0,
                                 320, 240, nullptr, nullptr));
    HWND child = CreateWindowExW(0, WC_STATIC, u"", WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 10, 40, 20,
                                 parent_.m_hWnd, reinterpret_cast<HMENU>(1011), nullptr, nullptr);
    EXPECT_TRUE(banner.SubclassWindow(child));
  }
  ~BannerCtrlTest() override {
    // The child goes first: destroying the parent also destroys its children, and the banner would
    // then have no window left to close.
    banner.DestroyWindow();
    parent_.DestroyWindow();
    shim::setShellExecuteRecordOnly(false);
    kfUiUtils::resetToolkitStateForTesting();
  }

  // Writes the image into the device's "\images" and answers its device path.
  CowString writeImage(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream out(deviceFsRoot() / "images" / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // The name is widened char by char, which is right for ASCII names only.
    return CowString(u"\\images\\") + CowString(std::u16string(name.begin(), name.end()).c_str());
  }
  // An 8 x 8 image centred in the 40 x 20 control covers x 16 to 23 and y 6 to 13, so the pixel at
  // (20, 10) that the tests read lies inside it.
  static std::vector<std::uint8_t> bmp(COLORREF colour, int width = 8, int height = 8) {
    return testsupport::bmpFileBytes(width, height, [=](int, int) { return colour; });
  }
  static std::vector<std::uint8_t> jpeg(COLORREF colour) {
    return testsupport::jpegFileBytes(8, 8, [=](int, int) { return colour; });
  }

  // The colour of a pixel of the banner's client area as painted.
  COLORREF pixel(int x, int y) {
    // RDW_UPDATENOW paints before the call returns, so the pixel belongs to the present image and
    // not to an earlier paint.
    RedrawWindow(banner.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(banner.m_hWnd);
    // The mask drops the high byte so that the value compares equal to RGB(). A point outside the
    // drawable area gives CLR_INVALID, which comes out as white.
    const COLORREF colour = GetPixel(dc, x, y) & 0xFFFFFF;
    ReleaseDC(banner.m_hWnd, dc);
    return colour;
  }

  // The banner's lines among the log lines.
  static std::vector<std::u16string> bannerLines(const testsupport::LogCapture& log) {
    std::vector<std::u16string> lines;
    for (const std::u16string& line : log.lines()) {
      if (line.rfind(u"File ", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  static void tick() {
    // 800 is also the period that the tests pass to start(), so one call makes one step due. The
    // pump then delivers the timer message, which would otherwise stay undelivered.
    shim::ui::advanceClock(800);
    shim::ui::pumpUntilIdle();
  }

  // Reads the whole request log anew on each call, so a count covers the earlier requests in it
  // too.
  static std::vector<std::string> shellRequests() {
    std::vector<std::string> lines;
    std::ifstream in(shim::deviceRequestLog());
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("ShellExecuteEx", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  // Members are destroyed in reverse order, parent_ before banner, so the destructor body closes
  // both windows itself, child first.
  BannerCtrl banner;

 private:
  CWnd parent_;
};

TEST_F(BannerCtrlTest, RotatesThroughBitmapAndJpegFilesAndStartsAgainAtTheFirst) {
  // The upper-case extension checks that a bitmap is recognised whatever the case of its name.
  const CowString a = writeImage("a.BMP", bmp(kRed));
  const CowString b = writeImage("b.jpg", jpeg(kGreen));
  const CowString c = writeImage("c.bmp", bmp(kBlue));
  banner.add(a, CowString());
  banner.add(b, CowString());
  banner.add(c, CowString());
  EXPECT_EQ(banner.currentIndex(), 3u);  // the next advance starts at the first

  testsupport::LogCapture log;
  banner.start(800);
  // Taken before any tick, so three ticks give four samples: a, b, c and a again.
  std::vector<COLORREF> shown{pixel(20, 10)};
  for (int i = 0; i < 3; ++i) {
    tick();
    shown.push_back(pixel(20, 10));
  }
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0], kRed);
  EXPECT_TRUE(nearColour(shown[1], kGreen)) << std::hex << shown[1];
  EXPECT_EQ(shown[2], kBlue);
  EXPECT_EQ(shown[3], kRed);
  const std::vector<std::u16string> expected{
      u"File \\images\\a.BMP loaded", u"File \\images\\b.jpg loaded",
      u"File \\images\\c.bmp loaded", u"File \\images\\a.BMP loaded"};
  EXPECT_EQ(bannerLines(log), expected);

  // Stopped, the timer still runs but nothing moves.
  banner.stop();
  tick();
  tick();
  // The fourth load brought the index back to 0; two more periods must change neither it nor the
  // number of loads.
  EXPECT_EQ(banner.currentIndex(), 0u);
  EXPECT_EQ(bannerLines(log).size(), 4u);
}

TEST_F(BannerCtrlTest, ASingleImageIsLoadedOnceAndNotAgainOnLaterTicks) {
  banner.add(writeImage("only.bmp", bmp(kRed)), CowString());
  testsupport::LogCapture log;
  banner.start(800);
  for (int i = 0; i < 5; ++i) tick();
  // Start and five ticks make six chances to read the file; a single line shows that the loaded
  // image is kept.
  EXPECT_EQ(bannerLines(log), std::vector<std::u16string>{u"File \\images\\only.bmp loaded"});
  EXPECT_NE(banner.shownBitmap(), nullptr);
}

TEST_F(BannerCtrlTest, AnImageThatCannotBeReadShowsNothingAndTheNextTickTriesTheNext) {
  std::vector<std::uint8_t> damaged = jpeg(kGreen);
  damaged.resize(12);  // a header cut short: the decoder refuses it
  // Byte 3 is the code of the marker after the two-byte start marker, so the file still begins
  // like a JPEG but its first segment is spoiled.
  damaged[3] ^= 0x5A;
  banner.add(u"\\images\\missing.bmp", CowString());
  banner.add(writeImage("damaged.jpg", damaged), CowString());
  banner.add(writeImage("good.bmp", bmp(kBlue)), CowString());

  testsupport::LogCapture log;
  banner.start(800);
  // An entry that fails still uses up its turn: start() takes the missing file, the first tick the
  // damaged one, the second tick the good one.
  EXPECT_EQ(banner.shownBitmap(), nullptr);
  EXPECT_NE(pixel(20, 10), kBlue);
  tick();
  EXPECT_EQ(banner.shownBitmap(), nullptr);
  tick();
  EXPECT_EQ(pixel(20, 10), kBlue);
  // A file that cannot be decoded is logged with the same words as one that does not exist.
  const std::vector<std::u16string> expected{u"File \\images\\missing.bmp not found!",
                                             u"File \\images\\damaged.jpg not found!",
                                             u"File \\images\\good.bmp loaded"};
  EXPECT_EQ(bannerLines(log), expected);
}

TEST_F(BannerCtrlTest, ClearedBannerAdvancesNoMore) {
  banner.add(writeImage("a.bmp", bmp(kRed)), CowString());
  banner.add(writeImage("b.bmp", bmp(kBlue)), CowString());
  banner.start(800);
  banner.clear();
  EXPECT_EQ(banner.entryCount(), 0u);
  // Captured only from here on, so the load made by start() is not counted and a line could come
  // only from the tick or from advance().
  testsupport::LogCapture log;
  tick();
  banner.advance();  // nothing to show: the old image goes, nothing is read
  EXPECT_TRUE(bannerLines(log).empty());
  EXPECT_EQ(banner.shownBitmap(), nullptr);
}

TEST_F(BannerCtrlTest, ASmallImageIsPaintedCentredAndALargeOneFromTheOrigin) {
  // 4 x 4 red with a blue top-left pixel, in the 40 x 20 control: at (18, 8).
  banner.add(writeImage("small.bmp",
                        testsupport::bmpFileBytes(
                            4, 4, [](int x, int y) { return x == 0 && y == 0 ? kBlue : kRed; })),
             CowString());
  banner.start(800);
  // (40 - 4) / 2 = 18 and (20 - 4) / 2 = 8, so the image covers x 18 to 21 and y 8 to 11. (17, 8)
  // and (22, 12) lie just outside it.
  EXPECT_EQ(pixel(18, 8), kBlue);
  EXPECT_EQ(pixel(21, 11), kRed);
  EXPECT_NE(pixel(17, 8), kRed);
  EXPECT_NE(pixel(22, 12), kRed);
  EXPECT_NE(pixel(0, 0), kRed);

  // 60 x 6: wider than the control, so from x 0; lower, so centred at y 7.
  banner.clear();
  banner.add(writeImage("wide.bmp", testsupport::bmpFileBytes(
                                        60, 6, [](int x, int) { return x == 0 ? kBlue : kGreen; })),
             CowString());
  banner.start(800);
  // (20 - 6) / 2 = 7, so rows 7 to 12 are painted while 6 and 13 stay free. Blue at x 0 shows that
  // the left edge is not cut off; the columns from 40 on fall outside.
  EXPECT_EQ(pixel(0, 7), kBlue);
  EXPECT_EQ(pixel(39, 12), kGreen);
  EXPECT_NE(pixel(39, 6), kGreen);
  EXPECT_NE(pixel(39, 13), kGreen);
}

TEST_F(BannerCtrlTest, ATapOpensTheShownImagesLinkOnlyWhenItHasOne) {
  // Both images fill the 40 x 20 control, so the tap at (5, 5) hits the image; an 8 x 8 one would
  // leave that point bare.
  banner.add(writeImage("plain.bmp", bmp(kRed, 40, 20)), CowString());
  banner.add(writeImage("linked.bmp", bmp(kBlue, 40, 20)), u"http://www.example.com/offer");
  EXPECT_TRUE(banner.hasLinks());
  banner.start(800);

  shim::ui::tap(banner.m_hWnd, POINT{5, 5});
  shim::ui::pumpUntilIdle();
  EXPECT_TRUE(shellRequests().empty());

  tick();
  shim::ui::tap(banner.m_hWnd, POINT{5, 5});
  shim::ui::pumpUntilIdle();
  const std::vector<std::string> requests = shellRequests();
  // Exactly one: the earlier tap, on the image without a link, must have added nothing.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("verb=Open"), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find("file=http://www.example.com/offer"), std::string::npos)
      << requests[0];
  EXPECT_NE(requests[0].find("show=5"), std::string::npos) << requests[0];
}

}  // namespace
}  // namespace installer
