/*
 * Removes a product's Active Setup keys and works off the installed log's pending registrations.
 * finalizeRegistrations clears the current user's keys, then either starts setup.exe elevated with
 * the same option or, as administrator, works off the list, clears the machine's keys once it is
 * empty and saves the log. validateRegistrations stops at the current user's keys.
 */
#include "instlogic/wizard/DesktopRegistrations.h"

#include "instlogic/engine/EngineLog.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageEndInstallLogic.h"
#include "platform/PathText.h"
#include "shim/shell/ShellExecute.h"

namespace instlogic {

using zelutils::CowString;

namespace {

constexpr const char16_t* kActiveSetupKey32 =
    u"Software\\Wow6432Node\\Microsoft\\Active Setup\\Installed Components\\";
constexpr const char16_t* kPendingSuffix = u".to_move";

}  // namespace

void deleteActiveSetupKeys(platform::PlatformAccess& side, HKEY root,
                           const CowString& programUuid) {
  // Two plain character pointers cannot be added, so the last entry joins ">" to the uuid first.
  const CowString keys[] = {
      PageEndInstallLogic::kActiveSetupKey + programUuid,
      PageEndInstallLogic::kActiveSetupValidationKey + programUuid,
      kActiveSetupKey32 + programUuid,
      kActiveSetupKey32 + (u">" + programUuid),
  };
  for (const CowString& key : keys) {
    side.deleteRegistryKeyTree(root, key, platform::RegistryViewDefault);
  }
}

bool workOffPendingRegistrations(platform::PlatformAccess& side, InstalledLog& log) {
  // One waiting file holds back the entries behind it: with a, b and c pending and b.to_move
  // present, a is removed, b and c stay and the answer is false.
  while (log.getPendingPathCount() != 0) {
    // A file still waiting to be moved into place is registered by a later
    // run; the registration itself always succeeds here.
    if (side.exists(log.getPendingPath(0) + kPendingSuffix, nullptr)) return false;
    log.removePendingPath(0);
  }
  return true;
}

void validateRegistrations(InstallerController& controller) {
  deleteActiveSetupKeys(*controller.getHalOut(), HKEY_CURRENT_USER,
                        controller.getInstallData().settings().programUuidText());
}

bool finalizeRegistrations(InstallerController& controller) {
  platform::PlatformAccess& side = *controller.getHalOut();
  const CowString uuid = controller.getInstallData().settings().programUuidText();
  // This comes before the elevated start because the elevated program may run under another
  // account, with a different HKEY_CURRENT_USER.
  deleteActiveSetupKeys(side, HKEY_CURRENT_USER, uuid);
  if (!controller.isAdministrator()) {
    const CowString program = platform::joinPath(controller.getPackagesBaseFolder(), u"setup.exe");
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.lpVerb = u"runas";
    info.lpFile = program.c_str();
    info.lpParameters = u"finalize_registrations";
    info.nShow = SW_SHOWNORMAL;
    // The elevated program is not waited for, so its own result is not known here.
    if (ShellExecuteExW(&info)) return true;
    logError(u"Cannot start " + program + u" elevated");
    return false;
  }
  InstalledLog& log = *controller.getInstalledLog();
  const bool allDone = workOffPendingRegistrations(side, log);
  if (allDone) deleteActiveSetupKeys(side, HKEY_LOCAL_MACHINE, uuid);
  const CowString path =
      platform::joinPath(controller.getInstallerDataFolder(), kInstalledLogFileName);
  // The log is saved even when entries are left, so that finished ones do not come back. A failed
  // write is logged but does not change the answer.
  if (!saveInstalledLog(side, log, path)) logError(u"The file " + path + u" could not be written");
  return allDone;
}

}  // namespace instlogic
