/*
 * Carries one run of the installer from command line to exit code. InitInstance parses the
 * options, builds the controller and hands it to runWithController, which loads the install data,
 * theme and language, starts the controller and then takes one branch: a registration job, an
 * update check, an unattended run or the wizard. Branches record their outcome through setExitCode
 * and a few flags, and ExitInstance later turns these into the closing line on stdout and the
 * process code. The returned bool travels back to InitInstance and decides whether the launcher
 * may be notified. Loading must precede starting, because early questions and errors already need
 * the theme and translation.
 */
#include "installer/CInstallerApp.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/bulletin/Bulletin.h"
#include "core/model/InstallData.h"
#include "core/settings/ProjectSettings.h"
#include "installer/CommandLine.h"
#include "installer/TaskbarFuncs.h"
#include "installer/dialogs/AboutDlg.h"
#include "installer/resources/AppResources.h"
#include "installer/resources/KeyboardResources.h"
#include "installer/wizard/InstallerWizardDlg.h"
#include "installer/wizard/UserQuestionUi.h"
#include "instlogic/engine/AdministrativeData.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/InstallationProcess.h"
#include "instlogic/engine/TimingStatistics.h"
#include "instlogic/languages/TranslationManager.h"
#include "instlogic/update/PrerequisitesHeadlessDriver.h"
#include "instlogic/update/UpdatePatcher.h"
#include "instlogic/wizard/DesktopRegistrations.h"
#include "instlogic/wizard/PagePrerequisitesLogic.h"
#include "instlogic/wizard/PageSequence.h"
#include "instlogic/wizard/RunHandOver.h"
#include "instlogic/wizard/ToolkitHooks.h"
#include "kfUiUtils/dialogs/DlgPainter.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/ScreenMetrics.h"
#include "kfUiUtils/dialogs/UiState.h"
#include "kfUiUtils/images/FontCoverage.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "kfUiUtils/keyboard/KeyboardSetup.h"
#include "kfUiUtils/msgbox/MsgBoxDisp.h"
#include "kfutils/ProductIdentity.h"
#include "platform/PlatformFileHandle.h"
#include "platform/WinCePlatformAccess.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Device.h"
#include "shim/kernel/Events.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/Modules.h"
#include "shim/kernel/Processes.h"
#include "shim/kernel/Threads.h"
#include "shim/kernel/Time.h"
#include "shim/kernel/Waits.h"
#include "shim/shell/ShellExecute.h"
#include "shim/user/Resources.h"
#include "zelutils/DbgChk.h"
#include "zelutils/MessageDisplay.h"
#include "zelutils/fs/PlatformFile.h"
#include "zelutils/zeltext/TextUtils.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace installer {

using instlogic::InstallerController;
using instlogic::InstallerOptions;
using zelutils::CowString;

namespace {

constexpr DWORD kEventQueryAccess = 0x80000000;
// Together with kRetryPauseMs this spaces the question in waitForApplicationEnd: ten looks with a
// pause of 1000 ms after each, so the person is asked about every ten seconds.
constexpr int kEventTries = 10;
constexpr DWORD kRetryPauseMs = 1000;
constexpr DWORD kCopyGiveUpMs = 8000;
constexpr std::uint32_t kQuestionYesNo = zelutils::kBoxYesNo | zelutils::kBoxIconQuestion;
constexpr std::uint32_t kCreateNewProcessGroup = 0x20000;
constexpr int kShowNormal = 5;

// The local time as "%I:%M:%S %p" in the C locale.
std::string localClockText() {
  // The twelve-hour clock has no hour 0, so a remainder of 0 is written as 12: hour 0 gives "12:..
  // AM", hour 12 gives "12:.. PM" and hour 13 gives "01:.. PM".
  SYSTEMTIME now{};
  GetLocalTime(&now);
  const int hour = now.wHour % 12 == 0 ? 12 : now.wHour % 12;
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d %s", hour, now.wMinute, now.wSecond,
                now.wHour < 12 ? "AM" : "PM");
  return text;
}

