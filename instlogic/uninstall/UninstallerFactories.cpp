/*
 * Turns the project's CAB names and the controller's target platform into at most one device
 * removal step. For a previous version, the platform picks the kind of step, the old names are
 * checked, and the device is then probed for a trace of that program; a step is built only when
 * the trace is there. The installed product's step shares the platform choice but is built without
 * a probe, so having the command does not show that the product is on the device. Nothing is
 * removed here: a step receives the shared target and does its work when it is run later.
 */
#include "instlogic/uninstall/UninstallerFactories.h"

#include <vector>

#include "core/model/InstallData.h"
#include "core/values/Platforms.h"
#include "instlogic/uninstall/DeviceFileLists.h"
#include "instlogic/uninstall/DeviceUninstallSteps.h"
#include "platform/PathText.h"
#include "shim/kernel/SystemInfo.h"

namespace instlogic {
namespace {

using zelutils::CowString;

enum class DeviceStepKind { None, Cab, Unload };

// Both the search for a previous version and the removal of the installed product choose through
// this switch, so a platform added here changes both. An unlisted platform gives None, which means
// "no step" and not an error.
DeviceStepKind stepKindFor(std::int32_t targetPlatform) {
  switch (targetPlatform) {
    case core::PlatformWm6:
      return DeviceStepKind::Cab;
    case core::PlatformHd7Kw3:
    case core::PlatformKs300e:
    case core::PlatformQ8WinCE:
    case core::PlatformQRXB:
    case core::PlatformQN6:
    case core::PlatformQRXC:
      return DeviceStepKind::Unload;
    default:
      return DeviceStepKind::None;
  }
}

CowString windowsFolder(platform::PlatformAccess& target) {
  CowString folder;
  // The paths built from this folder need a root even when the device does not report one.
  if (!target.getSpecialFolderPath(CSIDL_WINDOWS, folder)) folder = u"/windows";
  return folder;
}

// The previous generation's CAB names, unless there is nothing to look for.
bool previousNames(InstallerController& controller, bool skipIfCurrentNames, CowString& provider,
                   CowString& programName) {
  const core::ProjectSettings& settings = controller.getInstallData().settings();
  provider = settings.mobileCabProvider();
  programName = settings.mobileCabProgramName();
  // The two names together form the file or folder name searched for, so one alone is not enough.
  // Both outputs are already filled when this returns false; callers must go by the result.
  if (provider.isEmpty() || programName.isEmpty()) return false;
  // Only a match of both names counts as current: old "P"/"Nav" against current "P"/"Nav2" is
  // still searched for.
  return !(skipIfCurrentNames && provider == settings.cabProvider() &&
           programName == settings.cabProgramName());
}

}  // namespace

CowString unloadScriptPath(platform::PlatformAccess& target, const CowString& provider,
                           const CowString& programName) {
  return platform::joinPath(windowsFolder(target), provider + u" " + programName + u".unload");
}

bool makeUnloadStepForPreviousVersion(const std::shared_ptr<platform::PlatformAccess>& target,
                                      InstallerController& controller, bool skipIfCurrentNames,
                                      std::shared_ptr<UninstallCommand>& step) {
  CowString provider;
  CowString programName;
  if (!previousNames(controller, skipIfCurrentNames, provider, programName)) return false;
  const CowString script = unloadScriptPath(*target, provider, programName);
  bool isFolder = false;
  // A folder of that name does not count. On a false return the caller's step pointer is left as
  // it was, so it has to be empty beforehand if it is tested instead of the result.
  if (!target->exists(script, &isFolder) || isFolder) return false;
  std::vector<CowString> files;
  readUnloadFileList(*target, script, files);
  step = std::make_shared<UnloadUninstallStep>(target, provider, programName, std::move(files),
                                               script);
  return true;
}

bool makeCabStepForPreviousVersion(const std::shared_ptr<platform::PlatformAccess>& target,
                                   InstallerController& controller, bool skipIfCurrentNames,
                                   std::shared_ptr<UninstallCommand>& step) {
  CowString provider;
  CowString programName;
  if (!previousNames(controller, skipIfCurrentNames, provider, programName)) return false;
  const CowString folder = platform::joinPath(platform::joinPath(windowsFolder(*target), u"AppMgr"),
                                              provider + u" " + programName);
  bool isFolder = false;
  if (!target->exists(folder, &isFolder) || !isFolder) return false;
  std::vector<CowString> files;
  std::unique_ptr<platform::FileFinder> finder;
  // The folder alone is proof enough: if it cannot be listed, the step is still made, with an
  // empty file list.
  if (target->findFiles(folder, finder) && finder != nullptr) {
    // After a successful search the finder already stands on the first entry, so that entry is
    // read before next() is called.
    do {
      CowString name;
      finder->name(name);
      if (!finder->isFolder() && platform::hasExtension(name, u"dll")) {
        readProvisioningFileList(*target, platform::joinPath(folder, name), files);
      }
    } while (finder->next());
  }
  step = std::make_shared<CabUninstallStep>(target, provider, programName, std::move(files));
  return true;
}

bool collectPreviousVersionUninstallers(const std::shared_ptr<platform::PlatformAccess>& target,
                                        InstallerController& controller, bool skipIfCurrentNames,
                                        UninstallList& list) {
  list.clear();
  std::shared_ptr<UninstallCommand> step;
  switch (stepKindFor(controller.getTargetPlatform())) {
    case DeviceStepKind::Cab:
      // The result can be ignored, because step stays null unless a factory made one, and that is
      // tested after the switch.
      makeCabStepForPreviousVersion(target, controller, skipIfCurrentNames, step);
      break;
    case DeviceStepKind::Unload:
      makeUnloadStepForPreviousVersion(target, controller, skipIfCurrentNames, step);
      break;
    case DeviceStepKind::None:
      break;
  }
  if (step == nullptr) return false;
  list.push_back(step);
  return true;
}

bool makeInstalledProductUninstaller(const std::shared_ptr<platform::PlatformAccess>& target,
                                     InstallerController& controller,
                                     std::shared_ptr<UninstallCommand>& command) {
  command.reset();
  const core::ProjectSettings& settings = controller.getInstallData().settings();
  const CowString provider = settings.cabProvider();
  const CowString programName = settings.cabProgramName();
  switch (stepKindFor(controller.getTargetPlatform())) {
    case DeviceStepKind::Cab:
      command = std::make_shared<CabUninstallStep>(target, provider, programName,
                                                   std::vector<CowString>());
      return true;
    case DeviceStepKind::Unload:
      command = std::make_shared<UnloadUninstallStep>(
          target, provider, programName, std::vector<CowString>(),
          unloadScriptPath(*target, provider, programName));
      return true;
    case DeviceStepKind::None:
      return false;
  }
  return false;
}

}  // namespace instlogic
