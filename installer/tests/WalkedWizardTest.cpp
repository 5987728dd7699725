// The walk runner over the real wizard, in process: the application object
// with a screen, the real pages and engine, a walk as a person would make it.
// First a small product from the welcome page's Next to the end page's
// Finish; then the sample product (packed here behind a stand-in program, on
// its own device): choices that survive Back and Next, the step counter and
// the label of the button that starts the installation, the prerequisites
// page's language list, a run that cannot install and says why, a cancel
// while the maintenance copy is written, and taps that arrive while a page
// switch is under way. Then the maintenance copy that a silent installation
// of the sample leaves, run in process on screens of every class, its
// pixels read by the fixture's script. Last, a settings run with a screen
// whose target the device cannot take, which says why in a box.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "installer/pages/WelcomePage.h"
#include "installer/wizard/PageFactory.h"
#include "instlogic/wizard/PageSequence.h"
#include "kfUiUtils/msgbox/MsgBoxLayout.h"
#include "shim/kernel/Threads.h"
#include "shim/screen/EventMapping.h"
#include "shim/screen/WalkRunner.h"
#include "shim/user/Harness.h"
#include "testsupport/DeviceProfiles.h"
#include "testsupport/InstallRunFixture.h"
#include "testsupport/LogCapture.h"
#include "testsupport/MaintenanceCopy.h"
#include "testsupport/RealTimeWait.h"
#include "testsupport/TextConversion.h"
#include "testsupport/WizardFixture.h"
#include "tools/packer/ProductPacker.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

const fs::path kSampleProduct = fs::path(KORVAN_SOURCE_DIR) / "examples" / "sample-product";

class WalkedWizardTest : public testsupport::WizardTest {
 protected:
  ~WalkedWizardTest() override { shim::screen::stopWalk(); }

