// korvan-screenshots: pictures of every page and dialog of the wizard, each
// variant once, as "<folder>/<nn>-<name>.png", the same bytes from the same
// build.
//
// The tool makes a fresh simulated device of its own profile (fixed free
// space), packs the sample product's two versions onto its storage card with
// fixed file times and runs the scenes one after the other on that device,
// each in a child process of its own (so that each starts as a new run of
// the program would): the application object runs in process, as the
// program's main does, under a fixed clock, walked by the walk runner as a
// person would, with the sample product's walk where the demo takes the same
// step and with one of the tool's own (tools/screenshots/walks/) for what the
// demo never meets. Pages that a worker moves are taken
// in states the tool fixes: the installation page once its run has ended,
// given fixed progress reports through its InstallProgressListener before
// the end is delivered; the prerequisites page once its checks have ended.
//
// On the portrait 240 x 320 screen, before each picture, the tool measures
// what a person with a handheld reads (testsupport/ScreenMeasures.h): text
// as tall as on the 320 x 240 screen, controls as tall as their text needs
// and their captions whole, a "Q" told from an "O"; a scene that shows
// otherwise fails.
//
// Usage: korvan-screenshots <output folder>
//        korvan-screenshots --list      (the pictures it writes, one a line)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "installer/CInstallerApp.h"
#include "installer/pages/DestinationPage.h"
#include "installer/pages/InstallationPage.h"
#include "installer/pages/PrerequisitesPage.h"
#include "installer/pages/WelcomePage.h"
#include "installer/wizard/InstallerWizardDlg.h"
#include "installer/wizard/PageFactory.h"
#include "instlogic/engine/UserQuestions.h"
#include "instlogic/wizard/PageInstallationLogic.h"
#include "instlogic/wizard/PagePrerequisitesLogic.h"
#include "instlogic/wizard/PageSequence.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/msgbox/MsgBoxLayout.h"
#include "shim/kernel/Device.h"
#include "shim/kernel/Threads.h"
#include "shim/screen/WalkRunner.h"
#include "shim/shell/StandIn.h"
#include "shim/user/Dialogs.h"
#include "shim/user/Harness.h"
#include "testsupport/FakeClock.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/MaintenanceCopy.h"
#include "testsupport/RealTimeWait.h"
#include "testsupport/SceneDevice.h"
#include "testsupport/ScreenMeasures.h"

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
// Where the program runs from, as each version's installer.
const char16_t* const kProgram1 = u"\\Storage Card\\sample-1.0\\sample-1.0";
const char16_t* const kProgram2 = u"\\Storage Card\\sample-2.0\\sample-2.0";

// The control the tool itself looks at; the walks hold the rest.
constexpr int kSpaceValue = 1065;
// How far the clock moves each time a walk's step is tried.
constexpr std::uint32_t kWaitStepMs = 50;
// How long a step may wait in real time before the scene fails: only a hang,
// never a slow machine (the bound of the tests' real-time waits); the
// harness's watchdog waits 10 s longer, so that the walk tells what it waited
// for.
constexpr std::uint32_t kWaitLimitMs =
    static_cast<std::uint32_t>(std::chrono::milliseconds(testsupport::kRealWaitBound).count());
constexpr std::uint32_t kWatchdogMs = kWaitLimitMs + 10000;

// ---- The pictures ---------------------------------------------------------------------------

fs::path outputFolder;
// The scene's screen is the portrait 240 x 320 one of the QVGA screen's
// density, whose text is measured against the QVGA screen's.
bool measuredScreen = false;

