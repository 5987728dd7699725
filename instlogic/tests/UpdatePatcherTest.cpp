// The update bulletin merged into the install data (online features, updated
// known features, installer variables, server sources), the kept last
// bulletin, and the language packages beside the program ("custom" and
// "update").
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/model/InstallData.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/update/UpdatePatcher.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/FileDigests.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TextConversion.h"
#include "zelutils/fs/AppPaths.h"

namespace instlogic {
namespace {

using testsupport::utf8;
using zelutils::CowString;
using FeaturePtr = std::shared_ptr<core::Feature>;

// Two string iterators cannot become bytes themselves, so the braces pick the vector's range
// constructor, which copies the text byte by byte without a terminating zero.
std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Status "OnlyPlatformIndependent": the Wm6-only feature is passed over, the
// feature under a missing parent cannot be placed.
std::string bulletinXml(const std::string& status = "OnlyPlatformIndependent") {
  // Version 2.0 carries the content; the empty 1.0 follows it. Feature/Main matches the feature
  // the fixture loads, Feature/Online is new under a parent that exists, and its size of
  // 5000000000 exceeds 4294967295, so a 32-bit size on the way would show up as a wrong value.
  return R"(<?xml version="1.0" encoding="utf-8"?>
<Bulletin>
 <Installer InstallerVersion="5.1"/>
 <BulletinStatus>)" +
         status + R"(</BulletinStatus>
 <Version Ver="2.0" RevNum="2000">
  <Feature Name="Feature/Main" Prompt="Main 2" Version="2.0" Digest="AA" compressed-size="700"/>
  <Feature Name="Feature/Online" Prompt="Online" Version="2.0" Digest="BB" compressed-size="5000000000"/>
  <Feature Name="Feature/WmOnly" Prompt="Wm" Version="2.0" Platforms="Wm6" compressed-size="9"/>
  <Feature Name="Missing/Child" Prompt="Lost" Version="2.0" compressed-size="1"/>
  <InstallerVariable name="SERVER" persistent="yes">
   <Definition platform="All">field.example.com</Definition>
  </InstallerVariable>
 </Version>
 <Version Ver="1.0"/>
</Bulletin>
)";
}

class UpdatePatcherTest : public testsupport::ControllerTest {
 protected:
  void SetUp() override {
    testsupport::InstallDataSpec spec;
    spec.features = {"Main"};
    // The folder part of this address, up to its last slash, is expected in front of the package
    // name when a server source is built from the bulletin.
    spec.settings = {{"LiveUpdateUrl", "http://updates.example.com/product/bulletin.lzma"}};
    ASSERT_TRUE(loadInstallData(spec));
  }

  // Asks the current controller on each call, so it stays right after makeController() has
  // replaced the controller; a reference kept by a test would not.
  core::InstallData& data() { return controller().getInstallData(); }
  UpdatePatcher& patcher() { return *controller().getUpdateSource(); }

  std::vector<PackageSource> sourcesOf(const char16_t* path) {
    std::vector<PackageSource> sources;
    const FeaturePtr feature = data().findElement(path);
    if (feature) controller().getPackageRegistry()->getSources(*feature, sources);
    return sources;
  }

  // Searching backwards from position 0 can match at the start of the line alone, which makes
  // rfind a prefix test.
  static std::int32_t dbgchkCount(const testsupport::LogCapture& log) {
    const auto lines = log.lines();
    return static_cast<std::int32_t>(std::count_if(
        lines.begin(), lines.end(), [](const auto& l) { return l.rfind(u"DBGCHK", 0) == 0; }));
  }
};