  void startWalk(const std::string& text) {
    shim::screen::Walk walk;
    std::string error;
    ASSERT_TRUE(shim::screen::parseWalk("install.walk", text, walk, error)) << error;
    shim::screen::WalkOptions options;
    options.log = [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
    options.boxes = kfUiUtils::msgBoxLayout();
    // A step waits as long as the run takes to come to it, on any machine.
    options.timeoutMilliseconds =
        static_cast<std::uint32_t>(std::chrono::milliseconds(testsupport::kRealWaitBound).count());
    options.snapshots = deviceFolder();
    ASSERT_TRUE(shim::screen::startWalk(std::move(walk), std::move(options)));
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::string allLines() {
    std::string all;
    for (const std::string& line : lines()) all += line + "\n";
    return all;
  }

  // The sample product's version 1, packed behind a small stand-in program
  // (the maintenance copy's program is never started: its runs here are the
  // application in process), on the sample's device.
  // `change` may alter the copy of the product folder that is packed.
  void useSampleProduct(const std::function<void(const fs::path& product)>& change = {}) {
    testsupport::writeDeviceProfile(deviceFolder(),
                                    readText(kSampleProduct / "device" / "profile.ini"));
    const fs::path product = deviceFolder() / "sample";
    fs::copy(kSampleProduct / "v1", product, fs::copy_options::recursive);
    if (change) change(product);
    const fs::path program = deviceFolder() / "stand-in-setup";
    std::ofstream(program) << "#!/bin/sh\nexit 0\n";
    packer::PackOptions options;
    options.productFolder = product;
    options.setupProgram = program;
    options.output = deviceFolder() / "KorvanSample-1.0";
    options.fileTime = 1700000000;
    const packer::PackResult packed = packer::packProduct(options);
    ASSERT_TRUE(packed.ok) << packed.message;
    useProductFile(options.output);
  }

  // Runs the application with a screen and the walk; the clock moves while
  // the user-interface thread is idle, as time passes for a person. Before
  // each move the frame's caption and the page's Next label are noted when
  // they changed. The exit code; the walk must be done.
  std::int32_t runWalked(const std::string& walk, const std::u16string& commandText = u"") {
    startWalk(walk);
    if (testing::Test::HasFatalFailure()) return -1;
    const shim::ui::IdleHookScope time = shim::ui::onIdle(
        [this] {
          noteCaption();
          shim::ui::advanceClock(50);
        },
        GetCurrentThreadId());
    const std::int32_t exitCode = runApplication(commandText);
    EXPECT_EQ(shim::screen::waitForWalkEnd(std::chrono::seconds(5)), shim::screen::WalkState::Done)
        << allLines();
    const std::vector<std::string> log = lines();
    EXPECT_TRUE(!log.empty() && log.back() == "Walk done: install.walk") << allLines();
    return exitCode;
  }

  // "caption | Next label" of the page on screen, once per change.
  void noteCaption() {
    const InstallerWizardDlg* wizard = frame();
    if (wizard == nullptr || wizard->m_hWnd == nullptr || wizard->currentPage() == nullptr) return;
    char16_t caption[128] = {};
    GetWindowTextW(wizard->m_hWnd, caption, 128);
    char16_t next[32] = {};
    GetWindowTextW(GetDlgItem(wizard->currentPage()->m_hWnd, kPageNextId), next, 32);
    const std::string seen = testsupport::utf8(caption) + " | " + testsupport::utf8(next);
    if (captions_.empty() || captions_.back() != seen) captions_.push_back(seen);
  }
  const std::vector<std::string>& captions() const { return captions_; }

  // The walk's pictures, kept in KORVAN_SNAPSHOT_DIR when it is set.
  void keepSnapshots(std::initializer_list<const char*> names) {
    const char* keep = std::getenv("KORVAN_SNAPSHOT_DIR");
    if (keep == nullptr) return;
    for (const char* name : names) {
      const std::string file = std::string(name) + ".png";
      std::error_code error;
      fs::copy_file(deviceFolder() / file, fs::path(keep) / ("walked-wizard-" + file),
                    fs::copy_options::overwrite_existing, error);
      EXPECT_FALSE(error) << file << ": " << error.message();
    }
  }

  static std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool onDevice(const char* path) const { return fs::exists(deviceFsRoot() / path); }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::string> captions_;
};

TEST_F(WalkedWizardTest, AWalkTakesTheWizardFromWelcomeToTheEndPage) {
  usePayload(testsupport::runPayload({{"Main", {{u"readme.txt", testsupport::Bytes(3000, 'r')}}}},
                                     core::PlatformWm6));
  const std::int32_t exitCode = runWalked(
      "# prerequisites, welcome, destination, features, installation, end\n"
      "page 139\n"
      "tap 1009\n"
      "page 101\n"
      "tap 1009\n"
      "page 143\n"
      "tap 1009\n"
      "page 122\n"
      "tap 1009\n"
      "page 118\n"
      "expect 1006 \"Installation completed\"\n"
      "snapshot end\n"
      "tap 1009\n");
  EXPECT_EQ(exitCode, 0) << allLines();
  keepSnapshots({"end"});
}

// The sample's pages up to its feature page: the licence accepted, the
// device's storage, the custom page as it comes.
constexpr const char* kToTheFeaturePage =
    "page 139\n"
    "tap 1009\n"
    "page 101\n"
    "tap 1009\n"
    "page 135\n"
    "check 1027 on\n"
    "tap 1009\n"
    "page 143\n"
    "tap 1009\n"
    "page 179\n"
    "tap 1009\n"
    "page 122\n";

// Help/Deutsch unticked on the feature page, Back to the custom page and
// Next again: the feature page shows the choice as it was left, and the run
// installs no German help.
TEST_F(WalkedWizardTest, TheFeatureChoiceSurvivesBackAndNext) {
  ASSERT_NO_FATAL_FAILURE(useSampleProduct());
  const std::int32_t exitCode = runWalked(std::string(kToTheFeaturePage) +
                                          "tree 1017 \"Help/Deutsch\"\n"
                                          "tap 1008\n"
                                          "page 179\n"
                                          "tap 1009\n"
                                          "page 122\n"
                                          "snapshot features-kept\n"
                                          "tap 1009\n"
                                          "page 118\n"
                                          "expect 1006 \"Installation completed\"\n"
                                          "check 1070 off\n"
                                          "check 1096 off\n"
                                          "tap 1009\n");
  EXPECT_EQ(exitCode, 0) << allLines();
  EXPECT_TRUE(onDevice("Program Files/Korvan Sample/Help/sample_english.htm"));
  EXPECT_FALSE(onDevice("Program Files/Korvan Sample/Help/sample_german.htm"));
  keepSnapshots({"features-kept"});
}

// The counter counts the pages a person sees and the button that starts the
// installation says so, whether the device still needs the sample's
// redistributable (a kind without a page then comes before the
// installation) or has it already.
class StepCounterTest : public WalkedWizardTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StepCounterTest, TheCounterAndTheInstallButtonLeaveOutKindsWithoutAPage) {
  const bool runtimeThere = GetParam();
  ASSERT_NO_FATAL_FAILURE(useSampleProduct());
  if (runtimeThere) {
    fs::create_directories(deviceFsRoot() / "Windows");
    std::ofstream(deviceFsRoot() / "Windows" / "KorvanRuntime.dll") << "runtime";
  }
  const std::int32_t exitCode = runWalked(std::string(kToTheFeaturePage) +
                                          "expect 1009 \"Install\"\n"
                                          "snapshot feature-page-install\n"
                                          "tap 1009\n"
                                          "page 118\n"
                                          "check 1070 off\n"
                                          "check 1096 off\n"
                                          "tap 1009\n");
  EXPECT_EQ(exitCode, 0) << allLines();
  const std::vector<std::string> expected = {
      "Korvan Sample Installer | Next",       "Korvan Sample Installer (2/8) | Next",
      "Korvan Sample Installer (3/8) | Next", "Korvan Sample Installer (4/8) | Next",
      "Korvan Sample Installer (5/8) | Next", "Korvan Sample Installer (6/8) | Install",
      "Korvan Sample Installer (7/8) | Next", "Korvan Sample Installer (8/8) | Finish"};
  EXPECT_EQ(captions(), expected);
  EXPECT_TRUE(onDevice("Windows/KorvanRuntime.dll"));
  if (!runtimeThere) keepSnapshots({"feature-page-install"});
}

INSTANTIATE_TEST_SUITE_P(Runtime, StepCounterTest, ::testing::Bool());

// The sample's redistributable without its package: the person goes through
// every page, and the end page and the log say which package is missing.
TEST_F(WalkedWizardTest, AMissingPackageIsNamedOnTheEndPageAndInTheLog) {
  ASSERT_NO_FATAL_FAILURE(useSampleProduct([](const fs::path& product) {
    fs::remove_all(product / "ExtraData" / "Redist" / "KorvanRuntime" / "<TARGETDIR>");
  }));
  testsupport::LogCapture log;
  const std::int32_t exitCode =
      runWalked(std::string(kToTheFeaturePage) +
                "tap 1009\n"
                "page 118\n"
                "expect 1006 \"Installation failed\"\n"
                "expect-contains 1016 \"The package of Korvan Runtime is missing.\"\n"
                "snapshot missing-package\n"
                "tap 1009\n");
  EXPECT_EQ(exitCode, 1) << allLines();
  const std::vector<std::u16string> lines = log.lines();
  // The log says it as the end page does, with the package's display name.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::u16string& line) {
    return line.find(
               u"No package source for redistributable KorvanRuntime: The package of "
               u"Korvan Runtime is missing.") != std::u16string::npos;
  }));
  EXPECT_FALSE(onDevice("Program Files/Korvan Sample"));
  keepSnapshots({"missing-package"});
}