// Flushes at once, because stdout is usually block buffered when it goes to a pipe or file, and a
// caller following the output would otherwise see the line late.
void writeOut(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// Compares spellings only, without asking the file system: "/" counts as "\" and case is ignored,
// so "\Temp/Setup.exe" equals "\temp\setup.exe".
bool samePathIgnoringCaseAndSlashes(const CowString& left, const CowString& right) {
  const auto normalised = [](const CowString& path) {
    std::u16string text(path.view());
    for (char16_t& c : text) {
      if (c == u'/') c = u'\\';
    }
    return CowString(text.c_str());
  };
  return zelutils::compareNoCase(normalised(left), normalised(right)) == 0;
}

// The program's own full path, however long it is.
CowString ownModulePath() {
  // A result as long as the buffer means the path was cut off, so the buffer doubles (260, 520,
  // 1040) until the length is strictly smaller. A length of 0 is a failed call and gives an empty
  // path.
  std::u16string buffer(260, u'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return CowString();
    if (length < buffer.size()) return CowString(buffer.c_str());
    buffer.resize(buffer.size() * 2);
  }
}

// make_config: the configuration file must be creatable. An existing file is
// opened for writing without truncation and left as it is; only a file made
// here is deleted again.
bool configurationFileCreatable(platform::PlatformAccess& side,
                                const std::shared_ptr<platform::PlatformAccess>& sidePointer,
                                const CowString& path) {
  // The created flag separates the two cases after the file has been closed: true means this probe
  // made the file and must remove it, false means it belongs to somebody else and has to stay.
  platform::PlatformFileHandle file;
  bool created = false;
  if (!file.open(sidePointer, path,
                 zelutils::PlatformFile::kOpenAlways | zelutils::PlatformFile::kWrite, &created)) {
    return false;
  }
  file.close();
  if (created) side.deleteFile(path);
  return true;
}

// Installs the language's translation for the run.
void loadLanguage(InstallerController& controller, std::uint16_t languageId) {
  // Language 0 stands for no choice and leaves the current texts in place. The function may run
  // twice in one run, since runWithController calls it again when starting the controller changed
  // the language.
  if (languageId == 0) return;
  instlogic::TranslationManager translations(controller, controller.getHalIn(), false);
  translations.loadTranslationMap();
  translations.loadCurrentTranslation(languageId);
}

// Theme 7 is the sibling product's look; theme 6 carries the files of
// colour scheme 1; every other theme is its colour scheme.
void applyTheme(std::int32_t theme) {
  // A theme of -1 leaves both the product variant and the colour scheme as they are.
  if (theme == -1) return;
  if (theme == 7) {
    kfutils::setProductVariant(1);
  } else {
    kfUiUtils::setColourScheme(theme == 6 ? 1 : theme);
  }
}

// Keeps the run's controller as the process-wide one while it exists.
std::atomic<InstallerController*> gProcessController{nullptr};

// Must be declared after the controller it points to, so that it is destroyed first and
// processController() never returns a dead controller. The pointer is simply cleared at the end,
// not restored, so two holds must not overlap; a copy would clear it too early, hence the deleted
// copy operations.
struct ProcessControllerHold {
  explicit ProcessControllerHold(InstallerController& controller) {
    gProcessController = &controller;
  }
  ~ProcessControllerHold() { gProcessController = nullptr; }
  ProcessControllerHold(const ProcessControllerHold&) = delete;
  ProcessControllerHold& operator=(const ProcessControllerHold&) = delete;
};

}  // namespace

// Null before the controller exists and after the run has ended, so callers must test the result,
// as OnAppAbout does.
InstallerController* processController() { return gProcessController; }

// Packs a dotted version into one number by weighting its parts 100, 10 and 1. "1.2.3" gives 100 +
// 20 + 3 = 123 and "1.2" gives 120; a fourth part has weight 0 and adds nothing. Parts above 9 run
// into the next place, so "1.10" gives 200, the same as "2.0". Reading stops at the first
// character that does not fit, and text without leading digits gives 0.
std::int32_t installerFormatNumber(const CowString& text) {
  std::u16string_view rest = text.view();
  while (!rest.empty() && (rest.front() == u' ' || rest.front() == u'\t')) rest.remove_prefix(1);
  std::int32_t number = 0;
  std::int32_t weight = 100;
  for (;;) {
    std::int32_t part = 0;
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9' && digits < 9) {
      part = part * 10 + (rest[digits] - u'0');
      ++digits;
    }
    if (digits == 0) break;
    number += part * weight;
    weight /= 10;
    rest.remove_prefix(digits);
    if (rest.empty() || rest.front() != u'.') break;
    rest.remove_prefix(1);
  }
  return number;
}

// Returns the English source text, which showStartupError passes to translateText; changing the
// wording here therefore also changes the text that is looked up for translation. Codes without a
// case of their own share the last text.
const char* startupErrorText(std::int32_t code) {
  switch (code) {
    case 100:
      return "Error reading file.";
    case 200:
      return "Error locating resources.";
    case 201:
      return "Failed CRC comparison.";
    case 202:
      return "Error reading resources.";
    case 205:
      return "Cannot find or open the specified administrative log file.";
    case 206:
      return "The administrative log file format is not compatible with this installer.";
    case 207:
      return "Error reading installer information.";
    case 209:
      return "The application may be installed only on 64bit OS";
    case 210:
      return "The application may be installed only on 32bit OS";
    default:
      return "Undefined error.";
  }
}