TEST_F(UpdatePatcherTest, MergeAddsAcceptedOnlineFeaturesAndUpdatesKnownOnesOnRequest) {
  const FeaturePtr main = data().findElement(u"Feature/Main");
  ASSERT_TRUE(main);
  // Older than the bulletin's 2.0, so an update of the known feature shows as a changed version.
  main->setVersion(u"1.0");
  ASSERT_TRUE(patcher().parseBulletin(bytesOf(bulletinXml())));

  testsupport::LogCapture log;
  ASSERT_TRUE(patcher().mergeOnlineFeatures(false));
  const FeaturePtr online = data().findElement(u"Feature/Online");
  ASSERT_TRUE(online);
  EXPECT_EQ(online->selectionState(), UpdatePatcher::kAddedFromBulletin);
  EXPECT_EQ(online->name(), u"Online");
  EXPECT_FALSE(data().findElement(u"Feature/WmOnly")) << "status 1 takes only mask -1";
  EXPECT_EQ(dbgchkCount(log), 1) << "the feature under a missing parent";
  // Without updateKnown the known feature and the variables stay.
  EXPECT_EQ(main->version(), u"1.0");
  // State 0 means that the merge left no mark on the known feature, although the bulletin lists
  // it.
  EXPECT_EQ(main->selectionState(), 0);
  EXPECT_FALSE(data().installerVariables().findByName(u"SERVER"));

  // The same parsed bulletin is merged again. Feature/Online is already in the tree and must not
  // be placed a second time, while Feature/Main and the variable are now taken over.
  ASSERT_TRUE(patcher().mergeOnlineFeatures(true));
  EXPECT_EQ(main->version(), u"2.0");
  EXPECT_EQ(main->prompt(), u"Main 2");
  EXPECT_EQ(main->selectionState(), UpdatePatcher::kUpdatedByBulletin);
  EXPECT_EQ(data().installerVariables().findByName(u"SERVER"),
            patcher().getBulletin()->latestVersion()->installerVariable(0));
  EXPECT_EQ(data().featureRoot()->subFeatureCount(), 2u) << "merged twice, added once";

  // Status 0 takes every feature.
  makeController();
  // makeController() leaves a controller without this fixture's data, so the setup is run again by
  // hand. The features fetched above came from the replaced controller and are not used from here
  // on.
  SetUp();
  ASSERT_TRUE(patcher().parseBulletin(bytesOf(bulletinXml("none"))));
  ASSERT_TRUE(patcher().mergeOnlineFeatures(false));
  EXPECT_TRUE(data().findElement(u"Feature/WmOnly"));
}

// The expected location is the bulletin's folder followed by the feature's name, version and
// digest joined by underscores, with the slash in the name turned into one too: Feature/Online,
// 2.0 and BB give Feature_Online_2.0_BB.lzma.
TEST_F(UpdatePatcherTest, ApplyingTheBulletinKeepsItAndRegistersServerSources) {
  const std::vector<std::uint8_t> bytes = bytesOf(bulletinXml());
  ASSERT_TRUE(patcher().parseBulletin(bytes));
  controller().applyBulletin(bytes);
  EXPECT_EQ(controller().getLastBulletin(), bytes);
  // The package lies in the bulletin's folder (the feature's url) under its
  // package name; the 64-bit size is kept whole.
  EXPECT_EQ(sourcesOf(u"Feature/Online"),
            (std::vector<PackageSource>{
                {PackageSourceServer,
                 u"http://updates.example.com/product/Feature_Online_2.0_BB.lzma", 5000000000u}}));
}

