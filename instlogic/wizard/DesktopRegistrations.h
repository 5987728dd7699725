// The two registration steps of a desktop installation, which the
// application runs for the command-line options finalize_registrations and
// validate_registrations: they remove the product's Active Setup entries
// (written by the end page) and work off the installed log's pending
// registrations. On the device neither is reached.
#pragma once

#include "platform/PlatformAccess.h"

namespace instlogic {

class InstallerController;
class InstalledLog;

// Deletes the product's Active Setup keys (both spellings, also under
// "Wow6432Node") with all sub-keys under the root.
void deleteActiveSetupKeys(platform::PlatformAccess& side, HKEY root,
                           const zelutils::CowString& programUuid);

// Removes the pending registrations from the front of the log's list until
// one still has its ".to_move" file beside it. True when the list is empty.
bool workOffPendingRegistrations(platform::PlatformAccess& side, InstalledLog& log);

// validate_registrations: the Active Setup keys under HKEY_CURRENT_USER.
void validateRegistrations(InstallerController& controller);

// finalize_registrations: the keys under HKEY_CURRENT_USER; then, with
// administrative rights, the pending registrations, the keys under
// HKEY_LOCAL_MACHINE once all are done, and the installed log written back;
// without them "setup.exe" of the packages base folder is started elevated
// with "finalize_registrations". True when every registration is done (or
// the elevated program started).
bool finalizeRegistrations(InstallerController& controller);

}  // namespace instlogic
