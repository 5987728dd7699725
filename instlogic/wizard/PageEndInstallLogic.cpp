/*
 * Ends a wizard run: entry actions on construction, exit actions on a worker, then pending
 * registrations and the reboot decision. startFinishAction launches the worker, whose result
 * reaches the listener through finishDone; finish takes that outcome as an argument and does not
 * wait for the worker itself. The listener pointer is shared between the two threads under
 * listenerMutex_. The reboot tests used by finish also suppress the launch offer, so a run that
 * may reboot does not offer to start the program.
 */
#include "instlogic/wizard/PageEndInstallLogic.h"

#include <utility>

#include "core/model/CustomAction.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/UserQuestions.h"
#include "instlogic/wizard/FinishListener.h"
#include "instlogic/wizard/HookNames.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageSequence.h"
#include "platform/PathText.h"
#include "shim/kernel/Registry.h"
#include "zelutils/ThreadUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// Device kinds that reboot at the end of every normal run.
bool rebootsAfterEveryRun(std::int32_t kind) { return kind >= 15 && kind <= 17; }

std::int32_t deviceKindOf(platform::PlatformAccess& side) {
  std::int32_t kind = 0;
  // The result is ignored, so kind starts at 0 to be defined even if the call writes nothing.
  side.getDeviceType(kind, false);
  return kind;
}

}  // namespace

PageEndInstallLogic::PageEndInstallLogic(InstallerController& controller,
                                         std::shared_ptr<platform::PlatformAccess> installerSide)
    : PageLogic(controller), installerSide_(std::move(installerSide)) {
  controller.runHook(hooks::kPostEnter);
}

PageEndInstallLogic::~PageEndInstallLogic() {
  // The worker runs a method of this object, so it must end before the members go. joinable is
  // false when no action was started.
  if (worker_.joinable()) worker_.join();
}

bool PageEndInstallLogic::onAutoNext() {
  registerActiveSetup();
  return true;
}

void PageEndInstallLogic::setFinishListener(FinishListener* listener) {
  std::lock_guard lock(listenerMutex_);
  listener_ = listener;
}

bool PageEndInstallLogic::getPostExitAction(CowString& name, CowString& caption,
                                            bool& ticked) const {
  const CustomActionRunner* runner = controller().getCustomActionRunner();
  if (runner == nullptr) return false;
  CustomActionList actions;
  runner->collectEnabledForEvent(hooks::kPostExit, actions);
  // runForEvent passes over feature scripts: offering one would offer an
  // action that never runs.
  for (const std::shared_ptr<core::CustomAction>& action : actions) {
    // The outputs are written for the first action that passes both tests and are left untouched
    // when none does. For a feature script, a hidden action and one shown checked, the third is
    // returned with ticked true.
    if (action->actionType() == core::CustomActionFeatureScript) continue;
    if (action->postInstallMode() == core::CustomActionDontShow) continue;
    name = action->name();
    caption = action->postInstallText();
    ticked = action->postInstallMode() == core::CustomActionShowChecked;
    return true;
  }
  return false;
}

void PageEndInstallLogic::startFinishAction(const CustomActionNames& names) {
  finishActionStarted_ = true;
  {
    std::lock_guard lock(listenerMutex_);
    // This call is made with the mutex held, so finishStarted must not call setFinishListener: the
    // mutex is not recursive and the thread would block on itself.
    if (listener_ != nullptr) listener_->finishStarted();
  }
  // An earlier run of the finish action ends before the next one starts.
  if (worker_.joinable()) worker_.join();
  // The names are copied into the lambda, so the caller's list may go away while the worker runs.
  worker_ = zelutils::startGuardedThread([this, names] { runFinishAction(names); });
}

void PageEndInstallLogic::runFinishAction(CustomActionNames names) {
  CustomActionRunner* runner = controller().getCustomActionRunner();
  // Without a runner there is nothing that could fail, and the result counts as success.
  const bool result = runner == nullptr || runner->runForEvent(hooks::kPostExit, &names);
  FinishListener* listener;
  {
    std::lock_guard lock(listenerMutex_);
    // The pointer is copied so that finishDone runs without the lock and may itself change the
    // listener. In return, setFinishListener does not wait for a call already under way: a
    // listener has to stay alive until the worker is done with it.
    listener = listener_;
  }
  if (listener != nullptr) listener->finishDone(result);
}

bool PageEndInstallLogic::finish(bool finishSucceeded, bool& reboot) {
  reboot = false;
  // Registrations are written before the reboot is decided, since they are meant for the start
  // that follows it.
  registerActiveSetup();
  const std::shared_ptr<UserQuestions> questions = controller().getMessageSink();
  if (!finishSucceeded && questions) questions->postInstallationError();
  // Devices that reboot anyway are tested first, so the user is not asked about a reboot that
  // happens regardless. On each path the return value equals reboot.
  if (isAutoRebootDevice()) {
    reboot = true;
    return true;
  }
  if (needsRebootQuestion()) {
    // With no message sink nobody can agree, and the answer is no reboot.
    reboot = questions && questions->askReboot();
    return reboot;
  }
  return false;
}

