// The new-version page over the real controller and logic, with the newer
// installer offered by the run's bulletin: what the page shows, and Next
// through keeping the current version or storing the new installer.
#include "installer/pages/NewVersionPage.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/Bulletin.h"
#include "core/Platforms.h"
#include "installer/resources/SmallDialogIds.h"
#include "installer/tests/StartPageFixture.h"
#include "instlogic/update/UpdatePatcher.h"
#include "instlogic/wizard/PageSequence.h"
#include "kfUiUtils/filedialog/OpenFileDlgBase.h"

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
  // The toolkit's file dialog on screen; null when none is.
  static HWND fileDialog() {
    for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window != nullptr;
         window = GetWindow(window, GW_HWNDNEXT)) {
      if (IsWindowVisible(window) && GetDlgItem(window, kfUiUtils::kFileDlgNameEdit) != nullptr) {
        return window;
      }
    }
    return nullptr;
  }
  // Once the file dialog is there: cancel it, or save under the name.
  void answerFileDialog(const char16_t* name) {
    auto answered = std::make_shared<HWND>(nullptr);
    waitUntil([] { return fileDialog() != nullptr; });
    then([name, answered] {
      *answered = fileDialog();
      if (name != nullptr) SetDlgItemTextW(*answered, kfUiUtils::kFileDlgNameEdit, name);
      PostMessageW(*answered, WM_COMMAND, name == nullptr ? IDCANCEL : IDOK, 0);
    });
    waitUntil([answered] { return IsWindow(*answered) == FALSE; });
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

}  // namespace
}  // namespace installer
