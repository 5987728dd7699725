/*
 * Selects the custom actions that apply to the current run and carries them out. Both run, for one
 * named feature script, and runForEvent, for an event's list, look an action up, test it with
 * isEnabled and hand it to execute, which logs around runAction. runAction unpacks into a working
 * folder, publishes that folder, runs the program or script and removes the folder again. The
 * collect methods apply the same isEnabled test but execute nothing. A false result means that a
 * lookup or an action failed; an action that does not apply counts as success.
 */
#include "instlogic/script/CustomActionRunner.h"

#include "core/values/Platforms.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/WorkingFolders.h"
#include "instlogic/engine/TargetFileWriter.h"
#include "instlogic/engine/UserQuestions.h"
#include "instlogic/package/FeaturePackageFormat.h"
#include "instlogic/package/FeaturePackageReader.h"
#include "instlogic/package/PathResolver.h"
#include "instlogic/payload/PayloadArchive.h"
#include "instlogic/script/InstallerScriptHost.h"
#include "instlogic/script/ScriptHostFunctions.h"
#include "instlogic/script/ScriptResult.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageSequence.h"
#include "platform/PathText.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/Processes.h"
#include "shim/kernel/Waits.h"
#include "zelutils/Logger.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// The run-mode bits of ExecutionMask.
constexpr std::int32_t kRunModeInstall = 1;
constexpr std::int32_t kRunModeUninstall = 2;
constexpr std::int32_t kRunModeChange = 4;
constexpr std::int32_t kRunModeOtherVersion = 8;

// The creation flags of a program action's process.
constexpr std::uint32_t kProgramCreationFlags = 0x20000;

CowString notFoundLine(const CowString& name) { return u"Custom action " + name + u" not found."; }

}  // namespace

CustomActionRunner::CustomActionRunner(InstallerController& controller)
    : controller_(controller), payload_(controller.getPayloadArchive()) {}

CustomActionRunner::~CustomActionRunner() = default;

std::int32_t CustomActionRunner::runModeBits() const {
  std::int32_t bits = 0;
  switch (controller_.getPageSequence().getMode()) {
    case WizardModeInstall:
    case WizardModeChangePreviousGeneration:
      bits = kRunModeInstall;
      break;
    case WizardModeUninstall:
      bits = kRunModeUninstall;
      break;
    case WizardModeUpdateFeatures:
    case WizardModeModifyFeatures:
    case WizardModeChange:
    case WizardModeRepairBroken:
    case WizardModeRepair:
      bits = kRunModeChange;
      break;
    default:
      break;
  }
  // Added to the mode's bit, not put in its place: uninstalling with a differing version gives 2 |
  // 8 = 10. An action whose mask is just 8 therefore passes the mask test in any mode once the
  // versions differ, and in a mode without a bit of its own only this bit can match.
  if (controller_.getInstalledVersionRelation() != 0) bits |= kRunModeOtherVersion;
  return bits;
}

bool CustomActionRunner::isEnabled(const core::CustomAction& action) const {
  const std::int32_t refusedType = controller_.isDeviceInstaller()
                                       ? core::CustomActionWindowsOnly
                                       : core::CustomActionControllerOnly;
  // One type is refused for each kind of installer; any other type goes on to the platform and
  // mode tests, and all three must pass.
  if (action.installerType() == refusedType) return false;
  if ((action.platforms() & controller_.getTargetPlatformMask()) == 0) return false;
  return (action.executionMask() & runModeBits()) != 0;
}

bool CustomActionRunner::run(const CowString& name) {
  const std::shared_ptr<core::CustomAction> action =
      controller_.getInstallData().findCustomAction(name);
  if (!action) {
    logError(notFoundLine(name));
    return false;
  }
  // Tested after the lookup, so an unknown name is an error while an action that does not apply is
  // not, and the caller can carry on.
  if (!isEnabled(*action) || action->actionType() != core::CustomActionFeatureScript) return true;
  return execute(*action);
}

bool CustomActionRunner::runForEvent(const CowString& event, const CustomActionNames* filter) {
  std::vector<CowString> names;
  if (!controller_.getInstallData().customActionSequence(event, names)) return true;
  for (const CowString& name : names) {
    const std::shared_ptr<core::CustomAction> action =
        controller_.getInstallData().findCustomAction(name);
    if (!action) {
      logError(notFoundLine(name));
      return false;
    }
    // The filter is matched against the action's own name, not the spelling used in the sequence
    // text.
    if (filter != nullptr && (action->postInstallMode() == core::CustomActionDontShow ||
                              filter->count(action->name()) == 0)) {
      continue;
    }
    // Feature scripts are left to run and everything else is handled here, so an action is never
    // started by both routes.
    if (!isEnabled(*action) || action->actionType() == core::CustomActionFeatureScript) continue;
    // Later actions are not started after a failure, and what earlier ones did stays in place.
    if (!execute(*action)) return false;
  }
  return true;
}

void CustomActionRunner::collectEnabled(const std::vector<CowString>& names,
                                        CustomActionList& out) const {
  for (const CowString& name : names) {
    std::shared_ptr<core::CustomAction> action =
        controller_.getInstallData().findCustomAction(name);
    if (action && isEnabled(*action)) out.push_back(std::move(action));
  }
}

void CustomActionRunner::collectEnabledForEvent(const CowString& event,
                                                CustomActionList& out) const {
  std::vector<CowString> names;
  controller_.getInstallData().customActionSequence(event, names);
  collectEnabled(names, out);
}

void CustomActionRunner::collectAllEnabled(CustomActionList& out) const {
  std::vector<CowString> names;
  controller_.getInstallData().allSequencedCustomActions(names);
  collectEnabled(names, out);
}

