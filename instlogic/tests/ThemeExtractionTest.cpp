// The theme bitmaps copied out of the payload into the working folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "instlogic/tests/SevenZipTestSupport.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/ToolkitHooks.h"
#include "platform/PathText.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/RecordingPlatformAccess.h"

namespace instlogic {
namespace {

using zelutils::CowString;

class ThemeExtractionTest : public testsupport::ControllerTest {
 protected:
  ThemeExtractionTest() { overrideImagesFolder(u""); }

  // A controller over the sides whose payload holds the entries, with the
  // theme.
  void prepare(const testsupport::PayloadBuilder& payload, const char* theme,
               std::shared_ptr<platform::PlatformAccess> sides = nullptr) {
    if (sides) {
      makeController({}, std::move(sides));
    } else {
      makeController();
    }
    ASSERT_TRUE(loadPayload(payload));
    testsupport::InstallDataSpec spec;
    spec.settings = {{"BkGndTheme", theme}};
    ASSERT_TRUE(loadInstallData(spec));
  }

  bool extracted(const char16_t* name) {
    return std::filesystem::exists(
        shim::hostPathOf(platform::joinPath(controller().getTempFolder(), name).view()));
  }
  testing::Bytes bytesOf(const char16_t* name) {
    return testing::readHostFile(
        shim::hostPathOf(platform::joinPath(controller().getTempFolder(), name).view()));
  }
};

TEST_F(ThemeExtractionTest, ThemeBitmapsGetThePaintersNames) {
  const testing::Bytes plain = testing::textBytes("BM plain");
  const testing::Bytes ic = testing::textBytes("BM ic");
  testsupport::PayloadBuilder payload;
  payload.add(u"Theme", plain).add(u"Theme_ic", ic);
  prepare(payload, "Yellow");
  ASSERT_TRUE(controller().extractTheme());
  EXPECT_EQ(bytesOf(u"bkgnd_KorVan_cs1.bmp"), plain);
  EXPECT_EQ(bytesOf(u"bkgnd_KorVan_ic_cs1.bmp"), ic);
  EXPECT_FALSE(extracted(u"bkgnd_KorVan_ppc_cs1.bmp"));
  EXPECT_EQ(lastImagesFolder(), controller().getTempFolder());

  // A theme without a colour suffix.
  prepare(payload, "Dark");
  ASSERT_TRUE(controller().extractTheme());
  EXPECT_EQ(bytesOf(u"bkgnd_KorVan_ic.bmp"), ic);
}

TEST_F(ThemeExtractionTest, WithoutThemeEntriesTheFolderIsStillSet) {
  testsupport::PayloadBuilder payload;
  payload.add(u"Other", testing::textBytes("x"));
  prepare(payload, "Blue");
  EXPECT_TRUE(controller().extractTheme());
  EXPECT_EQ(lastImagesFolder(), controller().getTempFolder());
}

TEST_F(ThemeExtractionTest, AFailedWriteSetsNothing) {
  testsupport::PayloadBuilder payload;
  payload.add(u"Theme", testing::textBytes("BM"));
  auto sides = std::make_shared<testsupport::RecordingPlatformAccess>(platform());
  prepare(payload, "Yellow", sides);
  sides->failWrite(1);
  EXPECT_FALSE(controller().extractTheme());
  EXPECT_TRUE(lastImagesFolder().isEmpty());
  EXPECT_FALSE(extracted(u"bkgnd_KorVan_cs1.bmp"));
}

}  // namespace
}  // namespace instlogic
