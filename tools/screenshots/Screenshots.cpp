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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "installer/CInstallerApp.h"
#include "installer/pages/InstallationPage.h"
#include "installer/pages/PrerequisitesPage.h"
#include "installer/wizard/InstallerWizardDlg.h"
#include "installer/wizard/PageFactory.h"
#include "instlogic/engine/UserQuestions.h"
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
#include "testsupport/LocalHttpServer.h"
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
constexpr int kNewVersionTemplate = 149;
constexpr int kReleaseNotesButton = 1086;
constexpr int kReleaseNotesTemplate = 153;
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
constexpr int kSpaceValue = 1065;
constexpr int kLaunchBox = 1096;
constexpr int kRestoreBox = 1122;
constexpr int kRestoreBrowse = 1126;
constexpr int kOpenFileTemplate = 13641;
constexpr int kAboutTemplate = 161;
constexpr int kRepairChoice = 1067;
constexpr int kDetails = 1010;
constexpr int kMissingFilesTemplate = 157;
constexpr int kFilesInUseTemplate = 172;
constexpr int kFilesInUseIgnore = 1114;
constexpr int kFileExistsTemplate = 183;
constexpr int kFileExistsSkip = 1126;
// The Browse button of the custom page's folder field (its controls are
// numbered in the order of their names from 9000).
constexpr int kCustomFolderBrowse = 9002;
// How far the clock moves each time the user-interface thread is idle and
// the script waits.
constexpr std::uint32_t kWaitStepMs = 50;
// How long a step may wait in real time before the scene fails.
constexpr std::uint64_t kWaitLimitMs = 20000;