bool CustomActionRunner::execute(const core::CustomAction& action) {
  logInfo(u"Executing " + action.name() + u" custom action");
  if (runAction(action)) {
    logInfo(u"Custom action " + action.name() + u" executed");
    return true;
  }
  logError(u"Custom action " + action.name() + u" failed");
  return false;
}

bool CustomActionRunner::runAction(const core::CustomAction& action) {
  // The working folder is emptied and removed afterwards: a name that is not
  // one folder name would unpack outside the temporary folder and then empty
  // the temporary folder itself, or a folder outside it.
  const CowString fullName = action.fullName();
  if (!isPlainPackageName(fullName)) {
    logError(u"Custom action " + action.name() + u" has an invalid name");
    return false;
  }
  const std::shared_ptr<platform::PlatformAccess> halIn = controller_.getHalIn();
  CowString temp;
  if (!halIn->getTempPath(temp) || temp.isEmpty()) {
    // Without it the folder would be a bare name, taken from wherever the
    // device resolves it.
    zelutils::logW(u"No temporary folder for custom action %s (error %d)", action.name(),
                   halIn->getLastError());
    return false;
  }
  const CowString folder = platform::joinPath(temp, fullName);

  bool result = false;
  if (!extractPackage(folder, action, halIn)) {
    logError(u"Error while extracting custom action packages");
  } else {
    // Must come before the program's command is expanded or the script is loaded, so that neither
    // meets the folder of an earlier action.
    setScriptFolder(folder);
    switch (action.actionType()) {
      case core::CustomActionLaunchExecutable:
        result = runProgram(action, folder, *halIn);
        break;
      case core::CustomActionRunScript:
      case core::CustomActionFeatureScript:
        result = runScript(action);
        break;
      // An action type without a case leaves the result false, so execute logs it as failed.
      default:
        break;
    }
  }
  // Also after a failed extraction, so that nothing of it stays behind.
  removeWorkingFolder(*halIn, folder);
  return result;
}

bool CustomActionRunner::extractPackage(const CowString& folder, const core::CustomAction& action,
                                        const std::shared_ptr<platform::PlatformAccess>& platform) {
  // Counts as success, so an action without packed files still goes on to start its program or
  // script.
  if (action.compressedSize() == 0) return true;
  setCustomActionExecFolder(folder);
  // The reader works through the resolver and the writer, so both are declared before it and are
  // destroyed after it.
  PathResolver resolver(controller_, platform);
  resolver.setBaseFolder(folder);
  TargetFileWriter writer(platform);
  FeaturePackageReader reader(&resolver, writer, *platform);
  return payload_.extract(kPayloadPrefix + action.fullName(), reader);
}

void CustomActionRunner::setScriptFolder(const CowString& folder) {
  core::InstallerVariableList& variables = controller_.getInstallData().installerVariables();
  // One variable serves all actions: it is created on first use, then reused. Its old definitions
  // are cleared before the new one is set, so just the current folder remains.
  std::shared_ptr<core::InstallerVariable> variable = variables.findByName(kScriptFolderVariable);
  if (!variable) {
    variable = std::make_shared<core::InstallerVariable>(kScriptFolderVariable);
    variables.add(variable);
  }
  variable->clearDefinitions();
  variable->setDefinition(core::PlatformAll, 0, folder);
}

void CustomActionRunner::setRunningProgram(const ProcessRecord& record) {
  // The handles and the id are replaced together under the lock, so the record never mixes values
  // of two programs.
  const std::lock_guard<std::mutex> lock(processMutex_);
  runningProgram_ = record;
}

// Returning early would let runAction delete the folder while the program still runs from it,
// hence the wait. Only the started process itself is waited for, not processes it starts in turn.
bool CustomActionRunner::runProgram(const core::CustomAction& action, const CowString& folder,
                                    platform::PlatformAccess& platform) {
  CowString command;
  controller_.expandVariablesOnSide(command, true, action.command());
  const CowString program = platform::joinPath(folder, command);
  // The quotes keep a path with spaces in one piece: folder "C:\My Temp\Act", command "run.exe"
  // and parameter "/q" give "C:\My Temp\Act\run.exe" in quotes, followed by /q.
  const CowString commandLine = zelutils::formatString(u"\"%s\" %s", program, action.param());
  PROCESS_INFORMATION information{};
  if (!platform.createProcess(CowString(), commandLine, kProgramCreationFlags, information)) {
    return false;
  }
  setRunningProgram({information.hProcess, information.hThread, information.dwProcessId});
  // Without a time limit: the action's program decides how long the hook
  // takes, as on the device.
  WaitForSingleObject(information.hProcess, INFINITE);
  CloseHandle(information.hThread);
  CloseHandle(information.hProcess);
  setRunningProgram({});
  return true;
}

bool CustomActionRunner::runScript(const core::CustomAction& action) {
  // The script runner logs load and Lua errors itself.
  InstallerScriptHost host(controller_);
  if (!host.loadScript(action.command())) return false;
  // A successful "exec" ends the action without reading any result; "execEx" is tried only when
  // this call returns false.
  if (host.callFunction(u"exec")) return true;
  CowString results[2];
  if (!host.callFunction(u"execEx", 0, nullptr, 2, results)) return false;
  const std::optional<std::int32_t> code = readDecimalResultOrZero(results[0]);
  if (!code) return false;
  // An error code is reported but does not fail the action: with "5" as first result the user is
  // told of code 5, if there is a message sink, and true is returned, so runForEvent goes on to
  // the next action. A first result that yields no code does fail it.
  if (*code != 0) {
    const std::shared_ptr<UserQuestions> sink = controller_.getMessageSink();
    if (sink) sink->executionError(action.name(), *code, results[1]);
  }
  return true;
}

}  // namespace instlogic
