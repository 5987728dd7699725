#include "installer/pages/InstallationPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/model/BannerElement.h"
#include "core/model/CustomAction.h"
#include "core/model/InstallData.h"
#include "installer/tests/PageTestSupport.h"
#include "installer/wizard/PageFactory.h"
#include "instlogic/wizard/PageInstallationLogic.h"
#include "instlogic/wizard/PageSequence.h"
#include "kfUiUtils/ToolkitTesting.h"
#include "kfUiUtils/dialogs/DlgBase.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/kernel/Threads.h"
#include "shim/kernel/WriteFaults.h"
#include "shim/user/Harness.h"
#include "testsupport/DeviceProfiles.h"
#include "testsupport/ImageFiles.h"
#include "testsupport/InstallRunFixture.h"
#include "testsupport/LogCapture.h"
#include "testsupport/RealTimeWait.h"
#include "testsupport/TextConversion.h"
#include "testsupport/WizardFixture.h"

namespace installer {
namespace {

using testsupport::utf8;

// What the installation page showed after one of its own messages.
struct Seen {
  UINT message;
  int overallBar;
  bool itemBarShown;
  std::string caption;
};

// The installation page, recording what it shows into `seen`.
class RecordingInstallationPage : public InstallationPage {
 public:
  RecordingInstallationPage(instlogic::PageInstallationLogic* logic, InstallerWizardDlg& frame,
                            std::vector<Seen>& sink)
      : InstallationPage(logic, frame), seen(sink) {}