std::uint64_t realMilliseconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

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
      if (!progressState.picture.empty()) capture(progressState.picture);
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
  // Waits for a dialog made from the template over the wizard (shown and
  // enabled); it becomes the current dialog until the next page or dialog.
  void dialog(int templateId, HMODULE module = nullptr) {
    waitUntil([this, templateId, module] {
      HWND shown = shim::ui::findDialog(templateId, module);
      if (shown == nullptr || !IsWindowVisible(shown) || !IsWindowEnabled(shown)) return false;
      current_ = shown;
      return true;
    });
  }
  // Waits for a visible, enabled top-level window other than the wizard's
  // frame and the current dialog (the soft keyboard); it becomes current.
  void newTopLevel() {
    waitUntil([this] {
      HWND top = GetForegroundWindow();
      if (top == nullptr || !IsWindowVisible(top) || !IsWindowEnabled(top) || top == frame() ||
          top == current_) {
        return false;
      }
      current_ = top;
      return true;
    });
  }
  void key(int virtualKey) {
    then([virtualKey] { shim::ui::keyPress(virtualKey); });
  }
  // A tap on the first edit inside the current page (a custom page's field).
  void tapFirstEdit() {
    then([this] {
      HWND edit = firstEdit(current_);
      if (edit == nullptr) fail("no edit on the page");
      RECT rect{};
      GetClientRect(edit, &rect);
      shim::ui::tap(edit, POINT{rect.right / 2, rect.bottom / 2});
    });
  }
  // Opens the title-bar menu of the wizard: `picture` is taken of the open
  // menu, then the command is chosen.
  void titleMenu(const std::string& picture, UINT command) {
    then([this, picture, command] {
      shim::ui::setPopupMenuResponder([picture, command](const shim::ui::PopupMenuView&) {
        capture(picture);
        shim::ui::setPopupMenuResponder({});
        return shim::ui::PopupMenuAnswer::choose(command);
      });
      shim::ui::tapControl(frame(), kfUiUtils::kCommandTitleMenu);
    });
  }

  // Goes on with Next, page after page (accepting the licence), until a
  // page of the template is shown; it becomes the current dialog.
  void nextUntil(int templateId) {
    waitUntil([this, templateId] {
      HWND wanted = shim::ui::findDialog(templateId);
      if (wanted != nullptr && IsWindowVisible(wanted) && IsWindowEnabled(frame())) {
        current_ = wanted;
        return true;
      }
      HWND page = currentPage();
      if (page == nullptr || !IsWindowEnabled(frame())) return false;
      if (page == shim::ui::findDialog(kLicenceTemplate)) {
        HWND accept = GetDlgItem(page, kLicenceAccept);
        if (SendMessageW(accept, BM_GETCHECK, 0, 0) != BST_CHECKED) {
          shim::ui::tapControl(page, kLicenceAccept);
          return false;
        }
      }
      HWND next = GetDlgItem(page, kNext);
      if (next != nullptr && IsWindowVisible(next) && IsWindowEnabled(next) && page != lastNext_) {
        lastNext_ = page;
        shim::ui::tapControl(page, kNext);
      }
      return false;
    });
  }

  // Waits until the current page's control shows a text (a worker's result).
  void waitUntilText(int id) {
    waitUntil([this, id] { return GetWindowTextLengthW(GetDlgItem(current_, id)) > 0; });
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
      if (box == nullptr || !IsWindowVisible(box)) return;  // not offered here
      const bool ticked = SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
      if (ticked != on) shim::ui::tapControl(current_, id);
    });
  }
  // The next message box gets a tap on its button with the label (taken
  // first when `picture` names one).
  void answer(std::u16string label, std::string picture = {}) {
    answers_.push_back({std::move(label), std::move(picture)});
  }

  // The next dialog made from the template, on whichever thread shows it:
  // `picture` is taken, then its control `tapId` is tapped.
  void whenShown(int templateId, std::string picture, int tapId) {
    dialogAnswers_.push_back({templateId, std::move(picture), tapId});
  }
  // A tap on the close cross of the wizard's title bar.
  void cancelWizard() {
    then([] {
      auto* wizard =
          dynamic_cast<installer::InstallerWizardDlg*>(CWnd::FromHandlePermanent(frame()));
      if (wizard == nullptr) fail("no wizard to cancel");
      HWND cross = wizard->getTitleBar().itemWindow('Z');
      RECT rect{};
      GetClientRect(cross, &rect);
      shim::ui::tap(cross, POINT{rect.right / 2, rect.bottom / 2});
    });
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
    if (next_ != steps_.size() || !answers_.empty() || !dialogAnswers_.empty()) {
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
          if (waitingSince_ == 0) waitingSince_ = realMilliseconds();
          if (realMilliseconds() - waitingSince_ > kWaitLimitMs) {
            capture("stuck");
            std::fprintf(stderr,
                         "korvan-screenshots: step %zu waited in vain; stuck.png shows why\n",
                         next_ + 1);
            std::_Exit(1);
          }
          // Time passes while a person waits: the page's timers fire.
          shim::ui::advanceClock(kWaitStepMs);
          break;
        }
        ++next_;
        waitingSince_ = 0;
        continue;
      }
      ++next_;
      if (std::getenv("KORVAN_SCREENSHOTS_TRACE") != nullptr) {
        std::fprintf(stderr, "step %zu\n", next_);
      }
      step.action();
      break;  // what it did arrives first
    }
    busy_ = false;
  }

  void answerBoxes() {
    answerDialogs();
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

  static HWND firstEdit(HWND parent) {
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      char16_t name[32] = {};
      GetClassNameW(child, name, 32);
      if (std::u16string_view(name) == u"Edit" && IsWindowVisible(child)) return child;
      if (HWND inner = firstEdit(child)) return inner;
    }
    return nullptr;
  }
  // The page the frame shows (a visible child dialog of the frame).
  static HWND currentPage() {
    for (HWND child = GetWindow(frame(), GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      char16_t name[16] = {};
      GetClassNameW(child, name, 16);
      if (std::u16string_view(name) == u"Dialog" && IsWindowVisible(child)) return child;
    }
    return nullptr;
  }
  static HWND frame() { return FindWindowW(installer::kMainWindowClass, nullptr); }
  [[noreturn]] static void fail(const char* what) {
    std::fprintf(stderr, "korvan-screenshots: %s\n", what);
    std::exit(1);
  }

  void answerDialogs() {
    if (dialogAnswers_.empty()) return;
    const DialogAnswer answer = dialogAnswers_.front();
    HWND shown = shim::ui::findDialog(answer.templateId);
    if (shown == nullptr || !IsWindowVisible(shown) || !IsWindowEnabled(shown) ||
        GetWindowThreadProcessId(shown, nullptr) != GetCurrentThreadId()) {
      return;
    }
    dialogAnswers_.erase(dialogAnswers_.begin());
    capture(answer.picture);
    shim::ui::tapControl(shown, answer.tapId);
  }

  struct DialogAnswer {
    int templateId;
    std::string picture;
    int tapId;
  };
  std::vector<DialogAnswer> dialogAnswers_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  bool busy_ = false;
  HWND current_ = nullptr;
  HWND lastNext_ = nullptr;
  std::uint64_t waitingSince_ =
      0;  // real milliseconds, 0: not waiting  // the page nextUntilEnd tapped Next on last
  std::vector<Answer> answers_;
};

