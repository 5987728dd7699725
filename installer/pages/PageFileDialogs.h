// The file dialogs the first pages and the frame open: the language file of
// "<Other...>", the full backup to restore, and where a newer installer is
// stored. Each answers true with the chosen device path, false when the user
// cancelled.
#pragma once

#include "shim/mfc/Wnd.h"
#include "zelutils/zeltext/CowString.h"

namespace installer {

// A translation file with the extension (".lng" and the like).
bool chooseLanguageFile(CWnd& owner, const zelutils::CowString& extension,
                        zelutils::CowString& path);
// A full backup (".7z"), starting in the folder when it is not empty.
bool chooseFullBackup(CWnd& owner, const zelutils::CowString& initialFolder,
                      zelutils::CowString& path);
// Where to save the newer installer: starts in the folder when it is not
// empty, with the file name proposed.
bool chooseInstallerTarget(CWnd& owner, const zelutils::CowString& folder,
                           const zelutils::CowString& fileName, zelutils::CowString& path);

}  // namespace installer
