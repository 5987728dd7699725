// The installer program: the crash-free start of the process, the run of the
// application object and the end with its 32-bit exit code.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "installer/CInstallerApp.h"
#include "installer/CommandLine.h"
#include "installer/ConsoleMessageDisplay.h"
#include "installer/CrashGuardSetup.h"
#include "installer/wizard/PageFactory.h"
#include "kfUiUtils/dialogs/DlgBase.h"
#include "kfUiUtils/msgbox/MsgBoxLayout.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/ProcessExit.h"
#include "shim/screen/LiveScreen.h"
#include "shim/screen/WalkRunner.h"
#include "zelutils/Logger.h"

int main(int argc, char** argv) {
  installer::ConsoleMessageDisplay display;
  zelutils::setMessageDisplay(&display);
  // Every window procedure runs inside the user-interface crash guard.
  installer::guardWindowProcedures();

  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  zelutils::CowString commandText;
  std::string error;
  const bool readable = installer::commandTextFromArguments(arguments, commandText, error);
  const bool displayPresent =
      std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
  // A display that goes away under the run ends it as the window's close
  // would, with nobody left to answer its questions.
  const bool screen =
      installer::wantsLiveScreen(std::getenv("KORVAN_SCREEN"), displayPresent,
                                 readable && installer::isSilentCommand(commandText)) &&
      shim::screen::openLiveScreenScaledByEnvironment({}, &kfUiUtils::loseScreen);
  // A walk (KORVAN_WALK) acts on the windows as a test does: the run has a
  // screen. Its lines go to the program's log; whether it failed, also to
  // standard error.
  const shim::screen::WalkRequest walk = shim::screen::startWalkIfRequested(
      [](const std::string& line) {
        zelutils::Logger::instance().logW(u"%s", shim::fromUtf8(line).c_str());
        if (line.rfind("Walk failed", 0) == 0 || line.rfind("Walk refused", 0) == 0) {
          std::fprintf(stderr, "%s\n", line.c_str());
        }
      },
      kfUiUtils::msgBoxLayout(), installer::wizardPageTemplateSets());
  if (walk == shim::screen::WalkRequest::Refused) {
    shim::screen::closeLiveScreen();
    zelutils::setMessageDisplay(nullptr);
    shim::exitProcess(1);
  }

  std::int32_t exitCode = 0;
  {
    installer::CInstallerApp app;
    if (!readable) std::fprintf(stderr, "%s\n", error.c_str());
    app.setScreenAvailable(screen || walk == shim::screen::WalkRequest::Started);
    app.setCommandText(readable ? std::optional<zelutils::CowString>(commandText) : std::nullopt);
    // All work of the user-interface thread runs inside its crash guard.
    exitCode = installer::runGuardedApplication(commandText);
  }
  // A walk that failed (or that the run ended early) ended the run as the
  // watchdog would: never success.
  if (shim::screen::stopWalk() == shim::screen::WalkState::Failed && exitCode == 0) exitCode = 1;
  zelutils::Logger::instance().logA("Exit code: %d", exitCode);
  shim::screen::closeLiveScreen();
  zelutils::setMessageDisplay(nullptr);
  shim::exitProcess(static_cast<std::uint32_t>(exitCode));
}
