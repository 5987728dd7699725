// The installer's application object and the start of the process: the
// command line is read, the platform access and the installer controller are
// made, the payload and the language are loaded, the special modes of the
// command line are handled, and then exactly one kind of run goes ahead. The
// process exit code is the external contract of every run.
//
// Without windows every box of the start-up (errors, the version text, the
// question of waitForApplicationEnd) goes through messageDisplay(); the
// program installs a display that writes to standard error and to the log.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "instlogic/wizard/InstallerController.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "kfutils/ProductIdentity.h"
#include "shim/mfc/WinThread.h"
#include "zelutils/zeltext/CowString.h"

namespace installer {

class UserQuestionUi;

// Exit codes that the start-up stores.
inline constexpr std::int32_t kExitBadCommandLine = -1;
inline constexpr std::int32_t kExitConfigurationFile = -2;
inline constexpr std::int32_t kExitWaitGivenUp = -3;
inline constexpr std::int32_t kExitMinVersionQuery = 3;
inline constexpr std::int32_t kExitStartFailed = 1;
// An unattended run that succeeded and needs the device restarted to finish
// (a redistributable asked for it, or files were in use).
inline constexpr std::int32_t kExitRestartRequired = 2;
// A silent run that handed over to a newer build of the installer, which
// carries the run on.
inline constexpr std::int32_t kExitHandedOver = 4;
// startInstaller's quiet failure: a program named "setup" without an
// installed log beside it.
inline constexpr std::int32_t kStartErrorNoInstalledLog = 208;
// The administrative settings file cannot be read, or its format is not
// this installer's.
inline constexpr std::int32_t kStartErrorSettingsUnreadable = 205;
inline constexpr std::int32_t kStartErrorSettingsFormat = 206;

// The exit code of check_for_updates: 0 when nothing is offered, else bits.
// Without a connection it is the most negative 32-bit value; when the
// prerequisites checks fail it is their result code.
inline constexpr std::int32_t kUpdateCheckNoConnection = INT32_MIN;
inline constexpr std::int32_t kUpdateCheckNewerVersion = 0x1;
// Feature updates, or a newer installer of its own that the update manager
// takes.
inline constexpr std::int32_t kUpdateCheckFeatureUpdates = 0x2;
inline constexpr std::int32_t kUpdateCheckReportNotWritten = 0x8000000;

// How a run ended, for its last line on standard output.
enum class RunEnd {
  Answered,    // a query (query_version_info, query_min_ver_for_uninst): no line
  Done,        // exit code 0, or done with a restart to come
  HandedOver,  // a newer build of the installer carries the run on
  Cancelled,   // a person cancelled the wizard or its work
  Failed,
};
// The run's last line on standard output ("" for none): what ended (an
// installation, or an uninstallation) and how, with the local time (clock)
// where the line has one.
std::string endOfRunLine(RunEnd end, bool uninstall, const std::string& clock);

// The wizard's results that the start-up acts on.
inline constexpr std::int32_t kWizardResultReboot = 25;
inline constexpr std::int32_t kWizardResultLaunch = 26;

// The exit code of a wizard run (before the codes of uninstall and use_config
// runs): 0 when the wizard ended through the end page (result 1, or a reboot
// or launch) with the installation finished, with or without changes; 1
// otherwise (cancelled, failed, rolled back), as an unattended run.
std::int32_t wizardExitCode(std::int32_t result, std::int32_t installState);

// The installer's own version, shown by query_version_info.
inline constexpr const char16_t* kInstallerVersion = u"5.1";
inline constexpr const char16_t* kInstallerBuild = u"168891";
// The caption of errors before the install data is known.
inline constexpr const char16_t* kStartupCaption = u"KORVAN Installer";

// A dotted version text as a number: leading blanks skipped, each part's
// digits weighted 100, 10, 1 ...; reading stops at a part without digits or
// one not followed by ".". "5.1" gives 510.
std::int32_t installerFormatNumber(const zelutils::CowString& text);

// The untranslated text of a start-up error code.
const char* startupErrorText(std::int32_t code);
// Shows the translated text of the code as an error with the caption.
void showStartupError(const zelutils::CowString& caption, std::int32_t code);

// "{1} Backup" for a create_backup run, else "{1} Installer", with the
// program's name (translated).
zelutils::CowString getAppTitle(const instlogic::InstallerController& controller, bool preferShort);

// Asks the question of the run (style: message-box type bits) and answers the
// button pressed.
std::int32_t askOwnedByWizard(const instlogic::InstallerController& controller,
                              const zelutils::CowString& text, std::uint32_t style);

// Waits until no event of that name exists any more: ten tries a second
// apart, then the user is asked whether to go on waiting. False when the
// user gives up.
bool waitForApplicationEnd(const instlogic::InstallerController& controller,
                           const zelutils::CowString& eventName);

// Copies the program's own image over the target (empty_installer): a try
// every second until one succeeds or 8000 ms have passed since the first.
// Nothing for an empty target or one that names the full installer itself
// (case and slash direction aside). False when no copy succeeded.
bool copyOverEmptyInstaller(const zelutils::CowString& target,
                            const zelutils::CowString& fullInstallerPath);

// empty_installer: the installer that started this one is named by its
// process id (the handle text of the command line). Waits without a limit
// until that process has ended; false, at once, when no such process runs
// (any more) or the id names this process itself.
bool waitForOldInstaller(HANDLE processId);

// check_for_updates: the connectivity check, the prerequisites' online stage
// and then "update_info.xml" into the report folder (which must exist). The
// answer is the run's exit code (kUpdateCheck...).
std::int32_t runUpdateCheck(instlogic::InstallerController& controller,
                            const zelutils::CowString& reportFolder);

// Starts the program the end page offers, or the program a script put in its
// place (with its arguments, both expanded for the target). True only when a
// device process was started (a desktop target's program goes through the
// shell and counts as not started).
bool launchInstalledProgram(instlogic::InstallerController& controller);

// Whether setup opens the live screen by itself: KORVAN_SCREEN "window"
// always, "none" never; otherwise when a display exists (DISPLAY or
// WAYLAND_DISPLAY) and the run is not silent.
bool wantsLiveScreen(const char* screenMode, bool displayPresent, bool silent);
// Whether the command text parses and asks for a silent run.
bool isSilentCommand(const zelutils::CowString& commandText);

// The run's controller, from its construction in InitInstance until it goes;
// null otherwise.
instlogic::InstallerController* processController();

// The class library's application object of the program; main() runs it
// through shim::mfc::runApplication. Its main window is the wizard frame.
class CInstallerApp : public CWinApp, public kfutils::AppResourceProvider {
 public:
  // The application kind of this program in the product identity service.
  static constexpr std::int32_t kProductKind = 7;

