/*
 * Covers the offer of a newer installer, from finding it in the bulletin to starting the
 * downloaded file. The tests fill the controller's bulletin with versions and their full
 * installers, then ask the controller or the wizard page what it makes of them. Finding comes
 * first; the page, the file name and the recorded download rest on its result. Further tests rate
 * folders by free space and writability, and check which features stay selected for an update. The
 * choice to keep the current version is shared between page objects, so the fixture resets it
 * around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/bulletin/Bulletin.h"
#include "core/values/Platforms.h"
#include "instlogic/update/UpdatePatcher.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageNewVersionLogic.h"
#include "instlogic/wizard/PageSequence.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/DeviceProfiles.h"
#include "testsupport/LogCapture.h"
#include "testsupport/RecordingPlatformAccess.h"
#include "testsupport/TextConversion.h"

namespace instlogic {
namespace {

using core::FullInstallerEntry;
using testsupport::utf8;
using zelutils::CowString;

// The controller's own installer is a full PC installer.
FullInstallerEntry entry(std::int32_t installerPlatform, std::int32_t installerType,
                         const char16_t* url = u"http://example.invalid/setup.exe",
                         std::int64_t size = 1000) {
  // The platform mask matches the target platform the fixture sets, so entries differ just in
  // installer platform, type, address and size.
  FullInstallerEntry result;
  result.setTargetPlatformMask(core::platformMask(core::PlatformWm6));
  result.setInstallerPlatform(installerPlatform);
  result.setInstallerType(installerType);
  result.setUrl(url);
  result.setSize(size);
  return result;
}

class NewVersionTest : public testsupport::ControllerTest {
 protected:
  // The page's choice outlives page objects and would leak from one test into the next, so it is
  // reset here and again in the destructor.
  NewVersionTest() {
    PageNewVersionLogic::resetKeepCurrentVersionForTesting();
    controller().setTargetPlatform(core::PlatformWm6);
  }
  ~NewVersionTest() override { PageNewVersionLogic::resetKeepCurrentVersionForTesting(); }

  // Adds a version with these full installers to the run's bulletin.
  std::shared_ptr<core::BulletinVersion> addVersion(const char16_t* ver,
                                                    std::vector<FullInstallerEntry> entries,
                                                    const char16_t* notes = u"") {
    // The version is returned so that a test can check that this same object is found later.
    auto version = std::make_shared<core::BulletinVersion>();
    version->setVer(core::VersionNumber(ver));
    version->setNotes(notes);
    for (const FullInstallerEntry& e : entries) version->addFullInstaller(e);
    controller().getUpdateSource()->getBulletin()->addVersion(version);
    return version;
  }

  static std::int32_t dbgchkCount(const testsupport::LogCapture& log) {
    const auto lines = log.lines();
    // With position 0, rfind can match only at the start of a line, which makes this a prefix
    // test.
    return static_cast<std::int32_t>(std::count_if(
        lines.begin(), lines.end(), [](const auto& l) { return l.rfind(u"DBGCHK", 0) == 0; }));
  }
};

TEST_F(NewVersionTest, FindNewInstallerSkipsTheNewestVersionAndScoresEntries) {
  using core::InstallerKindFull;
  using core::InstallerKindWeb;
  using core::InstallerPlatformController;
  using core::InstallerPlatformPC;
  // The newest entries go into version 2.0 and the older ones into 1.5. The index refers to the
  // older list; index and samePlatform are not checked when nothing is found.
  struct Case {
    const char* name;
    std::vector<FullInstallerEntry> newest;
    std::vector<FullInstallerEntry> older;
    bool found;
    unsigned index;
    bool samePlatform;
  };
  // In the second row the entry at index 0 matches only the installer type and the one at index 1
  // only the platform. Index 1 wins, so the platform weighs more than the type. On a tie, as in
  // the third row, the lower index stays.
  const Case cases[] = {
      {"a match only in the newest version",
       {entry(InstallerPlatformPC, InstallerKindFull)},
       {},
       false,
       0,
       false},
      {"the platform alone beats the type alone",
       {},
       {entry(InstallerPlatformController, InstallerKindFull),
        entry(InstallerPlatformPC, InstallerKindWeb)},
       true,
       1,
       true},
      {"the earlier of two equal scores",
       {},
       {entry(InstallerPlatformController, InstallerKindFull, u"http://a/first.exe"),
        entry(InstallerPlatformController, InstallerKindFull, u"http://a/second.exe")},
       true,
       0,
       false},
      {"an unknown size is never offered",
       {},
       {entry(InstallerPlatformPC, InstallerKindFull, u"http://a/setup.exe", -1)},
       false,
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new controller keeps the versions of earlier rows out of the bulletin. It also lacks the
    // target platform set by the fixture's constructor, so that is set again.
    makeController();
    controller().setTargetPlatform(core::PlatformWm6);
    addVersion(u"2.0", c.newest);
    const auto older = addVersion(u"1.5", c.older);
    std::shared_ptr<core::BulletinVersion> version;
    // Both outputs start with values the row does not expect, so a successful search has to write
    // them to pass.
    unsigned index = 99;
    bool samePlatform = !c.samePlatform;
    ASSERT_EQ(controller().findNewInstaller(version, index, samePlatform), c.found);
    EXPECT_EQ(controller().isNewerInstallerOffered(), c.found);
    if (!c.found) continue;
    EXPECT_EQ(version, older);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(samePlatform, c.samePlatform);
  }
  // A single version is never enough.
  makeController();
  addVersion(u"2.0", {entry(core::InstallerPlatformPC, core::InstallerKindFull)});
  std::shared_ptr<core::BulletinVersion> version;
  unsigned index = 0;
  bool samePlatform = false;
  EXPECT_FALSE(controller().findNewInstaller(version, index, samePlatform));
}

TEST_F(NewVersionTest, PageKeepsTheChoiceAcrossObjectsAndShowsTheVersion) {
  // The newest version is skipped by the search, so an empty 2.0 is needed for 1.5.2 to be
  // offered.
  addVersion(u"2.0", {});
  addVersion(u"1.5.2", {entry(core::InstallerPlatformPC, core::InstallerKindFull)}, u"Notes");
  {
    PageNewVersionLogic page(controller());
    EXPECT_FALSE(page.getKeepCurrentVersion());
    EXPECT_EQ(utf8(page.getVersionText()), "1.5.2");
    EXPECT_EQ(utf8(page.getReleaseNotes()), "Notes");
    EXPECT_TRUE(page.hasReleaseNotes());
    EXPECT_TRUE(page.onNext());
    EXPECT_TRUE(page.onAutoNext());
    // The page goes out of scope right after this, so the next page can know the choice only from
    // state kept outside the object.
    page.setKeepCurrentVersion(true);
  }
  PageNewVersionLogic again(controller());
  EXPECT_TRUE(again.getKeepCurrentVersion());
  again.setKeepCurrentVersion(false);
  EXPECT_FALSE(PageNewVersionLogic(controller()).getKeepCurrentVersion());
}

TEST_F(NewVersionTest, PageKeepsTheCurrentVersionForAnotherInstallerPlatform) {
  addVersion(u"2.0", {});
  addVersion(u"1.5", {entry(core::InstallerPlatformController, core::InstallerKindFull)});
  PageNewVersionLogic page(controller());
  // The only installer on offer is for another platform. The page then turns the keep choice on by
  // itself, although the fixture had reset it.
  EXPECT_FALSE(page.isSamePlatform());
  EXPECT_TRUE(page.getKeepCurrentVersion());
  EXPECT_EQ(utf8(page.getVersionText()), "1.5");
}

TEST_F(NewVersionTest, PageWithoutABulletinReportsAndStaysUsable) {
  // Must exist before the page, because the report is written while the page is being constructed.
  testsupport::LogCapture log;
  PageNewVersionLogic page(controller());
  EXPECT_EQ(dbgchkCount(log), 1);
  EXPECT_TRUE(page.getVersionText().isEmpty());
  EXPECT_TRUE(page.getReleaseNotes().isEmpty());
  EXPECT_FALSE(page.hasReleaseNotes());
  EXPECT_TRUE(page.onNext());
}

TEST_F(NewVersionTest, FolderRatingsFollowFreeSpaceAndWritability) {
  // With this size the limits are 116384 bytes for a folder that just fits and 250000 for one with
  // ample room.
  constexpr std::uint64_t size = 100000;
  const std::uint64_t fits = size + 16384;
  const std::uint64_t ample = size * 5 / 2;
  std::string profile = "[FreeSpace]\n";
  // Adds a line to the profile and creates the folder as well, since a missing folder rates 0
  // whatever its space.
  auto freeSpace = [&](const char* folder, std::uint64_t bytes) {
    profile += std::string(folder) + "=" + std::to_string(bytes) + "\n";
    ASSERT_TRUE(platform::createDirectories(*platform(), testsupport::text(folder)));
  };
  freeSpace("\\Short", fits - 1);
  freeSpace("\\Fits", fits);
  freeSpace("\\Ample", ample);
  freeSpace("\\AlmostAmple", ample - 1);
  freeSpace("\\ReadOnly", ample);
  testsupport::writeDeviceProfile(deviceFolder(), profile);
  // A folder where no file can be created.
  auto recording = std::make_shared<testsupport::RecordingPlatformAccess>(platform());
  // Makes the file testInstaller in this folder fail, which is how a folder that cannot be written
  // to is simulated.
  recording->reportInUse(platform::joinPath(u"\\ReadOnly", u"testInstaller"));
  makeController({}, recording);

  // The ratings change exactly at the limits: 116383 bytes give 1, 116384 and 249999 give 3, and
  // 250000 gives 4. The read-only folder has ample space too but drops to 2.
  EXPECT_EQ(controller().rateInstallerFolder(u"\\Short", size), 1);
  EXPECT_EQ(controller().rateInstallerFolder(u"\\Fits", size), 3);
  EXPECT_EQ(controller().rateInstallerFolder(u"\\Ample", size), 4);
  EXPECT_EQ(controller().rateInstallerFolder(u"\\AlmostAmple", size), 3);
  EXPECT_EQ(controller().rateInstallerFolder(u"\\ReadOnly", size), 2);
  EXPECT_EQ(controller().rateInstallerFolder(u"\\Missing\\Folder", size), 0);
}

TEST_F(NewVersionTest, StorageChoiceTakesTheLaterOfEqualRatings) {
  constexpr std::uint64_t size = 100000;
  // For this size 200000 bytes lies between 116384 and 250000, so SystemCF and the card both rate
  // 3, while the root with no free space rates 1.
  testsupport::writeDeviceProfile(deviceFolder(),
                                  "[Storage SD Card]\n"
                                  "[FreeSpace]\n"
                                  "\\=0\n"
                                  "\\SystemCF=200000\n"
                                  "\\SD Card=200000\n");
  ASSERT_TRUE(platform::createDirectories(*platform(), u"\\SystemCF"));
  auto recording = std::make_shared<testsupport::RecordingPlatformAccess>(platform());
  makeController({}, recording);

  // Another kind: "/" is taken first whatever it rates, then the card rated
  // better.
  recording->forceDeviceKind(0);
  CowString best;
  std::int32_t rating = -1;
  EXPECT_FALSE(controller().chooseNewInstallerStorage(size, best, rating));
  EXPECT_EQ(utf8(best), "SD Card");
  EXPECT_EQ(rating, 3);

  // Kind 5: "SystemCF" rated 3 first, the card rated 3 takes its place.
  recording->forceDeviceKind(5);
  EXPECT_EQ(controller().rateInstallerFolder(u"SystemCF", size), 3);
  EXPECT_FALSE(controller().chooseNewInstallerStorage(size, best, rating));
  EXPECT_EQ(utf8(best), "SD Card");
  EXPECT_EQ(rating, 3);

  // A forced folder replaces a better one.
  std::int32_t bestRating = 4;
  CowString bestFolder = u"\\Elsewhere";
  EXPECT_FALSE(controller().keepBetterFolder(size, true, u"/", bestRating, bestFolder));
  EXPECT_EQ(utf8(bestFolder), "/");
  EXPECT_EQ(bestRating, 1);
}

TEST_F(NewVersionTest, SelectingTheNewVersionRecordsItsDownload) {
  // Filled with values that must disappear: with nothing on offer the address comes back empty,
  // the size as 0, and the wizard mode does not change.
  CowString url = u"untouched";
  std::uint32_t size = 7;
  CowString path;
  controller().selectNewVersion(u"\\SD Card\\setup.exe");
  controller().getNewInstallerDownload(url, size, path);
  EXPECT_EQ(utf8(url), "");
  EXPECT_EQ(size, 0u);
  EXPECT_NE(controller().getPageSequence().getMode(), WizardModeNewVersion);

  addVersion(u"2.0", {});
  // The size is 4294967312, just above 32 bits. getNewInstallerInfo reports it in full, while the
  // recorded download has a 32-bit size and holds the low part, 16.
  addVersion(u"1.5", {entry(core::InstallerPlatformPC, core::InstallerKindFull,
                            u"http://example.invalid/dl/setup150.exe", 0x100000010LL)});
  CowString fileName;
  std::uint64_t fullSize = 0;
  // The file name is the last segment of the address.
  ASSERT_TRUE(controller().getNewInstallerInfo(fileName, fullSize));
  EXPECT_EQ(utf8(fileName), "setup150.exe");
  EXPECT_EQ(fullSize, 0x100000010ULL);

  controller().selectNewVersion(u"\\SD Card\\setup150.exe");
  EXPECT_EQ(controller().getPageSequence().getMode(), WizardModeNewVersion);
  controller().getNewInstallerDownload(url, size, path);
  EXPECT_EQ(utf8(url), "http://example.invalid/dl/setup150.exe");
  EXPECT_EQ(size, 0x10u);
  EXPECT_EQ(utf8(path), "\\SD Card\\setup150.exe");
}

TEST_F(NewVersionTest, InstallerFileNameMustBeAPlainName) {
  // The last segments are empty, ".." and ".", none of which names a file, so no installer
  // information is given even though the entry itself matches.
  for (const char16_t* url : {u"http://example.invalid/dl/", u"http://example.invalid/dl/..",
                              u"http://example.invalid/dl/."}) {
    SCOPED_TRACE(utf8(url));
    makeController();
    controller().setTargetPlatform(core::PlatformWm6);
    addVersion(u"2.0", {});
    addVersion(u"1.5", {entry(core::InstallerPlatformPC, core::InstallerKindFull, url)});
    CowString fileName;
    std::uint64_t size = 0;
    EXPECT_FALSE(controller().getNewInstallerInfo(fileName, size));
  }
}

TEST_F(NewVersionTest, LaunchStartsTheDownloadedInstaller) {
  {
    std::ofstream script(deviceFsRoot() / "setup150.exe", std::ios::binary);
    script << "#!/bin/sh\nexit 0\n";
  }
  auto recording = std::make_shared<testsupport::RecordingPlatformAccess>(platform());
  makeController({}, recording);
  // Sets the path directly, so launching is tested without a bulletin or a selected version.
  controller().setNewInstallerPath(u"\\setup150.exe");
  EXPECT_TRUE(controller().launchNewVersionInstaller());
  EXPECT_FALSE(controller().hasLaunchFailed());
  const auto started = recording->startedProcesses();
  // Stops the test when nothing was started, because the lines below read the first element.
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(utf8(started[0].program), "\\setup150.exe");
  EXPECT_EQ(utf8(started[0].commandLine), "dont_check_unique_instance");
  EXPECT_EQ(started[0].creationFlags, 0u);

  // The same controller launched successfully before, so this also shows that the failure flag is
  // set by a later attempt.
  controller().setNewInstallerPath(u"\\missing.exe");
  EXPECT_FALSE(controller().launchNewVersionInstaller());
  EXPECT_TRUE(controller().hasLaunchFailed());
}

TEST_F(NewVersionTest, MarkingClearsFeaturesThatNeedNothingAndRecurses) {
  testsupport::InstallDataSpec spec;
  spec.features = {"Main", "Tools"};
  ASSERT_TRUE(loadInstallData(spec));
  const std::shared_ptr<core::Feature> root = controller().getInstallData().featureRoot();
  const std::shared_ptr<core::Feature> main = root->subFeature(0);
  const std::shared_ptr<core::Feature> tools = root->subFeature(1);
  auto sub = std::make_shared<core::Feature>();
  sub->setName(u"Help");
  tools->addSubFeature(sub);
  // All three start out selected and equal to the installed records made below, so a cleared
  // selection is the work of the marking.
  for (const auto& f : {main, tools, sub}) {
    f->setVersion(u"1.0");
    f->setDigest(u"AAAA");
    f->setSelectionState(1);
  }
  // Has to follow the loop, which would otherwise set the version back to 1.0. Help is now the one
  // feature that differs from its installed record.
  sub->setVersion(u"1.1");

  auto installed = [](const CowString& name) {
    auto record = std::make_shared<core::Feature>();
    record->setName(name);
    record->setVersion(u"1.0");
    record->setDigest(u"AAAA");
    return record;
  };
  auto log = controller().getInstalledLog();
  // Names compare without regard to case.
  log->addFeature(installed(u"feature/MAIN"));
  log->addFeature(installed(tools->fullName()));
  log->addFeature(installed(sub->fullName()));

  // The question has a side effect: it clears the selection of features that are up to date. Tools
  // is cleared although Help below it still needs the update, so a child's need does not keep its
  // parent selected.
  EXPECT_TRUE(controller().hasFeatureUpdates());
  EXPECT_EQ(main->selectionState(), 0);
  EXPECT_EQ(tools->selectionState(), 0);
  EXPECT_EQ(sub->selectionState(), 1);
  // Asked for Main alone the answer is false, since neither it nor anything below it needs an
  // update.
  EXPECT_FALSE(markFeaturesToUpdate(*log, *main));
}

}  // namespace
}  // namespace instlogic
