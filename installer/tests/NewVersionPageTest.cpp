// The new-version page over the real controller and logic, with the newer
// installer offered by the run's bulletin: what the page shows, and Next
// through keeping the current version or storing the new installer.
#include "installer/pages/NewVersionPage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/bulletin/Bulletin.h"
#include "core/values/Platforms.h"
#include "installer/resources/SmallDialogIds.h"
#include "installer/tests/StartPageFixture.h"
#include "instlogic/update/UpdatePatcher.h"
#include "instlogic/wizard/PageSequence.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/DeviceProfiles.h"
#include "testsupport/TextConversion.h"

namespace installer {
namespace {

using Page = NewVersionPage;

class NewVersionPageTest : public tests::StartPageTest {
 protected:
  // The bulletin offers version 2.0 (newest) and 1.5 with a full installer
  // of that platform and size; then the page is shown.
  void showNewVersion(std::int32_t installerPlatform, std::int64_t size, const char16_t* notes) {
    ASSERT_NO_FATAL_FAILURE(startController());
    controller().setTargetPlatform(core::PlatformWm6);
    auto bulletin = controller().getUpdateSource()->getBulletin();
    for (const char16_t* number : {u"2.0", u"1.5"}) {
      auto version = std::make_shared<core::BulletinVersion>();
      version->setVer(core::VersionNumber(number));
      version->setNotes(notes);
      core::FullInstallerEntry entry;
      entry.setTargetPlatformMask(core::platformMask(core::PlatformWm6));
      entry.setInstallerPlatform(installerPlatform);
      entry.setInstallerType(core::InstallerKindFull);
      entry.setUrl(u"http://example.invalid/newsetup.exe");
      entry.setSize(size);
      version->addFullInstaller(entry);
      bulletin->addVersion(version);
    }
    setSequence({instlogic::PageKindNewVersion, instlogic::PageKindDestination});
    waitForPage(instlogic::PageKindNewVersion);
  }
};

TEST_F(NewVersionPageTest, AnInstallerOfThisPlatformOffersTheChoiceAndItsNotes) {
  ASSERT_NO_FATAL_FAILURE(
      showNewVersion(core::InstallerPlatformController, 1000, u"Faster start."));
  then([&] {
    EXPECT_EQ(text(kPageTitleId), u"New version available");
    EXPECT_EQ(text(Page::kMessage),
              u"A more recent version of Test Program (version 1.5) has been released.");
    EXPECT_TRUE(visible(Page::kReleaseNotes));
    EXPECT_TRUE(visible(Page::kDownloadNew));
    EXPECT_TRUE(visible(Page::kKeepCurrent));
    EXPECT_TRUE(checked(Page::kDownloadNew));
    EXPECT_FALSE(checked(Page::kKeepCurrent));
    saveSnapshot("new_version_page.png");
  });
  tapMark(Page::kKeepCurrent);
  then([&] {
    auto* logic = dynamic_cast<instlogic::PageNewVersionLogic*>(frame()->currentPage()->logic());
    ASSERT_NE(logic, nullptr);
    EXPECT_TRUE(logic->getKeepCurrentVersion());
  });
  // The notes open over the page and close again.
  tapControl(Page::kReleaseNotes);
  auto notes = std::make_shared<HWND>(nullptr);
  waitUntil([notes] {
    *notes = shim::ui::findDialog(resources::kReleaseNotesTemplate);
    return *notes != nullptr;
  });
  then([notes] {
    char16_t shown[64] = {};
    GetDlgItemTextW(*notes, resources::kReleaseNotesText, shown, 64);
    EXPECT_EQ(std::u16string(shown), u"Faster start.");
    shim::ui::tapControl(*notes, IDOK);
  });
  waitUntil([notes] { return IsWindow(*notes) == FALSE; });
  cancelWizard();
}

TEST_F(NewVersionPageTest, AnInstallerOfAnotherPlatformHidesTheChoiceAndNextKeepsTheVersion) {
  ASSERT_NO_FATAL_FAILURE(showNewVersion(core::InstallerPlatformPC, 1000, u""));
  then([&] {
    EXPECT_FALSE(visible(Page::kReleaseNotes));
    EXPECT_FALSE(visible(Page::kDownloadNew));
    EXPECT_FALSE(visible(Page::kKeepCurrent));
  });
  tapControl(kPageNextId);
  waitUntil([this] {
    return frame()->currentPage() == nullptr ||
           dynamic_cast<NewVersionPage*>(frame()->currentPage()) == nullptr;
  });
  then([this] {
    EXPECT_NE(controller().getPageSequence().getMode(), instlogic::WizardModeNewVersion);
    frame()->EndDialog(IDCANCEL);
  });
  EXPECT_EQ(runWizard(), IDCANCEL);
}

TEST_F(NewVersionPageTest, ASuitableStorageTakesTheNewInstallerWithoutAsking) {
  ASSERT_NO_FATAL_FAILURE(showNewVersion(core::InstallerPlatformController, 1000, u""));
  tapControl(kPageNextId);
  waitUntil([this] { return dynamic_cast<NewVersionPage*>(frame()->currentPage()) == nullptr; });
  then([this] { frame()->EndDialog(IDCANCEL); });
  EXPECT_EQ(runWizard(), IDCANCEL);
  EXPECT_EQ(controller().getPageSequence().getMode(), instlogic::WizardModeNewVersion);
  EXPECT_TRUE(boxes().shown().empty());
  zelutils::CowString url;
  std::uint32_t size = 0;
  zelutils::CowString path;
  controller().getNewInstallerDownload(url, size, path);
  EXPECT_EQ(std::u16string(path.c_str()).substr(path.length() - 13), u"\\newsetup.exe");
}

TEST_F(NewVersionPageTest, WithoutRoomAnywhereTheUserPicksAFolderOrGivesUp) {
  // Far larger than any storage of the device: every folder rates "no room".
  ASSERT_NO_FATAL_FAILURE(
      showNewVersion(core::InstallerPlatformController, std::int64_t{1} << 50, u""));
  tapControl(kPageNextId);
  answerFileDialog(nullptr);
  answerBox(u"No");  // not given up: the dialog again
  answerFileDialog(u"newsetup.exe");
  answerBox(u"Close");  // no room in that folder either: the dialog again
  answerFileDialog(nullptr);
  answerBox(u"Yes");  // given up: the page stays
  then([&] {
    EXPECT_NE(dynamic_cast<NewVersionPage*>(frame()->currentPage()), nullptr);
    const auto shown = boxes().shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, u"Are you sure you want to abort the update?");
    EXPECT_EQ(shown[1].text,
              u"There is no enough space to store the installer.\n\nPlease select a different "
              u"folder");
    EXPECT_EQ(shown[2].text, u"Are you sure you want to abort the update?");
  });
  cancelWizard();
  EXPECT_NE(controller().getPageSequence().getMode(), instlogic::WizardModeNewVersion);
}

// The folder the user picks for the new installer when no storage suits it
// by itself (each storage has room for it, though not two and a half
// times): a folder that is not there, one where nothing can be written and
// one with little room, which takes the installer once the user agrees.
TEST_F(NewVersionPageTest, APickedFolderIsRatedBeforeItTakesTheInstaller) {
  constexpr std::int64_t kSize = 1000000;
  // Every storage has room for the installer, though not for two and a half
  // of it; the dialog starts on the card, the device's own.
  testsupport::PrivateStorageCard card(deviceFolder());
  testsupport::writeDeviceProfile(deviceFolder(),
                                  "[FreeSpace]\n\\=2000000\n\\Storage Card\\Locked=1000000000\n");
  // A folder with room whose write probe cannot be written.
  std::filesystem::create_directories(card.folder() / "Locked");
  const std::filesystem::path probe = card.folder() / "Locked" / "testInstaller";
  std::ofstream(probe) << "probe";
  std::filesystem::permissions(probe, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
  const char16_t* const kLittleRoom =
      u"The folder you have selected could not have enough space available.\n\nDo you want to "
      u"save the installer in that folder anyway?";
  struct Case {
    const char* what;
    const char16_t* name;
    const char16_t* answer;
    const char16_t* shown;
    bool taken;
  };
  const Case cases[] = {
      {"a folder that is not there", u"Gone\\newsetup.exe", u"Close",
       u"Cannot save the installer in the folder you have selected.\n\nPlease select a different "
       u"folder",
       false},
      {"a folder that cannot be written", u"Locked\\newsetup.exe", u"Close",
       u"The folder you have selected is read only.\n\nPlease select a different folder", false},
      {"little room, refused", u"newsetup.exe", u"No", kLittleRoom, false},
      {"little room, accepted", u"newsetup.exe", u"Yes", kLittleRoom, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t boxesBefore = boxes().shown().size();
    ASSERT_NO_FATAL_FAILURE(showNewVersion(core::InstallerPlatformController, kSize, u""));
    tapControl(kPageNextId);
    auto folder = std::make_shared<zelutils::CowString>();
    answerFileDialog(c.name, [folder](kfUiUtils::COpenFileDlgBase& dialog) {
      *folder = dialog.currentFolder();
    });
    answerBox(c.answer);
    if (c.taken) {
      waitUntil(
          [this] { return dynamic_cast<NewVersionPage*>(frame()->currentPage()) == nullptr; });
      then([this] { frame()->EndDialog(IDCANCEL); });
      EXPECT_EQ(runWizard(), IDCANCEL);
    } else {
      // The dialog again, cancelled and the update given up: the page stays.
      answerFileDialog(nullptr);
      answerBox(u"Yes");
      then([&] { EXPECT_NE(dynamic_cast<NewVersionPage*>(frame()->currentPage()), nullptr); });
      cancelWizard();
    }
    const auto shown = boxes().shown();
    ASSERT_GT(shown.size(), boxesBefore);
    EXPECT_EQ(shown[boxesBefore].text, c.shown);
    EXPECT_EQ(shown.size() - boxesBefore, c.taken ? 1u : 3u);
    EXPECT_EQ(controller().getPageSequence().getMode() == instlogic::WizardModeNewVersion, c.taken);
    if (c.taken) {
      zelutils::CowString url;
      std::uint32_t size = 0;
      zelutils::CowString path;
      controller().getNewInstallerDownload(url, size, path);
      EXPECT_EQ(testsupport::utf8(path), testsupport::utf8(*folder + u"newsetup.exe"));
    }
  }
}

}  // namespace
}  // namespace installer
