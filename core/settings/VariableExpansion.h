// Expansion of the variables that paths and texts of the install data name in
// angle brackets: "<NAME>", or "<NAME/prefix/suffix>" where prefix and suffix
// surround a value that is not empty. A name is a program variable taken from
// the project settings ("PROGRAMNAME", "PROGRAMVERSION" ...), a special folder
// of the machine ("TARGETDIR", "USERDEP_PROGRAM_FILES" ...) or an installer
// variable of the document. Names are compared without regard to case.
//
// Each name may be replaced once per expansion (a repeated or self-naming
// name fails it), and special folders, like installer variables whose values
// are such folders ("path variables"), stand only at the beginning of a path.
// After every replacement the text is scanned again from its start, so
// variables inside values are expanded too. A failed expansion leaves the text
// as far as it was expanded.
#pragma once

#include <cstdint>
#include <set>

#include "zelutils/zeltext/CowString.h"

namespace core {

class InstallerVariable;
class InstallerVariableList;
class ProjectSettings;
class ProjectVariables;

// The upper-cased names an expansion has replaced so far.
using ExpansionGuard = std::set<zelutils::CowString>;

// What the expansion asks of the machine it expands for. The platform layer
// implements it over its platform access; the model declares it because it
// sits below that layer.
class ExpansionEnvironment {
 public:
  virtual ~ExpansionEnvironment() = default;
  // The device kind as device detection reports it, without forcing a new
  // detection; 0 when none is known.
  virtual std::int32_t deviceKind() = 0;
  // The machine has a single file-system root.
  virtual bool isWindowsCe() = 0;
  // folderId: a CSIDL value. On success the path ends with a separator.
  virtual bool specialFolderPath(std::int32_t folderId, zelutils::CowString& path) = 0;
};

// Expands the program variables only; any other name fails (so a setting such
// as "<USERDEP_PROGRAM_FILES>" stays for expandVariablesForDevice). On success
// the separators are collapsed.
bool expandSettingsVariables(const zelutils::CowString& text, const ProjectSettings& settings,
                             zelutils::CowString& expanded);
// The same, continuing an expansion that has already used the names in guard.
bool expandSettingsVariables(const zelutils::CowString& text, const ProjectSettings& settings,
                             ExpansionGuard& guard, zelutils::CowString& expanded);

// Expands for the running device: its platform is that of the device kind the
// environment reports; program variables come from the settings, installer
// variables from the list, special folders from the environment, and
// "<TARGETDIR>"/"<INSTALLDIR>" are the target folder. forAllUsers chooses the
// user-dependent folders and values. The first special folder or path
// variable may stand anywhere; any further one only at the beginning. On
// success the separators are collapsed.
bool expandVariablesForDevice(const zelutils::CowString& text, const ProjectSettings& settings,
                              const InstallerVariableList& variables, bool forAllUsers,
                              ExpansionEnvironment& environment,
                              const zelutils::CowString& targetFolder,
                              zelutils::CowString& expanded);

// Whether the text expands for the platform, for all users and with the
// target folder given (empty by default), continuing with the caller's guard.
// environment null: no special folders. When expanded is given it receives
// the text as far as it was expanded (separators untouched).
bool canExpandForPlatform(const zelutils::CowString& text, const ProjectSettings& settings,
                          const InstallerVariableList& variables, ExpansionEnvironment* environment,
                          std::int32_t platform, ExpansionGuard& guard,
                          zelutils::CowString* expanded = nullptr,
                          const zelutils::CowString& targetFolder = {});
// The wizard logic's name for canExpandForPlatform.
inline bool expandVariablesForPlatform(const zelutils::CowString& text,
                                       const ProjectSettings& settings,
                                       const InstallerVariableList& variables,
                                       ExpansionEnvironment* environment, std::int32_t platform,
                                       ExpansionGuard& guard,
                                       zelutils::CowString* expanded = nullptr,
                                       const zelutils::CowString& targetFolder = {}) {
  return canExpandForPlatform(text, settings, variables, environment, platform, guard, expanded,
                              targetFolder);
}

// The same expansions with a document's settings and installer variables.
bool expandVariablesForDevice(const zelutils::CowString& text, const ProjectVariables& document,
                              bool forAllUsers, ExpansionEnvironment& environment,
                              const zelutils::CowString& targetFolder,
                              zelutils::CowString& expanded);
bool canExpandForPlatform(const zelutils::CowString& text, const ProjectVariables& document,
                          ExpansionEnvironment* environment, std::int32_t platform,
                          ExpansionGuard& guard, zelutils::CowString* expanded = nullptr,
                          const zelutils::CowString& targetFolder = {});
inline bool expandVariablesForPlatform(const zelutils::CowString& text,
                                       const ProjectVariables& document,
                                       ExpansionEnvironment* environment, std::int32_t platform,
                                       ExpansionGuard& guard,
                                       zelutils::CowString* expanded = nullptr,
                                       const zelutils::CowString& targetFolder = {}) {
  return canExpandForPlatform(text, document, environment, platform, guard, expanded, targetFolder);
}

// True when every value the variable has under (0, 0) to (8, 0), (1100, 0),
// (1200, 0) and (1000, 0) is empty or begins with a special folder, directly
// or through other variables of the list. A variable met again on that road
// counts as not a path value.
bool isPathVariable(const InstallerVariable& variable, const InstallerVariableList& list);

// The special-folder names, upper case: "TARGETDIR" ... "ROMDISK".
bool isSpecialFolderName(const zelutils::CowString& upperName);

// Keeps the "//" right after "http:", "https:" or "ftp:" (any case) and
// reduces every other run of "/" and "\" to its first character, a leading
// "\\" included.
void collapseSeparators(zelutils::CowString& text);

// "TARGETDIR", "INSTALLDIR", "<TARGETDIR>" or "<INSTALLDIR>", without regard
// to case.
bool isTargetFolderName(const zelutils::CowString& name);

}  // namespace core
