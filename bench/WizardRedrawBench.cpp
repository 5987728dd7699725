// Full redraws of the wizard's two busiest pages in the real frame at
// 320 x 240, over a fresh device of the sample product's profile with the
// sample product (version 1) loaded by a real controller:
// (a) the feature-selection page with 200 generated features besides the
//     product's own: 25 expanded groups of seven, mixed states (some leaves
//     not preselected) and unavailable leaves (no package source);
// (b) the installation page with both groups shown (the item group of a
//     package download and the overall group), both bars part-way, the
//     remaining time and the product's JPEG banner, its reports given through
//     its InstallProgressListener (no installation runs).
// One full redraw is RedrawWindow of the frame with RDW_INVALIDATE,
// RDW_ERASE, RDW_ALLCHILDREN and RDW_UPDATENOW, then the screen's publish (a
// listener is there, as the live window is). The same done to the page
// window alone gives the page's and its controls' share; the rest is the
// frame's and its title bar's. Rounds of both take turns; the figures are
// the rounds' medians. No reference library draws these pages: the
// figures stand against the goal of 60 redraws per second ("met" or
// "missed"). The process is pinned to one processor.
//
// Usage: wizard_redraw_bench [--snapshots <folder>] (the screens measured as
// "feat.png" and "inst.png", to look at).
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/model/Feature.h"
#include "installer/CInstallerApp.h"
#include "installer/pages/FeatureSelectionPage.h"
#include "installer/pages/InstallationPage.h"
#include "installer/wizard/InstallerWizardDlg.h"
#include "installer/wizard/PageFactory.h"
#include "installer/wizard/UserQuestionUi.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageInstallationLogic.h"
#include "instlogic/wizard/PageSequence.h"
#include "kfUiUtils/msgbox/MsgBoxDisp.h"
#include "platform/WinCePlatformAccess.h"
#include "shim/gdi/Screen.h"
#include "shim/kernel/Threads.h"
#include "shim/shell/StandIn.h"
#include "shim/user/Harness.h"
#include "testsupport/SceneDevice.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kGoal = 60.0;
constexpr UINT kFullRedraw = RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW;
// Where the screens measured are written as PNGs (empty: nowhere).
fs::path snapshotFolder;
const fs::path kSampleProduct = fs::path(KORVAN_SOURCE_DIR) / "examples" / "sample-product";

// Seconds of `count` redraws of the window with its children, each followed
// by a publish.
double secondsOfRedraws(HWND window, int count) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    RedrawWindow(window, nullptr, nullptr, kFullRedraw);
    shim::gdi::publish();
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Rounds of full redraws and of page redraws, taking turns so that a busy
// moment of the machine meets both; the medians of the rounds.
void report(const char* page, HWND frame, HWND pageWindow) {
  if (!snapshotFolder.empty()) {
    shim::ui::snapshot(nullptr, snapshotFolder / (std::string(page).substr(0, 4) + ".png"));
  }
  secondsOfRedraws(frame, 5);  // warm-up
  constexpr int kRounds = 15, kPerRound = 40;
  std::vector<double> rates, pageShares;
  for (int round = 0; round < kRounds; ++round) {
    const double full = secondsOfRedraws(frame, kPerRound);
    const double pageOnly = secondsOfRedraws(pageWindow, kPerRound);
    rates.push_back(kPerRound / full);
    pageShares.push_back(std::min(1.0, pageOnly / full));
  }
  const double rate = median(rates);
  const double pageShare = median(pageShares);
  std::printf(
      "%-28s %8.1f redraws/s  goal %.0f  %-6s  frame and title bar %4.1f %%, page and "
      "controls %4.1f %%\n",
      page, rate, kGoal, rate >= kGoal ? "met" : "missed", 100.0 * (1.0 - pageShare),
      100.0 * pageShare);
}

// The installation page as the benchmark shows it: its run never starts.
class RestingInstallationPage : public installer::InstallationPage {
 public:
  using InstallationPage::InstallationPage;
  void checkDialogSize() override { installer::WizardPage::checkDialogSize(); }
};

// One run of the frame over the controller, showing the first page of
// `kinds`; `measure` runs once that page is up and idle, then the frame ends.
void showAndMeasure(installer::CInstallerApp& app, instlogic::InstallerController& controller,
                    installer::UserQuestionUi& questions, const std::vector<std::int32_t>& kinds,
                    const std::function<bool(installer::InstallerWizardDlg&)>& measure) {
  instlogic::PageSequence& sequence = controller.getPageSequence();
  sequence.setMode(instlogic::WizardModeInstall);
  sequence.replaceAll(kinds.front());
  for (auto kind = kinds.rbegin(); kind + 1 != kinds.rend(); ++kind) {
    sequence.insertAfterCurrent(*kind);
  }
  installer::InstallerWizardDlg frame(controller.getOptions(), controller);
  app.m_pMainWnd = &frame;
  questions.setOwner(&frame);
  bool done = false;
  {
    const shim::ui::IdleHookScope hook = shim::ui::onIdle(
        [&] {
          if (done || frame.m_hWnd == nullptr || frame.currentPage() == nullptr ||
              sequence.getCurrentKind() != kinds.front() || !frame.IsWindowEnabled()) {
            return;
          }
          if (measure(frame)) {
            done = true;
            ::EndDialog(frame.m_hWnd, IDCANCEL);
          }
        },
        GetCurrentThreadId());
    frame.DoModal();
  }
  questions.setOwner(nullptr);
  app.m_pMainWnd = nullptr;
}

