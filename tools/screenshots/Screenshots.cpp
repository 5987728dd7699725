// korvan-screenshots: pictures of every page and dialog of the wizard, each
// variant once, as "<folder>/<nn>-<name>.png", the same bytes from the same
// build.
//
// The tool makes a fresh simulated device of its own profile (fixed free
// space), packs the sample product's two versions onto its storage card with
// fixed file times and runs the scenes one after the other on that device,
// each in a child process of its own (so that each starts as a new run of
// the program would): the application object runs in process, as the
// program's main does, under a fixed clock, driven by the scene's script
// through the harness as a person would. Pages that a worker moves are taken
// in states the tool fixes: the installation page once its run has ended,
// given fixed progress reports through its InstallProgressListener before
// the end is delivered; the prerequisites page once its checks have ended.
//
// Usage: korvan-screenshots <output folder>
//        korvan-screenshots --list      (the pictures it writes, one a line)
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "installer/CInstallerApp.h"
#include "installer/pages/InstallationPage.h"
#include "installer/pages/PrerequisitesPage.h"
#include "installer/wizard/InstallerWizardDlg.h"
#include "installer/wizard/PageFactory.h"
#include "instlogic/wizard/PageInstallationLogic.h"
#include "instlogic/wizard/PagePrerequisitesLogic.h"
#include "instlogic/wizard/PageSequence.h"
#include "kfUiUtils/msgbox/MsgBoxDialog.h"
#include "shim/kernel/Device.h"
#include "shim/kernel/Threads.h"
#include "shim/shell/StandIn.h"
#include "shim/user/Dialogs.h"
#include "shim/user/Harness.h"
#include "testsupport/FakeClock.h"
#include "testsupport/SceneDevice.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using zelutils::CowString;

const fs::path kSourceDir = KORVAN_SOURCE_DIR;
const fs::path kSampleProduct = kSourceDir / "examples" / "sample-product";
// 2026-01-01 00:00:00 UTC: the packed files' time.
constexpr std::int64_t kFileTime = 1767225600;
const char16_t* const kVersion1 = u"\\Storage Card\\sample-1.0\\setup.kires";
const char16_t* const kVersion2 = u"\\Storage Card\\sample-2.0\\setup.kires";

// Page templates (QVGA) and the controls the scenes use.
constexpr int kPrerequisitesTemplate = 139;
constexpr int kWelcomeTemplate = 101;
constexpr int kLicenceTemplate = 135;
constexpr int kDestinationTemplate = 143;
constexpr int kCustomTemplate = 179;
constexpr int kFeaturesTemplate = 122;
constexpr int kInstallationTemplate = 115;
constexpr int kEndTemplate = 118;
constexpr int kNext = 1009;
constexpr int kLicenceAccept = 1027;
constexpr int kStorageCombo = 1058;
constexpr int kLaunchBox = 1096;
// How far the clock moves each time the user-interface thread is idle and
// the script waits.
constexpr std::uint32_t kWaitStepMs = 50;

// ---- The pictures ---------------------------------------------------------------------------

fs::path outputFolder;

void capture(const std::string& name) {
  if (!shim::ui::snapshot(nullptr, outputFolder / (name + ".png"))) {
    std::fprintf(stderr, "korvan-screenshots: %s could not be written\n", name.c_str());
    std::exit(1);
  }
}

// ---- Worker-moved pages in fixed states -----------------------------------------------------

// What the installation page shows when it is taken: the phase, whether the
// item group (a download) is shown, the bars and the remaining time.
struct ProgressState {
  std::string picture;
  std::int32_t phase = instlogic::PhaseInstalling;
  bool itemGroup = true;
};
ProgressState progressState;

// The installation page of a scene: its run goes as usual; when the run
// has ended, the page is given the scene's fixed reports and taken, and only
// then is the end delivered.
class CapturedInstallationPage : public installer::InstallationPage {
 public:
  static constexpr UINT kReportFixed = WM_USER + 1200;
  static constexpr UINT kTake = WM_USER + 1201;
  using InstallationPage::InstallationPage;

