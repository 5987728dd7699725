// A project's settings: named texts (program name and version, revision,
// install folders, update address, theme, switches) kept per set, with a parent
// set behind each one. A key a set does not hold is answered by its parent; at
// the end of every chain stands the process-wide set of defaults. Every typed
// read expands the program variables ("<PROGRAMNAME>" ...) in the stored text
// before it interprets it.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/settings/VariableExpansion.h"
#include "core/values/VersionNumber.h"
#include "zelutils/zeltext/CowString.h"

namespace core {

// The keys of the settings; their names are the XML words of the document.
enum ProjectProperty : std::int32_t {
  PropertyOutputFolder = 0,
  PropertyOutputPackagesSubFolder = 1,
  PropertyOutputFullInstallersSubFolder = 2,
  PropertyOutputUpdateSubFolder = 3,
  PropertyOutputIntermediateFolder = 4,
  PropertyProgramName = 5,
  PropertyProgramShortName = 6,
  PropertyProgramUuid = 7,
  PropertyAuthor = 8,
  PropertyCopyright = 9,
  PropertyCabProvider = 10,
  PropertyCabProgramName = 11,
  PropertyBkGndTheme = 12,
  PropertyBkGndThemeOverride = 13,
  PropertyAllowWipe = 14,
  PropertyWipeExceptions = 15,
  PropertyWipeExtraFolders = 16,
  PropertyAllowRestoreFromBackup = 17,
  PropertyMergeProject = 18,
  PropertyProgramVersion = 19,
  PropertyPackageUuid = 20,
  PropertyLiveUpdateUrl = 21,
  PropertyLiveUpdateUrlDailyBuild = 22,
  PropertyRedistributablesOnline = 23,
  PropertyInstallFolderBaseWindows = 24,
  PropertyInstallFolderWindows = 25,
  PropertyInstallFolderMobile = 26,
  PropertyReleaseNotes = 27,
  PropertyDailyBuild = 28,
  PropertyRevisionNumber = 29,
  PropertyRevisionDate = 30,
  PropertyAllow32bitsOn64Os = 31,
  PropertyRequireAdminRights = 32,
  PropertyAvailablePlatforms = 33,
  PropertyInstallerAppIconPath = 34,
  PropertyTreatQn6AsKs300e = 35,
  PropertyOldMsiProductcode = 36,
  PropertyOldMobileCabProvider = 37,
  PropertyOldMobileCabProgramName = 38,
  PropertyOldIssFilePath = 39,
  PropertyOldMsiInstallerType = 40,
  PropertyMinOSVersion = 41,
  PropertyLaunchApp = 42,
  PropertyProgramsAndFeaturesName = 43,
  PropertyAskForWhichUsers = 44,
  PropertyInstallerIcon = 45,
  PropertyInstallerLogoIC = 46,
  PropertyInstallerLogoQVGA = 47,
  PropertyInstallerMenuButtonIC = 48,
  PropertyInstallerMenuButtonQVGA = 49,
  PropertyWelcomeBannerIC = 50,
  PropertyWelcomeBannerVGA = 51,
  PropertyWelcomeBannerQVGA = 52,
  PropertyWelcomeBannerVert = 53,
  PropertyInstallerTetheredIC = 54,
  PropertyInstallerTetheredVGA = 55,
  PropertyInstallerUntetheredIC = 56,
  PropertyInstallerUntetheredVGA = 57,
  // A key name outside the list.
  PropertyUnknown = 58,
};

// The name of keys 0 to 57; the empty text for every other value.
zelutils::CowString propertyName(std::int32_t key);

// The key of a name compared without regard to case. The older banner names
// are read too (never written): "InstallerBannerIC" as WelcomeBannerIC,
// "InstallerBannerVert" as WelcomeBannerVGA, "InstallerBannerQVGA" as
// WelcomeBannerQVGA and "InstallerBannerVGA" as WelcomeBannerVert; the two
// middle pairs are crossed on purpose, as stored documents have them.
// PropertyUnknown for every other text.
ProjectProperty propertyKind(const zelutils::CowString& name);

// A revision date as the settings keep it: "year-month-day".
struct RevisionDate {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day = 0;
};

// Cuts the text at its first and second "-" and reads each piece's leading
// decimal integer. Accepted when 2000 <= year <= 3000, 1 <= month <= 12 and
// 1 <= day <= 31 (the day is not checked against the month); the ranges are
// checked before the pieces are narrowed to 16 bits. date is written only on
// success.
bool parseRevisionDate(const zelutils::CowString& text, RevisionDate& date);

// The installer engine's own build number, compared with the update
// bulletin's installer revisions and shown in the version report.
std::int32_t engineRevision();

class ProjectSettings {
 public:
  // parent: not owned; null means the process-wide default set.
  explicit ProjectSettings(const ProjectSettings* parent = nullptr);

