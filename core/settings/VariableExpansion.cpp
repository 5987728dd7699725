/*
 * Replaces tokens such as "<PROGRAMNAME>" in a text by their values, one at a time, scanning again
 * from the start after each replacement until no "<" is left. The public functions differ in what
 * they put into Expansion: with settings alone only program variables resolve, while the device
 * forms add special folders and installer variables. A guard of names already used ends loops,
 * also across the calls back into ProjectSettings::get. A start flag limits the folder-like values
 * a text may take. A token that cannot be resolved stops the work, and the text reached so far
 * stays in the output.
 */
#include "core/settings/VariableExpansion.h"

#include <string_view>

#include "core/model/InstallData.h"
#include "core/settings/InstallerVariable.h"
#include "core/settings/ProjectSettings.h"
#include "core/values/Platforms.h"
#include "shim/kernel/CaseTable.h"
#include "shim/kernel/SystemInfo.h"
#include "zelutils/zeltext/TextUtils.h"

namespace core {

using zelutils::CowString;

namespace {

constexpr char16_t kTokenOpen = u'<';
constexpr char16_t kTokenClose = u'>';
constexpr char16_t kTokenSplit = u'/';

// ---- names

enum class ProgramVariable { Name, Version, Major, Minor, Patch, Revision };

struct ProgramVariableName {
  const char16_t* name;
  ProgramVariable variable;
};

// Names in both tables must be in upper case, since a token's name is raised to upper case before
// it is compared.
constexpr ProgramVariableName kProgramVariables[] = {
    {u"PROGRAMNAME", ProgramVariable::Name},
    {u"PROGRAMVERSION", ProgramVariable::Version},
    {u"PROGRAMVERSION_MAJOR", ProgramVariable::Major},
    {u"PROGRAMVERSION_MINOR", ProgramVariable::Minor},
    {u"PROGRAMVERSION_PATCH", ProgramVariable::Patch},
    {u"PROGRAMVERSION_REVISION", ProgramVariable::Revision},
};

// How a special folder is found: a fixed folder id, one id for all users and
// another for the current user, or a rule of its own.
enum class FolderRule { Fixed, UserDependent, TargetFolder, SystemCf, RomDisk, SystemDrive };

// allUsersId is read for Fixed and UserDependent, currentUserId for UserDependent alone; the zeros
// in the other entries are filler, not folder ids.
struct SpecialFolder {
  const char16_t* name;
  FolderRule rule;
  int allUsersId;
  int currentUserId;
};

constexpr SpecialFolder kSpecialFolders[] = {
    {u"TARGETDIR", FolderRule::TargetFolder, 0, 0},
    {u"INSTALLDIR", FolderRule::TargetFolder, 0, 0},
    {u"APPDATA", FolderRule::Fixed, CSIDL_APPDATA, 0},
    {u"COMMON_APPDATA", FolderRule::Fixed, CSIDL_COMMON_APPDATA, 0},
    {u"COMMON_DESKTOPDIRECTORY", FolderRule::Fixed, CSIDL_COMMON_DESKTOPDIRECTORY, 0},
    {u"COMMON_DOCUMENTS", FolderRule::Fixed, CSIDL_COMMON_DOCUMENTS, 0},
    {u"COMMON_PROGRAMS", FolderRule::Fixed, CSIDL_COMMON_PROGRAMS, 0},
    {u"DESKTOP", FolderRule::Fixed, CSIDL_DESKTOP, 0},
    {u"LOCAL_APPDATA", FolderRule::Fixed, CSIDL_LOCAL_APPDATA, 0},
    {u"MYDOCUMENTS", FolderRule::Fixed, CSIDL_MYDOCUMENTS, 0},
    {u"PROGRAM_FILES", FolderRule::Fixed, CSIDL_PROGRAM_FILES, 0},
    {u"PROGRAM_FILESX86", FolderRule::Fixed, CSIDL_PROGRAM_FILESX86, 0},
    {u"PROGRAM_FILES_COMMON", FolderRule::Fixed, CSIDL_PROGRAM_FILES_COMMON, 0},
    {u"PROGRAM_FILES_COMMONX86", FolderRule::Fixed, CSIDL_PROGRAM_FILES_COMMONX86, 0},
    {u"STARTMENU", FolderRule::Fixed, CSIDL_STARTMENU, 0},
    {u"STARTUP", FolderRule::Fixed, CSIDL_STARTUP, 0},
    {u"SYSTEM", FolderRule::Fixed, CSIDL_SYSTEM, 0},
    {u"SYSTEMX86", FolderRule::Fixed, CSIDL_SYSTEMX86, 0},
    {u"WINDOWS", FolderRule::Fixed, CSIDL_WINDOWS, 0},
    {u"USERDEP_DOCUMENTS", FolderRule::UserDependent, CSIDL_COMMON_DOCUMENTS, CSIDL_MYDOCUMENTS},
    {u"USERDEP_PROGRAM_FILES", FolderRule::UserDependent, CSIDL_PROGRAM_FILES, CSIDL_APPDATA},
    {u"USERDEP_PROGRAM_FILESX86", FolderRule::UserDependent, CSIDL_PROGRAM_FILESX86, CSIDL_APPDATA},
    {u"USERDEP_APPDATA", FolderRule::UserDependent, CSIDL_COMMON_APPDATA, CSIDL_APPDATA},
    {u"USERDEP_DESKTOP", FolderRule::UserDependent, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOP},
    {u"Q8_SYSTEMCF", FolderRule::SystemCf, 0, 0},
    {u"SYSTEMDRIVE", FolderRule::SystemDrive, 0, 0},
    {u"ROMDISK", FolderRule::RomDisk, 0, 0},
};

const ProgramVariableName* findProgramVariable(const CowString& upperName) {
  for (const ProgramVariableName& entry : kProgramVariables) {
    if (upperName == entry.name) return &entry;
  }
  return nullptr;
}

const SpecialFolder* findSpecialFolder(const CowString& upperName) {
  for (const SpecialFolder& entry : kSpecialFolders) {
    if (upperName == entry.name) return &entry;
  }
  return nullptr;
}

CowString upperCased(std::u16string_view text) {
  CowString result(text.data(), static_cast<int>(text.size()));
  char16_t* chars = result.getBuffer(result.length());
  for (int i = 0; i < result.length(); ++i) chars[i] = shim::caseUpper(chars[i]);
  result.releaseBuffer(static_cast<int>(text.size()));
  return result;
}

bool isSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// ---- the path-variable test

// The platforms whose values decide whether a variable is a path variable.
constexpr std::int32_t kPathTestPlatforms[] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, PlatformWindows, PlatformControllers, PlatformAll,
};

// Follows a value naming another variable to that variable's value in a
// loop, not by recursion: a document may chain any number of variables.
bool isPathValue(CowString value, const InstallerVariableList& list, std::int32_t platform,
                 std::int32_t userFlag, std::set<const InstallerVariable*>& visited) {
  for (;;) {
    // A platform without a value does not speak against the variable being a path.
    if (value.isEmpty()) return true;
    const std::u16string_view text = value.view();
    if (text.front() != kTokenOpen) return false;
    const std::size_t nameStart = text.find_first_not_of(kTokenOpen);
    if (nameStart == std::u16string_view::npos) return false;
    const std::size_t close = text.find(kTokenClose, nameStart);
    if (close == std::u16string_view::npos) return false;
    const CowString name = upperCased(text.substr(nameStart, close - nameStart));
    // Only the head of the value decides: "<APPDATA>\Demo" is a path, "<PROGRAMNAME>\Demo" is not,
    // and a literal "C:\Demo" has already been turned down above.
    if (findSpecialFolder(name) != nullptr) return true;
    if (findProgramVariable(name) != nullptr) return false;

    const std::shared_ptr<InstallerVariable> named = list.findByName(name);
    // visited is what ends the loop: if FIRST names SECOND and SECOND names FIRST, the second
    // insert of FIRST fails and the answer is false.
    if (!named || !visited.insert(named.get()).second) return false;
    std::int32_t foundPlatform = 0;
    std::int32_t foundFlag = 0;
    if (!named->definitionKeyFor(platform, userFlag, foundPlatform, foundFlag)) return true;
    value = named->exactValue(foundPlatform, foundFlag);
  }
}

// ---- the expansion core

struct Expansion {
  const ProjectSettings& settings;
  const InstallerVariableList* variables;
  bool forAllUsers;
  // Null means that folder names are not resolved as folders; lookUp then tries them as installer
  // variables, if it has a list.
  ExpansionEnvironment* environment;
  std::int32_t platform;
  CowString targetFolder;
  ExpansionGuard& guard;
  // Set while a special folder or path variable may still be accepted.
  bool startFlag;
};

// Accepts one folder-like value (special folder or path variable) when the
// start flag allows it, and uses the flag up.
bool takeStartFlag(Expansion& expansion) {
  if (!expansion.startFlag) return false;
  expansion.startFlag = false;
  return true;
}

// Reads go back through ProjectSettings::get with the names used so far, so a ProgramName of
// "<PROGRAMNAME> X" comes back unexpanded; expand then meets the same name again and fails instead
// of running on. A missing setting gives the empty text, which counts as resolved.
CowString programValue(const Expansion& expansion, ProgramVariable variable) {
  const ProjectSettings& settings = expansion.settings;
  const ExpansionGuard& used = expansion.guard;
  switch (variable) {
    case ProgramVariable::Name:
      return settings.get(PropertyProgramName, used);
    case ProgramVariable::Version:
      return settings.get(PropertyProgramVersion, used);
    case ProgramVariable::Revision:
      return VersionNumber(settings.get(PropertyRevisionNumber, used)).toString();
    case ProgramVariable::Major:
    case ProgramVariable::Minor:
    case ProgramVariable::Patch: {
      const unsigned index = variable == ProgramVariable::Major   ? 0
                             : variable == ProgramVariable::Minor ? 1
                                                                  : 2;
      const VersionNumber version(settings.get(PropertyProgramVersion, used));
      // A part that is not there is empty, not 0: for version 2.1 "<PROGRAMVERSION_PATCH/.>"
      // vanishes with its dot, for 2.1.3 it gives ".3".
      if (version.partCount() <= index) return CowString();
      return zelutils::formatInt(version.part(index));
    }
  }
  return CowString();
}

bool specialFolderValue(Expansion& expansion, const SpecialFolder& folder, CowString& value) {
  // Once the flag is used up, a further folder that does not begin the text is refused: in
  // "<APPDATA>\<DESKTOP>" the second token fails after the first has become a path.
  if (!takeStartFlag(expansion)) return false;
  ExpansionEnvironment& environment = *expansion.environment;
  switch (folder.rule) {
    case FolderRule::TargetFolder:
      value = expansion.targetFolder;
      return true;
    case FolderRule::SystemCf:
      value = u"\\SystemCF";
      return true;
    case FolderRule::RomDisk:
      value = u"\\ROMdisk";
      return true;
    case FolderRule::SystemDrive: {
      CowString windows;
      if (environment.isWindowsCe()) {
        value = u"\\";
      } else if (environment.specialFolderPath(CSIDL_WINDOWS, windows) &&
                 windows.find(u'\\') == 2) {
        // A first backslash at index 2 means a drive path: "D:\Windows" gives "D:\". Other shapes
        // take the fixed fallback.
        value = windows.left(3);
      } else {
        value = u"C:\\";
      }
      return true;
    }
    case FolderRule::Fixed:
      return environment.specialFolderPath(folder.allUsersId, value);
    case FolderRule::UserDependent:
      return environment.specialFolderPath(
          expansion.forAllUsers ? folder.allUsersId : folder.currentUserId, value);
  }
  return false;
}

bool installerVariableValue(Expansion& expansion, const CowString& name, CowString& value) {
  const std::shared_ptr<InstallerVariable> variable = expansion.variables->findByName(name);
  if (!variable) return false;
  // The order of the two tests matters: a variable that is no path must not use up the start flag,
  // which a folder later in the text may still need.
  if (isPathVariable(*variable, *expansion.variables) && !takeStartFlag(expansion)) return false;
  const std::int32_t userFlag =
      isWindowsPlatform(expansion.platform) && !expansion.forAllUsers ? 1 : 0;
  value = variable->value(expansion.platform, userFlag);
  return true;
}

// Program variables win over special folders, and those over installer variables. An installer
// variable called PROGRAMNAME is therefore hidden, and so is one called APPDATA while an
// environment is given. A special folder that fails is not tried again as an installer variable.
bool lookUp(Expansion& expansion, const CowString& upperName, CowString& value) {
  if (const ProgramVariableName* program = findProgramVariable(upperName)) {
    value = programValue(expansion, program->variable);
    return true;
  }
  if (expansion.environment != nullptr) {
    if (const SpecialFolder* folder = findSpecialFolder(upperName)) {
      return specialFolderValue(expansion, *folder, value);
    }
  }
  if (expansion.variables != nullptr) return installerVariableValue(expansion, upperName, value);
  return false;
}

bool expand(Expansion& expansion, const CowString& text, CowString& expanded) {
  expanded = text;
  std::size_t position = 0;
  for (;;) {
    const std::u16string_view current = expanded.view();
    if (position >= current.size()) return true;
    if (current[position] != kTokenOpen) {
      position = current.find(kTokenOpen, position);
      if (position == std::u16string_view::npos) return true;
      continue;
    }

    // A variable token runs to its ">" or, without one, to the end.
    const std::size_t close = current.find(kTokenClose, position + 1);
    const std::size_t innerEnd = close == std::u16string_view::npos ? current.size() : close;
    const std::size_t tokenEnd = close == std::u16string_view::npos ? current.size() : close + 1;
    const std::u16string_view inner = current.substr(position + 1, innerEnd - position - 1);
    std::u16string_view name = inner;
    std::u16string_view prefix;
    std::u16string_view suffix;
    if (const std::size_t firstSplit = inner.find(kTokenSplit);
        firstSplit != std::u16string_view::npos) {
      name = inner.substr(0, firstSplit);
      const std::u16string_view rest = inner.substr(firstSplit + 1);
      const std::size_t secondSplit = rest.find(kTokenSplit);
      // Without a second "/" the count is npos and the whole rest is the prefix. With one, further
      // slashes belong to the suffix: "<PROGRAMVERSION/v/ a/b>" has the suffix " a/b".
      prefix = rest.substr(0, secondSplit);
      if (secondSplit != std::u16string_view::npos) suffix = rest.substr(secondSplit + 1);
    }

    // A token at the start renews the flag, so a path variable whose value is "<APPDATA>\Demo" can
    // use it for itself and again for the folder it names.
    if (position == 0) expansion.startFlag = true;
    const CowString upperName = upperCased(name);
    // A name is accepted once per guard, whether it returns through a loop or is written twice;
    // the second occurrence fails.
    if (!expansion.guard.insert(upperName).second) return false;
    CowString value;
    if (!lookUp(expansion, upperName, value)) return false;
    // With an empty value, prefix and suffix are dropped: "<PROGRAMNAME/(/)>" gives "(Demo)" for
    // the name Demo and nothing without a name.
    if (!value.isEmpty() && (!prefix.empty() || !suffix.empty())) {
      CowString surrounded(prefix.data(), static_cast<int>(prefix.size()));
      surrounded += value;
      surrounded.append(static_cast<int>(suffix.size()), suffix.data());
      value = surrounded;
    }

    // Built in a text of its own, since current and the views cut from it still refer to the
    // characters of expanded.
    CowString replaced(current.data(), static_cast<int>(position));
    replaced += value;
    replaced.append(static_cast<int>(current.size() - tokenEnd), current.data() + tokenEnd);
    expanded = replaced;
    // Back to the start, because the value may hold tokens itself and may now begin the text.
    position = 0;
  }
}

}  // namespace