void showStartupError(const CowString& caption, std::int32_t code) {
  // With windows the toolkit's box with its automatic owner; without, the
  // program's display.
  zelutils::showMessageBox(nullptr, zelutils::translateText(startupErrorText(code)), caption,
                           zelutils::kBoxOk | zelutils::kBoxIconError);
}

// The short name is used only when the caller prefers it and the screen is of the PPC class. If it
// is empty, the full program name takes its place, so a project without a short name still gets a
// usable title.
CowString getAppTitle(const InstallerController& controller, bool preferShort) {
  CowString name;
  if (preferShort && kfUiUtils::getScreenClass() == kfUiUtils::ScreenClassPpc) {
    name = controller.getInstallData().settings().programShortName();
  }
  if (name.isEmpty()) name = controller.getProgramName();
  return controller.getOptions().createBackup ? zelutils::translateFormat1("{1} Backup", name)
                                              : zelutils::translateFormat1("{1} Installer", name);
}

// Sets the toolkit's default owner and then passes a null owner, so the box picks up the wizard
// window, or the foreground window while no wizard exists. The default stays set after the answer;
// InitInstance clears it at the end of the run.
std::int32_t askOwnedByWizard(const InstallerController& controller, const CowString& text,
                              std::uint32_t style) {
  HWND wizard = FindWindowW(kMainWindowClass, nullptr);
  kfUiUtils::setDefaultOwnerWindow(wizard != nullptr ? wizard : GetForegroundWindow());
  return zelutils::showMessageBox(nullptr, text, getAppTitle(controller, true), style);
}

// Takes the existence of the named event as the sign that the application is still running, and a
// failed open as its end. Returns false only when the person declines to wait any longer, which
// runWithController turns into kExitWaitGivenUp.
bool waitForApplicationEnd(const InstallerController& controller, const CowString& eventName) {
  for (;;) {
    for (int attempt = 0; attempt < kEventTries; ++attempt) {
      const HANDLE event = OpenEventW(kEventQueryAccess, FALSE, eventName.c_str());
      if (event == nullptr) return true;
      // The handle has to be closed before the pause: a named event lives as long as any handle to
      // it is open, so keeping this one would hold the event alive and the wait would never end.
      CloseHandle(event);
      Sleep(kRetryPauseMs);
    }
    const CowString question = zelutils::translateText(
        "The application is still executing.\n\nDo you want to continue waiting?");
    if (askOwnedByWizard(controller, question, kQuestionYesNo) != zelutils::kAnswerYes) {
      return false;
    }
  }
}

// Copies this program's own file over the target. An empty target, or one that is the full
// installer itself, needs no copy and counts as success.
bool copyOverEmptyInstaller(const CowString& target, const CowString& fullInstallerPath) {
  if (target.isEmpty() || samePathIgnoringCaseAndSlashes(target, fullInstallerPath)) return true;
  const CowString own = ownModulePath();
  const DWORD started = GetTickCount();
  while (CopyFileW(own.c_str(), target.c_str(), FALSE) != TRUE) {
    // The copy is tried about once a second until 8000 ms have passed, which gives a file still in
    // use time to be released. The unsigned subtraction stays right when the tick counter wraps:
    // from 0xFFFFFF00 to 0x00000100 it gives 0x200, or 512 ms.
    if (GetTickCount() - started >= kCopyGiveUpMs) return false;
    Sleep(kRetryPauseMs);
  }
  return true;
}

// The argument is a process id carried in a HANDLE, not an open handle, so it is checked to be
// nonzero and to fit 32 bits before it is narrowed. False means that nothing was waited for, which
// includes a process that can no longer be opened because it has ended. Otherwise the wait has no
// time limit.
bool waitForOldInstaller(HANDLE processId) {
  const auto value = reinterpret_cast<std::uintptr_t>(processId);
  if (value == 0 || value > 0xFFFFFFFFu) return false;
  const auto id = static_cast<DWORD>(value);
  // Waiting for this process itself would never end.
  if (id == GetCurrentProcessId()) return false;
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return false;
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
  return true;
}

