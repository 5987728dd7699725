// The welcome page over the real controller and logic: what each installed
// state shows and offers, the moves of the choices, the uninstall
// confirmation, the restore controls and the welcome image.
#include "installer/pages/WelcomePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "installer/resources/SmallDialogIds.h"
#include "installer/tests/StartPageFixture.h"
#include "instlogic/wizard/PageSequence.h"
#include "kfUiUtils/ToolkitTesting.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "platform/InstallerFiles.h"
#include "shim/user/Harness.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/ImageFiles.h"
#include "testsupport/LogCapture.h"

namespace installer {
namespace {

using Page = WelcomePage;
using instlogic::PageKindDestination;
using instlogic::PageKindWelcome;

constexpr int kFirst = 1066;
constexpr int kSecond = 1067;
constexpr int kThird = 1068;

class WelcomePageTest : public tests::StartPageTest {
 protected:
  WelcomePage* page() const { return dynamic_cast<WelcomePage*>(frame()->currentPage()); }
  instlogic::PageWelcomeLogic* welcome() const {
    return dynamic_cast<instlogic::PageWelcomeLogic*>(page()->logic());
  }
  // The colour at the middle of the image the banner shows (CLR_INVALID
  // without one).
  COLORREF shownImageColour() const {
    HBITMAP shown = page() != nullptr ? page()->banner().shownBitmap() : nullptr;
    if (shown == nullptr) return CLR_INVALID;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, shown);
    const COLORREF colour = GetPixel(memory, 20, 30);
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return colour;
  }
  RECT place(int id) const {
    RECT rect{};
    GetWindowRect(control(id), &rect);
    MapWindowPoints(nullptr, page()->m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }
  // The colours shown in the page's right margin (its last 4 columns) along
  // the rows of the control.
  std::size_t rightMarginColours(int id) const {
    RECT row{};
    GetWindowRect(control(id), &row);
    RECT pageRect{};
    GetWindowRect(page()->m_hWnd, &pageRect);
    std::set<COLORREF> colours;
    HDC screen = GetDC(nullptr);
    for (int y = row.top; y < row.bottom; ++y) {
      for (int x = pageRect.right - 4; x < pageRect.right; ++x) {
        colours.insert(GetPixel(screen, x, y) & 0xFFFFFF);
      }
    }
    ReleaseDC(nullptr, screen);
    return colours.size();
  }
  // Shows the welcome page in the wizard mode; the destination page follows.
  void showWelcome(std::int32_t mode, const instlogic::InstallerOptions& options = {}) {
    ASSERT_NO_FATAL_FAILURE(startController(options));
    setSequence({PageKindWelcome, PageKindDestination}, mode);
    waitForPage(PageKindWelcome);
  }
};

// What one radio shows.
struct RadioState {
  bool visible;
  bool enabled;
  bool checked;
  std::int32_t value;
  bool operator==(const RadioState&) const = default;
};

TEST_F(WelcomePageTest, EachInstalledStateShowsItsChoices) {
  struct Case {
    const char* name;
    std::int32_t mode;
    bool restoreAllowed;
    bool repairable;  // a broken installation the installer can repair
    const char16_t* title;
    RadioState radios[3];
    bool wipeVisible;
    bool wipeEnabled;
    bool wipeChecked;
    bool restoreVisible;
    bool detailsVisible;
    const char16_t* nextText;
  };
  const Case cases[] = {
      {"first installation",
       1,
       false,
       false,
       u"Welcome to Test Program Installer wizard",
       {{false, true, false, 0}, {false, true, false, 0}, {false, true, false, 0}},
       false,
       true,
       false,
       false,
       false,
       u"Next"},
      {"first installation with restore",
       1,
       true,
       false,
       u"Welcome to Test Program Installer wizard",
       {{false, true, false, 0}, {false, true, false, 0}, {false, true, false, 0}},
       false,
       true,
       false,
       true,
       false,
       u"Next"},
      // A device installer never offers Repair in maintenance.
      {"maintenance",
       6,
       false,
       false,
       u"Update or remove the program",
       {{true, true, true, 6}, {false, true, false, 0}, {true, true, false, 5}},
       true,
       false,
       false,
       false,
       false,
       u"Next"},
      {"maintenance, uninstall chosen",
       5,
       false,
       false,
       u"Update or remove the program",
       {{true, false, false, 6}, {false, true, false, 0}, {true, true, true, 5}},
       true,
       true,
       true,
       false,
       false,
       u"Uninstall"},
      {"previous generation",
       7,
       false,
       false,
       u"Update or remove the program",
       {{true, true, true, 7}, {false, true, false, 0}, {true, true, false, 5}},
       false,
       false,
       false,
       false,
       false,
       u"Next"},
      {"update",
       3,
       false,
       false,
       u"Update the program",
       {{true, true, true, 3}, {true, true, false, 4}, {false, true, false, 0}},
       false,
       false,
       false,
       false,
       false,
       u"Next"},
      {"broken, repairable",
       9,
       false,
       true,
       u"Repair the program",
       {{true, true, true, 9}, {false, true, false, 0}, {true, true, false, 5}},
       true,
       false,
       false,
       false,
       true,
       u"Repair"},
      {"broken, not repairable",
       9,
       false,
       false,
       u"Repair the program",
       {{true, false, false, 9}, {false, true, false, 0}, {true, true, true, 5}},
       true,
       true,
       true,
       false,
       true,
       u"Repair"},
  };
  std::map<int, RECT> original;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    product().settings.clear();
    if (c.restoreAllowed) product().settings.emplace_back("AllowRestoreFromBackup", "Yes");
    ASSERT_NO_FATAL_FAILURE(startController());
    if (c.repairable) controller().setInstalledStateForTesting(0, false, true, true, {});
    // The page after it is the one the mode's list puts there: in an
    // uninstall or a repair the installation page, whose run its Next starts
    // and names.
    const bool startsTheRun = c.mode == 5 || c.mode == 9;
    setSequence(
        {PageKindWelcome, startsTheRun ? instlogic::PageKindInstallation : PageKindDestination},
        c.mode);
    waitForPage(PageKindWelcome);
    std::map<int, RECT> places;
    then([&] {
      EXPECT_EQ(text(kPageTitleId), c.title);
      for (int i = 0; i < 3; ++i) {
        const int id = Page::kChoices[i];
        const RadioState state{visible(id), enabled(id), checked(id), page()->choiceValues()[i]};
        EXPECT_EQ(state, c.radios[i]) << "radio " << id;
      }
      EXPECT_EQ(visible(Page::kWipe), c.wipeVisible);
      if (c.wipeVisible) {
        EXPECT_EQ(enabled(Page::kWipe), c.wipeEnabled);
        EXPECT_EQ(checked(Page::kWipe), c.wipeChecked);
        // The longest choice ends inside the page: its right margin shows
        // the page's background only.
        EXPECT_EQ(rightMarginColours(Page::kWipe), 1u);
      }
      for (int id : {Page::kRestore, Page::kPathLabel, Page::kPath, Page::kBrowse}) {
        EXPECT_EQ(visible(id), c.restoreVisible) << id;
      }
      EXPECT_EQ(visible(Page::kDetails), c.detailsVisible);
      EXPECT_EQ(text(kPageNextId), c.nextText);
      for (int id : {kFirst, kSecond, kThird, Page::kWipe}) places[id] = place(id);
      if (c.mode == 1 && !c.restoreAllowed) {
        EXPECT_EQ(text(Page::kWelcomeText),
                  u"The Test Program Installer wizard will install Test Program on your "
                  u"computer.\nClick Next to continue.");
        saveSnapshot("welcome_page_first_installation.png");
      }
      if (c.mode == 9) {
        EXPECT_EQ(text(Page::kWelcomeText),
                  c.repairable ? u"Test Program Installer installation is broken: some files are "
                                 u"missing. Test Program can repair your installation."
                               : u"Test Program Installer installation is broken: some files are "
                                 u"missing. Test Program isn't able to repair your installation.");
      }
      if (c.mode == 5) saveSnapshot("welcome_page_maintenance.png");
      if (c.mode == 3) saveSnapshot("welcome_page_update.png");
    });
    cancelWizard();
    if (c.mode == 1) {
      original = places;  // nothing moves on a first installation
      continue;
    }
    ASSERT_FALSE(original.empty());
    if (c.radios[1].value == 0) {
      // The second hidden: the first down, the third and the wipe box up by
      // half the third's height.
      const int h = (original[kThird].bottom - original[kThird].top) / 2;
      EXPECT_EQ(places[kFirst].top, original[kFirst].top + h);
      EXPECT_EQ(places[kThird].top, original[kThird].top - h);
      EXPECT_EQ(places[Page::kWipe].top, original[Page::kWipe].top - h);
    } else {
      // The third hidden: the first two share the room down to the wipe box.
      const int d = original[Page::kWipe].bottom - original[kThird].top;
      EXPECT_EQ(places[kFirst].top, original[kFirst].top + d / 2 - d / 4);
      EXPECT_EQ(places[kSecond].top, original[kSecond].top + d / 2 + d / 4);
    }
  }
}

// Details on a broken installation lists the missing files over the page.
TEST_F(WelcomePageTest, DetailsShowsTheMissingFiles) {
  ASSERT_NO_FATAL_FAILURE(startController());
  controller().setInstalledStateForTesting(0, false, true, true,
                                           {u"\\Program Files\\Test\\test.exe"});
  setSequence({PageKindWelcome, PageKindDestination}, 9);
  waitForPage(PageKindWelcome);
  tapControl(Page::kDetails);
  auto details = std::make_shared<HWND>(nullptr);
  waitUntil([details] {
    *details = shim::ui::findDialog(resources::kMissingFilesTemplate);
    return *details != nullptr;
  });
  then([details] {
    char16_t shown[64] = {};
    GetDlgItemTextW(*details, resources::kMissingFilesText, shown, 64);
    EXPECT_EQ(std::u16string(shown), u"\\Program Files\\Test\\test.exe");
    shim::ui::tapControl(*details, IDOK);
  });
  waitUntil([details] { return IsWindow(*details) == FALSE; });
  cancelWizard();
}

TEST_F(WelcomePageTest, UninstallAskedNoKeepsThePageAndYesPassesTheWipeBox) {
  struct Case {
    bool tickWipe;
    const char16_t* answer;
    bool leaves;
  };
  for (const Case& c :
       {Case{false, u"No", false}, Case{true, u"Yes", true}, Case{false, u"Yes", true}}) {
    SCOPED_TRACE(testing::Message() << "tick " << c.tickWipe << " leaves " << c.leaves);
    ASSERT_NO_FATAL_FAILURE(showWelcome(6));
    tapMark(kThird);
    then([&] { EXPECT_TRUE(enabled(Page::kWipe)); });
    if (c.tickWipe) tapMark(Page::kWipe);
    tapControl(kPageNextId);
    answerBox(c.answer);
    if (c.leaves) {
      waitUntil([this] { return frame()->currentPage() == nullptr || page() == nullptr; });
      then([this] {
        EXPECT_EQ(controller().getPageSequence().getMode(), 5);
        frame()->EndDialog(IDCANCEL);
      });
      EXPECT_EQ(runWizard(), IDCANCEL);
      EXPECT_EQ(controller().getPageSequence().getMode(), 5);
      EXPECT_EQ(controller().getWipeOldInstallation(), c.tickWipe);
    } else {
      then([this] {
        ASSERT_NE(page(), nullptr);
        EXPECT_EQ(controller().getPageSequence().getMode(), 6);
      });
      cancelWizard();
    }
  }
}

TEST_F(WelcomePageTest, RestoreNeedsAPathAndKeepsItWhenUnticked) {
  product().settings.emplace_back("AllowRestoreFromBackup", "Yes");
  ASSERT_NO_FATAL_FAILURE(showWelcome(1));
  then([&] {
    EXPECT_FALSE(checked(Page::kRestore));
    EXPECT_FALSE(enabled(Page::kPath));
    EXPECT_TRUE(enabled(kPageNextId));
  });
  tapMark(Page::kRestore);
  then([&] {
    EXPECT_TRUE(enabled(Page::kPath));
    EXPECT_TRUE(enabled(Page::kBrowse));
    EXPECT_FALSE(enabled(kPageNextId));
    SetFocus(control(Page::kPath));
  });
  then([] { shim::ui::type(u"\\Backup\\full.7z"); });
  then([&] {
    EXPECT_EQ(text(Page::kPath), u"\\Backup\\full.7z");
    EXPECT_TRUE(enabled(kPageNextId));
  });
  // Backspace in the path edits it and does not go Back.
  pressKey(VK_BACK);
  then([&] {
    EXPECT_EQ(text(Page::kPath), u"\\Backup\\full.7");
    EXPECT_EQ(std::u16string(controller().getBackupPath().c_str()), u"\\Backup\\full.7");
    saveSnapshot("welcome_page_restore.png");
  });
  tapMark(Page::kRestore);
  then([&] {
    for (int id : {Page::kPathLabel, Page::kPath, Page::kBrowse}) EXPECT_FALSE(enabled(id)) << id;
    EXPECT_EQ(text(Page::kPath), u"\\Backup\\full.7");
    EXPECT_EQ(std::u16string(controller().getBackupPath().c_str()), u"\\Backup\\full.7");
    EXPECT_TRUE(enabled(kPageNextId));
  });
  cancelWizard();
}

// Browse puts the chosen backup's path into the edit; Next first opens the
// backup and keeps the page when it is not one.
TEST_F(WelcomePageTest, BrowseChoosesTheBackupAndNextRefusesADamagedOne) {
  // The file dialog starts on the card: the device's own, not the test's folder.
  testsupport::PrivateStorageCard card(deviceFolder());
  product().settings.emplace_back("AllowRestoreFromBackup", "Yes");
  ASSERT_NO_FATAL_FAILURE(showWelcome(1));
  tapMark(Page::kRestore);
  tapControl(Page::kBrowse);
  auto chosen = std::make_shared<zelutils::CowString>();
  answerFileDialog(u"full.7z", [this, chosen](kfUiUtils::COpenFileDlgBase& dialog) {
    *chosen = dialog.currentFolder() + u"full.7z";
    const std::string damaged = "not an archive";
    ASSERT_TRUE(platform::writeWholeFile(
        *platform(), std::vector<std::uint8_t>(damaged.begin(), damaged.end()), *chosen));
  });
  then([&, chosen] {
    EXPECT_EQ(text(Page::kPath), std::u16string(chosen->c_str()));
    EXPECT_EQ(text(Page::kPath).find(u'/'), std::u16string::npos);
    EXPECT_EQ(std::u16string(controller().getBackupPath().c_str()),
              std::u16string(chosen->c_str()));
    EXPECT_TRUE(enabled(kPageNextId));
  });
  answerBox(u"Close");
  tapControl(kPageNextId);
  waitUntil([this] { return !boxes().shown().empty(); });
  then([&] {
    EXPECT_EQ(boxes().shown().back().text, u"The selected full backup is not valid.");
    EXPECT_EQ(controller().getPageSequence().getCurrentKind(), PageKindWelcome);
    ASSERT_NE(page(), nullptr);
  });
  cancelWizard();
}

// The welcome image of the screen class is shown: the QVGA one on the small
// landscape screen, the "_ppcV" one on a portrait screen.
TEST_F(WelcomePageTest, TheWelcomeImageOfTheScreenClassIsShown) {
  const auto image = [](COLORREF colour) {
    return testsupport::bmpFileBytes(40, 60, [=](int, int) { return colour; });
  };
  constexpr COLORREF kQvgaColour = RGB(200, 0, 0);
  constexpr COLORREF kPortraitColour = RGB(0, 0, 200);
  addPayloadEntry(u"Welcome_qvga", image(kQvgaColour));
  addPayloadEntry(u"Welcome_ppcV", image(kPortraitColour));
  struct Case {
    int width;
    int height;
    int dpi;
    COLORREF colour;
    const char* snapshot;
  };
  const Case cases[] = {
      {320, 240, 96, kQvgaColour, "welcome_page_banner.png"},
      {480, 640, 192, kPortraitColour, "welcome_page_portrait.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.snapshot);
    shim::ui::setScreen(c.width, c.height, c.dpi);
    ASSERT_NO_FATAL_FAILURE(showWelcome(1));
    then([&] {
      EXPECT_TRUE(visible(Page::kBanner));
      ASSERT_EQ(page()->banner().entryCount(), 1u);
      EXPECT_EQ(shownImageColour(), c.colour);
      saveSnapshot(c.snapshot);
    });
    cancelWizard();
  }
  // Turned while shown, the page takes the image of the new screen class.
  // (Each run above extracted its images for its own controller.)
  WelcomePage::forgetWelcomeImagesForTesting();
  shim::ui::setScreen(320, 240, 96);
  ASSERT_NO_FATAL_FAILURE(showWelcome(1));
  then([&] {
    EXPECT_EQ(shownImageColour(), kQvgaColour);
    shim::ui::rotateScreen();
  });
  waitUntil([&] { return shownImageColour() == kPortraitColour; });
  then([&] {
    EXPECT_EQ(page()->banner().entryCount(), 1u);
    EXPECT_TRUE(visible(Page::kBanner));
    saveSnapshot("welcome_page_turned.png");
  });
  cancelWizard();
}

// A product that ships only its QVGA welcome image shows it on the screens
// of the other classes, scaled with the screen and whole inside its control,
// and says once that the class's own image is missing.
TEST_F(WelcomePageTest, TheQvgaWelcomeImageStandsInScaledOnOtherScreens) {
  constexpr COLORREF kQvgaColour = RGB(200, 0, 0);
  constexpr SIZE kImage{70, 150};
  addPayloadEntry(u"Welcome_qvga", testsupport::bmpFileBytes(kImage.cx, kImage.cy,
                                                             [](int, int) { return kQvgaColour; }));
  struct Case {
    int width;
    int height;
    int dpi;
    const char16_t* missing;
    bool grows;  // larger than the QVGA image
    const char* snapshot;
  };
  const Case cases[] = {
      {240, 320, 96, u"Welcome_ppcV", false, "welcome_page_qvga_image_240x320.png"},
      {480, 640, 192, u"Welcome_ppcV", true, "welcome_page_qvga_image_480x640.png"},
      {640, 480, 96, u"Welcome_ppcH", true, "welcome_page_qvga_image_640x480.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.snapshot);
    shim::ui::setScreen(c.width, c.height, c.dpi);
    kfUiUtils::resetToolkitStateForTesting();
    WelcomePage::forgetWelcomeImagesForTesting();
    forgetReportedStandInsForTesting();
    testsupport::LogCapture log;
    const std::u16string told =
        std::u16string(c.missing) + u" is missing; Welcome_qvga is shown in its place";
    ASSERT_NO_FATAL_FAILURE(showWelcome(1));
    then([&] {
      EXPECT_TRUE(visible(Page::kBanner));
      HBITMAP shown = page()->banner().shownBitmap();
      ASSERT_NE(shown, nullptr);
      const SIZE size = kfUiUtils::detail::bitmapSize(shown);
      RECT client{};
      GetClientRect(control(Page::kBanner), &client);
      EXPECT_LE(size.cx, client.right);
      EXPECT_LE(size.cy, client.bottom);
      EXPECT_EQ(size.cx > kImage.cx, c.grows) << size.cx;
      // Proportions kept, to a pixel of rounding.
      EXPECT_NEAR(size.cy * kImage.cx, size.cx * kImage.cy, kImage.cy);
      // The picture's area on the screen shows the picture.
      RECT area{};
      GetWindowRect(control(Page::kBanner), &area);
      HDC screen = GetDC(nullptr);
      EXPECT_EQ(GetPixel(screen, (area.left + area.right) / 2, (area.top + area.bottom) / 2),
                kQvgaColour);
      ReleaseDC(nullptr, screen);
      saveSnapshot(c.snapshot);
      // Shown again (a refresh, a repaint): not told again.
      page()->refresh();
      RedrawWindow(frame()->m_hWnd, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      const std::vector<std::u16string> lines = log.lines();
      EXPECT_EQ(std::count(lines.begin(), lines.end(), told), 1);
    });
    cancelWizard();
  }
}

}  // namespace
}  // namespace installer