  void finish(bool success, bool changed, bool closeWizard) override {
    end_ = [this, success, changed, closeWizard] {
      InstallationPage::finish(success, changed, closeWizard);
    };
    ::PostMessageW(m_hWnd, kReportFixed, 0, 0);
  }
  void finishSimple(bool success) override {
    end_ = [this, success] { InstallationPage::finishSimple(success); };
    ::PostMessageW(m_hWnd, kReportFixed, 0, 0);
  }

  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (message == kReportFixed) {
      // The reports post their own messages; the picture is taken after them.
      ::PostMessageW(m_hWnd, kMessagePhase, static_cast<WPARAM>(progressState.phase),
                     progressState.itemGroup ? 1 : 0);
      beginOverall(5200);
      setOverallDone(u"Program", 2300);
      if (progressState.itemGroup) {
        beginItem(900000);
        setItemProgress(u"Samples", 350000);
      }
      setSecondsRemaining(95);
      ::PostMessageW(m_hWnd, kTake, 0, 0);
      result = 0;
      return true;
    }
    if (message == kTake) {
      // The banner rotation runs on the clock the workers move: the first
      // banner, held.
      banner().stop();
      if (banner().entryCount() > 0 && banner().currentIndex() != 0) {
        while (banner().currentIndex() != 0) banner().advance();
      }
      capture(progressState.picture);
      if (end_) end_();
      result = 0;
      return true;
    }
    return InstallationPage::onMessage(message, wParam, lParam, result);
  }

 private:
  std::function<void()> end_;
};

// The prerequisites page, taken once its checks have ended.
std::string prerequisitesPicture;

class CapturedPrerequisitesPage : public installer::PrerequisitesPage {
 public:
  using PrerequisitesPage::PrerequisitesPage;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    const bool handled = PrerequisitesPage::onMessage(message, wParam, lParam, result);
    if (message == kMessageChecksFinished && !prerequisitesPicture.empty()) {
      capture(prerequisitesPicture);
      prerequisitesPicture.clear();
    }
    return handled;
  }
};

void useCapturedPages() {
  installer::setWizardPageFactoryForTesting(
      [](std::int32_t kind, instlogic::PageLogic* logic,
         installer::InstallerWizardDlg& frame) -> std::unique_ptr<installer::WizardPage> {
        if (kind == instlogic::PageKindInstallation) {
          return std::make_unique<CapturedInstallationPage>(
              dynamic_cast<instlogic::PageInstallationLogic*>(logic), frame);
        }
        if (kind == instlogic::PageKindPrerequisites) {
          return std::make_unique<CapturedPrerequisitesPage>(logic, frame);
        }
        return installer::makeBuiltInWizardPage(kind, logic, frame);
      });
}

// ---- The scene's script ---------------------------------------------------------------------

// Steps run in order from the user-interface thread's idle hook: a wait is
// done once its condition holds, an action runs once. Message boxes are
// answered in order from any thread's idle hook.
class Script {
 public:
  void waitUntil(std::function<bool()> ready) { steps_.push_back({std::move(ready), {}}); }
  void then(std::function<void()> action) { steps_.push_back({{}, std::move(action)}); }

  // Waits for a page made from the template (shown, its frame enabled).
  void page(int templateId) {
    waitUntil([this, templateId] {
      HWND page = shim::ui::findDialog(templateId);
      if (page == nullptr || !IsWindowVisible(page)) return false;
      HWND top = page;
      while (GetParent(top) != nullptr) top = GetParent(top);
      if (!IsWindowEnabled(top)) return false;
      current_ = page;
      return true;
    });
  }
  // Waits until the current page's control is enabled (a worker's result).
  void waitUntilEnabled(int id) {
    waitUntil([this, id] { return IsWindowEnabled(GetDlgItem(current_, id)) != FALSE; });
  }
  void tap(int id) {
    then([this, id] { shim::ui::tapControl(current_, id); });
  }
  void shot(const std::string& name) {
    then([name] { capture(name); });
  }
  // Unticks (or ticks) a check box of the current page.
  void check(int id, bool on) {
    then([this, id, on] {
      HWND box = GetDlgItem(current_, id);
      const bool ticked = SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
      if (ticked != on) shim::ui::tapControl(current_, id);
    });
  }
  // The next message box gets a tap on its button with the label (taken
  // first when `picture` names one).
  void answer(std::u16string label, std::string picture = {}) {
    answers_.push_back({std::move(label), std::move(picture)});
  }