// Runs the prerequisites logic without windows and returns the process exit code. A failed
// connection or driver run returns its own code at once; after that the findings are combined as
// bits, so one code can report a newer version, feature updates and an unwritten report together.
std::int32_t runUpdateCheck(InstallerController& controller, const CowString& reportFolder) {
  instlogic::PagePrerequisitesLogic logic(controller, controller.getDownloadManager());
  bool installerRequested = false;
  {
    // The driver observes the logic before the connectivity check starts the
    // bulletin download, so none of its reports is lost; the driver's own
    // start then finds that download under way.
    instlogic::PrerequisitesHeadlessDriver driver(logic);
    if (!logic.checkInternetConnection()) return kUpdateCheckNoConnection;
    if (!driver.run()) return driver.getResult();
    installerRequested = driver.wasInstallerRequested();
  }
  controller.setSkipOnlineUpdate(false);
  controller.decideWizardMode(true);
  const instlogic::UpdatePatcher* source = controller.getUpdateSource();
  const std::shared_ptr<core::Bulletin> bulletin =
      source != nullptr ? source->getBulletin() : nullptr;
  // Without an update source, or with a bulletin whose status is anything but none, the answer is
  // 0 and no report is written.
  if (!bulletin || bulletin->status() != core::BulletinStatusNone) return 0;

  // A newer installer of its own that this run did not fetch is the update
  // manager's to take.
  CowString digest;
  zelutils::TimeValue timestamp;
  const bool updateManager =
      logic.getNewInstallerAnnouncement(digest, timestamp) && !installerRequested;
  std::int32_t code = 0;
  if (controller.hasNewerVersion()) code |= kUpdateCheckNewerVersion;
  if (controller.hasFeatureUpdates() || updateManager) code |= kUpdateCheckFeatureUpdates;
  if (!controller.writeUpdateInfo(updateManager, reportFolder)) {
    code |= kUpdateCheckReportNotWritten;
  }
  return code;
}

// Returns true only when createProcess started the program on the target. The caller then ends the
// run without notifying the launcher.
bool launchInstalledProgram(InstallerController& controller) {
  CowString program = controller.getLaunchProgramPath();
  CowString arguments;
  // A script's override of the program, with its variables expanded for the
  // target; an override that cannot be expanded is not used.
  CowString overrideProgram;
  CowString overrideArguments;
  controller.getLaunchProgramOverride(overrideProgram, overrideArguments);
  CowString expandedProgram;
  if (!overrideProgram.isEmpty() &&
      controller.expandVariables(overrideProgram, *controller.getHalOut(), expandedProgram)) {
    program = expandedProgram;
    // Arguments are treated more leniently than the program: if they cannot be expanded they are
    // passed on as written, while an override program that fails to expand is dropped together
    // with its arguments.
    if (!controller.expandVariables(overrideArguments, *controller.getHalOut(), arguments)) {
      arguments = overrideArguments;
    }
  }
  if (program.isEmpty()) return false;
  if (controller.isDesktopTarget()) {
    // The lambda holds its own copies of both strings, because info only points into them while
    // ShellExecuteExW runs. The join waits for that call to return. False is returned in either
    // case, so handleWizardResult goes on to its normal ending.
    std::thread shell([program, arguments] {
      SHELLEXECUTEINFOW info{};
      info.cbSize = sizeof info;
      info.lpFile = program.c_str();
      info.lpParameters = arguments.isEmpty() ? nullptr : arguments.c_str();
      info.nShow = kShowNormal;
      ShellExecuteExW(&info);
    });
    shell.join();
    return false;
  }
  PROCESS_INFORMATION information{};
  if (!controller.getHalOut()->createProcess(program, arguments, kCreateNewProcessGroup,
                                             information)) {
    return false;
  }
  // Closing the two handles only gives up this process's references; the started program keeps
  // running.
  CloseHandle(information.hThread);
  CloseHandle(information.hProcess);
  return true;
}

// Registers this object with the toolkit as the provider of title bar and logo, so it must outlive
// its use there; the destructor withdraws it.
CInstallerApp::CInstallerApp() {
  m_pszMainWindowClass = kMainWindowClass;
  kfutils::setProductKind(kProductKind, this);
  // Already there when a test registered them.
  resources::registerAppResources();
  // The soft keyboard's own module beside it.
  HMODULE keyboard = resources::registerKeyboardResources();
  if (keyboard == nullptr) keyboard = GetModuleHandleW(resources::kKeyboardModuleName);
  kfUiUtils::keyboard::setKeyboardResourceModule(keyboard);
  kfUiUtils::rememberUiThread();
}

// An explicit mode wins over everything else: "window" asks for a screen even in a silent run, and
// "none" refuses one even with a display. Any other value, a null one included, means a screen
// only if a display is present and the run is not silent.
bool wantsLiveScreen(const char* screenMode, bool displayPresent, bool silent) {
  const std::string mode = screenMode != nullptr ? screenMode : "";
  if (mode == "window") return true;
  if (mode == "none") return false;
  return displayPresent && !silent;
}