// What a person could not read on the screen as it is: the findings of
// every visible window, "; " between them; empty when all reads well.
std::string unreadableOnTheScreen() {
  if (!measuredScreen) return {};
  std::vector<std::string> found;
  const int qvgaText = testsupport::qvgaTextHeight();
  std::function<void(HWND)> texts = [&](HWND window) {
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      if (IsWindowVisible(child) == FALSE) continue;
      texts(child);
      if (kfUiUtils::classifyWindow(child) != kfUiUtils::ControlKindText ||
          GetWindowTextLengthW(child) == 0) {
        continue;
      }
      const std::string which = "the text " + std::to_string(GetDlgCtrlID(child));
      if (const int height = testsupport::textHeightOf(child); height != qvgaText) {
        found.push_back(which + " " + std::to_string(height) + " pixels high, not " +
                        std::to_string(qvgaText) + " as on 320 x 240");
      }
      auto font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
      if (font != nullptr &&
          testsupport::glyphDifference(font, u'Q', u'O') < testsupport::kLeastLetterDifference) {
        found.push_back(which + " in a font whose \"Q\" reads as an \"O\"");
      }
    }
  };
  for (HWND top : shim::ui::topLevelWindows()) {
    if (IsWindowVisible(top) == FALSE) continue;
    texts(top);
    const std::vector<std::string> unfit = testsupport::controlsUnfitForTheirText(top);
    found.insert(found.end(), unfit.begin(), unfit.end());
  }
  std::string joined;
  for (const std::string& finding : found) joined += (joined.empty() ? "" : "; ") + finding;
  return joined;
}