std::shared_ptr<core::Feature> addFeature(instlogic::InstallerController& controller,
                                          const std::shared_ptr<core::Feature>& parent,
                                          const std::u16string& name, bool preselected,
                                          bool available) {
  auto feature = std::make_shared<core::Feature>();
  feature->setName(name.c_str());
  feature->setPresel(preselected ? core::FeaturePreselDefault : core::FeaturePreselNotPreselected);
  feature->setMode(core::FeatureModeExpanded);
  parent->addSubFeature(feature);
  if (available) {
    feature->setCompressedSize(4096);
    controller.getPackageRegistry()->addSource(*feature, instlogic::PackageSourcePayloadEntry,
                                               feature->name(), 4096);
  }
  return feature;
}

// 25 groups of seven leaves below the product's own features; the leaves
// to show unticked.
std::vector<std::shared_ptr<core::Feature>> addGeneratedFeatures(
    instlogic::InstallerController& controller) {
  std::vector<std::shared_ptr<core::Feature>> unselected;
  auto digits = [](int value) {
    return std::u16string{static_cast<char16_t>(u'0' + value / 10),
                          static_cast<char16_t>(u'0' + value % 10)};
  };
  const std::shared_ptr<core::Feature> root = controller.getFeatureRoot();
  for (int group = 0; group < 25; ++group) {
    auto parent = addFeature(controller, root, u"Field tools " + digits(group), true, false);
    for (int leaf = 0; leaf < 7; ++leaf) {
      const bool selected = (group + leaf) % 3 != 0;
      auto feature = addFeature(controller, parent, u"Tool " + digits(group) + u"." + digits(leaf),
                                selected, (group * 7 + leaf) % 5 != 4);
      if (!selected) unselected.push_back(feature);
    }
  }
  return unselected;
}

int run() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  if (sched_setaffinity(0, sizeof(one), &one) != 0) std::printf("could not pin to one CPU\n");

  const testsupport::SceneDevice device(kSampleProduct / "device" / "profile.ini");
  const std::u16string payload = device.packOntoCard(kSampleProduct / "v1", "sample-1.0", 0);
  // The banner of the installation page: the product's JPEG, where the
  // installation's extraction would put it.
  fs::copy_file(kSampleProduct / "v1" / "Images" / "Banners" / "0_qvga.jpeg",
                device.fsRoot() / "banner.jpeg");

  shim::ui::resetWindowStandIn();
  shim::initWindowStandIn();
  shim::ui::setScreen(320, 240, 96);
  const int listener = shim::gdi::addScreenListener([](const shim::gdi::Surface&, const RECT&) {});

  installer::CInstallerApp app;
  const kfUiUtils::WindowedMessageService windowed;
  auto platform = std::make_shared<platform::WinCePlatformAccess>();
  instlogic::InstallerController controller({}, platform, platform);
  auto questions = std::make_shared<installer::UserQuestionUi>();
  questions->setController(&controller);
  controller.setMessageSink(questions);
  std::int32_t error = -1;
  if (!controller.loadInstallData(payload.c_str(), error) || !controller.startInstaller(error)) {
    std::printf("the sample product does not start (%d)\n", error);
    return 1;
  }
  const auto unselected = addGeneratedFeatures(controller);

  showAndMeasure(app, controller, *questions,
                 {instlogic::PageKindFeatureSelection, instlogic::PageKindEndInstall},
                 [&unselected, scrolled = false](installer::InstallerWizardDlg& frame) mutable {
                   auto* page = dynamic_cast<installer::FeatureSelectionPage*>(frame.currentPage());
                   if (page == nullptr) return true;
                   if (!scrolled) {
                     // Mixed states: some leaves unticked, as taps would leave them.
                     for (const auto& feature : unselected) {
                       page->setFeatureChecked(feature, false);
                     }
                     // Generated groups in view rather than the product's own.
                     for (int i = 0; i < 4; ++i)
                       page->tree().SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
                     scrolled = true;
                     return false;
                   }
                   report("feature selection (200)", frame.m_hWnd, frame.currentPageWindow());
                   return true;
                 });

  installer::setWizardPageFactoryForTesting(
      [](std::int32_t kind, instlogic::PageLogic* logic,
         installer::InstallerWizardDlg& frame) -> std::unique_ptr<installer::WizardPage> {
        if (kind != instlogic::PageKindInstallation) return nullptr;
        return std::make_unique<RestingInstallationPage>(
            dynamic_cast<instlogic::PageInstallationLogic*>(logic), frame);
      });
  bool reported = false;
  showAndMeasure(app, controller, *questions,
                 {instlogic::PageKindInstallation, instlogic::PageKindEndInstall},
                 [&reported](installer::InstallerWizardDlg& frame) {
                   auto* page = dynamic_cast<installer::InstallationPage*>(frame.currentPage());
                   if (page == nullptr) return true;
                   if (!reported) {
                     // Both groups (a package download), then the reports of a run
                     // part-way; they arrive as the page's posted messages.
                     ::PostMessageW(page->m_hWnd, installer::InstallationPage::kMessagePhase,
                                    instlogic::PhaseInstalling, 1);
                     page->beginOverall(5200);
                     page->setOverallDone(u"Program", 2300);
                     page->beginItem(900000);
                     page->setItemProgress(u"Samples", 350000);
                     page->setSecondsRemaining(95);
                     page->banner().clear();
                     page->banner().add(u"\\banner.jpeg", {});
                     page->banner().start(3600000);
                     reported = true;
                     return false;
                   }
                   report("installation", frame.m_hWnd, frame.currentPageWindow());
                   return true;
                 });
  installer::setWizardPageFactoryForTesting({});
  shim::gdi::removeScreenListener(listener);
  shim::ui::resetWindowStandIn();
  return reported ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--snapshots") snapshotFolder = argv[2];
  try {
    return run();
  } catch (const std::exception& failure) {
    std::printf("wizard_redraw_bench: %s\n", failure.what());
    return 1;
  }
}