// Parses into throwaway options, so the run's own state is untouched. A command line that does not
// parse counts as not silent.
bool isSilentCommand(const CowString& commandText) {
  InstallerOptions options;
  CowString fullInstallerPath;
  return ParseOptions(commandText, options, fullInstallerPath) && options.silent;
}

CInstallerApp::~CInstallerApp() {
  // Withdraws the provider only while it is still this object; if another one has been registered
  // since, clearing it would take away a provider in use.
  if (kfutils::getTitleBarProvider() == this) kfutils::setProductKind(kProductKind, nullptr);
}

HBITMAP CInstallerApp::loadAppBitmap(std::int32_t kind) {
  HBITMAP bitmap = nullptr;
  if (kind == 0) {
    bitmap = kfUiUtils::loadBitmapOfClass({234, 235, 230}, GetModuleHandleW(nullptr));
  }
  if (bitmap == nullptr) zelutils::dbgchkReport("CInstallerApp", __LINE__, "No application bitmap");
  return bitmap;
}

// Fills the bitmap set for kind 1 only. For other kinds the caller's set stays as it was, though
// the module is still returned.
HINSTANCE CInstallerApp::getTitleLogo(std::int32_t kind, kfUiUtils::BitmapSet& bitmaps) {
  if (kind == 1) bitmaps = {213, 214, 215};
  return GetModuleHandleW(nullptr);
}

bool CInstallerApp::skipsSingleInstanceCheck(const CowString& commandText) {
  InstallerOptions options;
  CowString fullInstallerPath;
  return ParseOptions(commandText, options, fullInstallerPath) && options.skipUniqueInstanceCheck;
}

bool CInstallerApp::onCommand(UINT id, UINT /*code*/) {
  if (id != kCommandAbout) return false;
  OnAppAbout();
  return true;
}

void CInstallerApp::OnAppAbout() {
  CWnd* main = AfxGetMainWnd();
  // The process-wide controller is the fallback; when the main window is the wizard frame, the
  // controller of that frame is used. With neither there is nothing to describe and no box
  // appears.
  InstallerController* controller = processController();
  if (auto* frame = dynamic_cast<InstallerWizardDlg*>(main)) controller = &frame->controller();
  if (controller == nullptr) return;
  const core::ProjectSettings& settings = controller->getInstallData().settings();
  CowString notice = settings.copyright();
  if (notice.isEmpty()) kfutils::getAboutVersionInfo(nullptr, nullptr, nullptr, &notice);
  // The short name where the screen is narrow, as the frame's caption has
  // it, so that the caption reads whole there too.
  AboutDlg about(
      {.language = controller->getLanguageId(),
       .caption = zelutils::translateFormat1("About {1}", getAppTitle(*controller, true)),
       .productName = settings.programName(),
       .version = settings.programVersionText(),
       .build = settings.revisionNumber(),
       .date = settings.revisionDate(),
       .notice = notice},
      main);
  about.DoModal();
}

// For example, Done with uninstall false and the clock "03:05:09 PM" gives "[03:05:09 PM]
// Installation done correctly." An answered query gives an empty string, so nothing is printed,
// and a failure leaves the switch for the two lines without a time.
std::string endOfRunLine(RunEnd end, bool uninstall, const std::string& clock) {
  const std::string what = uninstall ? "Uninstallation" : "Installation";
  switch (end) {
    case RunEnd::Answered:
      return std::string();
    case RunEnd::Done:
      return "[" + clock + "] " + what + " done correctly.\n";
    case RunEnd::HandedOver:
      return "[" + clock + "] " + what + " handed over to a newer installer.\n";
    case RunEnd::Cancelled:
      return "[" + clock + "] " + what + " canceled.\n";
    case RunEnd::Failed:
      break;
  }
  return uninstall ? "An error occurred during uninstallation process.\n"
                   : "An error occurred during installation process.\n";
}

// Without a recorded exit code the result is 0 and no line is printed; the registration jobs end
// that way. The answered query must be tested first, because its code is a version number or
// another nonzero value that would otherwise read as a failure. The cancel flag counts only once
// the code is neither a success nor a handover.
int CInstallerApp::ExitInstance() {
  if (!exitCodeSet_) return 0;
  RunEnd end = RunEnd::Failed;
  if (answeredQuery_) {
    end = RunEnd::Answered;
  } else if (exitCode_ == 0 || exitCode_ == kExitRestartRequired) {
    end = RunEnd::Done;
  } else if (exitCode_ == kExitHandedOver) {
    end = RunEnd::HandedOver;
  } else if (cancelledByPerson_) {
    end = RunEnd::Cancelled;
  }
  writeOut(endOfRunLine(end, uninstallRun_, localClockText()));
  return exitCode_;
}

