// Runs the install data's custom actions: programs and Lua scripts bound to
// the hook points of the run by the custom-actions sequence text
// ("[HOOK]A,B;"), and the feature scripts that features run by name.
//
// An action applies to a run when it belongs to this kind of installer, to
// the target platform and to the current wizard mode (isEnabled). Running one
// extracts its files from the payload entry "CustomAction/" + its full name
// into a working folder of its own in the installer side's temporary folder,
// points "ScriptFolder" and KI_GetCustomActionExecFolder at it, starts the
// program or runs the script, and removes the folder again.
//
// The controller owns one runner for the whole run. The installation
// process runs feature scripts through it, the end page collects the
// actions it offers (collectEnabledForEvent) and the redistributables the
// actions whose redistributables they need (collectAllEnabled).
//
// Actions run on the calling thread: the user-interface thread for page
// hooks, the installation worker for its hooks and feature scripts, the
// finish worker for the end page's actions. No lock is held while an action
// runs, a message is shown or a program is waited for; the record of the
// running program has its own small lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/model/CustomAction.h"
#include "platform/PlatformAccess.h"
#include "shim/kernel/Types.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class InstallerController;
class PayloadArchive;

using CustomActionList = std::vector<std::shared_ptr<core::CustomAction>>;
// Names of actions (their Name, exactly).
using CustomActionNames = std::set<zelutils::CowString>;

class CustomActionRunner {
 public:
  // The payload entry of an action's files: this prefix and the full name.
  static constexpr const char16_t* kPayloadPrefix = u"CustomAction/";
  // The installer variable that names the working folder of the action that
  // runs.
  static constexpr const char16_t* kScriptFolderVariable = u"ScriptFolder";

  // Takes the controller's payload archive; both outlive the runner.
  explicit CustomActionRunner(InstallerController& controller);
  virtual ~CustomActionRunner();
  CustomActionRunner(const CustomActionRunner&) = delete;
  CustomActionRunner& operator=(const CustomActionRunner&) = delete;

  // The action belongs to this installer (a device installer passes over
  // WindowsOnly actions, any other installer ControllerOnly ones), shares a
  // platform with the target platform mask, and its ExecutionMask has a bit
  // of the current run (runModeBits).
  bool isEnabled(const core::CustomAction& action) const;
  // The run-mode bits of the current wizard mode: 1 installing (modes 2 and
  // 7), 2 uninstalling (5), 4 changing (3, 4, 6, 9, 10), none in the others;
  // and 8 in every mode when the installed version is not the offered one.
  std::int32_t runModeBits() const;

  // Runs the FeatureScript action of that name (without regard to case).
  // An unknown name is an error line and false; an action that is not
  // enabled or not a FeatureScript is passed over with true.
  bool run(const zelutils::CowString& name);
  // Runs the actions listed for the event, in order, passing over those not
  // enabled and FeatureScript actions; with a filter also those shown as
  // "DontShow" on the end page and those whose Name is not in the filter.
  // True when the event lists nothing or every action ran; the first
  // unknown name (an error line) or failed action ends the run with false.
  bool runForEvent(const zelutils::CowString& event, const CustomActionNames* filter = nullptr);

  // Append, in sequence order, every listed action that isEnabled accepts;
  // unknown names are passed over. The second takes the names of one
  // event, the third those of every event.
  void collectEnabled(const std::vector<zelutils::CowString>& names, CustomActionList& out) const;
  void collectEnabledForEvent(const zelutils::CowString& event, CustomActionList& out) const;
  void collectAllEnabled(CustomActionList& out) const;

  // runAction between the log lines "Executing <name> custom action" and
  // "Custom action <name> executed", or the error line "Custom action <name>
  // failed".
  bool execute(const core::CustomAction& action);
  // Extracts the action's files into its working folder, sets
  // "ScriptFolder", runs the program or the script, and removes the folder
  // on every path. An action whose full name is not one plain folder name
  // is refused before anything is created or deleted.
  bool runAction(const core::CustomAction& action);

  // Whether a program action's program still runs: always false on the
  // device (the end page asks; the answer does not matter there).
  bool queryRunningProgram(std::int32_t) const { return false; }

 private:
  // The running program's handles and id, empty while none runs.
  struct ProcessRecord {
    HANDLE process = nullptr;
    HANDLE thread = nullptr;
    DWORD processId = 0;
  };

  // Nothing for an action without packed content; otherwise the
  // custom-action folder becomes the folder and the payload entry is
  // unpacked into it.
  bool extractPackage(const zelutils::CowString& folder, const core::CustomAction& action,
                      const std::shared_ptr<platform::PlatformAccess>& platform);
  // Starts "\"<folder + Command>\" <Param>" and waits for it without a time
  // limit; true once it started and ended, whatever its exit code.
  bool runProgram(const core::CustomAction& action, const zelutils::CowString& folder,
                  platform::PlatformAccess& platform);
  // Calls "exec", or else "execEx", whose first result is the error code
  // and second the error text shown to the user when the code is not 0.
  bool runScript(const core::CustomAction& action);
  void setScriptFolder(const zelutils::CowString& folder);
  void setRunningProgram(const ProcessRecord& record);

  InstallerController& controller_;
  PayloadArchive& payload_;
  std::mutex processMutex_;
  ProcessRecord runningProgram_;
};

}  // namespace instlogic