// How many colours the page's background shows down its right edge, where
// no control lies: one where the page is filled plainly, many where the
// theme's picture is drawn.
std::size_t backgroundColours(HWND page) {
  RECT place{};
  GetWindowRect(page, &place);
  const int x = place.right - 2;
  std::set<COLORREF> colours;
  HDC screen = GetDC(nullptr);
  for (int y = place.top; y < place.bottom; ++y) {
    bool covered = false;
    for (HWND child = GetWindow(page, GW_CHILD); child != nullptr && !covered;
         child = GetWindow(child, GW_HWNDNEXT)) {
      RECT control{};
      GetWindowRect(child, &control);
      covered = IsWindowVisible(child) != FALSE && x >= control.left && x < control.right &&
                y >= control.top && y < control.bottom;
    }
    if (!covered) colours.insert(GetPixel(screen, x, y) & 0xFFFFFF);
  }
  ReleaseDC(nullptr, screen);
  return colours.size();
}

// The pixels of a colour inside a window on the screen.
int pixelsOfColour(HWND window, COLORREF colour) {
  RECT place{};
  GetWindowRect(window, &place);
  int count = 0;
  HDC screen = GetDC(nullptr);
  for (int y = place.top; y < place.bottom; ++y) {
    for (int x = place.left; x < place.right; ++x) {
      count += (GetPixel(screen, x, y) & 0xFFFFFF) == colour ? 1 : 0;
    }
  }
  ReleaseDC(nullptr, screen);
  return count;
}

