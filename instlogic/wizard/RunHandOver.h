// How a run hands over to programs outside it: the command line with which
// the installer starts another copy of itself, and the notice that tells the
// device's application launcher that an installation ended.
#pragma once

#include "shim/kernel/Types.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class InstallerController;

// The command line of a new copy of the installer that carries on this run:
// the prefix, then the run's options in a fixed order, each separated by one
// blank from what stands before it:
//   empty_installer <handle> "<installerPath>"   (withEmptyInstaller and a path)
//   update_mode newversion | update_mode features
//   formobile  uninstall_mode  create_backup "<definition>" "<archive>"
//   override_live_update_url "<url>"
//   use_config <file> | make_config <file>
//   silent_mode  check_for_updates <report folder>  dont_remove_orig_installer
//   purge_shared_data  show_message_for_debug
//   use_full_installer "<payload>"   (when the payload is not the running
//                                     program itself)
// A path or folder argument is quoted when it holds a blank or is empty.
// The handle is printed with "%p" (hexadecimal digits), the form the command
// line parser reads back; on this platform it carries the process id of the
// installer to wait for.
zelutils::CowString buildRelaunchCommandLine(const InstallerController& controller,
                                             bool withEmptyInstaller, HANDLE handle,
                                             const zelutils::CowString& installerPath,
                                             const zelutils::CowString& prefix);

// The two paths name the same file: equal without regard to case, "\" and "/"
// counting as equal. An empty path names no file.
bool isSameProgramPath(const zelutils::CowString& a, const zelutils::CowString& b);

// Sends the launcher window ("Application-Launcher") the copy-data notice
// "#LTc" CR LF; without such a window only logs that it is missing.
void notifyLauncher();

}  // namespace instlogic