bool expandSettingsVariables(const CowString& text, const ProjectSettings& settings,
                             CowString& expanded) {
  ExpansionGuard guard;
  return expandSettingsVariables(text, settings, guard, expanded);
}

bool expandSettingsVariables(const CowString& text, const ProjectSettings& settings,
                             ExpansionGuard& guard, CowString& expanded) {
  // With no environment and no variables, the first token that is no program variable stops the
  // expansion: "<APPDATA>\<PROGRAMNAME>" stays as it is, program name included.
  Expansion expansion{settings, nullptr, true, nullptr, PlatformUnknown, CowString(), guard, false};
  // A text that failed may still hold tokens, whose slashes separate name, prefix and suffix;
  // collapsing them would change what a later expansion reads.
  if (!expand(expansion, text, expanded)) return false;
  collapseSeparators(expanded);
  return true;
}

bool expandVariablesForDevice(const CowString& text, const ProjectSettings& settings,
                              const InstallerVariableList& variables, bool forAllUsers,
                              ExpansionEnvironment& environment, const CowString& targetFolder,
                              CowString& expanded) {
  ExpansionGuard guard;
  // The start flag begins set, so the first folder-like value is accepted even behind plain text.
  Expansion expansion{settings,
                      &variables,
                      forAllUsers,
                      &environment,
                      platformFromDeviceKind(environment.deviceKind()),
                      targetFolder,
                      guard,
                      true};
  if (!expand(expansion, text, expanded)) return false;
  collapseSeparators(expanded);
  return true;
}