bool PageEndInstallLogic::isAutoRebootDevice() const {
  const InstallerOptions& options = controller().getOptions();
  // Backup runs and updates to a new version are exempt whatever the device kind.
  if (options.createBackup || options.updateMode == UpdateModeNewVersion) return false;
  return rebootsAfterEveryRun(deviceKindOf(*controller().getHalOut()));
}

bool PageEndInstallLogic::needsRebootQuestion() const {
  return controller().getInstallState() == 0 && !controller().getOptions().noWelcome &&
         controller().isRebootRequired();
}

bool PageEndInstallLogic::getLaunchCaption(CowString& text) const {
  const std::int32_t mode = controller().getPageSequence().getMode();
  const std::int32_t state = controller().getInstallState();
  // Mode 11 passes whatever the install state. Mode 2 with state 2 passes both tests, mode 2 with
  // state 1 stops at the first, and mode 5 with state 0 stops at the second.
  if (mode != 11 && state != 0 && state != 2) return false;
  if (mode != 2 && mode != 3 && mode != 4 && mode != 6 && mode != 7 && mode != 11) return false;
  // The launch is offered only when the target reports the same device kind as the side the
  // installer runs on.
  if (deviceKindOf(*controller().getHalOut()) != deviceKindOf(*installerSide_)) return false;
  if (isAutoRebootDevice() || needsRebootQuestion()) return false;
  if (controller().getLaunchProgramPath().isEmpty()) return false;
  CowString program;
  CowString arguments;
  controller().getLaunchProgramOverride(program, arguments);
  // The override changes only the name shown; whether there is anything to launch was decided by
  // the launch path above.
  text = program.isEmpty() ? controller().getProgramName() : program;
  return true;
}

std::int32_t PageEndInstallLogic::getResult(std::int32_t& mode, std::int32_t& state) const {
  mode = controller().getPageSequence().getMode();
  state = controller().getInstallState();
  return state;
}

std::int32_t PageEndInstallLogic::getRestoreResult() const {
  return controller().getRestoreResult();
}

bool PageEndInstallLogic::getSkipFailedFeatures() const {
  return controller().getSkipFailedFeatures();
}

bool PageEndInstallLogic::queryRunningProgram(std::int32_t process) const {
  const CustomActionRunner* runner = controller().getCustomActionRunner();
  return runner != nullptr && runner->queryRunningProgram(process);
}

// Both onAutoNext and finish come here. The keys are built from the product's UUID, so a repeated
// call rewrites the same two entries and adds no others.
void PageEndInstallLogic::registerActiveSetup() {
  if (!controller().isRebootRequired()) return;
  const std::shared_ptr<InstalledLog> log = controller().getInstalledLog();
  if (!log || log->getPendingPathCount() == 0) return;

  CowString setupPath = platform::joinPath(controller().getPackagesBaseFolder(), u"setup.exe");
  // StubPath is a command line: a path with a blank would start another
  // program.
  if (setupPath.view().find(u' ') != std::u16string_view::npos) {
    // Only the path is quoted; the argument is appended after the closing quote. "C:\My
    // Files\setup.exe" becomes "\"C:\My Files\setup.exe\" finalize_registrations" as one command
    // line.
    setupPath = CowString(u"\"") + setupPath + u"\"";
  }
  const CowString uuid = controller().getInstallData().settings().programUuidText();
  writeActiveSetupEntry(CowString(kActiveSetupKey) + uuid, u"Component registrations",
                        setupPath + u" finalize_registrations");
  writeActiveSetupEntry(CowString(kActiveSetupValidationKey) + uuid, u"Validation",
                        setupPath + u" validate_registrations");
}

void PageEndInstallLogic::writeActiveSetupEntry(const CowString& key, const CowString& text,
                                                const CowString& command) {
  platform::PlatformAccess& side = *installerSide_;
  HKEY created = nullptr;
  if (!side.regCreateKey(HKEY_LOCAL_MACHINE, key, 0, created)) {
    logError(u"Cannot create the registry key " + key);
    return;
  }
  // The key is opened only to make sure it exists. The writes below name it by root and path, so
  // the handle can be closed at once.
  side.regCloseKey(created);
  const core::ProjectSettings& settings = controller().getInstallData().settings();
  side.setRegistryString(HKEY_LOCAL_MACHINE, key, 0, u"", settings.programName() + u" - " + text,
                         false);
  side.setRegistryDword(HKEY_LOCAL_MACHINE, key, 0, u"IsInstalled", 1);
  CowString stubPath = command;
  stubPath.replaceChar(u'/', u'\\');
  side.setRegistryString(HKEY_LOCAL_MACHINE, key, 0, u"StubPath", stubPath, false);
  CowString version = settings.programVersionText();
  // Active Setup expects commas between the version parts: "1.2.3" is stored as "1,2,3".
  version.replaceChar(u'.', u',');
  side.setRegistryString(HKEY_LOCAL_MACHINE, key, 0, u"Version", version, false);
}

}  // namespace instlogic
