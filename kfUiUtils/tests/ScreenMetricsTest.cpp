// The screen's one scale from its size and density, the title bar's metrics
// at a scale, and the scale of the device's screen, kept for the process.
#include "kfUiUtils/dialogs/ScreenMetrics.h"

#include <gtest/gtest.h>

#include "kfUiUtils/ToolkitTesting.h"
#include "kfUiUtils/tests/ToolkitTest.h"
#include "shim/user/Harness.h"
#include "zelutils/tests/AssertionRecorder.h"

namespace kfUiUtils::tests {
namespace {

using ScreenMetricsTest = ToolkitTest;

TEST_F(ScreenMetricsTest, TheScaleOfAScreenComesFromItsSizeAndDensity) {
  const struct Case {
    int width;
    int height;
    int dpi;
    int percent;
  } cases[] = {
      // The class's templates fit as they are: the density's scale. A
      // portrait screen of the QVGA screen's density shows its text as
      // large as that one.
      {320, 240, 96, 100},
      {240, 320, 96, 100},
      {480, 640, 192, 200},
      {640, 480, 192, 200},
      {480, 800, 192, 200},
      // Laid out on a screen they do not fit: the smaller stretch of the
      // templates at 96 dpi, whatever the density.
      {640, 480, 96, 200},
      {480, 640, 96, 200},
      {800, 600, 96, 250},
      {800, 480, 96, 200},
      {480, 800, 96, 200},
      {240, 320, 192, 100},
      // A width of no class is laid out as PPC, from the portrait templates.
      {1024, 600, 96, 188},
      // No density read: 96.
      {320, 240, 0, 100},
  };
  zelutils::tests::AssertionRecorder reports;
  for (const Case& c : cases) {
    EXPECT_EQ(screenScalePercentOf(c.width, c.height, c.dpi), c.percent)
        << c.width << " x " << c.height << " at " << c.dpi << " dpi";
  }
  EXPECT_EQ(reports.count(), 1);  // the width of no class, once
}

TEST_F(ScreenMetricsTest, TheTitleBarIsTheQvgaBarAtTheScale) {
  const struct Case {
    int percent;
    TitlebarMetrics metrics;
  } cases[] = {
      {100, {2, 25, 32, 23}},
      {200, {4, 50, 65, 48}},
      {150, {3, 38, 49, 36}},
      {50, {1, 13, 16, 11}},
  };
  for (const Case& c : cases) {
    const TitlebarMetrics m = titlebarMetricsAt(c.percent);
    EXPECT_EQ(m.gap, c.metrics.gap) << c.percent;
    EXPECT_EQ(m.height, c.metrics.height) << c.percent;
    EXPECT_EQ(m.buttonWidth, c.metrics.buttonWidth) << c.percent;
    EXPECT_EQ(m.buttonHeight, c.metrics.buttonHeight) << c.percent;
  }
}

TEST_F(ScreenMetricsTest, TheDevicesScaleIsReadOnceWithoutAWindow) {
  shim::ui::setScreen(480, 640, 192);
  resetToolkitStateForTesting();
  EXPECT_EQ(screenScalePercent(), 200);
  EXPECT_EQ(scaledToScreen(13), 26);
  EXPECT_EQ(titlebarMetrics().height, 50);
  // Turned on its side later, the program keeps the scale its text was
  // made at.
  shim::ui::setScreen(320, 240, 96);
  EXPECT_EQ(screenScalePercent(), 200);
  resetToolkitStateForTesting();
  EXPECT_EQ(screenScalePercent(), 100);
}

}  // namespace
}  // namespace kfUiUtils::tests