  // The process-wide default set (no parent); built on first use and never
  // changed.
  static const ProjectSettings& defaults();

  const ProjectSettings* parent() const { return parent_; }

  // Validates the text for the key: ProgramVersion and RevisionNumber must be
  // a version of one to three parts, RevisionDate a date parseRevisionDate
  // accepts; every other key takes any text. A refused text keeps the entry
  // as it was and gives false.
  bool set(ProjectProperty key, const zelutils::CowString& text);
  void clear() { entries_.clear(); }
  bool hasOwnEntries() const { return !entries_.empty(); }

  // The first set of the chain with an own entry for the key answers, even
  // with the empty text; the empty text when none has one. No expansion.
  zelutils::CowString lookup(ProjectProperty key) const;

  // lookup, then the program variables in it expanded with this set and the
  // separators collapsed. When the expansion fails, the text as far as it was
  // expanded, separators untouched.
  zelutils::CowString get(ProjectProperty key) const;
  // The same read made from inside an expansion: it starts from the names the
  // expansion has already used, so a value that names itself fails instead of
  // recursing.
  zelutils::CowString get(ProjectProperty key, const ExpansionGuard& used) const;

  // Walks the own entries in key order: construction stands before the first
  // entry, next moves on and gives false at the end. The set must not change
  // while an iterator walks it.
  class Iterator {
   public:
    explicit Iterator(const ProjectSettings& settings);
    bool next();
    ProjectProperty property() const { return current_->first; }
    zelutils::CowString value() const { return current_->second; }

   private:
    const std::map<ProjectProperty, zelutils::CowString>& entries_;
    std::map<ProjectProperty, zelutils::CowString>::const_iterator current_;
    bool started_ = false;
  };

  // ---- typed readers, each an expanded read of its key