// ---- The scenes -----------------------------------------------------------------------------

struct Scene {
  const char* name;
  std::vector<std::string> pictures;
  std::function<void()> play;
};

// The rename that puts the program's file in place fails, as on a full disk
// (counted in calls: the bytes a run writes before it vary with its space
// probe).
constexpr const char* kDiskFull = "\n[Faults]\nFailAtRename=6\n";

// What the parent does to the device before a scene. `profile` is the
// device's own profile text; only the failing scene runs with a fault.
void prepareDevice(const std::string& scene, const testsupport::SceneDevice& device,
                   const std::string& profile) {
  std::ofstream(device.folder() / "profile.ini", std::ios::trunc)
      << profile << (scene == "failed" ? kDiskFull : "");
  if (scene == "repair") {
    // A file of the product lost: the welcome page finds the installation broken.
    for (const auto& entry : fs::recursive_directory_iterator(device.fsRoot())) {
      if (entry.path().filename() == "sample_english.htm") {
        fs::remove(entry.path());
        break;
      }
    }
  } else if (scene == "backup") {
    fs::copy_file(kSampleProduct / "backup-definition.xml", device.card() / "backup-definition.xml",
                  fs::copy_options::overwrite_existing);
  }
}

void firstInstallation() {
  Script script;
  prerequisitesPicture = "01-prerequisites";
  progressState = {"13-installation", instlogic::PhaseInstalling, true};
  script.page(kPrerequisitesTemplate);
  script.waitUntilEnabled(kNext);
  script.tap(kNext);
  script.page(kWelcomeTemplate);
  script.shot("04-welcome-first-installation");
  // The restore's file dialog, then back to a new installation.
  script.check(kRestoreBox, true);
  script.tap(kRestoreBrowse);
  script.dialog(kOpenFileTemplate);
  script.shot("27-restore-file-dialog");
  script.key(VK_ESCAPE);
  script.page(kWelcomeTemplate);
  script.check(kRestoreBox, false);
  script.titleMenu("30-title-bar-menu", installer::kCommandAbout);
  script.dialog(kAboutTemplate);
  script.shot("24-about");
  script.tap(IDOK);
  script.page(kWelcomeTemplate);
  script.tap(kNext);
  script.page(kLicenceTemplate);
  script.shot("09-licence");
  script.check(kLicenceAccept, true);
  script.tap(kNext);
  script.page(kDestinationTemplate);
  script.waitUntilText(kSpaceValue);  // the free space, measured by a worker
  script.shot("10-destination");
  script.tap(kStorageCombo);
  script.shot("31-open-combo-list");
  script.then([] { shim::ui::keyPress(VK_ESCAPE); });
  script.tap(kNext);
  script.page(kCustomTemplate);
  script.shot("11-custom-page");
  script.tapFirstEdit();
  script.newTopLevel();
  script.shot("29-soft-keyboard");
  script.key(VK_ESCAPE);
  script.page(kCustomTemplate);
  script.tap(kCustomFolderBrowse);
  script.newTopLevel();
  script.shot("28-custom-folder-dialog");
  script.key(VK_ESCAPE);
  script.page(kCustomTemplate);
  script.tap(kNext);
  script.page(kFeaturesTemplate);
  script.shot("12-feature-selection");
  script.tap(kNext);
  script.page(kEndTemplate);
  script.shot("16-end-installed");
  script.check(kLaunchBox, false);
  script.tap(kNext);
  const std::int32_t code = script.run(std::u16string(u"use_full_installer \"") + kVersion1 + u"\"",
                                       u"\\Storage Card\\sample-1.0\\sample-1.0");
  if (code != 0)
    std::fprintf(stderr, "korvan-screenshots: the first installation ended with %d\n", code);
}

