// The factories that fill the uninstall list with device steps: a program of
// the previous generation found on the device (under the project's old CAB
// names), and the installed product's own removal at the end of a full
// uninstall (under its current CAB names). Which step fits depends on the
// controller's target platform: the CAB step on Wm6, the unload step on the
// CE device kinds, none on Windows desktops or without a platform.
#pragma once

#include <memory>

#include "instlogic/uninstall/UninstallCommand.h"
#include "instlogic/wizard/InstallerController.h"

namespace instlogic {

// The Windows folder (else "/windows") joined with "<provider> <program>.unload".
zelutils::CowString unloadScriptPath(platform::PlatformAccess& target,
                                     const zelutils::CowString& provider,
                                     const zelutils::CowString& programName);

// An unload step when the ".unload" script of the old CAB names is a file.
// No step when either old name is empty, or with skipIfCurrentNames when the
// old names are the current ones.
bool makeUnloadStepForPreviousVersion(const std::shared_ptr<platform::PlatformAccess>& target,
                                      InstallerController& controller, bool skipIfCurrentNames,
                                      std::shared_ptr<UninstallCommand>& step);
// A CAB step when "AppMgr\<provider> <program>" in the Windows folder is a
// folder; its files are those of the provisioning documents (".dll", any
// case) in it. The same conditions on the names.
bool makeCabStepForPreviousVersion(const std::shared_ptr<platform::PlatformAccess>& target,
                                   InstallerController& controller, bool skipIfCurrentNames,
                                   std::shared_ptr<UninstallCommand>& step);

// Empties the list, then appends the previous generation's step for the
// target platform, if one is found; true when one was.
bool collectPreviousVersionUninstallers(const std::shared_ptr<platform::PlatformAccess>& target,
                                        InstallerController& controller, bool skipIfCurrentNames,
                                        UninstallList& list);

// The step that removes the installed product under the current CAB names,
// with an empty file list; false (and an empty pointer) where the target
// platform has none.
bool makeInstalledProductUninstaller(const std::shared_ptr<platform::PlatformAccess>& target,
                                     InstallerController& controller,
                                     std::shared_ptr<UninstallCommand>& command);

}  // namespace instlogic
