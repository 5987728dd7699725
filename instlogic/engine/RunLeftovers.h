// What earlier processes of the installer left behind when they ended
// before cleaning up (a power loss, a killed process): files under a
// writer's temporary name ("<file>.~<tag><pid>-<n>.tmp") and working folders
// ("KORVANInstaller<pid>", "KORVANInstaller<pid>-<n>") in the temporary
// folder. Each name carries the id of the process that made it; only those
// of processes no longer running are cleared, so a run never takes away
// what another installer still uses.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class InstallerController;

// The process id in a writer's temporary file name; none for another name.
std::optional<std::uint32_t> temporaryNameProcess(const zelutils::CowString& name);
// The process id in a working folder's name; none for another name.
std::optional<std::uint32_t> workingFolderProcess(const zelutils::CowString& name);

// Deletes the temporary files of ended processes directly in each folder.
void clearEndedTemporaries(platform::PlatformAccess& side,
                           const std::vector<zelutils::CowString>& folders);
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

// Finishes a replacement of the maintenance copy ("setup.exe" with
// "setup.kires" beside it in the folder, put in place together by
// platform::replaceFilesTogether) that an ended process left between its
// renames: the program and its payload then belong to different versions,
// or one of them is missing. Once the renames had begun, the new copies
// under their temporary names were complete: each takes its place and the
// old ones moved aside go. A process that ended while it still wrote the
// copies changed nothing in their places; its files go with the other
// leftovers (clearEndedTemporaries).
void settleInterruptedInstallerCopy(platform::PlatformAccess& side,
                                    const zelutils::CowString& folder);

// What the product's runs leave where a deletion failed: the write-speed
// calibration's folder in the target folder and the working folders of its
// custom actions and redistributables in the temporary folder. Cleared at
// the start of every run (an uninstall included), each leftover logged, so
// that none of them outlives the next run.
void clearProductLeftovers(InstallerController& controller);

// Both for a run of the controller: the temporary files in the target
// folder and below it, in every folder the installed log records, in the
// folders an earlier run made (madeFolders) and in the installer data (with
// its rollback folder), and the working folders beside the controller's own.
void clearEndedProcessLeftovers(InstallerController& controller,
                                const std::vector<zelutils::CowString>& madeFolders);

}  // namespace instlogic