std::u16string installerCommand(const char16_t* payload, const std::u16string& more = {}) {
  return std::u16string(u"use_full_installer \"") + payload + u"\"" + more;
}
const char16_t* const kProgram1 = u"\\Storage Card\\sample-1.0\\sample-1.0";
const char16_t* const kProgram2 = u"\\Storage Card\\sample-2.0\\sample-2.0";

// Ends on the end page: its picture, Launch unticked, Finish.
void finishOn(Script& script, const std::string& picture) {
  script.nextUntil(kEndTemplate);
  script.shot(picture);
  script.check(kLaunchBox, false);
  script.tap(kNext);
}

// The welcome page of an intact installation, left through the title bar's
// cancel and its question.
void maintenance() {
  Script script;
  script.nextUntil(kWelcomeTemplate);
  script.shot("05-welcome-maintenance");
  script.cancelWizard();
  script.answer(u"Yes", "22-box-cancel-question");
  script.run(installerCommand(kVersion1), kProgram1);
}

// After a file of the product was lost (the parent deletes it): the broken
// installation's welcome page, its missing files, the repair.
void repair() {
  Script script;
  script.nextUntil(kWelcomeTemplate);
  script.shot("07-welcome-missing-files");
  script.tap(kDetails);
  script.dialog(kMissingFilesTemplate);
  script.shot("08-missing-files");
  script.tap(IDOK);
  script.page(kWelcomeTemplate);
  script.tap(kRepairChoice);
  finishOn(script, "18-end-repaired");
  script.run(installerCommand(kVersion1), kProgram1);
}

void update() {
  Script script;
  script.nextUntil(kWelcomeTemplate);
  script.shot("06-welcome-update");
  finishOn(script, "17-end-updated");
  script.run(installerCommand(kVersion2), kProgram2);
}

void backup() {
  Script script;
  progressState = {"14-installation-backup", instlogic::PhaseBackup, false};
  finishOn(script, "19-end-backed-up");
  script.run(installerCommand(kVersion2,
                              u" create_backup \"\\Storage Card\\backup-definition.xml\" "
                              u"\"\\Storage Card\\sample-backup.7z\""),
             kProgram2);
}

void uninstall() {
  Script script;
  progressState = {"15-installation-uninstalling", instlogic::PhaseUninstallingProgram, false};
  finishOn(script, "20-end-removed");
  script.run(installerCommand(kVersion2, u" uninstall_mode"), kProgram2);
}

// The engine's questions with files: asked over the welcome page as the
// installation's worker asks them, with fixed programs (no real process id).
// A bulletin served on 127.0.0.1 offers a newer full installer while version
// 1 runs over itself: the new-version page and its release notes, then the
// title bar's cancel.
constexpr const char* kBulletin = R"(<?xml version="1.0" encoding="utf-8"?>
<Bulletin>
 <Installer InstallerVersion="5.1"/>
 <Version Ver="2.1">
  <ReleaseNotes>Reports open from the job list.</ReleaseNotes>
 </Version>
 <Version Ver="2.0">
  <ReleaseNotes>Jobs open faster. The base station is kept when the program is updated. Samples of staking out and of a level run.</ReleaseNotes>
  <FullInstaller prog-platform-mask="All" inst-platform="Controller" inst-type="Full" url="sample-2.0.exe" size="1843200"/>
 </Version>
</Bulletin>
)";

