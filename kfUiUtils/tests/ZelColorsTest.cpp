// The colour tables, the colour types, the system colours and the HSV
// conversions.
#include "kfUiUtils/controls/ZelColors.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "kfUiUtils/dialogs/DlgPainter.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "kfUiUtils/dialogs/UiState.h"
#include "kfUiUtils/tests/ToolkitTest.h"
#include "kfutils/ProductIdentity.h"
#include "shim/gdi/Gdi.h"
#include "shim/user/Harness.h"
#include "shim/user/Messages.h"
#include "zelutils/tests/AssertionRecorder.h"

namespace kfUiUtils::tests {
namespace {

using ZelColorsTest = ToolkitTest;

TEST_F(ZelColorsTest, OneEntryPerScheme) {
  // One distinct entry of each scheme's column, read through the current scheme.
  const struct Case {
    int scheme;
    int index;
    COLORREF colour;
  } cases[] = {
      {0, 8, 0x4FADE6},  {1, 16, 0x23EDFE}, {2, 6, 0xCC9966},
      {3, 19, 0xBBEEFF}, {4, 30, 0x008080}, {5, 9, 0xA0A300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    uiState().colourScheme = c.scheme;
    EXPECT_EQ(schemeColour(c.index), c.colour);
  }
}

TEST_F(ZelColorsTest, VariantOneReadsSchemeFiveWhateverTheScheme) {
  // The variant is set through a free function and not through the fixture, so the test puts 0
  // back itself at the end. The checks in between are EXPECTs, so a failure still gets that far.
  kfutils::setProductVariant(1);
  for (int scheme = 0; scheme < kSchemeCount; ++scheme) {
    uiState().colourScheme = scheme;
    EXPECT_EQ(schemeColour(0), 0xCCCCCCu);
    EXPECT_EQ(schemeColour(11), 0xA0A300u);
  }
  kfutils::setProductVariant(0);
}

// A type overrides some indices with a colour of its own and lets the others through to the
// current scheme. Type 3 replaces entry 16 but not 19, type 10 replaces 24, and type 0 leaves 24
// alone.
TEST_F(ZelColorsTest, ColourTypesReplaceFaceAndCaptionOnly) {
  zelutils::tests::AssertionRecorder reports;
  EXPECT_EQ(schemeColourForType(3, 16), 0x404040u);
  EXPECT_EQ(schemeColourForType(3, 19), schemeColour(19));
  EXPECT_EQ(schemeColourForType(0, 24), schemeColour(24));
  EXPECT_EQ(schemeColourForType(10, 24), 0xFFFFFFu);
  EXPECT_EQ(schemeColourForType(2, 18), 0x0000E8u);
  EXPECT_EQ(reports.count(), 0);
  // An unknown type is reported and read as type 0.
  EXPECT_EQ(schemeColourForType(11, 16), schemeColour(16));
  EXPECT_EQ(schemeColourForType(-1, 16), schemeColour(16));
  // Type 10 above raised no report, while 11 and -1 raise one each. The count runs on through the
  // test, so the bad index below brings it to 3.
  EXPECT_EQ(reports.count(), 2);
  // So is an index outside the table, which reads nothing.
  EXPECT_EQ(schemeColour(32), 0u);
  EXPECT_EQ(reports.count(), 3);
}

TEST_F(ZelColorsTest, SystemColoursChangeOnceForTwoCalls) {
  const int highlight = COLOR_HIGHLIGHT;
  const COLORREF other = 0x123456;
  // A colour foreign to the scheme gives the first call something to change. It is set before the
  // window exists, so the change message it causes is not counted.
  SetSysColors(1, &highlight, &other);
  std::vector<RecordedMessage> messages;
  HWND window = createRecordingWindow(u"Watcher", &messages);
  EXPECT_EQ(applySystemColours(), 1);
  // Both calls return 1, so the result does not tell whether anything changed; the number of
  // messages does.
  EXPECT_EQ(applySystemColours(), 1);
  shim::ui::pumpUntilIdle();
  int changes = 0;
  for (const RecordedMessage& m : messages) changes += m.message == WM_SYSCOLORCHANGE ? 1 : 0;
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), schemeColour(11));
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE | SYS_COLOR_INDEX_FLAG), schemeColour(15));
  EXPECT_EQ(GetSysColor(COLOR_SCROLLBAR), schemeColour(15));
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHTTEXT), schemeColour(12));
  EXPECT_EQ(GetSysColor(COLOR_GRAYTEXT), 0x808080u);
  EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), 0x515151u);
  DestroyWindow(window);
}

// Hue has 512 steps to the degree: green at 120 degrees is 61440, yellow at 60 is 30720 and
// magenta at 300 is 153600. Greys and black have no hue and get 0.
TEST(HsvColours, PrimariesGreysAndBlackExactly) {
  const struct Case {
    COLORREF colour;
    HsvColour hsv;
  } cases[] = {
      {0x0000FF, {0, 255, 255}},     {0x00FF00, {61440, 255, 255}},  {0xFF0000, {122880, 255, 255}},
      {0x000000, {0, 0, 0}},         {0xFFFFFF, {0, 0, 255}},        {0x808080, {0, 0, 128}},
      {0x00FFFF, {30720, 255, 255}}, {0xFF00FF, {153600, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.colour);
    const HsvColour hsv = colourToHsv(c.colour);
    EXPECT_EQ(hsv.hue, c.hsv.hue);
    EXPECT_EQ(hsv.saturation, c.hsv.saturation);
    EXPECT_EQ(hsv.value, c.hsv.value);
    EXPECT_EQ(hsvToColour(hsv), c.colour);
  }
  // Half of 255 is 127.5, cut to 127 or 0x7F. Black has no saturation and so turns grey, while red
  // keeps its hue and only its red byte falls.
  EXPECT_EQ(setColourBrightness(0x000000, 0.5), 0x7F7F7Fu);
  EXPECT_EQ(setColourBrightness(0x0000FF, 0.5), 0x00007Fu);
}

TEST(HsvColours, EveryColourComesBackWithinOneUnitPerChannel) {
  int worst = 0;
  COLORREF worstColour = 0;
  for (COLORREF colour = 0; colour <= 0xFFFFFF; ++colour) {
    const COLORREF back = hsvToColour(colourToHsv(colour));
    for (int shift = 0; shift < 24; shift += 8) {
      // The bytes are made signed before the subtraction, as 3 - 4 in unsigned arithmetic would
      // wrap to a huge number.
      const int difference = std::abs(static_cast<int>((colour >> shift) & 0xFF) -
                                      static_cast<int>((back >> shift) & 0xFF));
      if (difference > worst) {
        worst = difference;
        worstColour = colour;
      }
    }
  }
  EXPECT_LE(worst, 1) << std::hex << worstColour;
}

}  // namespace
}  // namespace kfUiUtils::tests