// The maintenance copy that a real installation of the sample leaves on its
// device looks as the installer did, on every screen: the sample ships only
// its QVGA theme and welcome image, and its device's platform takes the
// pictures of the PPC classes, yet the copy's pages stand on the theme and
// its welcome page shows the welcome image (its yellow mark).
TEST_F(WalkedWizardTest, TheMaintenanceCopyShowsTheThemeAndTheWelcomeImageOnEveryScreen) {
  constexpr COLORREF kWelcomeMark = RGB(242, 190, 74);
  ASSERT_NO_FATAL_FAILURE(useSampleProduct());
  // The installation runs on the host's clock: under the fake one every
  // timed wait moves time, so the unattended waiter's own polling would
  // count as silence while a busy machine writes the large installer copy.
  clock().uninstall();
  const std::int32_t installed = runApplication(u"silent_mode");
  clock().install();
  ASSERT_EQ(installed, 0);
  const std::u16string copy = testsupport::findMaintenanceCopy(deviceFsRoot());
  ASSERT_FALSE(copy.empty());
  struct Screen {
    int width;
    int height;
    int dpi;
    const char* snapshot;
  };
  const Screen screens[] = {
      {320, 240, 96, "maintenance_copy_320x240.png"},
      {240, 320, 96, "maintenance_copy_240x320.png"},
      {480, 640, 192, "maintenance_copy_480x640.png"},
      {640, 480, 96, "maintenance_copy_640x480.png"},
  };
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.snapshot);
    shim::ui::setScreen(screen.width, screen.height, screen.dpi);
    waitForPage(instlogic::PageKindPrerequisites);
    waitUntil([this] {
      const WizardPage* page = frame() != nullptr ? frame()->currentPage() : nullptr;
      return page != nullptr && IsWindowEnabled(GetDlgItem(page->m_hWnd, kPageNextId)) != FALSE;
    });
    then([this] { EXPECT_GT(backgroundColours(frame()->currentPage()->m_hWnd), 2u); });
    tapControl(kPageNextId);
    waitForPage(instlogic::PageKindWelcome);
    then([&] {
      HWND page = frame()->currentPage()->m_hWnd;
      EXPECT_GT(backgroundColours(page), 2u);
      HWND banner = GetDlgItem(page, WelcomePage::kBanner);
      EXPECT_TRUE(IsWindowVisible(banner));
      EXPECT_GT(pixelsOfColour(banner, kWelcomeMark), 0);
      saveSnapshot(screen.snapshot);
    });
    tapCancel();
    answerBox(u"Yes");
    const shim::ui::IdleHookScope time =
        shim::ui::onIdle([] { shim::ui::advanceClock(50); }, GetCurrentThreadId());
    runInstalledCopy(copy, u"");
  }
}

// A settings run with a screen, which moves through its pages by itself,
// whose target is a storage the device does not have: the person is shown
// the reason in a box, on every screen the device may have, nothing is
// written, and the run ends as failed (1), not as a cancel (-2).
TEST_F(WalkedWizardTest, ASettingsRunRefusedForItsTargetSaysWhyInABox) {
  usePayload(testsupport::runPayload({{"Main", {{u"readme.txt", testsupport::Bytes(30, 'r')}}}},
                                     core::PlatformWm6));
  std::ofstream(deviceFsRoot() / "settings.xml")
      << "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<AdministrativeData>\n"
         " <Language>1033</Language>\n"
         " <Destination IsTethered=\"No\" TargetPlatform=\"Unknown\" TargetDir=\"\\SD Card\""
         " WipeOldInst=\"No\" IsForAnyone=\"No\"/>\n</AdministrativeData>\n";
  // Time passes while nobody taps: the pages' timers fire.
  const shim::ui::IdleHookScope time =
      shim::ui::onIdle([] { shim::ui::advanceClock(50); }, GetCurrentThreadId());
  const struct {
    int width;
    int height;
    const char* picture;
  } screens[] = {{320, 240, "settings_refused_box.png"},
                 {240, 320, "settings_refused_box_240x320.png"},
                 {640, 480, "settings_refused_box_640x480.png"}};
  for (const auto& screen : screens) {
    SCOPED_TRACE(screen.picture);
    shim::ui::setScreen(screen.width, screen.height, 96);
    const std::size_t before = boxes().shown().size();
    boxes().beforeAnswer([&](HWND box) {
      saveSnapshot(screen.picture);
      // The whole box on the screen.
      RECT rect{};
      GetWindowRect(box, &rect);
      EXPECT_GE(rect.left, 0);
      EXPECT_GE(rect.top, 0);
      EXPECT_LE(rect.right, screen.width);
      EXPECT_LE(rect.bottom, screen.height);
    });
    answerBox(u"Close");
    EXPECT_EQ(runApplication(u"use_config \\settings.xml"), 1);
    const std::vector<testsupport::ShownBox> shown = boxes().shown();
    ASSERT_EQ(shown.size(), before + 1);
    EXPECT_EQ(shown.back().text,
              u"The target folder \\SD Card is neither a storage of the device nor a folder in its "
              u"root.");
    EXPECT_EQ(shown.back().caption, u"Test Program Installer");
    EXPECT_FALSE(onDevice("SD Card"));
    EXPECT_FALSE(onDevice("Program Files/Test Program"));
  }
}

}  // namespace
}  // namespace installer