void newVersion() {
  testsupport::LocalHttpServer server;
  server.serveBytes("/sample/bulletin.xml", kBulletin);
  const std::string url = server.url("/sample/bulletin.xml");
  Script script;
  script.nextUntil(kNewVersionTemplate);
  script.shot("02-new-version");
  script.tap(kReleaseNotesButton);
  script.dialog(kReleaseNotesTemplate);
  script.shot("03-release-notes");
  script.tap(IDOK);
  script.page(kNewVersionTemplate);
  script.cancelWizard();
  script.answer(u"Yes");
  script.run(installerCommand(kVersion1, u" override_live_update_url \"" +
                                             std::u16string(url.begin(), url.end()) + u"\""),
             kProgram1);
}

// A first installation on a disk that fills up (the parent sets the
// device's fault): the engine's question is answered No, the run is rolled
// back and the end page reports the failure.
void failedInstallation() {
  Script script;
  script.answer(u"No", "23-box-write-failed");
  finishOn(script, "21-end-failed");
  script.run(installerCommand(kVersion1), kProgram1);
}

void questions() {
  Script script;
  script.nextUntil(kWelcomeTemplate);
  script.whenShown(kFilesInUseTemplate, "25-files-in-use", kFilesInUseIgnore);
  script.whenShown(kFileExistsTemplate, "26-file-exists", kFileExistsSkip);
  script.then([] {
    const std::vector<platform::ProcessRecord> programs = {
        {.processId = 12, .imageName = u"Sample.exe", .description = u"Korvan Sample"},
        {.processId = 40, .imageName = u"viewer.exe", .description = u"Job viewer"},
    };
    const auto sink = installer::processController()->getMessageSink();
    sink->filesInUse(programs, 0);
    bool applyToAll = false;
    sink->fileExists(u"\\Program Files\\Korvan Sample\\Sample.ini", applyToAll);
  });
  script.page(kWelcomeTemplate);
  script.cancelWizard();
  script.answer(u"Yes");
  script.run(installerCommand(kVersion1), kProgram1);
}

const std::vector<Scene>& scenes() {
  static const std::vector<Scene> all = {
      {"first-installation",
       {"01-prerequisites", "04-welcome-first-installation", "27-restore-file-dialog",
        "30-title-bar-menu", "24-about", "09-licence", "10-destination", "31-open-combo-list",
        "11-custom-page", "29-soft-keyboard", "28-custom-folder-dialog", "12-feature-selection",
        "13-installation", "16-end-installed"},
       firstInstallation},
      {"new-version", {"02-new-version", "03-release-notes"}, newVersion},
      {"maintenance", {"05-welcome-maintenance", "22-box-cancel-question"}, maintenance},
      {"repair", {"07-welcome-missing-files", "08-missing-files", "18-end-repaired"}, repair},
      {"update", {"06-welcome-update", "17-end-updated"}, update},
      {"backup", {"14-installation-backup", "19-end-backed-up"}, backup},
      {"uninstall", {"15-installation-uninstalling", "20-end-removed"}, uninstall},
      {"failed", {"21-end-failed", "23-box-write-failed"}, failedInstallation},
      {"questions", {"25-files-in-use", "26-file-exists"}, questions},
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
  std::string profile;
  {
    std::ifstream in(device.folder() / "profile.ini", std::ios::binary);
    profile.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (const Scene& scene : scenes()) {
    prepareDevice(scene.name, device, profile);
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
      std::fprintf(stderr, "korvan-screenshots: the scene %s failed; the device's log:\n",
                   scene.name);
      fs::path newest;
      for (const auto& entry : fs::directory_iterator(device.fsRoot())) {
        if (entry.path().string().ends_with(".log.txt") &&
            (newest.empty() || entry.last_write_time() > fs::last_write_time(newest))) {
          newest = entry.path();
        }
      }
      std::ifstream log(newest, std::ios::binary);
      std::fprintf(stderr, "%s\n", std::string(std::istreambuf_iterator<char>(log), {}).c_str());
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
      std::vector<std::string> pictures;
      for (const Scene& scene : scenes()) {
        pictures.insert(pictures.end(), scene.pictures.begin(), scene.pictures.end());
      }
      std::sort(pictures.begin(), pictures.end());
      for (const std::string& picture : pictures) std::printf("%s.png\n", picture.c_str());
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
