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
#include "shim/kernel/ProcessExit.h"
#include "shim/screen/LiveScreen.h"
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
  const bool screen =
      installer::wantsLiveScreen(std::getenv("KORVAN_SCREEN"), displayPresent,
                                 readable && installer::isSilentCommand(commandText)) &&
      shim::screen::openLiveScreenScaledByEnvironment();

  std::int32_t exitCode = 0;
  {
    installer::CInstallerApp app;
    if (!readable) std::fprintf(stderr, "%s\n", error.c_str());
    app.setScreenAvailable(screen);
    app.setCommandText(readable ? std::optional<zelutils::CowString>(commandText) : std::nullopt);
    // All work of the user-interface thread runs inside its crash guard.
    exitCode = installer::runGuardedApplication(commandText);
  }
  zelutils::Logger::instance().logA("Exit code: %d", exitCode);
  shim::screen::closeLiveScreen();
  zelutils::setMessageDisplay(nullptr);
  shim::exitProcess(static_cast<std::uint32_t>(exitCode));
}