bool canExpandForPlatform(const CowString& text, const ProjectSettings& settings,
                          const InstallerVariableList& variables, ExpansionEnvironment* environment,
                          std::int32_t platform, ExpansionGuard& guard, CowString* expanded,
                          const CowString& targetFolder) {
  // Works with the all-users values throughout and leaves separators as they are, so the text can
  // differ from that of expandVariablesForDevice.
  Expansion expansion{settings, &variables, true, environment, platform, targetFolder, guard, true};
  CowString result;
  const bool expandedAll = expand(expansion, text, result);
  if (expanded != nullptr) *expanded = result;
  return expandedAll;
}

// One platform with a plain text is enough for false, so the kind of a variable does not change
// with the platform being expanded. A variable whose values are empty on the tested platforms
// counts as a path.
bool isPathVariable(const InstallerVariable& variable, const InstallerVariableList& list) {
  for (const std::int32_t platform : kPathTestPlatforms) {
    // Renewed per platform, since the same chain may be followed on each; the tested variable is
    // in it from the start, so a value naming itself fails.
    std::set<const InstallerVariable*> visited{&variable};
    if (!isPathValue(variable.exactValue(platform, 0), list, platform, 0, visited)) return false;
  }
  return true;
}

bool isSpecialFolderName(const CowString& upperName) {
  return findSpecialFolder(upperName) != nullptr;
}