  zelutils::CowString programName() const { return get(PropertyProgramName); }
  zelutils::CowString programShortName() const { return get(PropertyProgramShortName); }
  zelutils::CowString programUuidText() const { return get(PropertyProgramUuid); }
  zelutils::CowString author() const { return get(PropertyAuthor); }
  // The copyright notice shown by the About command; notice is its other name.
  zelutils::CowString copyright() const { return get(PropertyCopyright); }
  zelutils::CowString notice() const { return copyright(); }
  // Provider and program name under which a CAB installation registers.
  zelutils::CowString cabProvider() const { return get(PropertyCabProvider); }
  zelutils::CowString cabProgramName() const { return get(PropertyCabProgramName); }
  // The theme of the name (ThemeDark for an unknown name).
  std::int32_t bkGndTheme() const;
  // Flags that need exactly "Yes".
  bool isBkGndThemeOverride() const { return isYes(PropertyBkGndThemeOverride); }
  bool isRestoreFromBackupAllowed() const { return isYes(PropertyAllowRestoreFromBackup); }
  bool isMergeProject() const { return isYes(PropertyMergeProject); }
  bool isDailyBuild() const { return isYes(PropertyDailyBuild); }
  bool allow32bitsOn64Os() const { return isYes(PropertyAllow32bitsOn64Os); }
  bool requireAdminRights() const { return isYes(PropertyRequireAdminRights); }
  bool treatQn6AsKs300e() const { return isYes(PropertyTreatQn6AsKs300e); }
  // True unless the text is exactly "No".
  bool isWipeAllowed() const;
  zelutils::CowString wipeExceptionsText() const { return get(PropertyWipeExceptions); }
  // The pieces between ";" (empty ones dropped), each without its "*".
  std::vector<zelutils::CowString> wipeExceptions() const;
  zelutils::CowString wipeExtraFoldersText() const { return get(PropertyWipeExtraFolders); }
  // The pieces between ";" (empty ones dropped).
  std::vector<zelutils::CowString> wipeExtraFolders() const;
  zelutils::CowString programVersionText() const { return get(PropertyProgramVersion); }
  // Empty when the text is not a version.
  VersionNumber programVersion() const;
  // The address of the update bulletin.
  zelutils::CowString liveUpdateUrl() const { return get(PropertyLiveUpdateUrl); }
  zelutils::CowString installFolderBaseWindows() const {
    return get(PropertyInstallFolderBaseWindows);
  }
  zelutils::CowString installFolderWindows() const { return get(PropertyInstallFolderWindows); }
  zelutils::CowString installFolderMobile() const { return get(PropertyInstallFolderMobile); }
  VersionNumber revisionNumber() const;
  zelutils::CowString revisionDate() const { return get(PropertyRevisionDate); }
  // The text's leading decimal integer, a platform mask; 0 when there is none
  // or it does not fit in 32 bits.
  std::int32_t availablePlatforms() const;
  zelutils::CowString oldMobileCabProviderText() const { return get(PropertyOldMobileCabProvider); }
  // OldMobileCabProvider, else CabProvider, else Author: the first not empty.
  zelutils::CowString mobileCabProvider() const;
  zelutils::CowString oldMobileCabProgramNameText() const {
    return get(PropertyOldMobileCabProgramName);
  }
  // OldMobileCabProgramName, else CabProgramName, else ProgramName.
  zelutils::CowString mobileCabProgramName() const;
  // The Windows version kind of the text (0 for an unknown name).
  std::int32_t minOsVersion() const;
  // The program offered for launch after installing.
  zelutils::CowString launchApp() const { return get(PropertyLaunchApp); }
  // 0 for "For Everyone", 1 for "For Current", 2 (ask the user) otherwise.
  std::int32_t whichUsers() const;

  // ---- typed writers, each a set of its key

  bool setProgramName(const zelutils::CowString& text) { return set(PropertyProgramName, text); }
  bool setAuthor(const zelutils::CowString& text) { return set(PropertyAuthor, text); }
  // Stores the text only when it is a UUID: 32 hexadecimal digits, optionally
  // in braces, optionally with the four hyphens.
  bool setProgramUuid(const zelutils::CowString& text);
  bool setProgramVersion(const zelutils::CowString& text) {
    return set(PropertyProgramVersion, text);
  }
  bool setLiveUpdateUrl(const zelutils::CowString& text) {
    return set(PropertyLiveUpdateUrl, text);
  }
  // Stores the theme's name, so a number outside the theme list is stored as
  // "Dark".
  bool setBkGndTheme(std::int32_t theme);
  bool setRevisionNumber(const VersionNumber& version);
  // The mask as signed decimal.
  bool setAvailablePlatforms(std::int32_t mask);

 private:
  struct DefaultSetTag {};
  explicit ProjectSettings(DefaultSetTag);

  bool isYes(ProjectProperty key) const;

  const ProjectSettings* parent_;
  std::map<ProjectProperty, zelutils::CowString> entries_;
};

}  // namespace core
