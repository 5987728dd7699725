// The options of the installer's command line, parsed once at start-up and
// copied by value into the installer controller and the wizard frame. A
// plain record: every field starts at its default, and options that do not
// occur on the command line leave their field untouched.
#pragma once

#include <cstdint>

#include "core/values/Platforms.h"
#include "shim/kernel/Types.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

// InstallerOptions::updateMode.
enum UpdateMode : std::int32_t {
  UpdateModeNone = 0,
  UpdateModeNewVersion = 1,
  UpdateModeFeatures = 2,
};

// InstallerOptions::tetherMode.
enum TetherMode : std::int32_t {
  TetherModeDefault = 0,
  TetherModeUntethered = 1,
  TetherModeTethered = 2,
};

// InstallerOptions::configurationMode.
enum ConfigurationMode : std::int32_t {
  ConfigurationModeNone = 0,
  ConfigurationModeUse = 1,   // "use_config"
  ConfigurationModeMake = 2,  // "make_config"
};

struct InstallerOptions {
  bool useFullInstaller = false;             // use_full_installer (its path is kept elsewhere)
  bool takeTimes = false;                    // take_times
  bool updateAllowed = true;                 // cleared by no_update, uninstall_feature
  bool useHalWin = false;                    // use_hal_win
  bool checkForUpdates = false;              // check_for_updates
  std::int32_t updateMode = UpdateModeNone;  // update_mode
  bool uninstallMode = false;                // uninstall_mode
  bool noWelcome = false;                    // no_welcome
  bool silent = false;  // silent_mode, /quiet, /qn, update_silently, uninstall_feature
  std::int32_t tetherMode = TetherModeDefault;  // untethered, tethered
  bool updateSilently = false;                  // update_silently
  bool adminStubMode = false;                   // admin_stub_mode
  bool rebootAsAdmin = false;                   // reboot_as_admin
  bool forMobile = false;                       // formobile
  bool skipUniqueInstanceCheck = false;  // dont_check_unique_instance, query_min_ver_for_uninst
  bool emptyInstaller = false;           // empty_installer
  bool showMessageForDebug = false;      // show_message_for_debug
  bool checkInstallerAlsoDaily = false;  // check_installer_also_daily
  bool keepSourceInstaller = false;      // dont_remove_orig_installer
  bool finalizeRegistrations = false;    // finalize_registrations
  bool validateRegistrations = false;    // validate_registrations
  bool purgeSharedData = false;          // purge_shared_data
  bool queryVersionInfo = false;         // query_version_info
  std::int32_t targetPlatform = core::PlatformUnknown;     // reboot_as_admin
  std::int32_t configurationMode = ConfigurationModeNone;  // use_config, make_config
  zelutils::CowString configurationFile;                   // use_config, make_config
  zelutils::CowString liveUpdateUrl;                       // override_live_update_url
  zelutils::CowString updateReportFolder;                  // check_for_updates
  zelutils::CowString shutdownEvent;                       // wait_for_shutdown
  zelutils::CowString minVersionQuery;                     // query_min_ver_for_uninst
  zelutils::CowString emptyInstallerTarget;                // empty_installer, second argument
  HANDLE waitProcess = nullptr;                            // empty_installer, first argument
  zelutils::CowString uninstallFeature;                    // uninstall_feature
  bool createBackup = false;                               // create_backup
  zelutils::CowString backupDefinitionFile;                // create_backup, first argument
  zelutils::CowString backupArchive;                       // create_backup, second argument
  std::uint32_t adminStubNumber = 0;                       // admin_stub_mode

  friend bool operator==(const InstallerOptions&, const InstallerOptions&) = default;
};

}  // namespace instlogic
