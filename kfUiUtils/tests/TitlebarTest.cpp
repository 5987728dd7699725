// The title bar: slots, metrics, layout, paint and the full-screen step; the
// stretching of a dialog on a non-standard screen.
#include <gtest/gtest.h>

#include <string>

#include "kfUiUtils/ToolkitTesting.h"
#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/Titlebar.h"
#include "kfUiUtils/tests/DialogFixture.h"
#include "kfutils/ProductIdentity.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Png.h"
#include "shim/user/Harness.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScreenChecks.h"

namespace dialogtest {
namespace {

using namespace kfUiUtils;

class TitlebarTest : public DialogTest {
 protected:
  static int width(const RECT& rect) { return rect.right - rect.left; }
  static int height(const RECT& rect) { return rect.bottom - rect.top; }
};

TEST_F(TitlebarTest, ATakenLetterGoesToTheHighestFreeSlot) {
  Titlebar bar;
  EXPECT_EQ(bar.addButton('Z', nullptr, 1, {11002, 11002, 11002}, nullptr), 'Z');
  EXPECT_EQ(bar.addButton('Z', nullptr, 2, {11002, 11002, 11002}, nullptr), 'Y');
  EXPECT_EQ(bar.addButton('A', nullptr, 3, {11002, 11002, 11002}, nullptr), 'A');
  EXPECT_EQ(bar.addButton('A', nullptr, 4, {11002, 11002, 11002}, nullptr), 'X');
  EXPECT_EQ(bar.addButton('Q', nullptr, 5, {11002, 11002, 11002}, nullptr), 'W');  // no such item
  EXPECT_EQ(bar.setCaptionItem(0, u"caption"), 'B');
  while (bar.lastFreeLetter() != 0) bar.addButton('Z', nullptr, 6, {11002, 11002, 11002}, nullptr);
  EXPECT_EQ(bar.addButton('C', nullptr, 7, {11002, 11002, 11002}, nullptr), 0);
  EXPECT_TRUE(bar.hasCommand(5));
  EXPECT_FALSE(bar.hasCommand(7));
}

TEST_F(TitlebarTest, LayoutOnQvga) {
  const TitlebarMetrics metrics = titlebarMetrics();
  EXPECT_EQ(metrics.gap, 2);
  EXPECT_EQ(metrics.height, 25);
  EXPECT_EQ(metrics.buttonWidth, 32);
  EXPECT_EQ(metrics.buttonHeight, 23);

  TestDlg dialog;
  ASSERT_TRUE(dialog.Create(kTestDialog));
  Titlebar& bar = dialog.getTitleBar();
  bar.addButton('A', u"x", 5000, {}, nullptr);
  bar.addButton('R', u"A much longer label", 5001, {}, nullptr);
  bar.addButton('Y', nullptr, 5002, {11010, 11010, 11010}, nullptr);
  bar.layout(&dialog, getDialogFont(), 0);
  EXPECT_EQ(width(bar.itemRect('A')), 32);  // a short text keeps the metric width
  EXPECT_GT(width(bar.itemRect('R')), 32);
  EXPECT_EQ(bar.itemRect('Z').right, 318);
  EXPECT_EQ(bar.itemRect('Y').right, bar.itemRect('Z').left - 2);
  // The caption runs from after 'A' to where the right group begins.
  EXPECT_EQ(bar.itemRect('B').left, bar.itemRect('A').right + 2);
  EXPECT_EQ(bar.itemRect('R').right, bar.itemRect('Y').left - 2);
  EXPECT_EQ(bar.itemRect('B').right, bar.itemRect('R').left);
  const RECT window = placeOf(dialog.m_hWnd, 5002);
  EXPECT_EQ(window.top, 1);
  EXPECT_EQ(height(window), 23);
  dialog.DestroyWindow();
}

TEST_F(TitlebarTest, SolidBarForTheSiblingVariant) {
  const std::int32_t variant = kfutils::getProductVariant();
  kfutils::setProductVariant(1);
  TestDlg dialog;
  dialog.hideCaption();
  ASSERT_TRUE(dialog.Create(kTestDialog));
  shim::ui::pumpUntilIdle();
  saveSnapshot(dialog.m_hWnd, "title-bar-variant-1.png");
  const auto barPixel = shim::gdi::pixelOf(schemeColour(9));
  kfutils::setProductVariant(variant);
  const auto picture = shim::gdi::readPng(snapshotFile("title-bar-variant-1.png"));
  ASSERT_TRUE(picture.has_value());
  for (int x : {0, 100, 250}) {
    EXPECT_EQ(picture->get(x, 10) & 0xFFFFFF, barPixel) << x;
  }
  dialog.DestroyWindow();
}

TEST_F(TitlebarTest, FullScreenStepLeavesADialogThatForbidsItAlone) {
  TestDlg forbidding;
  forbidding.setFullScreenAllowed(false);
  ASSERT_TRUE(forbidding.Create(kTestDialog));
  RECT rect{};
  forbidding.GetWindowRect(&rect);
  EXPECT_NE(width(rect), 320);
  EXPECT_NE(forbidding.GetStyle() & WS_CAPTION, 0u);

  shim::ui::clearCallLog();
  TestDlg dialog;
  ASSERT_TRUE(dialog.Create(kTestDialog));
  dialog.GetWindowRect(&rect);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(width(rect), 320);
  EXPECT_EQ(height(rect), 240);
  EXPECT_EQ(dialog.GetStyle() & 0x00C80000, 0u);
  EXPECT_NE(dialog.GetStyle() & 0x800, 0u);
  int fullScreenCalls = 0;
  for (const std::string& line : shim::ui::callLog()) {
    if (line.rfind("SHFullScreen", 0) == 0) ++fullScreenCalls;
  }
  EXPECT_GE(fullScreenCalls, 1);
  dialog.DestroyWindow();
  forbidding.DestroyWindow();
}

TEST_F(TitlebarTest, NonStandardScreenStretchesTheDialogFromItsTemplate) {
  shim::ui::setScreen(800, 480, 96);
  resetToolkitStateForTesting();
  testsupport::LogCapture log;
  TestDlg dialog;
  ASSERT_TRUE(dialog.Create(kTestDialog));
  // The dialog falls back to its QVGA template, as its class's own is; the
  // dialog font comes from the message box's PPC Wide template, which the
  // resources hold.
  int fallbacks = 0;
  int fontFallbacks = 0;
  for (const std::u16string& line : log.lines()) {
    if (line.find(u"Dialog template 911 is missing; template 900") != std::u16string::npos) {
      ++fallbacks;
    }
    if (line.find(u"Dialog template 29004 is missing; template 13636") != std::u16string::npos) {
      ++fontFallbacks;
    }
  }
  EXPECT_EQ(fallbacks, 1);
  EXPECT_EQ(fontFallbacks, 0);
  EXPECT_EQ(std::u16string_view(getDialogLogFont().lfFaceName), u"Tahoma");
  EXPECT_EQ(dialog.stretched, 1);

  // The screen's scale is the smaller stretch, 480 / 240: the bar is the
  // QVGA bar at 200 %.
  EXPECT_EQ(screenScalePercent(), 200);
  const TitlebarMetrics metrics = titlebarMetrics();
  EXPECT_EQ(metrics.gap, 4);
  EXPECT_EQ(metrics.height, 50);
  EXPECT_EQ(metrics.buttonWidth, 65);
  EXPECT_EQ(width(dialog.getTitleBar().itemRect('Z')), 65);

  // Template pixels (320 x 240) scaled to 800 x 480, the template's 25 rows
  // of its bar to the bar's 50.
  const RECT text = placeOf(dialog.m_hWnd, kText);
  EXPECT_EQ(text.left, 35);  // 14 x 800 / 320
  EXPECT_EQ(text.top, 70);   // 50 + (35 - 25) x (480 - 50) / (240 - 25)
  const RECT edit = placeOf(dialog.m_hWnd, kEdit);
  EXPECT_EQ(width(edit), 350);
  EXPECT_EQ(height(edit), 42);  // a single-line edit grows with its text: 21 x 200 %
  EXPECT_EQ(height(droppedListRect(GetDlgItem(dialog.m_hWnd, kCombo))), 200);  // an empty list
  dialog.DestroyWindow();
}

// Each sign on the bar's buttons stands out from the face it is drawn on by
// at least the 4.5 : 1 asked of text, in every colour scheme: the OK tick,
// the close cross, the back arrow and the Home house.
TEST_F(TitlebarTest, EachButtonsSignStandsOutFromItsFaceInEveryScheme) {
  enum Buttons { OkAndClose, Back, Home };
  const struct {
    Buttons buttons;
    char letter;
    const char* sign;
  } signs[] = {{OkAndClose, 'Y', "OK"},
               {OkAndClose, 'Z', "close"},
               {Back, 'Z', "back"},
               {Home, 'Z', "Home"}};
  for (int scheme = 0; scheme < kSchemeCount; ++scheme) {
    setColourScheme(scheme);
    for (const auto& sign : signs) {
      SCOPED_TRACE(std::string(sign.sign) + " in scheme " + std::to_string(scheme));
      TestDlg dialog;
      if (sign.buttons == OkAndClose) {
        dialog.showOkButtonOnly();
        dialog.useCloseButton();
      } else if (sign.buttons == Back) {
        dialog.hideHomeButton();
      }
      ASSERT_TRUE(dialog.Create(kTestDialog));
      dialog.ShowWindow(SW_SHOW);
      shim::ui::pumpUntilIdle();
      const testsupport::DrawnSign drawn =
          testsupport::drawnSign(dialog.getTitleBar().itemWindow(sign.letter));
      EXPECT_GT(drawn.pixels.size(), 20u);
      EXPECT_GE(drawn.leastContrast, 4.5);
      dialog.DestroyWindow();
    }
  }
}

TEST_F(TitlebarTest, StandardScreenMovesNothing) {
  TestDlg dialog;
  ASSERT_TRUE(dialog.Create(kTestDialog));
  EXPECT_EQ(dialog.stretched, 0);
  const RECT text = placeOf(dialog.m_hWnd, kText);
  EXPECT_EQ(text.left, 14);
  EXPECT_EQ(text.top, 35);
  dialog.DestroyWindow();
}

}  // namespace
}  // namespace dialogtest
