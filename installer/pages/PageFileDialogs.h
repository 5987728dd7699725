// The file dialogs the first pages and the frame open: the language file of
// "<Other...>", the full backup to restore, and where a newer installer is
// stored. Each is the toolkit's file dialog over the default owner window and
// answers true with the chosen device path, false when the user cancelled.
#pragma once

#include "zelutils/zeltext/CowString.h"

namespace installer {

// A translation file with the extension (".lng" and the like).
bool chooseLanguageFile(const zelutils::CowString& extension, zelutils::CowString& path);
// A full backup (".7z"), starting in the folder when it is not empty.
bool chooseFullBackup(const zelutils::CowString& initialFolder, zelutils::CowString& path);
// Where to save the newer installer: starts in the folder when it is not
// empty, with the file name proposed.
bool chooseInstallerTarget(const zelutils::CowString& folder, const zelutils::CowString& fileName,
                           zelutils::CowString& path);

}  // namespace installer