void CInstallerApp::refuseBranch(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  instlogic::logInfo(CowString(message));
  setExitCode(kExitStartFailed);
}

// Runs after runWizard has recorded the general exit code and replaces it where uninstall or a
// settings file has codes of its own. The two blocks do not compete, since InitInstance drops the
// configuration mode for an uninstall. Returns whether the launcher may still be notified: not
// after a reboot request, nor after the program has been launched.
bool CInstallerApp::handleWizardResult(InstallerController& controller, std::int32_t result) {
  const InstallerOptions& options = controller.getOptions();
  if (options.uninstallMode) {
    if (result == 1) setExitCode(0);
    if (result == 2) setExitCode(1);
  }
  if (options.configurationMode == instlogic::ConfigurationModeUse) {
    if (result == 1) {
      setExitCode(0);
      return true;
    }
    // A cancel is the settings run's own code; a run that failed (refused
    // settings among them) stays a failure.
    if (result == 2) {
      setExitCode(controller.getInstallState() == instlogic::InstallStateFailed
                      ? kExitStartFailed
                      : kExitConfigurationFile);
    }
  }
  if (result == kWizardResultReboot) {
    controller.getHalOut()->reboot();
    return false;
  }
  if (result == kWizardResultLaunch && launchInstalledProgram(controller)) return false;
  return true;
}

// The wizard logic's questions upward, answered by the toolkit and the field
// support library. Installed in every run: they cost nothing without windows.
void CInstallerApp::installToolkitHooks() {
  // The wizard logic asks the toolkit, which sits above it, through its hooks.
  instlogic::setFontCoverageTest(
      [](platform::PlatformAccess& access, void* deviceContext, const CowString& text) {
        return kfUiUtils::isTextCovered(access, static_cast<HDC>(deviceContext), text);
      });
  instlogic::setPpcScreenTest(
      [] { return kfUiUtils::getScreenClass() == kfUiUtils::ScreenClassPpc; });
  instlogic::setImagesFolderTarget(
      [](const CowString& folder) { kfutils::setImagesFolder(folder); });
}

// The whole run takes place inside this call, the wizard's modal loop included, so false is
// returned on success as well as on failure; the outcome is in the exit code that ExitInstance
// reads. A missing command text is treated like one that cannot be parsed.
bool CInstallerApp::InitInstance(const std::optional<CowString>& commandText) {
  instlogic::logInfo(u"InitInstance");
  kfUiUtils::uiState().clickSound = false;
  InstallerOptions options;
  CowString fullInstallerPath;
  if (!commandText || !ParseOptions(*commandText, options, fullInstallerPath)) {
    setExitCode(kExitBadCommandLine);
    return false;
  }
  instlogic::logInfo(u"ParseOptions");
  uninstallRun_ = options.uninstallMode;
  // Boxes are windowed only where somebody can answer them.
  const bool windowed = !options.silent && screenAvailable_;
  // Declared ahead of the controller so that it outlives it, and filled only for a windowed run;
  // otherwise message boxes keep the behaviour they have without windows.
  std::optional<kfUiUtils::WindowedMessageService> windowedBoxes;
  if (windowed) windowedBoxes.emplace();

  if (options.queryVersionInfo) {
    if (!options.silent) {
      // The answer to a question, not a warning: the program's name above it.
      const CowString text = zelutils::translateFormat1("Version {1}", kInstallerVersion) +
                             zelutils::translateFormat1(" (build {1})", kInstallerBuild);
      zelutils::showMessageBox(nullptr, text, kStartupCaption,
                               zelutils::kBoxOk | zelutils::kBoxIconInformation);
    }
    answeredQuery_ = true;
    setExitCode(installerFormatNumber(kInstallerVersion));
    return false;
  }
  // These kinds of run neither make nor use a settings file. The mode must be cleared before the
  // controller is built, because the controller is given these options and later steps read them
  // back from it.
  if (options.checkForUpdates || options.uninstallMode || options.createBackup ||
      options.noWelcome || options.updateMode != instlogic::UpdateModeNone) {
    options.configurationMode = instlogic::ConfigurationModeNone;
  }
  if (options.takeTimes) instlogic::enableTimingStatistics();
  TaskbarFuncs::releaseTopmost();
  if (options.showMessageForDebug) {
    zelutils::showMessageBox(nullptr, u"Message", CowString(), zelutils::kBoxOk);
  }

  std::shared_ptr<platform::PlatformAccess> platform = platformForTesting_;
  if (!platform) platform = std::make_shared<platform::WinCePlatformAccess>();
  instlogic::logInfo(u"Hal set");

  installToolkitHooks();
  InstallerController controller(options, platform, platform);
  const ProcessControllerHold hold(controller);
  controller.setResourceModule(GetModuleHandleW(nullptr));
  if (!programPathForTesting_.isEmpty()) {
    controller.setProgramPathForTesting(programPathForTesting_);
  }
  std::shared_ptr<UserQuestionUi> questions;
  // Without a windowed run the pointer stays null, and runWithController takes that as the sign
  // that no wizard can be shown.
  if (windowed) {
    questions = std::make_shared<UserQuestionUi>();
    questions->setController(&controller);
    controller.setMessageSink(questions);
  }
  if (!options.silent) {
    // The screen's one scale, as the toolkit's text and controls have it.
    const std::int32_t scale = kfUiUtils::screenScalePercent();
    instlogic::logInfo(u"Device dpi set to " + zelutils::formatInt(scale));
    controller.setDpiPercent(scale);
  }
  if (runWithController(controller, fullInstallerPath, questions.get()) &&
      controller.shouldNotifyLauncher()) {
    instlogic::notifyLauncher();
  }
  // No box of this run may name a window of it any more.
  kfUiUtils::setDefaultOwnerWindow(nullptr);
  return false;
}

