// The folders the installer works in, apart from the product: the working
// folder of each process ("KORVANInstaller<pid>" or "KORVANInstaller<pid>-<n>"
// in the temporary folder) and those of the product's custom actions and
// redistributables beside it. Each goes when its work is done; a process
// that ended early (a power loss, a killed process) leaves its own, which
// the next run clears once that process no longer runs, so a run never takes
// away what another installer still uses. What the run changes on the target
// is the journal's (RunJournal.h).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class InstallerController;

// The process id in a working folder's name; none for another name.
std::optional<std::uint32_t> workingFolderProcess(const zelutils::CowString& name);

// Deletes the working folders of ended processes in the temporary folder,
// never `own`.
void clearEndedWorkingFolders(platform::PlatformAccess& side, const zelutils::CowString& own);

// Deletes a file whatever its attributes (a read-only one too); false when
// it is still there.
bool deleteFileAnyway(platform::PlatformAccess& side, const zelutils::CowString& path);

// Empties and removes a folder that a run works in, whatever its files'
// attributes; each file and folder that stays is named in an error line.
// True when the folder is gone (or was not there).
bool removeWorkingFolder(platform::PlatformAccess& side, const zelutils::CowString& folder);

// At the start of every run (an uninstall included): the write-speed
// calibration's folder in the target folder and the working folders of the
// product's custom actions and redistributables in the temporary folder
// that a failed deletion left, and those of ended processes, each logged.
void clearWorkingFolders(InstallerController& controller);

}  // namespace instlogic