void capture(const std::string& name) {
  if (const std::string wrong = unreadableOnTheScreen(); !wrong.empty()) {
    std::fprintf(stderr, "korvan-screenshots: %s shows %s\n", name.c_str(), wrong.c_str());
    std::exit(1);
  }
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
// Whether the run asks a bulletin server, and whether the page has shown
// the answer: the walk goes on only then, as the run's pages depend on it.
bool awaitUpdateCheck = false;
bool updateCheckShown = false;

class CapturedPrerequisitesPage : public installer::PrerequisitesPage {
 public:
  using PrerequisitesPage::PrerequisitesPage;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    const bool handled = PrerequisitesPage::onMessage(message, wParam, lParam, result);
    if (message == kMessageUpdateCheckDone) updateCheckShown = true;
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

// ---- The scenes -----------------------------------------------------------------------------

// The screens besides the 320 x 240 one: width, height, dots per inch.
constexpr std::array<int, 3> kPortraitScreen = {240, 320, 96};
constexpr std::array<int, 3> kWideScreen = {640, 480, 96};

// A scene: one run of the application over the device, walked by a walk file
// (the product's own where the demo takes the same step, the tool's own for
// what the demo never meets). Its walk's snapshots become the pictures
// named beside them.
struct Scene {
  const char* name;
  fs::path walk;
  std::u16string command;  // after use_full_installer "<payload>"
  // The payload of the installer on the card; null: the run is the
  // maintenance copy an installation left on the device.
  const char16_t* payload;
  std::vector<std::pair<std::string, std::string>> pictures;  // snapshot, picture
  // The pictures the pages take themselves in their fixed states: the
  // prerequisites page's (empty: none) and the installation page's.
  std::string prerequisites;
  ProgressState progress;
  // The device's screen: width, height, dots per inch.
  std::array<int, 3> screen = {320, 240, 96};
  // The scene starts on a fresh device (the products packed onto its card
  // anew); the scenes after it go on on that one.
  bool freshDevice = false;
};

// Every picture of the scene.
std::vector<std::string> picturesOf(const Scene& scene) {
  std::vector<std::string> pictures;
  for (const auto& named : scene.pictures) pictures.push_back(named.second);
  if (!scene.prerequisites.empty()) pictures.push_back(scene.prerequisites);
  if (!scene.progress.picture.empty()) pictures.push_back(scene.progress.picture);
  return pictures;
}

const fs::path kProductWalks = kSampleProduct / "walks";
const fs::path kToolWalks = kSourceDir / "tools" / "screenshots" / "walks";

// A bulletin served on 127.0.0.1 offers a newer full installer while version
// 1 runs over itself: the new-version page and its release notes.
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
constexpr const char* kBulletinPath = "/sample/bulletin.xml";
// Where the scene's command names the bulletin server.
constexpr std::u16string_view kServerUrl = u"<server>";

// The pictures of a scene on another screen: the same names as on the
// 320 x 240 screen with the screen's size behind them, so that each stands
// beside its 320 x 240 picture.
std::vector<std::pair<std::string, std::string>> onScreen(
    std::vector<std::pair<std::string, std::string>> pictures, const std::string& size) {
  for (auto& named : pictures) named.second += "-" + size;
  return pictures;
}

const std::vector<Scene>& scenes() {
  static const std::vector<Scene> all = [] {
    const std::vector<std::pair<std::string, std::string>> firstLook = {
        {"restore-file-dialog", "27-restore-file-dialog"},
        {"title-bar-menu", "30-title-bar-menu"},
        {"about", "24-about"},
        {"open-combo-list", "31-open-combo-list"},
        {"custom-folder-dialog", "28-custom-folder-dialog"},
        {"cancel-question", "22-box-cancel-question"}};
    const std::vector<std::pair<std::string, std::string>> install = {
        {"install-welcome", "04-welcome-first-installation"},
        {"install-licence", "09-licence"},
        {"install-destination", "10-destination"},
        {"install-custom-page", "11-custom-page"},
        {"install-keyboard", "29-soft-keyboard"},
        {"install-features", "12-feature-selection"},
        {"install-end", "16-end-installed"}};
    const std::vector<std::pair<std::string, std::string>> newVersion = {
        {"new-version", "02-new-version"}, {"release-notes", "03-release-notes"}};
    const std::vector<std::pair<std::string, std::string>> change = {
        {"change-welcome", "05-welcome-maintenance"}};
    const std::vector<std::pair<std::string, std::string>> repair = {
        {"repair-welcome", "07-welcome-missing-files"},
        {"repair-missing-files", "08-missing-files"},
        {"repair-end", "18-end-repaired"}};
    const std::vector<std::pair<std::string, std::string>> questions = {
        {"files-in-use", "25-files-in-use"}, {"file-exists", "26-file-exists"}};
    const std::vector<std::pair<std::string, std::string>> otherScreen = {
        {"destination", "10-destination"},
        {"features", "12-feature-selection"},
        {"cancel-question", "22-box-cancel-question"}};
    const std::vector<std::pair<std::string, std::string>> maintenance = {
        {"welcome", "32-maintenance-copy-welcome"}};
    return std::vector<Scene>{
        {"first-look", kToolWalks / "first-look.walk", u"", kVersion1, firstLook, {}, {}},
        // Each scene on the portrait screen runs beside its 320 x 240 one,
        // on the device as that one left it.
        {"first-look-portrait",
         kToolWalks / "first-look.walk",
         u"",
         kVersion1,
         onScreen(firstLook, "240x320"),
         {},
         {},
         kPortraitScreen},
        {"install",
         kProductWalks / "install.walk",
         u"",
         kVersion1,
         install,
         "01-prerequisites",
         {"13-installation", instlogic::PhaseInstalling, true}},
        {"new-version",
         kToolWalks / "new-version.walk",
         u" override_live_update_url \"<server>\"",
         kVersion1,
         newVersion,
         {},
         {}},
        {"new-version-portrait",
         kToolWalks / "new-version.walk",
         u" override_live_update_url \"<server>\"",
         kVersion1,
         onScreen(newVersion, "240x320"),
         {},
         {},
         kPortraitScreen},
        {"change", kProductWalks / "change.walk", u"", kVersion1, change, {}, {}},
        // The welcome page only: the change itself is the 320 x 240 scene's.
        {"change-portrait",
         kToolWalks / "maintenance-welcome.walk",
         u"",
         kVersion1,
         {{"welcome", "05-welcome-maintenance-240x320"}},
         {},
         {},
         kPortraitScreen},
        {"update",
         kProductWalks / "update.walk",
         u"",
         kVersion2,
         {{"update-welcome", "06-welcome-update"}, {"update-end", "17-end-updated"}},
         {},
         {}},
        {"repair", kProductWalks / "repair.walk", u"", kVersion2, repair, {}, {}},
        {"repair-portrait",
         kProductWalks / "repair.walk",
         u"",
         kVersion2,
         onScreen(repair, "240x320"),
         {},
         {},
         kPortraitScreen},
        {"backup",
         kProductWalks / "backup.walk",
         u" create_backup \"\\Storage Card\\backup-definition.xml\" "
         u"\"\\Storage Card\\sample-backup.7z\"",
         kVersion2,
         {{"backup-end", "19-end-backed-up"}},
         {},
         {"14-installation-backup", instlogic::PhaseBackup, false}},
        {"uninstall",
         kProductWalks / "uninstall.walk",
         u" uninstall_mode",
         kVersion2,
         {{"uninstall-end", "20-end-removed"}},
         {},
         {"15-installation-uninstalling", instlogic::PhaseUninstallingProgram, false}},
        {"failed",
         kToolWalks / "failed.walk",
         u"",
         kVersion1,
         {{"write-failed-question", "23-box-write-failed"}, {"failed-end", "21-end-failed"}},
         {},
         {}},
        {"questions", kToolWalks / "questions.walk", u"", kVersion1, questions, {}, {}},
        {"questions-portrait",
         kToolWalks / "questions.walk",
         u"",
         kVersion1,
         onScreen(questions, "240x320"),
         {},
         {},
         kPortraitScreen},
        // A wide screen, whose templates (the QVGA ones) are laid out on it
        // at twice their size.
        {"wide-screen",
         kToolWalks / "other-screen.walk",
         u"",
         kVersion1,
         onScreen(otherScreen, "640x480"),
         {},
         {},
         kWideScreen},
        // A first installation on the portrait screen: every page of it and
        // the soft keyboard.
        {"install-portrait",
         kProductWalks / "install.walk",
         u"",
         kVersion1,
         onScreen(install, "240x320"),
         "01-prerequisites-240x320",
         {"13-installation-240x320", instlogic::PhaseInstalling, true},
         kPortraitScreen},
        // The maintenance copy is a program of its own: a first installation
        // on a fresh device, then the copy it left started on the screen it
        // was made on and on screens of the other classes.
        {"maintenance-copy-installation",
         kProductWalks / "install.walk",
         u"",
         kVersion1,
         {},
         {},
         {},
         {320, 240, 96},
         true},
        {"maintenance-copy",
         kToolWalks / "maintenance-welcome.walk",
         u"",
         nullptr,
         maintenance,
         {},
         {}},
        {"maintenance-copy-portrait-screen",
         kToolWalks / "maintenance-welcome.walk",
         u"",
         nullptr,
         onScreen(maintenance, "240x320"),
         {},
         {},
         kPortraitScreen},
        {"maintenance-copy-wide-screen",
         kToolWalks / "maintenance-welcome.walk",
         u"",
         nullptr,
         onScreen(maintenance, "640x480"),
         {},
         {},
         kWideScreen},
    };
  }();
  return all;
}

// What the parent does to the device before a scene. `profile` is the
// device's own profile text; only the failing scene runs with a fault: the
// first write of the program's file fails, as on a full disk.
void prepareDevice(const std::string& scene, const testsupport::SceneDevice& device,
                   const std::string& profile) {
  std::string faults;
  if (scene == "failed") faults = "\n[Faults]\nFailWriteAtByte=0 \\Sample.exe\n";
  std::ofstream(device.folder() / "profile.ini", std::ios::trunc) << profile << faults;
  if (scene == "repair" || scene == "repair-portrait") {
    // The program's file lost: the welcome page finds the installation broken.
    for (const auto& entry : fs::recursive_directory_iterator(device.fsRoot())) {
      if (entry.path().filename() == "Sample.exe") {
        fs::remove(entry.path());
        break;
      }
    }
  } else if (scene == "backup") {
    fs::copy_file(kSampleProduct / "backup-definition.xml", device.card() / "backup-definition.xml",
                  fs::copy_options::overwrite_existing);
  }
}

// The engine's questions with files, asked over the welcome page as the
// installation's worker asks them, with fixed programs (no real process id
// reaches a picture): what a walk cannot bring about.
shim::ui::IdleHookScope askFileQuestionsOverTheWelcomePage() {
  return shim::ui::onIdle(
      [asked = false]() mutable {
        HWND welcome = shim::ui::findDialog(static_cast<int>(
            kfUiUtils::templateForScreenClass(installer::WelcomePage::kTemplates)));
        if (asked || welcome == nullptr || !IsWindowVisible(welcome)) return;
        asked = true;
        const std::vector<platform::ProcessRecord> programs = {
            {.processId = 12, .imageName = u"Sample.exe", .description = u"Korvan Sample"},
            {.processId = 40, .imageName = u"viewer.exe", .description = u"Job viewer"},
        };
        const auto sink = installer::processController()->getMessageSink();
        sink->filesInUse(programs, 0);
        bool applyToAll = false;
        sink->fileExists(u"\\Program Files\\Korvan Sample\\Sample.ini", applyToAll);
      },
      GetCurrentThreadId());
}

// Held before each step: time passes while a person waits (the pages' timers
// fire); the walk waits for the answer of the bulletin server it asks, and
// leaves a destination page alone until its worker's free space shows.
bool beforeWalkStep() {
  shim::ui::advanceClock(kWaitStepMs);
  if (awaitUpdateCheck && !updateCheckShown) return false;
  HWND destination = shim::ui::findDialog(
      static_cast<int>(kfUiUtils::templateForScreenClass(installer::DestinationPage::kTemplates)));
  return destination == nullptr || !IsWindowVisible(destination) ||
         GetWindowTextLengthW(GetDlgItem(destination, kSpaceValue)) > 0;
}

// Runs the scene's walk over the application in this process; false when
// the walk failed.
bool walkScene(const Scene& scene) {
  std::optional<testsupport::LocalHttpServer> server;
  // The installer on the card, or the maintenance copy: its payload
  // "setup.kires" beside it.
  std::u16string program;
  std::u16string payload;
  if (scene.payload != nullptr) {
    program = scene.payload == kVersion1 ? kProgram1 : kProgram2;
    payload = scene.payload;
  } else {
    program = testsupport::findMaintenanceCopy(shim::deviceFsRoot());
    if (program.empty()) {
      std::fprintf(stderr, "korvan-screenshots: the scene %s finds no maintenance copy\n",
                   scene.name);
      return false;
    }
    payload = program.substr(0, program.find_last_of(u'\\') + 1) + u"setup.kires";
  }
  std::u16string command = u"use_full_installer \"" + payload + u"\"";
  std::u16string more = scene.command;
  if (const std::size_t at = more.find(kServerUrl); at != std::u16string::npos) {
    server.emplace();
    awaitUpdateCheck = true;
    server->serveBytes(kBulletinPath, kBulletin);
    const std::string url = server->url(kBulletinPath);
    more.replace(at, kServerUrl.size(), std::u16string(url.begin(), url.end()));
  }
  command += more;

  shim::screen::Walk walk;
  std::string error;
  if (!shim::screen::readWalk(scene.walk, walk, error)) {
    std::fprintf(stderr, "korvan-screenshots: %s\n", error.c_str());
    return false;
  }
  const fs::path snapshots = outputFolder / (std::string(".walk-") + scene.name);
  fs::remove_all(snapshots);
  fs::create_directories(snapshots);
  shim::screen::WalkOptions options;
  options.snapshots = snapshots;
  options.timeoutMilliseconds = kWaitLimitMs;
  options.boxes = kfUiUtils::msgBoxLayout();
  options.templateSets = installer::wizardPageTemplateSets();
  options.beforeStep = beforeWalkStep;
  options.checkSnapshot = [](const std::string&) { return unreadableOnTheScreen(); };
  std::string lines;
  options.log = [&lines](const std::string& line) { lines += line + "\n"; };
  progressState = scene.progress;
  prerequisitesPicture = scene.prerequisites;
  {
    std::optional<shim::ui::IdleHookScope> questions;
    if (std::string(scene.name).starts_with("questions"))
      questions.emplace(askFileQuestionsOverTheWelcomePage());
    if (!shim::screen::startWalk(std::move(walk), std::move(options))) return false;
    installer::CInstallerApp app;
    app.setScreenAvailable(true);
    app.setProgramPathForTesting(program.c_str());
    app.InitInstance(CowString(command.c_str()));
  }
  const shim::screen::WalkState ended = shim::screen::stopWalk();
  bool taken = true;
  for (const auto& [snapshot, picture] : scene.pictures) {
    std::error_code failed;
    fs::rename(snapshots / (snapshot + ".png"), outputFolder / (picture + ".png"), failed);
    taken = taken && !failed;
  }
  fs::remove_all(snapshots);
  if (ended != shim::screen::WalkState::Done || !taken) {
    std::fprintf(stderr, "korvan-screenshots: the walk of the scene %s did not end well:\n%s",
                 scene.name, lines.c_str());
    return false;
  }
  return true;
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
    shim::ui::setScreen(scene.screen[0], scene.screen[1], scene.screen[2]);
    shim::ui::setWatchdogMilliseconds(kWatchdogMs);
    measuredScreen = scene.screen == kPortraitScreen;
    shim::ui::setWatchdogFailureHandler([name](const std::string& report) {
      std::fprintf(stderr, "korvan-screenshots: scene %s is stuck:\n%s\n", name.c_str(),
                   report.c_str());
      capture("stuck-" + name);
      std::_Exit(1);
    });
    useCapturedPages();
    const bool walked = walkScene(scene);
    installer::setWizardPageFactoryForTesting({});
    shim::ui::resetWindowStandIn();
    return walked ? 0 : 1;
  }
  std::fprintf(stderr, "korvan-screenshots: no scene %s\n", name.c_str());
  return 2;
}

// ---- The whole run --------------------------------------------------------------------------

int runScenesInChildren(const char* self) {
  fs::create_directories(outputFolder);
  std::optional<testsupport::SceneDevice> sceneDevice;
  std::string profile;
  // A fresh device from the tool's profile with both versions on its card.
  const auto freshDevice = [&] {
    sceneDevice.reset();
    sceneDevice.emplace(kSourceDir / "tools" / "screenshots" / "profile.ini");
    sceneDevice->packOntoCard(kSampleProduct / "v1", "sample-1.0", kFileTime);
    sceneDevice->packOntoCard(kSampleProduct / "v2", "sample-2.0", kFileTime);
    std::ifstream in(sceneDevice->folder() / "profile.ini", std::ios::binary);
    profile.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  freshDevice();
  for (const Scene& scene : scenes()) {
    if (scene.freshDevice) freshDevice();
    const testsupport::SceneDevice& device = *sceneDevice;
    prepareDevice(scene.name, device, profile);
    std::vector<std::string> arguments = {self, "--scene", scene.name, outputFolder.string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // What the scene's run writes on standard output (its last line, the
    // output of the programs it starts, such as the installed sample
    // program) is no part of the tool's; its failures go to standard error.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, "/proc/self/exe", &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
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
    for (const std::string& picture : picturesOf(scene)) {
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
        const std::vector<std::string> taken = picturesOf(scene);
        pictures.insert(pictures.end(), taken.begin(), taken.end());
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