// Keeps the first separator of each run: "C:\Demo\\/data" becomes "C:\Demo\data". A leading web or
// FTP scheme keeps both of its slashes, as the collapsing starts behind them; for "http:" that is
// index 5 + 2 = 7.
void collapseSeparators(CowString& text) {
  const std::u16string_view view = text.view();
  std::size_t start = 0;
  if (view.size() >= 5) {
    for (const char16_t* scheme : {u"https:", u"http:", u"ftp:"}) {
      const std::size_t length = std::char_traits<char16_t>::length(scheme);
      if (view.size() < length + 2) continue;
      const CowString head(view.data(), static_cast<int>(length));
      if (zelutils::compareNoCase(head.c_str(), scheme) == 0 && isSeparator(view[length]) &&
          isSeparator(view[length + 1])) {
        start = length + 2;
        break;
      }
    }
  }

  std::u16string collapsed(view.substr(0, start));
  for (std::size_t i = start; i < view.size(); ++i) {
    // The test i > start keeps view[i - 1] from reaching before the text and from counting the
    // scheme's last slash.
    if (isSeparator(view[i]) && i > start && isSeparator(view[i - 1])) continue;
    collapsed.push_back(view[i]);
  }
  // Characters are only dropped, so equal length means nothing changed; view refers to text and is
  // not used after the assignment.
  if (collapsed.size() != view.size()) {
    text.assignChars(static_cast<int>(collapsed.size()), collapsed.data());
  }
}

// Ignores case and takes the name with or without brackets, unlike isSpecialFolderName, which
// needs it bare and in upper case.
bool isTargetFolderName(const CowString& name) {
  for (const char16_t* target : {u"TARGETDIR", u"INSTALLDIR", u"<TARGETDIR>", u"<INSTALLDIR>"}) {
    if (zelutils::compareNoCase(name.c_str(), target) == 0) return true;
  }
  return false;
}

bool expandVariablesForDevice(const CowString& text, const ProjectVariables& document,
                              bool forAllUsers, ExpansionEnvironment& environment,
                              const CowString& targetFolder, CowString& expanded) {
  return expandVariablesForDevice(text, document.settings(), document.installerVariables(),
                                  forAllUsers, environment, targetFolder, expanded);
}

bool canExpandForPlatform(const CowString& text, const ProjectVariables& document,
                          ExpansionEnvironment* environment, std::int32_t platform,
                          ExpansionGuard& guard, CowString* expanded,
                          const CowString& targetFolder) {
  return canExpandForPlatform(text, document.settings(), document.installerVariables(), environment,
                              platform, guard, expanded, targetFolder);
}

}  // namespace core