// The cases share one controller and run from failure to success: a good bulletin loaded earlier
// would leave its bytes and features behind and spoil the checks for emptiness.
TEST_F(UpdatePatcherTest, TheLastBulletinIsLoadedUnlessAbsentRejectedOrTooLarge) {
  const CowString path =
      platform::joinPath(controller().getInstallerDataFolder(), u"last_bulletin.xml");
  ASSERT_TRUE(platform::createDirectories(*platform(), controller().getInstallerDataFolder()));
  // Absent.
  controller().loadLastBulletin();
  EXPECT_TRUE(controller().getLastBulletin().empty());
  // Rejected.
  ASSERT_TRUE(platform::writeWholeFile(*platform(), bytesOf("<Bulletin><Version"), path));
  controller().loadLastBulletin();
  EXPECT_TRUE(controller().getLastBulletin().empty());
  EXPECT_FALSE(data().findElement(u"Feature/Online"));
  // Larger than the limit, though it would parse.
  std::string large = bulletinXml();
  // Whitespace between the XML declaration and the root element is legal, so the padded text stays
  // well formed. The padding alone is as long as the limit, so the file exceeds it by the length
  // of the bulletin.
  large.insert(large.find("<Bulletin>"),
               std::string(InstallerController::kMaxLastBulletinSize, ' '));
  ASSERT_TRUE(platform::writeWholeFile(*platform(), bytesOf(large), path));
  controller().loadLastBulletin();
  EXPECT_TRUE(controller().getLastBulletin().empty());
  EXPECT_FALSE(data().findElement(u"Feature/Online"));
  // A good one is applied.
  ASSERT_TRUE(platform::writeWholeFile(*platform(), bytesOf(bulletinXml()), path));
  controller().loadLastBulletin();
  EXPECT_EQ(controller().getLastBulletin(), bytesOf(bulletinXml()));
  ASSERT_TRUE(data().findElement(u"Feature/Online"));
  EXPECT_EQ(sourcesOf(u"Feature/Online").size(), 1u);
}

// Language packages beside the program.
class LanguagePackagesTest : public UpdatePatcherTest {
 protected:
  void SetUp() override {
    UpdatePatcherTest::SetUp();
    // The program folder belongs to a process-wide object, so the old value is kept here and put
    // back in TearDown; otherwise later tests would run with this one.
    originalFolder_ = zelutils::AppPaths::instance().programFolder();
    zelutils::AppPaths::instance().setProgramFolder(u"\\Prog");
    languages_ = std::make_shared<core::Feature>();
    languages_->setName(u"Languages");
    ASSERT_TRUE(data().featureRoot()->addSubFeature(languages_));
    // The group's version. A language added from the update folder, whose file carries no version,
    // is expected to take it over.
    languages_->setVersion(u"3.0");
    addLanguage(u"Deutsch", 1031);
    auto languageTemplate = std::make_shared<core::LanguageTemplate>();
    languageTemplate->setFeature(u"Languages");
    // %d stands for the locale id, so ui_1031.lng is the German file. The pattern's ending is also
    // the extension expected of custom language files.
    languageTemplate->setPattern(u"<TARGETDIR>\\lng\\ui_%d.lng");
    languageTemplate->setMain(true);
    data().addLanguageTemplate(languageTemplate);
    controller().buildLanguageTemplateList();
  }
  void TearDown() override { zelutils::AppPaths::instance().setProgramFolder(originalFolder_); }

  // This helper returns a value, and gtest's ASSERT macros need a void function, hence EXPECT.
  FeaturePtr addLanguage(const char16_t* name, std::uint16_t id) {
    auto feature = std::make_shared<core::Feature>();
    feature->setName(name);
    feature->setLocaleId(id);
    EXPECT_TRUE(languages_->addSubFeature(feature));
    return feature;
  }
  // Both folders are asked for on each call, so repeated calls rely on createDirectories()
  // accepting folders that exist. A failed ASSERT leaves this helper, not the calling test.
  void writeFile(const CowString& path, const std::string& content) {
    ASSERT_TRUE(platform::createDirectories(*platform(), zelutils::CowString(u"\\Prog\\custom")));
    ASSERT_TRUE(platform::createDirectories(*platform(), zelutils::CowString(u"\\Prog\\update")));
    ASSERT_TRUE(platform::writeWholeFile(*platform(), bytesOf(content), path)) << utf8(path);
  }

  // The same object that hangs in the install data's tree, so what the controller adds or replaces
  // there is seen through it.
  FeaturePtr languages_;
  CowString originalFolder_;
};

