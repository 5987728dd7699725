// Screen classes by screen size, the kept answers, and the choice of
// resources and templates by class.
#include "kfUiUtils/images/ScreenClass.h"

#include <gtest/gtest.h>

#include "kfUiUtils/ToolkitTesting.h"
#include "kfUiUtils/dialogs/UiState.h"
#include "kfUiUtils/tests/ToolkitTest.h"
#include "shim/user/Harness.h"
#include "zelutils/tests/AssertionRecorder.h"

namespace kfUiUtils::tests {
namespace {

using ScreenClassTest = ToolkitTest;

TEST_F(ScreenClassTest, ClassReportsStandardFlagAndNominalSizeBySize) {
  const struct Case {
    int width;
    int height;
    std::int32_t screenClass;
    int reports;  // once per width of no class
    bool nonStandard;
    // The size expected for the current class. In these rows it equals the screen's own size, even
    // for 1024 x 600, which matches no class and is treated as PPC.
    SIZE nominal;
  } cases[] = {
      {320, 240, ScreenClassQvga, 0, false, {320, 240}},
      {240, 320, ScreenClassPpc, 0, false, {240, 320}},
      {480, 640, ScreenClassPpc, 0, false, {480, 640}},
      {480, 800, ScreenClassPpc, 0, true, {480, 800}},
      {640, 480, ScreenClassPpcWide, 0, false, {640, 480}},
      {800, 600, ScreenClassPpcWide, 0, true, {800, 600}},
      {1024, 600, ScreenClassPpc, 1, false, {1024, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    // isNonStandardScreen keeps its first answer. Without the reset, the true of 480 x 800 would
    // still stand in the next row, where 640 x 480 expects false.
    resetToolkitStateForTesting();
    shim::ui::setScreen(c.width, c.height, 96);
    zelutils::tests::AssertionRecorder reports;
    EXPECT_EQ(getScreenClass(), c.screenClass);
    EXPECT_EQ(reports.count(), c.reports);
    EXPECT_EQ(isNonStandardScreen(), c.nonStandard);
    const SIZE nominal = getNominalScreenSizeOfCurrentClass();
    EXPECT_EQ(nominal.cx, c.nominal.cx);
    EXPECT_EQ(nominal.cy, c.nominal.cy);
    // Counted again after the two later queries: at 1024 x 600 getScreenClass has already reported
    // the width, and asking for the flag and the nominal size must leave the count at 1.
    EXPECT_EQ(reports.count(), c.reports);
    const RECT screen = getScreenRect();
    EXPECT_EQ(screen.right, c.width);
    EXPECT_EQ(screen.bottom, c.height);
  }
}

TEST_F(ScreenClassTest, NominalSizesOfFixedClassesAndUnknownValue) {
  shim::ui::setScreen(640, 480, 96);
  zelutils::tests::AssertionRecorder reports;
  EXPECT_EQ(getNominalScreenSize(ScreenClassQvga).cx, 320);
  EXPECT_EQ(getNominalScreenSize(ScreenClassIc).cx, 1280);
  EXPECT_EQ(getNominalScreenSize(ScreenClassIc).cy, 800);
  EXPECT_EQ(getNominalScreenSize(ScreenClassPpcWide).cy, 480);
  // Checked before the value 7 is tried, so the one report counted below can come only from that
  // call.
  EXPECT_EQ(reports.count(), 0);
  const SIZE unknown = getNominalScreenSize(7);
  EXPECT_EQ(unknown.cx, 0);
  EXPECT_EQ(unknown.cy, 0);
  EXPECT_EQ(reports.count(), 1);
}

TEST_F(ScreenClassTest, KeptAnswersSurviveRotationAndResolutionChange) {
  shim::ui::setScreen(480, 800, 192);
  EXPECT_TRUE(isNonStandardScreen());
  EXPECT_EQ(getScreenDpi().cx, 192);
  shim::ui::rotateScreen();
  shim::ui::setScreen(480, 640, 96);
  // 480 x 640 at 96 dpi would answer false and 96 if it were read now. True and 192 are the
  // answers first given at 480 x 800, so neither the rotation nor the new size renews them.
  EXPECT_TRUE(isNonStandardScreen());
  EXPECT_EQ(getScreenDpi().cy, 192);
  // The class itself is read anew.
  EXPECT_EQ(getScreenClass(), ScreenClassPpc);
  shim::ui::setScreen(640, 480, 96);
  EXPECT_EQ(getScreenClass(), ScreenClassPpcWide);
  EXPECT_TRUE(isPpcFamilyScreen());
}

TEST_F(ScreenClassTest, PicksResourcesAndTemplatesByClass) {
  const std::array<int, 3> triple = {10, 20, 30};
  // The set lists PPC, PPC Wide, QVGA and Ic in this order, while the triple runs QVGA, both PPC
  // classes, Ic. A class value that is none of these, such as 9, gets the PPC choice from both: 20
  // and 101.
  const TemplateIdSet set{{1, 101}, {1, 102}, {1, 103}, {1, 104}};
  const struct Case {
    std::int32_t screenClass;
    int picked;
    std::uint32_t templateId;
  } cases[] = {
      {ScreenClassQvga, 10, 103},
      {ScreenClassPpc, 20, 101},
      {ScreenClassPpcWide, 20, 102},
      {ScreenClassIc, 30, 104},
      {9, 20, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screenClass);
    EXPECT_EQ(pickByScreenClass(triple, c.screenClass), c.picked);
    EXPECT_EQ(templateForScreenClass(set, c.screenClass), c.templateId);
  }
  // The plain forms follow the screen (320 x 240: QVGA).
  EXPECT_EQ(pickByScreenClass(triple), 10);
  EXPECT_EQ(templateForScreenClass(set), 103u);
}

TEST_F(ScreenClassTest, NamesRequiredSizesAndCurrentClass) {
  EXPECT_EQ(std::u16string(screenClassName(ScreenClassPpcWide)), u"PPC Wide");
  EXPECT_EQ(std::u16string(screenClassName(ScreenClassQvga)), u"QVGA");
  // An unknown class gives an empty text and not null, from which no u16string could be built.
  EXPECT_EQ(std::u16string(screenClassName(5)), u"");
  EXPECT_EQ(getRequiredDialogSize(ScreenClassPpc, false).cy, 183);
  EXPECT_EQ(getRequiredDialogSize(ScreenClassPpcWide, true).cy, 122);
  EXPECT_EQ(getRequiredDialogSize(ScreenClassIc, true).cx, 315);
  // Read before the call below, since it checks the value held while no class has been set.
  EXPECT_EQ(uiState().currentScreenClass.load(), -1);
  setCurrentScreenClass(ScreenClassPpcWide);
  EXPECT_EQ(uiState().currentScreenClass.load(), ScreenClassPpcWide);
}

}  // namespace
}  // namespace kfUiUtils::tests