  std::vector<Seen>& seen;
  std::function<void()> onFirstProgress;
  // Paints of the page (read from other threads).
  std::atomic<int> paints{0};

  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (message == WM_PAINT) ++paints;
    const bool handled = InstallationPage::onMessage(message, wParam, lParam, result);
    if (message >= WM_USER + 1000 && message <= WM_USER + 1045 && m_hWnd != nullptr) {
      CString caption;
      GetDlgItem(1050)->GetWindowText(caption);
      seen.push_back({message,
                      static_cast<int>(::SendDlgItemMessageW(m_hWnd, 1051, PBM_GETPOS, 0, 0)),
                      ::IsWindowVisible(::GetDlgItem(m_hWnd, 1052)) != FALSE,
                      utf8(zelutils::CowString(caption.GetString()))});
      if (onFirstProgress && seen.back().overallBar > 0) {
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        auto first = std::move(onFirstProgress);
        onFirstProgress = nullptr;
        first();
      }
    }
    return handled;
  }
};

class InstallationPageTest : public testsupport::WizardTest {
 protected:
  // Destination and feature selection pass by themselves (their automatic
  // steps choose the first storage and the default features); kind 11 is a
  // recording installation page, kind 12 a test page.
  void usePages() {
    setWizardPageFactoryForTesting(
        [this](std::int32_t kind, instlogic::PageLogic* logic,
               InstallerWizardDlg& frame) -> std::unique_ptr<WizardPage> {
          if (kind == instlogic::PageKindInstallation) {
            auto* installLogic = dynamic_cast<instlogic::PageInstallationLogic*>(logic);
            if (installLogic != nullptr && beforeStart) beforeStart(*installLogic);
            auto page = std::make_unique<RecordingInstallationPage>(installLogic, frame, seen);
            page->onFirstProgress = [this] { saveSnapshot("installation-page.png"); };
            installationPage = page.get();
            ++installationPages;
            return page;
          }
          if (kind == instlogic::PageKindEndInstall) {
            ++endPages;
            return std::make_unique<testsupport::TestWizardPage>(kind, logic, frame);
          }
          return nullptr;
        });
  }
  void startInstall(const instlogic::InstallerOptions& options = {}) {
    usePayload(testsupport::runPayload({{"Main",
                                         {{u"readme.txt", testsupport::Bytes(3000, 'r')},
                                          {u"bin\\tool.dat", testsupport::Bytes(70000, 't')}}}},
                                       core::PlatformWm6));
    ASSERT_NO_FATAL_FAILURE(startController(options));
    // The overall total is what the features need.
    controller().getFeatureRoot()->subFeature(0)->setReqSpace(73000);
    usePages();
    setSequence({instlogic::PageKindDestination, instlogic::PageKindFeatureSelection,
                 instlogic::PageKindInstallation, instlogic::PageKindEndInstall});
  }
  // The worker waits in the hook until the test lets it go (the file
  // "\go.txt").
  void holdWorkerAt(const char16_t* hook) {
    auto action = std::make_shared<core::CustomAction>();
    action->setName(u"Hold");
    action->setActionType(core::CustomActionRunScript);
    action->setCommand(
        testsupport::text("function exec()\n local f = io.open('\\\\hold.txt', 'w')\n f:close()\n"
                          " while true do\n  local go = io.open('\\\\go.txt', 'r')\n"
                          "  if go then go:close() return end\n end\nend\n"));
    controller().getInstallData().addCustomAction(action);
    controller().getInstallData().setCustomActionsSequence(zelutils::CowString(u"[") + hook +
                                                           u"]Hold;");
  }
  // A banner of the install data with a 40 x 20 image of one colour for
  // the screen kind, written where the extraction puts it.
  void addBanner(const char16_t* name, std::int32_t kind, const char16_t* link, COLORREF colour) {
    const zelutils::CowString folder = controller().getTempFolder();
    ASSERT_TRUE(platform::createDirectories(*platform(), folder));
    auto banner = std::make_shared<core::BannerElement>();
    banner->setBaseName(name);
    banner->setAvailable(kind, true);
    banner->setFormat(kind, core::BannerBmp);
    banner->setLink(link);
    ASSERT_TRUE(controller().getInstallData().addBanner(banner));
    ASSERT_TRUE(platform::writeWholeFile(
        *platform(), testsupport::bmpFileBytes(40, 20, [colour](int, int) { return colour; }),
        platform::joinPath(folder, banner->imageFileName(kind))));
  }
  // The names of the banner files loaded so far, each with its outcome
  // ("Promo_qvga.bmp loaded").
  static std::vector<std::string> bannerLines(const testsupport::LogCapture& log) {
    std::vector<std::string> lines;
    for (const std::u16string& line : log.lines()) {
      if (line.rfind(u"File ", 0) == 0) {
        const std::string text = utf8(zelutils::CowString(line.c_str()));
        lines.push_back(text.substr(text.find_last_of("\\/") + 1));
      }
    }
    return lines;
  }
  bool workerHeld() const { return std::filesystem::exists(deviceFsRoot() / "hold.txt"); }
  void releaseWorker() { std::ofstream(deviceFsRoot() / "go.txt") << "go"; }
  instlogic::PageInstallationLogic& installationLogic() {
    auto* logic = dynamic_cast<instlogic::PageInstallationLogic*>(controller().getPageLogic());
    EXPECT_NE(logic, nullptr);
    return *logic;
  }
  std::vector<Seen> seen;
  int installationPages = 0;
  int endPages = 0;
  // The latest installation page made.
  RecordingInstallationPage* installationPage = nullptr;
  // Runs on the installation's logic before its page starts the run.
  std::function<void(instlogic::PageInstallationLogic&)> beforeStart;
};

TEST_F(InstallationPageTest, ASmallInstallationRunsThroughThePageToTheEndPageOnce) {
  ASSERT_NO_FATAL_FAILURE(startInstall());
  waitForPage(instlogic::PageKindEndInstall);
  tapControl(kPageNextId);
  EXPECT_EQ(runWizard(), IDOK);
  EXPECT_EQ(installationPages, 1);
  EXPECT_EQ(endPages, 1);
  EXPECT_EQ(controller().getInstallState(), instlogic::InstallStateChanged);
  ASSERT_FALSE(seen.empty());
  int highest = 0;
  for (const Seen& step : seen) {
    highest = std::max(highest, step.overallBar);
    // No package downloads: the overall group alone, in the middle.
    EXPECT_FALSE(step.itemBarShown);
  }
  EXPECT_EQ(seen.back().caption, "Installing...");
  EXPECT_EQ(highest, 100);
}

// The install data's banners that have an image for the screen class
// rotate on the page while it installs, at the install data's interval; a
// banner without one is passed over.
TEST_F(InstallationPageTest, TheBannersOfTheScreenClassRotateWhileItInstalls) {
  ASSERT_NO_FATAL_FAILURE(startInstall());
  ASSERT_NO_FATAL_FAILURE(
      addBanner(u"Promo", core::ScreenQvga, u"http://www.example.com/promo", RGB(200, 0, 0)));
  ASSERT_NO_FATAL_FAILURE(addBanner(u"Portrait", core::ScreenPpcPortrait, u"", RGB(0, 200, 0)));
  ASSERT_NO_FATAL_FAILURE(addBanner(u"News", core::ScreenQvga, u"", RGB(0, 0, 200)));
  controller().getInstallData().setBannerInterval(500);
  holdWorkerAt(u"INSTALL-COPYFILES");
  testsupport::LogCapture log;
  waitUntil([this] { return workerHeld(); });
  then([&] {
    BannerCtrl& banner = installationPage->banner();
    EXPECT_TRUE(IsWindowVisible(banner.m_hWnd));
    EXPECT_EQ(banner.entryCount(), 2u);
    EXPECT_TRUE(banner.hasLinks());
    saveSnapshot("installation-page-banner.png");
    shim::ui::advanceClock(500);
  });
  waitUntil([&] { return bannerLines(log).size() >= 2; });
  then([&] {
    EXPECT_EQ(bannerLines(log),
              (std::vector<std::string>{"Promo_qvga.bmp loaded", "News_qvga.bmp loaded"}));
    releaseWorker();
  });
  waitForPage(instlogic::PageKindEndInstall);
  tapControl(kPageNextId);
  EXPECT_EQ(runWizard(), IDOK);
}

// On a portrait screen a banner with no image of its own shows its QVGA one,
// scaled with the screen, and that is said once; one with an image of its
// own shows that as it is.
TEST_F(InstallationPageTest, AQvgaBannerStandsInScaledWhereTheClassHasNone) {
  shim::ui::setScreen(480, 640, 192);
  kfUiUtils::resetToolkitStateForTesting();
  ASSERT_NO_FATAL_FAILURE(startInstall());
  ASSERT_NO_FATAL_FAILURE(addBanner(u"Promo", core::ScreenQvga, u"", RGB(200, 0, 0)));
  ASSERT_NO_FATAL_FAILURE(addBanner(u"Portrait", core::ScreenPpcPortrait, u"", RGB(0, 200, 0)));
  controller().getInstallData().setBannerInterval(500);
  holdWorkerAt(u"INSTALL-COPYFILES");
  testsupport::LogCapture log;
  const auto shownSize = [this] {
    return kfUiUtils::detail::bitmapSize(installationPage->banner().shownBitmap());
  };
  waitUntil([this] { return workerHeld(); });
  then([&] {
    EXPECT_EQ(installationPage->banner().entryCount(), 2u);
    // 40 x 20 grown to the screen's scale: twice the QVGA screen's density.
    EXPECT_EQ(shownSize().cx, 80);
    EXPECT_EQ(shownSize().cy, 40);
    saveSnapshot("installation-page-banner-480x640.png");
    shim::ui::advanceClock(500);
  });
  waitUntil([&] { return bannerLines(log).size() >= 2; });
  then([&] {
    EXPECT_EQ(bannerLines(log),
              (std::vector<std::string>{"Promo_qvga.bmp loaded", "Portrait_ppcV.bmp loaded"}));
    EXPECT_EQ(shownSize().cx, 40);
    // The next turn of the rotation and the page refreshed tell nothing
    // more.
    shim::ui::advanceClock(500);
    installationPage->refresh();
    const std::vector<std::u16string> lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         u"Promo_ppcV is missing; Promo_qvga is shown in its place"),
              1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::u16string& line) {
                              return line.find(u"_qvga is shown in its place") !=
                                     std::u16string::npos;
                            }),
              1);
    releaseWorker();
  });
  waitForPage(instlogic::PageKindEndInstall);
  tapControl(kPageNextId);
  EXPECT_EQ(runWizard(), IDOK);
}

}  // namespace
}  // namespace installer