  // Registers the program as application kind 7 and its resources, and
  // records the calling thread as the user-interface thread.
  CInstallerApp();
  ~CInstallerApp();
  CInstallerApp(const CInstallerApp&) = delete;
  CInstallerApp& operator=(const CInstallerApp&) = delete;

  // The whole run for the command text; always false (no message loop
  // follows). No text stands for arguments that no command text can carry,
  // which fail like a bad command line.
  bool InitInstance(const std::optional<zelutils::CowString>& commandText);
  // The run for the command text given by setCommandText.
  bool InitInstance() override { return InitInstance(commandText_); }
  void setCommandText(std::optional<zelutils::CowString> text) { commandText_ = std::move(text); }
  // Writes the run's last line on standard output when an exit code was
  // stored and answers it; 0 otherwise.
  int ExitInstance() override;
  // The "dont_check_unique_instance" answer of the command text's options
  // (query_min_ver_for_uninst sets it too); false when they do not parse.
  bool skipsSingleInstanceCheck(const zelutils::CowString& commandText) override;
  // The application's commands that no dialog took: the About command
  // (kCommandAbout of the frame's title menu) opens the About box.
  bool onCommand(UINT id, UINT code) override;
  // The About box of the run, modal over the main window.
  void OnAppAbout();

  // Whether a person or a test can act on the screen (the live screen is
  // open, or a test drives the harness). Runs that are not silent then show
  // the toolkit's boxes; otherwise every box is answered without windows.
  void setScreenAvailable(bool available) { screenAvailable_ = available; }

  // The application bitmap of the screen class for kind 0 ({234, 235, 230}
  // by screen class); other kinds, or a bitmap that does not load, are
  // reported and answer null.
  HBITMAP loadAppBitmap(std::int32_t kind) override;
  // Kind 1: the title-bar logo's id ({213, 214, 215} by screen class). The
  // program's module for every kind.
  HINSTANCE getTitleLogo(std::int32_t kind, kfUiUtils::BitmapSet& bitmaps) override;

  std::int32_t exitCode() const { return exitCode_; }
  bool isExitCodeSet() const { return exitCodeSet_; }

  // What follows a modal wizard that ended with result r: the exit codes of
  // uninstall and use_config runs (a use_config run that ended early: 1
  // when its installation failed, else -2), the reboot (25) and the launch
  // (26).
  // False when no launcher notification may follow.
  bool handleWizardResult(instlogic::InstallerController& controller, std::int32_t result);

  // The platform access of the next InitInstance; by default the device's.
  void setPlatformAccessForTesting(std::shared_ptr<platform::PlatformAccess> platform) {
    platformForTesting_ = std::move(platform);
  }
  // The controller's program path in the next InitInstance.
  void setProgramPathForTesting(const zelutils::CowString& path) { programPathForTesting_ = path; }

 private:
  void setExitCode(std::int32_t code) {
    exitCode_ = code;
    exitCodeSet_ = true;
  }
  // The run after the controller exists; false when a stop skips the
  // launcher notification.
  bool runWithController(instlogic::InstallerController& controller,
                         const zelutils::CowString& fullInstallerPath, UserQuestionUi* questions);
  // The modal wizard with the questions owned by it, its exit code and what
  // follows its result.
  bool runWizard(instlogic::InstallerController& controller, UserQuestionUi& questions);
  // A run that cannot go on: one line on standard error and in the log, and
  // exit code 1.
  void refuseBranch(const char* message);
  // Points the wizard logic's hooks at the toolkit's screen class and the
  // field support library's images folder.
  static void installToolkitHooks();

  std::int32_t exitCode_ = 0;
  bool exitCodeSet_ = false;
  // What the last line on standard output tells besides the exit code.
  bool answeredQuery_ = false;
  bool uninstallRun_ = false;
  bool cancelledByPerson_ = false;
  bool screenAvailable_ = false;
  std::shared_ptr<platform::PlatformAccess> platformForTesting_;
  zelutils::CowString programPathForTesting_;
  std::optional<zelutils::CowString> commandText_;
};

// The window class of the wizard frame, the application's main window.
inline constexpr const char16_t* kMainWindowClass = u"KORVANInstallerWizard";

}  // namespace installer
