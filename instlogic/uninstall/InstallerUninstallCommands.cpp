#include "instlogic/uninstall/InstallerUninstallCommands.h"

#include "core/model/InstallData.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/uninstall/InstalledProducts.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/PathText.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/Processes.h"
#include "shim/kernel/Waits.h"

namespace instlogic {
namespace {

using zelutils::CowString;

constexpr const char16_t* kInstallerProgram = u"setup.exe";
// How long one wait on the started installer lasts before the sink is asked
// whether the user cancelled.
constexpr DWORD kWaitStepMilliseconds = 3000;

// Waits for the started installer in steps, asking the sink between them;
// `exitCode` is the program's code once it ended. The handles are closed on
// every way out, except that a cancelled wait leaves the program itself
// running.
UninstallResult waitForInstaller(const CowString& program, PROCESS_INFORMATION& information,
                                 UninstallProgressSink* sink, DWORD& exitCode) {
  UninstallResult result = UninstallDone;
  for (;;) {
    const DWORD waited = WaitForSingleObject(information.hProcess, kWaitStepMilliseconds);
    if (waited == WAIT_TIMEOUT) {
      if (sink != nullptr && sink->isCancelled()) {
        result = UninstallCancelled;
        break;
      }
      continue;
    }
    const DWORD waitError = GetLastError();
    DWORD code = 0;
    const bool haveCode = GetExitCodeProcess(information.hProcess, &code) == TRUE;
    // A wait can return before the process ended; it is then still active
    // and not yet signalled.
    if (haveCode && code == STILL_ACTIVE &&
        WaitForSingleObject(information.hProcess, 0) == WAIT_TIMEOUT) {
      continue;
    }
    if (waited != WAIT_OBJECT_0 && !haveCode) {
      // Nobody saw the program end: the removal is not known to be done.
      logSystemError(u"WaitForSingleObject", waitError);
      result = UninstallFailed;
      break;
    }
    logUninstallerExitCode(program, code);
    exitCode = code;
    break;
  }
  CloseHandle(information.hThread);
  CloseHandle(information.hProcess);
  return result;
}

UninstallResult startAndWait(platform::PlatformAccess& target, const CowString& program,
                             const CowString& commandLine, UninstallProgressSink* sink,
                             DWORD& exitCode) {
  PROCESS_INFORMATION information{};
  if (!target.createProcess(program, commandLine, 0, information)) return UninstallFailed;
  return waitForInstaller(program, information, sink, exitCode);
}

}  // namespace

CowString featureUninstallCommandLine(const CowString& featureName) {
  CowString line(u"dont_check_unique_instance uninstall_feature ");
  if (featureName.find(u' ') >= 0) return line + u"\"" + featureName + u"\"";
  return line + featureName;
}

FeatureUninstallCommand::FeatureUninstallCommand(InstallerController& controller,
                                                 std::uint32_t productHandle, std::int32_t action,
                                                 const CowString& featureName)
    : controller_(&controller),
      productHandle_(productHandle),
      action_(action),
      featureName_(featureName) {}

UninstallResult FeatureUninstallCommand::run(InstallerController&, UninstallProgressSink* sink) {
  InstalledProducts* products = controller_->getInstalledProducts();
  if (products == nullptr) return UninstallFailed;
  // The id comes from a script; it becomes one folder below the installer
  // folder, never a way out of it.
  const CowString id = products->getId(productHandle_);
  if (!InstalledProducts::isValidProductId(id)) return UninstallFailed;
  const auto target = controller_->getHalOut();
  const CowString folder = buildInstallerDataFolder(*target, false, id);
  if (folder.isEmpty()) return UninstallFailed;
  // The other product's installer decides what its code means.
  DWORD exitCode = 0;
  return startAndWait(*target, platform::joinPath(folder, kInstallerProgram),
                      featureUninstallCommandLine(featureName_), sink, exitCode);
}

UninstallResult FeatureUninstallCommand::forceRemove(InstallerController&, UninstallProgressSink*) {
  return UninstallFailed;
}

ProgramUninstallCommand::ProgramUninstallCommand(InstallerController& controller)
    : controller_(&controller) {}

UninstallResult ProgramUninstallCommand::run(InstallerController&, UninstallProgressSink* sink) {
  // The ProgramUuid names the folder below the installer folder; one that is
  // not a plain folder name would start a program elsewhere.
  if (!InstalledProducts::isValidProductId(
          controller_->getInstallData().settings().programUuidText())) {
    return UninstallFailed;
  }
  const CowString folder = controller_->getInstallerDataFolder();
  if (folder.isEmpty()) return UninstallFailed;
  // A silent run shows no wizard, and neither may the removal it starts.
  CowString commandLine(u"uninstall_mode dont_check_unique_instance no_welcome");
  if (controller_->getOptions().silent) commandLine += u" silent_mode";
  const CowString program = platform::joinPath(folder, kInstallerProgram);
  DWORD exitCode = 0;
  const UninstallResult result =
      startAndWait(*controller_->getHalOut(), program, commandLine, sink, exitCode);
  // The old product must be gone before this one installs over its files.
  if (result == UninstallDone && exitCode != 0) {
    logError(u"The earlier installation was not removed by " + program);
    return UninstallFailed;
  }
  return result;
}

UninstallResult ProgramUninstallCommand::forceRemove(InstallerController&, UninstallProgressSink*) {
  return UninstallFailed;
}

}  // namespace instlogic
