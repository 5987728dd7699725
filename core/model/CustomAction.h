// Custom actions: content elements with a command or a script that run at the
// installer's hook points or by name. Their content tree holds the folders and
// files the action needs.
#pragma once

#include <cstdint>
#include <memory>

#include "core/model/Element.h"
#include "zelutils/zeltext/CowString.h"

namespace core {

// CustomAction::actionType.
enum CustomActionType : std::int32_t {
  // Starts the program named by the command with the parameters.
  CustomActionLaunchExecutable = 0,
  // Runs the command as a Lua script.
  CustomActionRunScript = 1,
  // Runs like a script when run by name; passed over at hook points.
  CustomActionFeatureScript = 2,
};

// CustomAction::installerType: the installers the action belongs to.
enum CustomActionInstallerType : std::int32_t {
  CustomActionWindowsOnly = 0,
  CustomActionControllerOnly = 1,
  CustomActionBothInstallers = 2,
};

// CustomAction::storeLocation.
enum CustomActionStoreLocation : std::int32_t {
  CustomActionInsideInstaller = 0,
  CustomActionInstalledWithTheProduct = 1,
};

// CustomAction::postInstallMode: whether the end page offers the action with
// a check box, and how the box starts.
enum CustomActionPostInstallMode : std::int32_t {
  CustomActionDontShow = 0,
  CustomActionShowChecked = 1,
  CustomActionShowUnchecked = 2,
};

class CustomAction final : public ContentElement,
                           public std::enable_shared_from_this<CustomAction> {
 public:
  CustomAction() = default;

  ElementKind kind() const override { return ElementKindCustomAction; }

  // A CustomActionType.
  std::int32_t actionType() const { return actionType_; }
  void setActionType(std::int32_t type) { actionType_ = type; }
  // A CustomActionInstallerType.
  std::int32_t installerType() const { return installerType_; }
  void setInstallerType(std::int32_t type) { installerType_ = type; }
  // A CustomActionStoreLocation.
  std::int32_t storeLocation() const { return storeLocation_; }
  void setStoreLocation(std::int32_t location) { storeLocation_ = location; }
  // The bit mask of the run modes in which the action runs at hook points.
  std::int32_t executionMask() const { return executionMask_; }
  void setExecutionMask(std::int32_t mask) { executionMask_ = mask; }
  // The program path of a program action, the Lua source of a script action.
  const zelutils::CowString& command() const { return command_; }
  void setCommand(const zelutils::CowString& command) { command_ = command; }
  // The program's arguments.
  const zelutils::CowString& param() const { return param_; }
  void setParam(const zelutils::CowString& param) { param_ = param; }
  // A CustomActionPostInstallMode.
  std::int32_t postInstallMode() const { return postInstallMode_; }
  void setPostInstallMode(std::int32_t mode) { postInstallMode_ = mode; }
  // The caption of the end page's check box.
  const zelutils::CowString& postInstallText() const { return postInstallText_; }
  void setPostInstallText(const zelutils::CowString& text) { postInstallText_ = text; }

 private:
  std::int32_t actionType_ = CustomActionRunScript;
  std::int32_t installerType_ = CustomActionBothInstallers;
  std::int32_t storeLocation_ = CustomActionInsideInstaller;
  std::int32_t executionMask_ = 15;
  zelutils::CowString command_;
  zelutils::CowString param_;
  std::int32_t postInstallMode_ = CustomActionDontShow;
  zelutils::CowString postInstallText_;
};

}  // namespace core