  // Runs the application over the command text with the script; the exit
  // code. The script must be used up.
  std::int32_t run(const std::u16string& commandText, const char16_t* program) {
    installer::CInstallerApp app;
    app.setScreenAvailable(true);
    app.setProgramPathForTesting(program);
    {
      const shim::ui::IdleHookScope steps =
          shim::ui::onIdle([this] { runSteps(); }, GetCurrentThreadId());
      const shim::ui::IdleHookScope boxes = shim::ui::onIdle([this] { answerBoxes(); });
      app.InitInstance(CowString(commandText.c_str()));
    }
    if (next_ != steps_.size() || !answers_.empty()) {
      std::fprintf(stderr,
                   "korvan-screenshots: the run ended at step %zu of %zu, %zu answers left\n",
                   next_, steps_.size(), answers_.size());
      std::exit(1);
    }
    return app.isExitCodeSet() ? app.exitCode() : -1;
  }

 private:
  struct Step {
    std::function<bool()> ready;
    std::function<void()> action;
  };
  struct Answer {
    std::u16string label;
    std::string picture;
  };

  static HWND shownBox() {
    for (const auto& entry : {kfUiUtils::kMsgBoxTemplates.qvga, kfUiUtils::kMsgBoxTemplates.ppc}) {
      HWND box = shim::ui::findDialog(static_cast<int>(entry.id));
      if (box != nullptr && IsWindowVisible(box) && IsWindowEnabled(box)) return box;
    }
    return nullptr;
  }

  void runSteps() {
    if (busy_ || shownBox() != nullptr) return;
    busy_ = true;
    while (next_ < steps_.size()) {
      Step& step = steps_[next_];
      if (step.ready) {
        if (!step.ready()) {
          // Time passes while a person waits: the page's timers fire.
          shim::ui::advanceClock(kWaitStepMs);
          break;
        }
        ++next_;
        continue;
      }
      ++next_;
      step.action();
      break;  // what it did arrives first
    }
    busy_ = false;
  }

  void answerBoxes() {
    HWND box = shownBox();
    if (box == nullptr || answers_.empty() ||
        GetWindowThreadProcessId(box, nullptr) != GetCurrentThreadId()) {
      return;
    }
    const Answer answer = answers_.front();
    answers_.erase(answers_.begin());
    if (!answer.picture.empty()) capture(answer.picture);
    for (int id = kfUiUtils::kMsgBoxButton1;
         id < kfUiUtils::kMsgBoxButton1 + kfUiUtils::kMsgBoxButtonCount; ++id) {
      HWND button = GetDlgItem(box, id);
      char16_t text[64] = {};
      if (button != nullptr && IsWindowVisible(button) && GetWindowTextW(button, text, 64) > 0 &&
          answer.label == text) {
        shim::ui::tapControl(box, id);
        return;
      }
    }
    std::fprintf(stderr, "korvan-screenshots: no button to answer the box with\n");
    std::exit(1);
  }

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  bool busy_ = false;
  HWND current_ = nullptr;
  std::vector<Answer> answers_;
};

// ---- The scenes -----------------------------------------------------------------------------

struct Scene {
  const char* name;
  std::vector<std::string> pictures;
  std::function<void()> play;
};