namespace installer {
namespace {

TEST(RemainingTimeTextTest, SecondsUpToAMinuteThenWholeMinutesAndNoEstimateEmpty) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0xFFFFFFFFu, ""},           {0, "0 seconds remaining"},  {60, "60 seconds remaining"},
      {61, "1 minutes remaining"}, {75, "1 minutes remaining"}, {3600, "60 minutes remaining"},
      {0x80000000u, ""},
  };
  for (const auto& [seconds, expected] : cases) {
    EXPECT_EQ(utf8(remainingTimeText(seconds)), expected) << seconds;
  }
}

// The page over a logic that is not an installation's: nothing starts, and
// a test thread drives the listener with exact values.
class InstallationListenerTest : public testsupport::WizardTest {
 protected:
  void start(const instlogic::InstallerOptions& options = {}) {
    useTestLogics();
    ASSERT_NO_FATAL_FAILURE(startController(options));
    setWizardPageFactoryForTesting([](std::int32_t kind, instlogic::PageLogic* logic,
                                      InstallerWizardDlg& frame) -> std::unique_ptr<WizardPage> {
      if (kind == instlogic::PageKindInstallation) {
        return std::make_unique<InstallationPage>(nullptr, frame);
      }
      if (kind == instlogic::PageKindEndInstall) {
        return std::make_unique<testsupport::TestWizardPage>(kind, logic, frame);
      }
      (void)logic;
      return nullptr;
    });
    setSequence({instlogic::PageKindInstallation, instlogic::PageKindEndInstall});
    waitForPage(instlogic::PageKindInstallation);
  }
  InstallationPage& page() const {
    auto* page = dynamic_cast<InstallationPage*>(frame()->currentPage());
    EXPECT_NE(page, nullptr);
    return *page;
  }
  // The reports, from a thread of their own; they never wait for this one.
  void report(const std::function<void(instlogic::InstallProgressListener&)>& reports) {
    then([this, reports] {
      instlogic::InstallProgressListener& listener = page();
      std::thread worker([&] { reports(listener); });
      worker.join();
    });
  }
  int bar(int id) const {
    return static_cast<int>(::SendDlgItemMessageW(page().m_hWnd, id, PBM_GETPOS, 0, 0));
  }
  std::string textOf(int id) const { return pagetest::textOf(page(), id); }
  bool visible(int id) const { return IsWindowVisible(GetDlgItem(page().m_hWnd, id)) != FALSE; }
  // The control's top in the page's client coordinates.
  int top(int id) const {
    RECT rect{};
    GetWindowRect(GetDlgItem(page().m_hWnd, id), &rect);
    MapWindowPoints(nullptr, page().m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    return rect.top;
  }
  void expect(const std::function<void()>& check) { then(check); }
};

TEST_F(InstallationListenerTest, ReportsBecomeBarsTextsAndLayouts) {
  ASSERT_NO_FATAL_FAILURE(start());
  // The page opens with the overall group alone, moved to the middle; the
  // item bar keeps its place. Each group's texts move with its bar.
  int itemTop = 0;
  int middle = 0;
  int captionOffset = 0;
  expect([&] {
    EXPECT_FALSE(visible(1052));
    itemTop = top(1052);
    middle = top(1051);
    captionOffset = top(1050) - top(1051);
    EXPECT_GT(middle, itemTop);
  });
  // Before the overall total, progress is dropped.
  report([](auto& listener) { listener.setOverallDone(u"early", 10); });
  expect([this] { EXPECT_EQ(bar(1051), 0); });
  // Three redistributables: six steps of 16.
  report([](auto& listener) { listener.beginRedistributables(3); });
  for (int step = 1; step <= 6; ++step) {
    report([step](auto& listener) {
      if (step % 2 == 1) {
        listener.setRedistributable(u"Runtime");
      } else {
        listener.stepRedistributable();
      }
    });
    expect([this, step] { EXPECT_EQ(bar(1051), 16 * step); });
  }
  expect([this] {
    EXPECT_EQ(textOf(1050), "Installing redistributables...");
    EXPECT_EQ(textOf(1056), "Runtime");
  });
  // No count: no step.
  report([](auto& listener) {
    listener.beginRedistributables(0);
    listener.setRedistributable(u"Other");
    listener.stepRedistributable();
  });
  expect([this] { EXPECT_EQ(bar(1051), 0); });
  // An item below one KiB stays at 0 until it ends.
  report([](auto& listener) {
    listener.setPhase(instlogic::PhaseDownloadingNewInstaller);
    listener.beginItem(1000);
    listener.setItemProgress(u"small.bin", 500);
  });
  expect([&] {
    EXPECT_TRUE(visible(1052));
    EXPECT_FALSE(visible(1051)) << "item only";
    EXPECT_EQ(bar(1052), 0);
    EXPECT_EQ(textOf(1055), "small.bin");
    // The item group alone in the middle, the overall bar back at its own
    // place below.
    EXPECT_EQ(top(1052), middle);
    EXPECT_EQ(middle, (itemTop + top(1051)) / 2);
    EXPECT_EQ(top(1050) - top(1051), captionOffset);
  });
  report([](auto& listener) { listener.endItem(false); });
  expect([this] {
    EXPECT_EQ(bar(1052), 100);
    EXPECT_EQ(textOf(1054), "Download completed");
    EXPECT_FALSE(visible(1053));
  });
  // A 5 GiB item half done.
  report([](auto& listener) {
    listener.beginItem(std::uint64_t{5} << 30);
    listener.setItemProgress(u"big.bin", std::uint64_t{5} << 29);
  });
  expect([this] {
    EXPECT_EQ(bar(1052), 50);
    EXPECT_EQ(textOf(1053), "2560.00 MB/5120.00 MB");
    EXPECT_TRUE(visible(1055)) << "the next item's name shows again";
    EXPECT_EQ(textOf(1054), "Downloading...");
    saveSnapshot("installation-page-item.png");
  });
  // Phases: 0 without package downloads is the overall group alone; 8 the
  // backup layout without the banner.
  report([](auto& listener) { listener.setPhase(instlogic::PhaseInstalling); });
  expect([this] {
    EXPECT_FALSE(visible(1052));
    EXPECT_TRUE(visible(1051));
    EXPECT_EQ(textOf(1050), "Installing...");
  });
  expect([&] { EXPECT_EQ(top(1051), middle); });
  // Phases with downloads (as the worker computes them for phases 0 and 6)
  // show both groups at their own places.
  for (const auto& [phase, downloads] :
       {std::pair{instlogic::PhaseInstalling, InstallationPage::kPackageDownloads},
        std::pair{instlogic::PhaseInstallingRedistributables,
                  InstallationPage::kRedistDownloads}}) {
    expect([&, phase = phase, downloads = downloads] {
      SCOPED_TRACE(phase);
      page().SendMessage(InstallationPage::kMessagePhase, static_cast<WPARAM>(phase), downloads);
      EXPECT_TRUE(visible(1051));
      EXPECT_TRUE(visible(1052));
      EXPECT_EQ(top(1052), itemTop);
      EXPECT_EQ(middle, (itemTop + top(1051)) / 2);
      EXPECT_EQ(top(1050) - top(1051), captionOffset);
    });
  }
  report([](auto& listener) { listener.setPhase(instlogic::PhaseBackup); });
  expect([&] {
    EXPECT_FALSE(visible(1052));
    EXPECT_FALSE(visible(1075));
    EXPECT_EQ(textOf(1050), "Backup in progress...");
    EXPECT_EQ(top(1051), itemTop) << "the overall group takes the item group's place";
    EXPECT_EQ(top(1050) - top(1051), captionOffset);
  });
  // Removing files keeps the layout with its own caption; installing the
  // features changes nothing.
  report([](auto& listener) { listener.setPhase(instlogic::PhaseRemovingFeatures); });
  report([](auto& listener) { listener.setPhase(instlogic::PhaseInstallingFeatures); });
  expect([&] {
    EXPECT_EQ(textOf(1050), "Removing files...");
    EXPECT_EQ(top(1051), itemTop);
    EXPECT_FALSE(visible(1052));
  });
  // The end with close-wizard and failure ends the frame with 2, without
  // the end page.
  report([](auto& listener) {
    listener.beginOverall(100);
    listener.finish(false, false, true);
  });
  EXPECT_EQ(runWizard(), IDCANCEL);
}

// The end of a run moves the wizard on once: the end handled again (its
// message repeated, or still queued) posts no second Next, which would
// skip the end page.
TEST_F(InstallationListenerTest, TheEndMovesTheWizardOnOnce) {
  ASSERT_NO_FATAL_FAILURE(start());
  then([this] {
    InstallationPage& shown = page();
    std::thread worker([&shown] {
      shown.beginOverall(100);
      shown.setOverallDone(u"done", 100);
      shown.finish(true, true, false);
    });
    worker.join();
    shown.SendMessage(InstallationPage::kMessageOverall);
    shown.SendMessage(InstallationPage::kMessageOverall);
    MSG message{};
    while (PeekMessageW(&message, shown.m_hWnd, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    EXPECT_EQ(bar(1051), 100);
    int nexts = 0;
    while (PeekMessageW(&message, frame()->m_hWnd, kMessageWizardNext, kMessageWizardNext,
                        PM_REMOVE)) {
      ++nexts;
    }
    EXPECT_EQ(nexts, 1);
    frame()->PostMessage(kMessageWizardNext, 0, 0);
  });
  waitForPage(instlogic::PageKindEndInstall);
  then([this] { frame()->EndDialog(IDOK); });
  EXPECT_EQ(runWizard(), IDOK);
}

}  // namespace
}  // namespace installer

namespace installer {
namespace {

// Asked to take times, the run's end first shows the seconds it took; then
// a successful run with close-wizard ends the frame with 1.
TEST_F(InstallationListenerTest, WithTakeTimesTheEndShowsTheElapsedSeconds) {
  instlogic::InstallerOptions options;
  options.takeTimes = true;
  ASSERT_NO_FATAL_FAILURE(start(options));
  std::vector<std::u16string> shown;
  shim::ui::setMessageBoxResponder(
      [&shown](std::u16string_view text, std::u16string_view, UINT, HWND) -> std::optional<int> {
        shown.emplace_back(text);
        return IDOK;
      });
  report([](auto& listener) {
    listener.beginOverall(100);
    listener.finish(true, true, true);
  });
  EXPECT_EQ(runWizard(), IDOK);
  shim::ui::setMessageBoxResponder(nullptr);
  ASSERT_EQ(shown.size(), 1u);
  const std::string elapsed = utf8(zelutils::CowString(shown[0].c_str()));
  EXPECT_EQ(elapsed.rfind("Elapsed: ", 0), 0u) << elapsed;
  EXPECT_GT(elapsed.size(), 9u) << elapsed;
  EXPECT_EQ(elapsed.find_first_not_of("0123456789", 9), std::string::npos) << elapsed;
}

}  // namespace
}  // namespace installer

namespace installer {
namespace {

// Cancel while the worker is held after copying the files, so the cancel
// question comes while it runs.
class InstallationCancelTest : public InstallationPageTest {
 protected:
  // Taps Cancel while the worker is held, answers the question, then lets
  // the worker go on; the end page's Next ends the wizard.
  void cancelWith(const char16_t* answer, const instlogic::InstallerOptions& options = {},
                  const char16_t* question = kInstallationQuestion) {
    ASSERT_NO_FATAL_FAILURE(startInstall(options));
    holdWorkerAt(u"INSTALL-COPYFILES");
    waitUntil([this] { return workerHeld(); });
    answerBox(answer);
    tapCancel();
    then([this] { releaseWorker(); });
    waitForPage(instlogic::PageKindEndInstall);
    tapControl(kPageNextId);
    runWizard();
    EXPECT_EQ(endPages, 1);
    ASSERT_EQ(boxes().shown().size(), 1u);
    EXPECT_EQ(boxes().shown()[0].text, question);
  }

