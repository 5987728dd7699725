// The theme bitmaps, the welcome images and the banners copied out of the
// payload into the working folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/model/BannerElement.h"
#include "instlogic/tests/SevenZipTestSupport.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/ToolkitHooks.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/DeviceSnapshot.h"
#include "testsupport/LogCapture.h"
#include "testsupport/RecordingPlatformAccess.h"

namespace instlogic {
namespace {

using zelutils::CowString;

// A real 24-bit bitmap, width x 1 pixels of one shade, so that entries differ
// by their bytes.
testing::Bytes bitmap(std::uint32_t width, std::uint8_t shade) {
  // Rows are padded to a multiple of four bytes: width 1 needs 3 and gets 4, width 2 needs 6 and
  // gets 8, width 3 needs 9 and gets 12.
  const std::uint32_t row = (width * 3 + 3) / 4 * 4;
  const std::uint32_t size = 54 + row;
  testing::Bytes bytes;
  const auto put = [&bytes](std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  bytes.push_back('B');
  bytes.push_back('M');
  put(size, 4);
  put(0, 4);
  // Where the pixels start: after 14 bytes of file header and 40 of info header, with no palette
  // between.
  put(54, 4);
  put(40, 4);     // info header size
  put(width, 4);  // width
  put(1, 4);      // height
  put(1, 2);      // planes
  put(24, 2);     // bits per pixel
  put(0, 4);      // uncompressed
  put(row, 4);    // image size
  put(2835, 4);   // 72 dpi
  put(2835, 4);
  put(0, 4);
  put(0, 4);
  // The header above comes to 54 bytes, so this adds exactly one row, padding included, filled
  // with the shade.
  bytes.resize(size, shade);
  return bytes;
}

class ThemeExtractionTest : public testsupport::ControllerTest {
 protected:
  // A new fixture is made for each test, so this runs before each body; AFailedWriteSetsNothing
  // needs the folder reset to tell that nothing was set.
  ThemeExtractionTest() { overrideImagesFolder(u""); }

  // A controller over the sides whose payload holds the entries, with the
  // theme.
  void prepare(const testsupport::PayloadBuilder& payload, const char* theme,
               std::shared_ptr<platform::PlatformAccess> sides = nullptr) {
    // Sides of its own let a test make a write fail. Either way the controller is new, so a test
    // may call prepare again, but images chosen before must then be chosen again.
    if (sides) {
      makeController({}, std::move(sides));
    } else {
      makeController();
    }
    ASSERT_TRUE(loadPayload(payload));
    // extractTheme takes no theme name; the name reaches the controller as a setting of the
    // install data.
    testsupport::InstallDataSpec spec;
    spec.settings = {{"BkGndTheme", theme}};
    ASSERT_TRUE(loadInstallData(spec));
  }

  bool extracted(const char16_t* name) {
    return std::filesystem::exists(
        shim::hostPathOf(platform::joinPath(controller().getTempFolder(), name).view()));
  }
  // A missing file comes back as empty bytes, so a match with non-empty data also proves that the
  // file exists.
  testing::Bytes bytesOf(const char16_t* name) {
    return testing::readHostFile(
        shim::hostPathOf(platform::joinPath(controller().getTempFolder(), name).view()));
  }
};

// The part after "Theme" moves into the file name, followed by the theme's colour suffix: with
// Yellow, Theme_ic becomes bkgnd_KorVan_ic_cs1.bmp. The data is mere text after "BM", so the
// entries must be copied as they are, without being decoded as images.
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
  // Finding nothing to copy counts as success, unlike the failed write in the next test.
  EXPECT_TRUE(controller().extractTheme());
  EXPECT_EQ(lastImagesFolder(), controller().getTempFolder());
}

TEST_F(ThemeExtractionTest, AFailedWriteSetsNothing) {
  testsupport::PayloadBuilder payload;
  payload.add(u"Theme", testing::textBytes("BM"));
  auto sides = std::make_shared<testsupport::RecordingPlatformAccess>(platform());
  prepare(payload, "Yellow", sides);
  // Set after prepare, so that the write that fails is the one extractTheme makes and not one from
  // loading.
  sides->failWrite(1);
  EXPECT_FALSE(controller().extractTheme());
  // The images folder may change only once the bitmaps are written, so that the painter is not
  // sent to a folder without them.
  EXPECT_TRUE(lastImagesFolder().isEmpty());
  EXPECT_FALSE(extracted(u"bkgnd_KorVan_cs1.bmp"));
}

TEST_F(ThemeExtractionTest, ThePainterOpensTheExtractedBackgrounds) {
  // The painter's name for a screen class: its part, then the scheme's
  // suffix (none for schemes 0 and 5). The theme number is the scheme.
  struct ScreenClassName {
    const char16_t* part;
    const char16_t* entry;
  };
  // The painter asks for _IC where the extracted file has _ic, so the match relies on device paths
  // ignoring case.
  const ScreenClassName classes[] = {{u"_ppc", u"Theme_ppc"},
                                     {u"", u"Theme"},
                                     {u"_IC", u"Theme_ic"},
                                     {u"_ppc_wide", u"Theme_ppc_wide"}};
  const char* themes[] = {"Dark", "Yellow", "Blue", "Gray", "Green", "Verdanix"};
  const char16_t* schemeSuffixes[] = {u"", u"_cs1", u"_cs2", u"_cs3", u"_cs4", u""};
  testsupport::PayloadBuilder payload;
  // The shade is the class index, so a file made from the wrong entry shows up in the comparison.
  for (std::uint8_t i = 0; i < 4; ++i) payload.add(classes[i].entry, bitmap(1, i));
  for (int scheme = 0; scheme < 6; ++scheme) {
    prepare(payload, themes[scheme]);
    ASSERT_TRUE(controller().extractTheme());
    for (std::uint8_t i = 0; i < 4; ++i) {
      // Starts from the folder the painter was given, not from the controller's. Scheme 1 and the
      // third class give bkgnd_KorVan_IC_cs1.bmp.
      const CowString path = lastImagesFolder() + u"/bkgnd_KorVan" + classes[i].part +
                             schemeSuffixes[scheme] + u".bmp";
      std::vector<std::uint8_t> bytes;
      EXPECT_TRUE(platform::readWholeFile(*platform(), bytes, path))
          << themes[scheme] << " " << int(i);
      EXPECT_EQ(bytes, bitmap(1, i)) << themes[scheme] << " " << int(i);
    }
  }
}

TEST_F(ThemeExtractionTest, OnlyUnscaledImageEntriesAreChosen) {
  struct Row {
    const char* what;
    const char16_t* entry;
    const char16_t* wanted;
    bool chosen;
  };
  // 4294967396 is 2^32 + 100: in 32 bits it would wrap to 100 and pass for the unscaled variant.
  // welcome_e is wanted in its own spelling and still fails, so the prefix check minds case.
  const Row rows[] = {
      {"a plain welcome entry", u"Welcome_a", u"Welcome_a", true},
      {"scale 100", u"Welcome_b_100", u"Welcome_b", true},
      {"scale 150", u"Welcome_c_150", u"Welcome_c", false},
      {"a scale beyond 32 bits", u"Welcome_d_4294967396", u"Welcome_d", false},
      {"another case", u"welcome_e", u"welcome_e", false},
      {"a banner", u"Banners/0_f", u"Banners/0_f", true},
      {"neither prefix", u"Other_g", u"Other_g", false},
      {"no separator", u"Welcome", u"Welcome", false},
      {"not wanted", u"Welcome_h", u"", false},
  };
  testsupport::PayloadBuilder payload;
  WantedImages wanted;
  for (const Row& row : rows) {
    payload.add(row.entry, bitmap(1, 0));
    if (*row.wanted) wanted[row.wanted] = u"file.bmp";
  }
  prepare(payload, "Dark");
  controller().chooseScaledEntries(wanted);
  for (const Row& row : rows) {
    // Chosen entries are filed under the name without the scale, so Welcome_b_100 is looked up as
    // Welcome_b. A row without a wanted name is looked up by its entry.
    const CowString name = *row.wanted ? row.wanted : row.entry;
    EXPECT_EQ(controller().getBanners().count(name), row.chosen ? 1u : 0u) << row.what;
  }
  // Welcome_a, Welcome_b and Banners/0_f. The total also catches an entry filed under some other
  // name.
  EXPECT_EQ(controller().getBanners().size(), 3u);
}

TEST_F(ThemeExtractionTest, WelcomeImagesOfTheScreenKinds) {
  const testing::Bytes qvga = bitmap(3, 1);
  testsupport::PayloadBuilder payload;
  payload.add(u"Welcome_qvga", qvga)
      .add(u"Welcome_pc_150", bitmap(2, 2))
      .add(u"Welcome_ppcH", bitmap(1, 3));
  prepare(payload, "Dark");
  // Fills the map that extractWelcomeImage draws on, so it has to come first, here and after the
  // second prepare.
  controller().chooseWelcomeImages();
  testsupport::LogCapture log;
  const CowString path = controller().extractWelcomeImage(core::ScreenQvga);
  EXPECT_EQ(path, platform::joinPath(controller().getTempFolder(), u"Welcome_qvga.bmp"));
  EXPECT_EQ(bytesOf(u"Welcome_qvga.bmp"), qvga);
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      std::u16string(u"Extracted banner at ") + std::u16string(path.view())),
            lines.end());
  // Only a scaled variant, and no entry at all.
  EXPECT_EQ(controller().extractWelcomeImage(core::ScreenPc), u"");
  EXPECT_EQ(controller().extractWelcomeImage(core::ScreenPpcPortrait), u"");
  // An entry outside the extraction map is not extracted.
  CowString other = u"stale";
  // The payload does hold this entry, but the choice passed it over for its scale. The refusal
  // also empties the path, so that an old value cannot be taken for a result.
  EXPECT_FALSE(controller().extractImage(u"Welcome_pc_150", u"Welcome_pc.bmp", other));
  EXPECT_EQ(other, u"");
  EXPECT_FALSE(extracted(u"Welcome_pc.bmp"));