TEST_F(LanguagePackagesTest, TheLastCustomFileInListingOrderBecomesTheCustomLanguage) {
  EXPECT_EQ(controller().customLanguageExtension(), u".lng");
  writeFile(u"\\Prog\\custom\\Alpha.lng", "first");
  writeFile(u"\\Prog\\custom\\beta.LNG", "second file");
  writeFile(u"\\Prog\\custom\\gamma.txt", "other extension");
  controller().scanCustomLanguage();

  const FeaturePtr custom = languages_->subFeatureByLocale(972);
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->name(), u"beta");
  EXPECT_EQ(languages_->subFeatureCount(), 2u);
  EXPECT_EQ(custom->compressedSize(), 11);
  EXPECT_EQ(custom->digest(), platform::fileSha1Digest(platform(), u"\\Prog\\custom\\beta.LNG"));
  // A fixed value, not the time of the file just written.
  EXPECT_EQ(custom->timestamp().seconds(), 2147483647);
  std::vector<PackageSource> sources;
  ASSERT_TRUE(controller().getPackageRegistry()->getSources(*custom, sources));
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].priority, PackageSourceLooseFolder);
  const CowString betaPath =
      platform::joinPath(platform::joinPath(u"\\Prog", u"custom"), u"beta.LNG");
  EXPECT_EQ(sources[0].location, betaPath);
  EXPECT_EQ(sources[0].size, 11u);
  CowString path;
  ASSERT_TRUE(controller().customLanguageFilePath(path));
  EXPECT_EQ(path, betaPath);
  CowString fileName;
  controller().customLanguageFileName(fileName);
  EXPECT_EQ(fileName, u"beta.LNG");

  // A custom language of another name replaces it; a file named like a
  // known language updates that language instead.
  writeFile(u"\\Prog\\custom\\Mine.lng", "mine");
  EXPECT_TRUE(controller().addCustomLanguage(u"\\Prog\\custom\\Mine.lng"));
  EXPECT_EQ(languages_->subFeatureByLocale(972)->name(), u"Mine");
  EXPECT_FALSE(languages_->findSubFeature(u"beta"));
  writeFile(u"\\Prog\\custom\\Deutsch.lng", "de");
  EXPECT_TRUE(controller().addCustomLanguage(u"\\Prog\\custom\\Deutsch.lng"));
  // The known language now describes the new file, whose content "de" is 2 bytes long. No feature
  // was added for it, so the count stays at 2.
  EXPECT_EQ(languages_->subFeatureByLocale(1031)->compressedSize(), 2);
  EXPECT_EQ(languages_->subFeatureCount(), 2u);
}

TEST_F(LanguagePackagesTest, UpdateFolderPackagesNeedAMatchingPatternAndACultureEntry) {
  writeFile(u"\\Prog\\update\\ui_1036.lng", "francais");
  writeFile(u"\\Prog\\update\\ui_1031.lng", "deutsch");
  writeFile(u"\\Prog\\update\\ui_4999.lng", "no culture");
  writeFile(u"\\Prog\\update\\readme.txt", "no pattern");
  controller().scanUpdateFolder();

  std::string names;
  for (unsigned i = 0; i < languages_->subFeatureCount(); ++i) {
    names += utf8(languages_->subFeature(i)->name()) + "=" +
             std::to_string(languages_->subFeature(i)->localeId()) + ";";
  }
  // Deutsch stays first because it was there before the scan. The file name gives just the id
  // 1036; the name "French" comes from the culture entry.
  EXPECT_EQ(names, "Deutsch=1031;French=1036;") << "French added, German updated";
  const FeaturePtr french = languages_->subFeatureByLocale(1036);
  ASSERT_TRUE(french);
  EXPECT_EQ(french->version(), u"3.0");
  EXPECT_EQ(languages_->subFeatureByLocale(1031)->compressedSize(), 7);
  EXPECT_FALSE(languages_->subFeatureByLocale(4999));
  // Asked for directly, the same file is refused with false: its name fits the pattern, but 4999
  // has no culture entry.
  EXPECT_FALSE(controller().addUpdateLanguagePackage(u"\\Prog\\update\\ui_4999.lng"));
}

}  // namespace
}  // namespace instlogic