// The result says whether the launcher may be notified, not whether the run succeeded. Queries,
// jobs without a wizard and failures before the start return false; a failed start, an unattended
// run and a refused wizard return true, and the wizard decides for itself.
bool CInstallerApp::runWithController(InstallerController& controller,
                                      const CowString& fullInstallerPath,
                                      UserQuestionUi* questions) {
  const InstallerOptions& options = controller.getOptions();
  std::int32_t error = 0;
  if (!controller.loadInstallData(options.useFullInstaller ? fullInstallerPath : CowString(),
                                  error)) {
    // The copy went with the run that wrote it: for an uninstall, nothing
    // is left to remove.
    if (controller.wasCopyUndone() && options.uninstallMode) {
      setExitCode(0);
      return false;
    }
    showStartupError(kStartupCaption, error);
    setExitCode(kExitStartFailed);
    return false;
  }
  instlogic::logInfo(u"InstallData loaded");
  // Remembered so that the theme is applied a second time only if startInstaller changed it.
  const std::int32_t theme = controller.getBkGndTheme();
  applyTheme(theme);

  const std::uint16_t languageId = controller.chooseDefaultLanguage();
  loadLanguage(controller, languageId);
  instlogic::logInfo(u"Translation loaded");

  if (options.configurationMode == instlogic::ConfigurationModeMake &&
      !configurationFileCreatable(*controller.getHalIn(), controller.getHalIn(),
                                  options.configurationFile)) {
    setExitCode(kExitConfigurationFile);
    return false;
  }
  if (!options.shutdownEvent.isEmpty() &&
      !waitForApplicationEnd(controller, options.shutdownEvent)) {
    setExitCode(kExitWaitGivenUp);
    return false;
  }
  if (!options.minVersionQuery.isEmpty()) {
    // The flag keeps ExitInstance from printing a closing line for what is only an answer in the
    // exit code.
    answeredQuery_ = true;
    setExitCode(kExitMinVersionQuery);
    return false;
  }
  if (options.emptyInstaller && options.waitProcess != nullptr) {
    // The old installer must have ended before its file can be replaced.
    waitForOldInstaller(options.waitProcess);
    // A copy that fails is only logged, and the installation goes on.
    if (!options.keepSourceInstaller &&
        !copyOverEmptyInstaller(options.emptyInstallerTarget, fullInstallerPath)) {
      instlogic::logInfo(u"Could not copy the installer over " + options.emptyInstallerTarget);
    }
  }

  instlogic::logInfo(u"Going to start");
  if (!controller.startInstaller(error)) {
    // A missing installed log ends the run with the same failure code as other start errors, but
    // without a box.
    if (error != kStartErrorNoInstalledLog) showStartupError(getAppTitle(controller, true), error);
    setExitCode(kExitStartFailed);
    return true;
  }
  const std::int32_t themeNow = controller.getBkGndTheme();
  if (themeNow != theme) applyTheme(themeNow);
  instlogic::logInfo(u"Installer controller started");

  // An uninstall or backup can learn its language only from what startInstaller read, so the
  // translation is loaded again if it differs from the one chosen before the start.
  if ((options.uninstallMode ||
       (options.createBackup && options.updateMode != instlogic::UpdateModeNewVersion)) &&
      controller.getLanguageId() != languageId) {
    loadLanguage(controller, controller.getLanguageId());
  }

  if (options.finalizeRegistrations) {
    instlogic::finalizeRegistrations(controller);
    return false;
  }
  if (options.validateRegistrations) {
    instlogic::validateRegistrations(controller);
    return false;
  }
  if (options.forMobile) {
    if (options.uninstallMode) {
      // The packages prepared for the mobile device go, without windows.
      instlogic::InstallationProcess process(controller, controller.getPayloadArchive(), nullptr);
      process.removeInstallerData();
    }
    return false;
  }
  if (options.checkForUpdates) {
    setExitCode(runUpdateCheck(controller, options.updateReportFolder));
    return false;
  }
  if (options.rebootAsAdmin) {
    // The bulletin that the run before the restart fetched is used once.
    controller.loadLastBulletin();
    controller.deleteLastBulletin();
  }
  const bool useConfig = options.configurationMode == instlogic::ConfigurationModeUse;
  if (useConfig || options.rebootAsAdmin) {
    // After a restart the settings saved by the previous run take precedence over a file named on
    // the command line. They are deleted once applied, so they serve a single run; the person's
    // own file is kept.
    const CowString settingsPath =
        options.rebootAsAdmin ? controller.getPreviousSettingsPath() : options.configurationFile;
    bool formatError = false;
    if (!controller.getAdministrativeData()->load(settingsPath, formatError)) {
      showStartupError(getAppTitle(controller, true),
                       formatError ? kStartErrorSettingsFormat : kStartErrorSettingsUnreadable);
      setExitCode(kExitStartFailed);
      return false;
    }
    controller.applyAdministrativeData();
    if (options.rebootAsAdmin) controller.getHalIn()->deleteFile(settingsPath);
  }
  if (useConfig) {
    char clock[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr)
      std::strftime(clock, sizeof clock, "%I:%M:%S %p", &local);
    std::fprintf(stdout, "[%s] Begin of installation\n", clock);
    std::fflush(stdout);
  }
  if (options.silent) {
    const bool succeeded = controller.runUnattended();
    // A failed unattended run gives 1, whether or not a restart is pending; a successful one gives
    // kExitRestartRequired or 0. A handover replaces either value just below.
    setExitCode(!succeeded ? 1 : controller.isRebootRequired() ? kExitRestartRequired : 0);
    if (controller.wasHandedOver()) {
      instlogic::logInfo(u"The run was handed over to a newer installer");
      setExitCode(kExitHandedOver);
    }
    return true;
  }
  if (questions == nullptr) {
    refuseBranch(
        "The wizard needs a screen: set KORVAN_SCREEN=window, or run with silent_mode, /quiet or "
        "/qn.");
    return true;
  }
  return runWizard(controller, *questions);
}