  // A failed write gives no path.
  auto sides = std::make_shared<testsupport::RecordingPlatformAccess>(platform());
  prepare(payload, "Dark", sides);
  controller().chooseWelcomeImages();
  sides->failWrite(1);
  EXPECT_EQ(controller().extractWelcomeImage(core::ScreenPpcLandscape), u"");
  // The same call works now: one write was made to fail, and that failure did not drop the entry
  // from the map.
  EXPECT_EQ(controller().extractWelcomeImage(core::ScreenPpcLandscape),
            platform::joinPath(controller().getTempFolder(), u"Welcome_ppcH.bmp"));
}

// Banners are numbered per screen kind in the order they are added, and a refused one still uses
// up its number. For qvga, A is 0, the two names with separators are 1 and 2, and D is 3; for pc,
// A is 0 and B is 1. So D must get Banners/3_qvga.
TEST_F(ThemeExtractionTest, BannersAreNumberedPerScreenKindAndStayInTheWorkingFolder) {
  const testing::Bytes aQvga = bitmap(1, 1);
  const testing::Bytes aPc = bitmap(1, 2);
  const testing::Bytes bPc = bitmap(1, 3);
  const testing::Bytes dQvga = bitmap(1, 4);
  testsupport::PayloadBuilder payload;
  payload.add(u"Banners/0_qvga", aQvga)
      .add(u"Banners/0_qvga_150", bitmap(2, 5))
      .add(u"Banners/0_pc", aPc)
      .add(u"Banners/1_pc", bPc)
      .add(u"Banners/1_qvga", bitmap(1, 6))
      .add(u"Banners/2_qvga", bitmap(1, 7))
      .add(u"Banners/3_qvga", dQvga)
      .add(u"Banners/0_ppcV_150", bitmap(2, 8));
  prepare(payload, "Dark");
  const auto addBanner = [this](const char16_t* baseName, std::initializer_list<int> kinds) {
    auto banner = std::make_shared<core::BannerElement>();
    banner->setBaseName(baseName);
    for (const int kind : kinds) banner->setAvailable(kind, true);
    // Sets the format for pc alone; the qvga files keep the .jpeg ending, although the test's data
    // is a bitmap there too.
    banner->setFormat(core::ScreenPc, core::BannerBmp);
    ASSERT_TRUE(controller().getInstallData().addBanner(banner));
  };
  addBanner(u"A", {core::ScreenQvga, core::ScreenPc});
  addBanner(u"B", {core::ScreenPc});
  addBanner(u"..\\..\\x", {core::ScreenQvga});
  addBanner(u"a/b", {core::ScreenQvga});
  addBanner(u"D", {core::ScreenQvga});
  // Only a scaled variant in the payload.
  addBanner(u"C", {core::ScreenPpcPortrait});

  // Taken after prepare, so that its files do not count, and over the whole card, so that a file
  // written outside the working folder but on the card would show.
  const auto before = testsupport::DeviceSnapshot::take(*platform(), {u"\\Storage Card"});
  testsupport::LogCapture log;
  controller().extractBanners();
  EXPECT_EQ(bytesOf(u"A_qvga.jpeg"), aQvga);
  EXPECT_EQ(bytesOf(u"A_pc.bmp"), aPc);
  EXPECT_EQ(bytesOf(u"B_pc.bmp"), bPc);
  EXPECT_EQ(bytesOf(u"D_qvga.jpeg"), dQvga);
  // Those four files are all that is new on the device.
  const auto differences =
      before.compare(testsupport::DeviceSnapshot::take(*platform(), {u"\\Storage Card"}));
  EXPECT_EQ(differences.size(), 4u) << ::testing::PrintToString(differences);

  const auto lines = log.lines();
  const auto count = [&lines](const std::u16string& text) {
    return std::count_if(lines.begin(), lines.end(), [&text](const std::u16string& line) {
      return line.find(text) != std::u16string::npos;
    });
  };
  EXPECT_EQ(count(u"Extracted banner at "), 4);
  // A refused banner leaves one log line with the file name it would have had.
  EXPECT_EQ(count(u"..\\..\\x_qvga.jpeg"), 1);
  EXPECT_EQ(count(u"a/b_qvga.jpeg"), 1);
}

}  // namespace
}  // namespace instlogic