  static constexpr const char16_t* kInstallationQuestion =
      u"Are you sure you want to abort installation?";
};

TEST_F(InstallationCancelTest, NoLetsTheRunFinish) {
  ASSERT_NO_FATAL_FAILURE(cancelWith(u"No"));
  EXPECT_EQ(controller().getInstallState(), instlogic::InstallStateChanged);
}

TEST_F(InstallationCancelTest, YesCancelsTheRun) {
  ASSERT_NO_FATAL_FAILURE(cancelWith(u"Yes"));
  EXPECT_EQ(controller().getInstallState(), instlogic::InstallStateCancelled);
}

// When nobody sees the screen any more (the live window's display went
// away) while the run copies, the run is cancelled as by the close cross:
// the question and the rollback answer themselves as for nobody, the run
// rolls back, and the end page ends the wizard without a tap.
TEST_F(InstallationCancelTest, WhenNobodySeesTheScreenTheRunIsCancelledAndRolledBack) {
  ASSERT_NO_FATAL_FAILURE(startInstall());
  holdWorkerAt(u"INSTALL-COPYFILES");
  waitUntil([this] { return workerHeld(); });
  then([this] {
    ASSERT_TRUE(
        std::filesystem::exists(deviceFsRoot() / "Program Files" / "Test Program" / "readme.txt"));
    kfUiUtils::loseScreen();
  });
  then([this] { releaseWorker(); });
  EXPECT_EQ(runWizard(), IDCANCEL);
  EXPECT_EQ(endPages, 1);
  EXPECT_EQ(controller().getInstallState(), instlogic::InstallStateCancelled);
  EXPECT_FALSE(
      std::filesystem::exists(deviceFsRoot() / "Program Files" / "Test Program" / "readme.txt"));
  // Nothing was left for a person to answer.
  EXPECT_TRUE(boxes().shown().empty());
}

}  // namespace
}  // namespace installer

namespace installer {
namespace {

// A run that makes a backup first asks about the backup, unless it is the
// download of a new version.
TEST_F(InstallationCancelTest, WithABackupTheQuestionIsAboutTheBackup) {
  instlogic::InstallerOptions options;
  options.createBackup = true;
  options.updateMode = instlogic::UpdateModeFeatures;
  ASSERT_NO_FATAL_FAILURE(
      cancelWith(u"No", options, u"Are you sure you want to abort the backup process?"));
  EXPECT_EQ(controller().getInstallState(), instlogic::InstallStateChanged);
}

TEST_F(InstallationCancelTest, ForANewVersionTheQuestionIsAboutTheInstallation) {
  instlogic::InstallerOptions options;
  options.createBackup = true;
  options.updateMode = instlogic::UpdateModeNewVersion;
  ASSERT_NO_FATAL_FAILURE(cancelWith(u"No", options));
}

// The run has ended, its end still queued for the page, when Cancel comes:
// the end is handled inside the question's loop but waits for the answer,
// and then moves the wizard on once.
TEST_F(InstallationCancelTest, AnEndQueuedBeforeTheCancelQuestionWaitsForTheAnswer) {
  ASSERT_NO_FATAL_FAILURE(startInstall());
  holdWorkerAt(u"INSTALL-COPYFILES");
  waitUntil([this] { return workerHeld(); });
  answerBox(u"No");
  HWND pageWindow = nullptr;
  boxes().beforeAnswer([&](HWND) {
    MSG queued{};
    EXPECT_TRUE(IsWindow(pageWindow)) << "the page stays under its question";
    EXPECT_FALSE(PeekMessageW(&queued, pageWindow, InstallationPage::kMessageOverall,
                              InstallationPage::kMessageOverall, PM_NOREMOVE))
        << "the reports were handled while the question is open";
    EXPECT_FALSE(PeekMessageW(&queued, frame()->m_hWnd, kMessageWizardNext, kMessageWizardNext,
                              PM_NOREMOVE));
    EXPECT_EQ(controller().getPageSequence().getCurrentKind(), instlogic::PageKindInstallation);
    EXPECT_EQ(endPages, 0);
    saveSnapshot("installation-page-cancel-question.png");
  });
  then([&] {
    pageWindow = installationPage->m_hWnd;
    releaseWorker();
    installationLogic().getProcess().waitForEnd();
    // The close cross's command at once, before the queued end.
    frame()->SendMessage(WM_COMMAND, IDCANCEL, 0);
  });
  waitForPage(instlogic::PageKindEndInstall);
  tapControl(kPageNextId);
  EXPECT_EQ(runWizard(), IDOK);
  EXPECT_EQ(endPages, 1);
  EXPECT_EQ(controller().getInstallState(), instlogic::InstallStateChanged);
  ASSERT_EQ(boxes().shown().size(), 1u);
  EXPECT_EQ(boxes().shown()[0].text, kInstallationQuestion);
}

// One write into the device fails (the disk is full once): the engine asks
// from its worker whether to resume. The question shows on the worker's
// thread while this thread goes on pumping and painting the page; "Yes"
// writes the file again and the run ends well.
TEST_F(InstallationPageTest, TheWorkersResumeQuestionShowsOnItsThreadWhileThePagePaints) {
  // A write inside the feature's first file fails, whatever the run wrote
  // before it.
  testsupport::writeDeviceProfile(deviceFolder(), "[Faults]\nFailWriteAtByte=1000 readme.txt\n");
  shim::resetWriteFaults();
  ASSERT_NO_FATAL_FAILURE(startInstall());
  // No write-speed calibration: a shorter run.
  beforeStart = [](instlogic::PageInstallationLogic& logic) {
    logic.getProcess().setCalibrationLimitsForTesting({0, 100, 2000, 0, 100000, 5000});
  };
  const DWORD uiThread = GetCurrentThreadId();
  DWORD askingThread = 0;
  boxes().beforeAnswer([&](HWND) {
    askingThread = GetCurrentThreadId();
    // The page repaints on its own thread while this one waits in its box.
    const int before = installationPage->paints;
    InvalidateRect(installationPage->m_hWnd, nullptr, TRUE);
    EXPECT_TRUE(testsupport::waitForReal([&] { return installationPage->paints > before; },
                                         std::chrono::milliseconds(1)))
        << "the page was not painted";
    saveSnapshot("installation-page-worker-question.png");
  });
  answerBox(u"Yes");
  waitForPage(instlogic::PageKindEndInstall);
  tapControl(kPageNextId);
  EXPECT_EQ(runWizard(), IDOK);
  ASSERT_EQ(boxes().shown().size(), 1u);
  const testsupport::ShownBox question = boxes().shown()[0];
  EXPECT_EQ(question.text,
            u"An error occurred while installing features to the destination folder.\nDo you "
            u"want to resume installation?\n\nChoosing No will abort installation.");
  EXPECT_EQ(question.thread, askingThread);
  EXPECT_NE(question.thread, uiThread);
  EXPECT_EQ(endPages, 1);
  EXPECT_EQ(controller().getInstallState(), instlogic::InstallStateChanged);
  std::ifstream readme(deviceFsRoot() / "Program Files" / "Test Program" / "readme.txt",
                       std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(readme), {}), std::string(3000, 'r'));
  testsupport::writeDeviceProfile(deviceFolder(), "");
  shim::resetWriteFaults();
}

}  // namespace
}  // namespace installer