bool CInstallerApp::runWizard(InstallerController& controller, UserQuestionUi& questions) {
  instlogic::logInfo(u"Going to create wizard");
  std::int32_t result = 0;
  bool cancelled = false;
  {
    // The inner block destroys the frame before the result is evaluated. The main window and the
    // questions' owner are both cleared before that, so neither points to a window that is gone.
    InstallerWizardDlg frame(controller.getOptions(), controller);
    m_pMainWnd = &frame;
    questions.setOwner(&frame);
    result = static_cast<std::int32_t>(frame.DoModal());
    cancelled = frame.wasCancelled();
    questions.setOwner(nullptr);
    instlogic::logInfo(u"After wizard destroy");
    m_pMainWnd = nullptr;
  }
  // This general code must be set first, since handleWizardResult may replace it with a more
  // specific one.
  setExitCode(wizardExitCode(result, controller.getInstallState()));
  cancelledByPerson_ =
      cancelled || controller.getInstallState() == instlogic::InstallStateCancelled;
  // The wizard can turn into an uninstall although the command line did not ask for one; the flag
  // makes the closing line name what was really done.
  if (controller.getPageSequence().getMode() == instlogic::WizardModeUninstall)
    uninstallRun_ = true;
  return handleWizardResult(controller, result);
}

// Success needs both an ending result and a finished install state. Result 1 with
// InstallStateUnchanged gives 0, while result 1 with a failed state, or result 2 with any state,
// gives kExitStartFailed.
std::int32_t wizardExitCode(std::int32_t result, std::int32_t installState) {
  const bool finished = installState == instlogic::InstallStateChanged ||
                        installState == instlogic::InstallStateUnchanged;
  const bool ended = result == 1 || result == kWizardResultReboot || result == kWizardResultLaunch;
  return ended && finished ? 0 : kExitStartFailed;
}

}  // namespace installer
