// The wizard branch of the start: the run with a screen creates the frame as
// the main window and ends with the exit code of its outcome; the theme's
// colour scheme; the application's bitmaps for the title bar; the title with
// the short name on the PPC screen class.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "installer/CInstallerApp.h"
#include "installer/wizard/InstallerWizardDlg.h"
#include "instlogic/wizard/PageSequence.h"
#include "kfUiUtils/ToolkitTesting.h"
#include "kfUiUtils/dialogs/UiState.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "kfutils/ProductIdentity.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/Modules.h"
#include "shim/user/Harness.h"
#include "testsupport/ImageFiles.h"
#include "testsupport/LogCapture.h"
#include "testsupport/WizardFixture.h"
#include "zelutils/AssertionHook.h"

namespace installer {
namespace {

std::vector<std::string> gReports;

class WizardStartupTest : public testsupport::WizardTest {
 protected:
  WizardStartupTest() {
    useTestLogics();
    useTestPages();
  }
};

TEST_F(WizardStartupTest, ARunWithAScreenShowsTheWizardAsItsMainWindow) {
  testsupport::LogCapture log;
  waitForPage(2);
  then([this] {
    HWND window = FindWindowW(kMainWindowClass, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(app().m_pMainWnd, frame());
    EXPECT_EQ(window, frame()->m_hWnd);
  });
  tapCancel();
  answerBox(u"Yes");
  // Cancelled: the run installed nothing, which is no success.
  EXPECT_EQ(runApplication(u""), 1);
  EXPECT_EQ(app().m_pMainWnd, nullptr);
  EXPECT_EQ(FindWindowW(kMainWindowClass, nullptr), nullptr);
  const std::vector<std::u16string> steps{u"InitInstance",
                                          u"ParseOptions",
                                          u"Hal set",
                                          u"Device dpi set to 100",
                                          u"InstallData loaded",
                                          u"Translation loaded",
                                          u"Going to start",
                                          u"Installer controller started",
                                          u"Going to create wizard",
                                          u"After wizard destroy"};
  std::vector<std::u16string> seen;
  for (const auto& line : log.lines()) {
    if (std::find(steps.begin(), steps.end(), line) != steps.end()) seen.push_back(line);
  }
  EXPECT_EQ(seen, steps);
  EXPECT_FALSE(kfUiUtils::uiState().clickSound.load());
  EXPECT_EQ(kfUiUtils::uiState().defaultOwner.load(), nullptr);
}

// The exit code and the last line on standard output, which tells a
// person's cancel from a failure and an uninstallation from an installation.
TEST_F(WizardStartupTest, TheExitCodeFollowsTheEndOfTheWizard) {
  const std::string failed = "An error occurred during installation process.\n";
  const struct {
    const char16_t* options;
    std::int32_t state;
    bool finish;  // Next on the end page, else Cancel
    std::int32_t exitCode;
    std::string lineEnd;
  } cases[] = {
      {u"", instlogic::InstallStateChanged, true, 0, "] Installation done correctly.\n"},
      {u"", instlogic::InstallStateUnchanged, true, 0, "] Installation done correctly.\n"},
      {u"", instlogic::InstallStateFailed, true, 1, failed},
      {u"", instlogic::InstallStateRolledBack, true, 1, failed},
      {u"", instlogic::InstallStateCancelled, true, 1, "] Installation canceled.\n"},
      {u"", instlogic::InstallStateChanged, false, 1, "] Installation canceled.\n"},
      {u"uninstall_mode", instlogic::InstallStateChanged, true, 0,
       "] Uninstallation done correctly.\n"},
      {u"uninstall_mode", instlogic::InstallStateChanged, false, 1, "] Uninstallation canceled.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "state " << c.state << (c.finish ? " finished" : " cancelled"));
    testsupport::LogCapture log;
    // An uninstallation starts on the installation page.
    waitUntil([this] { return frame() != nullptr && frame()->currentPage() != nullptr; });
    if (c.finish) {
      then([this, &c] {
        frame()->controller().setInstallState(c.state);
        frame()->controller().getPageSequence().replaceAll(instlogic::PageKindEndInstall);
        frame()->createCurrentPage();
      });
      waitForPage(12);
      tapControl(kPageNextId);
    } else {
      tapCancel();
      answerBox(u"Yes");
    }
    EXPECT_EQ(runApplication(c.options), c.exitCode);
    EXPECT_NE(std::find(log.lines().begin(), log.lines().end(), u"After wizard destroy"),
              log.lines().end());
    testing::internal::CaptureStdout();
    app().ExitInstance();
    const std::string line = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(line.ends_with(c.lineEnd)) << line;
  }
}

TEST_F(WizardStartupTest, TheThemeChoosesTheColourSchemeOrTheProductVariant) {
  const struct {
    const char* theme;
    std::int32_t scheme;
    std::int32_t variant;
  } cases[] = {{"Blue", 2, 0}, {"Verdanix 2nd Skin", 1, 0}, {"Dovrel", 3, 1}, {"NoTheme", 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.theme);
    kfUiUtils::resetToolkitStateForTesting();
    kfutils::setProductVariant(0);
    product().settings = {{"BkGndTheme", c.theme}};
    // A run that stops right after the theme.
    EXPECT_EQ(runApplication(u"query_min_ver_for_uninst 1.0"), kExitMinVersionQuery);
    EXPECT_EQ(kfUiUtils::uiState().colourScheme.load(), c.scheme);
    EXPECT_EQ(kfutils::getProductVariant(), c.variant);
  }
}

TEST_F(WizardStartupTest, AColourSchemesBackgroundShowsOnAPortraitScreen) {
  // Scheme 2 (the Blue theme) and the product's background for the PPC
  // class, which the painter reads under the name the extraction wrote.
  static constexpr COLORREF kThemeColour = RGB(20, 90, 160);
  shim::ui::setScreen(480, 640, 96);
  kfUiUtils::resetToolkitStateForTesting();
  product().settings = {{"BkGndTheme", "Blue"}};
  addPayloadEntry(u"Theme_ppc",
                  testsupport::bmpFileBytes(240, 320, [](int, int) { return kThemeColour; }));
  waitForPage(2);
  then([this] {
    EXPECT_EQ(kfUiUtils::uiState().colourScheme.load(), 2);
    // The page's corner, where no control lies, shows the background.
    RECT page{};
    frame()->currentPage()->GetWindowRect(&page);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetPixel(screen, page.left + 1, page.bottom - 2) & 0xFFFFFF, kThemeColour);
    ReleaseDC(nullptr, screen);
    saveSnapshot("wizard_scheme_2_portrait.png");
  });
  tapCancel();
  answerBox(u"Yes");
  EXPECT_EQ(runApplication(u""), 1);
}

TEST_F(WizardStartupTest, TheApplicationGivesTheBitmapsOfTheScreenClass) {
  zelutils::setAssertionHook(
      [](const char* source, int, const char*) { gReports.emplace_back(source); });
  gReports.clear();
  auto widthOf = [](HBITMAP bitmap) {
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    DeleteObject(bitmap);
    return info.bmWidth;
  };
  EXPECT_EQ(widthOf(app().loadAppBitmap(0)), 48);
  EXPECT_EQ(app().loadAppBitmap(1), nullptr);
  kfUiUtils::BitmapSet logo{};
  EXPECT_EQ(app().getTitleLogo(1, logo), GetModuleHandleW(nullptr));
  EXPECT_EQ(logo, (kfUiUtils::BitmapSet{213, 214, 215}));
  logo = {};
  EXPECT_EQ(app().getTitleLogo(0, logo), GetModuleHandleW(nullptr));
  EXPECT_EQ(logo[0], 0u);
  // The PPC class's member (235) is not among the resources: the QVGA one
  // stands in for it.
  shim::ui::setScreen(480, 640, 96);
  EXPECT_EQ(widthOf(app().loadAppBitmap(0)), 48);
  zelutils::setAssertionHook(nullptr);
  EXPECT_EQ(std::count(gReports.begin(), gReports.end(), "CInstallerApp"), 1);
  EXPECT_EQ(kfutils::getTitleBarProvider(), &app());
}

TEST_F(WizardStartupTest, TheTitleTakesTheShortNameOnlyOnThePpcClass) {
  product().settings = {{"ProgramShortName", "TP"}};
  ASSERT_NO_FATAL_FAILURE(startController());
  EXPECT_EQ(getAppTitle(controller(), true).view(), u"Test Program Installer");
  shim::ui::setScreen(480, 640, 192);
  ASSERT_EQ(kfUiUtils::getScreenClass(), kfUiUtils::ScreenClassPpc);
  EXPECT_EQ(getAppTitle(controller(), true).view(), u"TP Installer");
  EXPECT_EQ(getAppTitle(controller(), false).view(), u"Test Program Installer");
}

}  // namespace
}  // namespace installer