void firstInstallation() {
  Script script;
  prerequisitesPicture = "01-prerequisites";
  progressState = {"10-installation", instlogic::PhaseInstalling, true};
  script.page(kPrerequisitesTemplate);
  script.waitUntilEnabled(kNext);
  script.tap(kNext);
  script.page(kWelcomeTemplate);
  script.shot("03-welcome-first-installation");
  script.tap(kNext);
  script.page(kLicenceTemplate);
  script.shot("05-licence");
  script.check(kLicenceAccept, true);
  script.tap(kNext);
  script.page(kDestinationTemplate);
  script.shot("06-destination");
  script.tap(kStorageCombo);
  script.shot("07-open-combo-list");
  script.then([] { shim::ui::keyPress(VK_ESCAPE); });
  script.tap(kNext);
  script.page(kCustomTemplate);
  script.shot("08-custom-page");
  script.tap(kNext);
  script.page(kFeaturesTemplate);
  script.shot("09-feature-selection");
  script.tap(kNext);
  script.page(kEndTemplate);
  script.shot("11-end-installed");
  script.check(kLaunchBox, false);
  script.tap(kNext);
  const std::int32_t code = script.run(std::u16string(u"use_full_installer \"") + kVersion1 + u"\"",
                                       u"\\Storage Card\\sample-1.0\\sample-1.0");
  if (code != 0)
    std::fprintf(stderr, "korvan-screenshots: the first installation ended with %d\n", code);
}

const std::vector<Scene>& scenes() {
  static const std::vector<Scene> all = {
      {"first-installation",
       {"01-prerequisites", "03-welcome-first-installation", "05-licence", "06-destination",
        "07-open-combo-list", "08-custom-page", "09-feature-selection", "10-installation",
        "11-end-installed"},
       firstInstallation},
  };
  return all;
}

// ---- One scene in this process --------------------------------------------------------------

int playScene(const std::string& name) {
  for (const Scene& scene : scenes()) {
    if (name != scene.name) continue;
    // The card is the device's (the products), not this program's folder.
    shim::setProgramOnStorageCard(false);
    testsupport::FakeClock clock;
    clock.install();
    shim::ui::resetWindowStandIn();
    shim::initWindowStandIn();
    shim::ui::setScreen(320, 240, 96);
    shim::ui::setWatchdogFailureHandler([name](const std::string& report) {
      std::fprintf(stderr, "korvan-screenshots: scene %s is stuck:\n%s\n", name.c_str(),
                   report.c_str());
      capture("stuck-" + name);
      std::_Exit(1);
    });
    useCapturedPages();
    scene.play();
    installer::setWizardPageFactoryForTesting({});
    shim::ui::resetWindowStandIn();
    return 0;
  }
  std::fprintf(stderr, "korvan-screenshots: no scene %s\n", name.c_str());
  return 2;
}

// ---- The whole run --------------------------------------------------------------------------

int runScenesInChildren(const char* self) {
  fs::create_directories(outputFolder);
  const testsupport::SceneDevice device(kSourceDir / "tools" / "screenshots" / "profile.ini");
  device.packOntoCard(kSampleProduct / "v1", "sample-1.0", kFileTime);
  device.packOntoCard(kSampleProduct / "v2", "sample-2.0", kFileTime);
  for (const Scene& scene : scenes()) {
    std::vector<std::string> arguments = {self, "--scene", scene.name, outputFolder.string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) {
      std::fprintf(stderr, "korvan-screenshots: cannot start the scene %s\n", scene.name);
      return 1;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "korvan-screenshots: the scene %s failed\n", scene.name);
      return 1;
    }
    for (const std::string& picture : scene.pictures) {
      if (!fs::exists(outputFolder / (picture + ".png"))) {
        std::fprintf(stderr, "korvan-screenshots: the scene %s did not take %s\n", scene.name,
                     picture.c_str());
        return 1;
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string first = argc > 1 ? argv[1] : "";
    if (argc == 2 && first == "--list") {
      for (const Scene& scene : scenes()) {
        for (const std::string& picture : scene.pictures) std::printf("%s.png\n", picture.c_str());
      }
      return 0;
    }
    if (argc == 4 && first == "--scene") {
      outputFolder = argv[3];
      return playScene(argv[2]);
    }
    if (argc != 2 || first.empty() || first[0] == '-') {
      std::fprintf(stderr, "usage: korvan-screenshots <output folder> | --list\n");
      return 2;
    }
    outputFolder = fs::absolute(first);
    return runScenesInChildren(argv[0]);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "korvan-screenshots: %s\n", failure.what());
    return 1;
  }
}
