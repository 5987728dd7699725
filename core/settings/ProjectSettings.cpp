/*
 * Keeps settings as text, one map per set, and turns them into typed answers when they are read. A
 * read goes from a typed reader to get, then to lookup, which climbs the parent chain, and on to
 * expandSettingsVariables, which may call get again for the program variables it meets. Writes end
 * in set, which checks versions and dates before it touches the map. Parents are held by bare
 * pointer, so a parent must outlive the sets that point to it.
 */
#include "core/settings/ProjectSettings.h"

#include <boost/uuid/string_generator.hpp>
#include <stdexcept>
#include <string>

#include "core/values/OSVersion.h"
#include "core/values/Themes.h"
#include "core/values/WordTable.h"
#include "zelutils/zeltext/TextUtils.h"

namespace core {

using zelutils::CowString;

namespace {

// Current names first, so that propertyName finds them before the older
// aliases at the end, which are read only.
constexpr WordValue kPropertyNames[] = {
    {PropertyOutputFolder, u"OutputFolder"},
    {PropertyOutputPackagesSubFolder, u"OutputPackagesSubFolder"},
    {PropertyOutputFullInstallersSubFolder, u"OutputFullInstallersSubFolder"},
    {PropertyOutputUpdateSubFolder, u"OutputUpdateSubFolder"},
    {PropertyOutputIntermediateFolder, u"OutputIntermediateFolder"},
    {PropertyProgramName, u"ProgramName"},
    {PropertyProgramShortName, u"ProgramShortName"},
    {PropertyProgramUuid, u"ProgramUuid"},
    {PropertyAuthor, u"Author"},
    {PropertyCopyright, u"Copyright"},
    {PropertyCabProvider, u"CabProvider"},
    {PropertyCabProgramName, u"CabProgramName"},
    {PropertyBkGndTheme, u"BkGndTheme"},
    {PropertyBkGndThemeOverride, u"BkGndThemeOverride"},
    {PropertyAllowWipe, u"AllowWipe"},
    {PropertyWipeExceptions, u"WipeExceptions"},
    {PropertyWipeExtraFolders, u"WipeExtraFolders"},
    {PropertyAllowRestoreFromBackup, u"AllowRestoreFromBackup"},
    {PropertyMergeProject, u"MergeProject"},
    {PropertyProgramVersion, u"ProgramVersion"},
    {PropertyPackageUuid, u"PackageUuid"},
    {PropertyLiveUpdateUrl, u"LiveUpdateUrl"},
    {PropertyLiveUpdateUrlDailyBuild, u"LiveUpdateUrlDailyBuild"},
    {PropertyRedistributablesOnline, u"RedistributablesOnline"},
    {PropertyInstallFolderBaseWindows, u"InstallFolderBaseWindows"},
    {PropertyInstallFolderWindows, u"InstallFolderWindows"},
    {PropertyInstallFolderMobile, u"InstallFolderMobile"},
    {PropertyReleaseNotes, u"ReleaseNotes"},
    {PropertyDailyBuild, u"DailyBuild"},
    {PropertyRevisionNumber, u"RevisionNumber"},
    {PropertyRevisionDate, u"RevisionDate"},
    {PropertyAllow32bitsOn64Os, u"Allow32bitsOn64Os"},
    {PropertyRequireAdminRights, u"RequireAdminRights"},
    {PropertyAvailablePlatforms, u"AvailablePlatforms"},
    {PropertyInstallerAppIconPath, u"InstallerAppIconPath"},
    {PropertyTreatQn6AsKs300e, u"TreatQn6AsKs300e"},
    {PropertyOldMsiProductcode, u"OldMsiProductcode"},
    {PropertyOldMobileCabProvider, u"OldMobileCabProvider"},
    {PropertyOldMobileCabProgramName, u"OldMobileCabProgramName"},
    {PropertyOldIssFilePath, u"OldIssFilePath"},
    {PropertyOldMsiInstallerType, u"OldMsiInstallerType"},
    {PropertyMinOSVersion, u"MinOSVersion"},
    {PropertyLaunchApp, u"LaunchApp"},
    {PropertyProgramsAndFeaturesName, u"ProgramsAndFeaturesName"},
    {PropertyAskForWhichUsers, u"AskForWhichUsers"},
    {PropertyInstallerIcon, u"InstallerIcon"},
    {PropertyInstallerLogoIC, u"InstallerLogoIC"},
    {PropertyInstallerLogoQVGA, u"InstallerLogoQVGA"},
    {PropertyInstallerMenuButtonIC, u"InstallerMenuButtonIC"},
    {PropertyInstallerMenuButtonQVGA, u"InstallerMenuButtonQVGA"},
    {PropertyWelcomeBannerIC, u"WelcomeBannerIC"},
    {PropertyWelcomeBannerVGA, u"WelcomeBannerVGA"},
    {PropertyWelcomeBannerQVGA, u"WelcomeBannerQVGA"},
    {PropertyWelcomeBannerVert, u"WelcomeBannerVert"},
    {PropertyInstallerTetheredIC, u"InstallerTetheredIC"},
    {PropertyInstallerTetheredVGA, u"InstallerTetheredVGA"},
    {PropertyInstallerUntetheredIC, u"InstallerUntetheredIC"},
    {PropertyInstallerUntetheredVGA, u"InstallerUntetheredVGA"},
    {PropertyWelcomeBannerIC, u"InstallerBannerIC"},
    {PropertyWelcomeBannerVGA, u"InstallerBannerVert"},
    {PropertyWelcomeBannerQVGA, u"InstallerBannerQVGA"},
    {PropertyWelcomeBannerVert, u"InstallerBannerVGA"},
};

constexpr std::int32_t kEngineRevision = 168891;

// The leading decimal integer of the characters, within 0 to 65535 so that
// it can be narrowed; false for anything else.
bool parseDatePiece(const CowString& piece, std::int32_t minimum, std::int32_t maximum,
                    std::uint16_t& value) {
  std::int32_t number = 0;
  if (!zelutils::parseInt(piece.c_str(), number)) return false;
  // The test must run on the 32-bit number: narrowed first, 65537 would become 1 and pass as a
  // month.
  if (number < minimum || number > maximum) return false;
  value = static_cast<std::uint16_t>(number);
  return true;
}

bool isShortVersion(const CowString& text) {
  VersionNumber version;
  return version.parse(text) && version.partCount() <= 3;
}

std::vector<CowString> splitAtSemicolons(const CowString& text) {
  std::vector<CowString> pieces;
  int position = 0;
  for (;;) {
    CowString piece = text.tokenize(u";", position);
    // tokenize reports the end by a negative position, tested before the piece is used, so what
    // comes back with it is not stored.
    if (position < 0) break;
    if (!piece.isEmpty()) pieces.push_back(piece);
  }
  return pieces;
}

}  // namespace

CowString propertyName(std::int32_t key) {
  if (key < 0 || key >= PropertyUnknown) return CowString();
  return CowString(wordForValue(kPropertyNames, key, u""));
}

ProjectProperty propertyKind(const CowString& name) {
  return static_cast<ProjectProperty>(valueForWord(kPropertyNames, name, PropertyUnknown));
}

// For "2014-3-27" the first dash is at 4, which leaves "2014" and "3-27"; the second dash is then
// at 1, counted within "3-27", and gives "3" and "27".
bool parseRevisionDate(const CowString& text, RevisionDate& date) {
  const int firstDash = text.find(u'-');
  if (firstDash < 0) return false;
  const CowString afterFirst = text.midFrom(firstDash + 1);
  const int secondDash = afterFirst.find(u'-');
  if (secondDash < 0) return false;
  // Filled piece by piece, so a text such as "2014-13-1" fails with the year already stored; the
  // local copy keeps that out of the caller's date.
  RevisionDate parsed;
  if (!parseDatePiece(text.left(firstDash), 2000, 3000, parsed.year) ||
      !parseDatePiece(afterFirst.left(secondDash), 1, 12, parsed.month) ||
      !parseDatePiece(afterFirst.midFrom(secondDash + 1), 1, 31, parsed.day)) {
    return false;
  }
  date = parsed;
  return true;
}

std::int32_t engineRevision() { return kEngineRevision; }

// ---- ProjectSettings

ProjectSettings::ProjectSettings(const ProjectSettings* parent)
    : parent_(parent != nullptr ? parent : &defaults()) {}

// Needed beside the public constructor, which replaces a null parent by defaults(): going that way
// would enter defaults() again while its static is still being built. The entries go straight into
// the map without passing through set, so a default added for a version or date key is not checked
// here.
ProjectSettings::ProjectSettings(DefaultSetTag) : parent_(nullptr) {
  entries_ = {
      {PropertyBkGndThemeOverride, u"No"},
      {PropertyAllowWipe, u"Yes"},
      {PropertyAllowRestoreFromBackup, u"No"},
      {PropertyInstallFolderBaseWindows, u"<USERDEP_PROGRAM_FILES>"},
      {PropertyAllow32bitsOn64Os, u"Yes"},
      {PropertyRequireAdminRights, u"No"},
      {PropertyTreatQn6AsKs300e, u"No"},
      {PropertyOldMsiInstallerType, u"InstallShield"},
      {PropertyProgramsAndFeaturesName, u"<PROGRAMNAME>"},
      {PropertyAskForWhichUsers, u"Prompt"},
  };
}

// The local static is built on the first call, so sets constructed while the program is still
// starting can already point to it.
const ProjectSettings& ProjectSettings::defaults() {
  static const ProjectSettings defaultSet{DefaultSetTag{}};
  return defaultSet;
}

// The checks see the raw text, before any variable in it is expanded, and the text is stored as
// given.
bool ProjectSettings::set(ProjectProperty key, const CowString& text) {
  switch (key) {
    case PropertyProgramVersion:
    case PropertyRevisionNumber:
      if (!isShortVersion(text)) return false;
      break;
    case PropertyRevisionDate: {
      RevisionDate date;
      if (!parseRevisionDate(text, date)) return false;
      break;
    }
    default:
      break;
  }
  entries_[key] = text;
  return true;
}

// Presence decides, not content: an empty entry in a project hides the default behind it. With
// AllowWipe absent from the other sets, the climb ends at the default "Yes"; with it stored as
// empty text, the answer is empty.
CowString ProjectSettings::lookup(ProjectProperty key) const {
  for (const ProjectSettings* set = this; set != nullptr; set = set->parent_) {
    const auto found = set->entries_.find(key);
    if (found != set->entries_.end()) return found->second;
  }
  return CowString();
}

CowString ProjectSettings::get(ProjectProperty key) const { return get(key, ExpansionGuard()); }

// lookup may find the text in a parent, but the variables in it are expanded against this set. The
// default "<PROGRAMNAME>" of ProgramsAndFeaturesName thus becomes the program name as seen from
// the set being asked.
CowString ProjectSettings::get(ProjectProperty key, const ExpansionGuard& used) const {
  // A copy, so names used by this nested read are not left marked in the caller's guard, where
  // they would block a later token.
  ExpansionGuard guard = used;
  CowString expanded;
  // The verdict is not passed on; a failed expansion still returns its text. The default
  // "<USERDEP_PROGRAM_FILES>" is no program variable, so it comes back unchanged and can be
  // resolved later for a device.
  expandSettingsVariables(lookup(key), *this, guard, expanded);
  return expanded;
}

ProjectSettings::Iterator::Iterator(const ProjectSettings& settings)
    : entries_(settings.entries_), current_(entries_.begin()) {}

// The first call only marks the start, since the iterator already stands on the first entry and
// advancing would skip it. Further calls at the end stay there and give false. property and value
// may be read only after next has given true.
bool ProjectSettings::Iterator::next() {
  if (!started_) {
    started_ = true;
  } else if (current_ != entries_.end()) {
    ++current_;
  }
  return current_ != entries_.end();
}

// A key with no entry in the chain reads as empty and counts as no; MergeProject and DailyBuild,
// which have no default, rely on that.
bool ProjectSettings::isYes(ProjectProperty key) const { return get(key) == u"Yes"; }

std::int32_t ProjectSettings::bkGndTheme() const { return themeFromName(get(PropertyBkGndTheme)); }

bool ProjectSettings::isWipeAllowed() const { return !(get(PropertyAllowWipe) == u"No"); }

// Variables are expanded before the split, so a value containing ";" adds pieces. "*.log;cfg*"
// gives ".log" and "cfg".
std::vector<CowString> ProjectSettings::wipeExceptions() const {
  std::vector<CowString> pieces = splitAtSemicolons(get(PropertyWipeExceptions));
  std::vector<CowString> patterns;
  for (CowString& piece : pieces) {
    piece.remove(u'*');
    patterns.push_back(piece);
  }
  return patterns;
}

std::vector<CowString> ProjectSettings::wipeExtraFolders() const {
  return splitAtSemicolons(get(PropertyWipeExtraFolders));
}

VersionNumber ProjectSettings::programVersion() const {
  return VersionNumber(get(PropertyProgramVersion));
}

VersionNumber ProjectSettings::revisionNumber() const {
  return VersionNumber(get(PropertyRevisionNumber));
}

std::int32_t ProjectSettings::availablePlatforms() const {
  std::int32_t mask = 0;
  zelutils::parseInt(get(PropertyAvailablePlatforms).c_str(), mask);
  return mask;
}

// Emptiness is judged after expansion, so an entry whose variables expand to nothing also falls
// through to the next key.
CowString ProjectSettings::mobileCabProvider() const {
  CowString provider = get(PropertyOldMobileCabProvider);
  if (provider.isEmpty()) provider = get(PropertyCabProvider);
  if (provider.isEmpty()) provider = get(PropertyAuthor);
  return provider;
}

CowString ProjectSettings::mobileCabProgramName() const {
  CowString name = get(PropertyOldMobileCabProgramName);
  if (name.isEmpty()) name = get(PropertyCabProgramName);
  if (name.isEmpty()) name = get(PropertyProgramName);
  return name;
}

std::int32_t ProjectSettings::minOsVersion() const {
  return osVersionKind(get(PropertyMinOSVersion));
}

std::int32_t ProjectSettings::whichUsers() const {
  const CowString text = get(PropertyAskForWhichUsers);
  if (text == u"For Everyone") return 0;
  if (text == u"For Current") return 1;
  return 2;
}

// set accepts any text for this key, so the UUID check exists only on this path. The text is
// stored as written, with its braces and letter case.
bool ProjectSettings::setProgramUuid(const CowString& text) {
  // The parser takes ASCII only; anything else is no UUID anyway.
  std::string narrow;
  for (char16_t c : text.view()) {
    if (c > 0x7F) return false;
    narrow.push_back(static_cast<char>(c));
  }
  try {
    // Called only for its exception; the parsed UUID is dropped.
    boost::uuids::string_generator()(narrow);
  } catch (const std::runtime_error&) {
    return false;
  }
  return set(PropertyProgramUuid, text);
}

bool ProjectSettings::setBkGndTheme(std::int32_t theme) {
  return set(PropertyBkGndTheme, themeName(theme));
}

// A version with more than three parts is turned down by set, and the earlier number stays.
bool ProjectSettings::setRevisionNumber(const VersionNumber& version) {
  return set(PropertyRevisionNumber, version.toString());
}

bool ProjectSettings::setAvailablePlatforms(std::int32_t mask) {
  return set(PropertyAvailablePlatforms, zelutils::formatInt(mask));
}

}  // namespace core
