// The two commands that remove something by starting another copy of the
// installer ("setup.exe") on the target and waiting for it to end.
#pragma once

#include <cstdint>

#include "instlogic/uninstall/UninstallCommand.h"

namespace instlogic {

// Removes one feature of another installed product through that product's
// own installer.
class FeatureUninstallCommand : public UninstallCommand {
 public:
  // productHandle: the product's handle in the controller's installed-products
  // table; action: the queued action's kind (kept, not read by run).
  FeatureUninstallCommand(InstallerController& controller, std::uint32_t productHandle,
                          std::int32_t action, const zelutils::CowString& featureName);

  // 1 without starting anything for an unknown handle, an id that is not one
  // plain folder name, or a target without installer folder; 1 when the
  // program does not start or the wait on it fails; 2 when the sink cancels
  // while the program runs (it is left running); otherwise 0, whatever the
  // program's exit code (logged).
  UninstallResult run(InstallerController& controller, UninstallProgressSink* sink) override;
  // Nothing can be forced: 1.
  UninstallResult forceRemove(InstallerController& controller,
                              UninstallProgressSink* sink) override;

  std::uint32_t productHandle() const { return productHandle_; }
  std::int32_t action() const { return action_; }
  const zelutils::CowString& featureName() const { return featureName_; }

 private:
  InstallerController* controller_;
  std::uint32_t productHandle_;
  std::int32_t action_;
  zelutils::CowString featureName_;
};

// Removes the earlier installation in this product's installer data folder
// through the installer copy stored there.
class ProgramUninstallCommand : public UninstallCommand {
 public:
  explicit ProgramUninstallCommand(InstallerController& controller);

  // Results as FeatureUninstallCommand::run, but a program that exits with
  // a code other than 0 gives 1 (the earlier installation is still there);
  // 1 without starting anything when the project's ProgramUuid is not one
  // plain folder name. A silent run adds "silent_mode" to the command line.
  UninstallResult run(InstallerController& controller, UninstallProgressSink* sink) override;
  // Nothing can be forced: 1.
  UninstallResult forceRemove(InstallerController& controller,
                              UninstallProgressSink* sink) override;

 private:
  InstallerController* controller_;
};

// The command line of the removal of one feature: the options, then the
// name, in double quotes when it holds a blank so that the other installer
// reads it back whole.
zelutils::CowString featureUninstallCommandLine(const zelutils::CowString& featureName);

}  // namespace instlogic
