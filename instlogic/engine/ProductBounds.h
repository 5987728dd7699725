// What the runs of the controller's product may change on the target, for
// its journal (RunJournal): the target folder, the resolved top folders of
// the offered features' content, the folders of the installed log's files,
// the installer data folder, the files of every shortcut (the offered and
// the installed features'), and the registry keys the product writes values
// into (the installed log's, its features' and the offered features'), the
// keys of their file associations, the start-menu icon keys and the
// security policy's value of a "Wm6" target. The same keys are those a run
// keeps, as they stand, before its first change.
#pragma once

#include <memory>
#include <vector>

#include "core/model/Feature.h"
#include "core/model/InstallItems.h"
#include "instlogic/engine/RunJournal.h"

namespace instlogic {

class InstallerController;

RecoveryBounds productBounds(InstallerController& controller);
// The same for what the features carry themselves (read from their
// packages): their links, registry keys, associations and icon keys.
RecoveryBounds featureBounds(InstallerController& controller,
                             const std::vector<std::shared_ptr<core::Feature>>& features);

// The keys of one extension of a file association: its root, the extension
// with its ".", its key, the class (ProgId and extension) and the class's
// key; nothing but the root for an extension without a name.
struct AssociationKeys {
  HKEY root = nullptr;
  zelutils::CowString extension;
  zelutils::CowString extensionKey;
  zelutils::CowString className;
  zelutils::CowString classKey;
};
AssociationKeys associationKeysOf(const InstallerController& controller,
                                  const core::FileAssociation& association,
                                  const core::FileExtension& extension);

// The value a "Wm6" target relaxes for a run: HKEY_LOCAL_MACHINE, its key
// and its name.
inline constexpr const char16_t* kSecurityPolicyKey = u"\\Security\\Policies\\Policies";
inline constexpr const char16_t* kSecurityPolicyValue = u"0000101A";
// The key of a shortcut's start-menu icon on a "Wm6" device, before the
// shortcut's name and ".lnk".
inline constexpr const char16_t* kStartMenuIconKey = u"Security\\Shell\\StartInfo\\Start\\";
// The Explorer's per-user choice of a desktop target, before the extension.
inline constexpr const char16_t* kExplorerChoiceKey =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";

}  // namespace instlogic
