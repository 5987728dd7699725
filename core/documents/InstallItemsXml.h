// The XML of the install items, custom actions, banners and scriptable
// elements, and the word tables of their enumerations. The install-data
// document, the feature packages and the installed log all hold these
// elements, so the readers are free functions over (attributes, item) that
// each of their readers calls from its own start-element handler, and the
// writers append complete elements to an XmlWriter:
//
//   <Shortcuts>
//    <Shortcut Name="Tool" LinkPos="MenuPrograms" LinkedTo="<TARGETDIR>\tool.exe"/>
//   </Shortcuts>
//
// Attribute names are matched exactly; a later duplicate wins. A reader sets
// the fields whose attributes are present and leaves the others as they are,
// so reading into a new item gives the defaults for absent attributes.
// Unparsable numbers keep the field as well.
#pragma once

#include <cstdint>

#include "core/model/BannerElement.h"
#include "core/model/CustomAction.h"
#include "core/model/InstallItems.h"
#include "core/model/Scriptable.h"
#include "core/values/WordTable.h"
#include "zelutils/formats/XmlReader.h"
#include "zelutils/formats/XmlWriter.h"

namespace core {

class Feature;

// ---- word tables: each writes values outside it as its default word and
// reads words outside it as its default value.

inline constexpr auto kFeatureScriptTimeWords = makeWordTable(
    {{FeatureScriptOnInstall, u"onInstall"}, {FeatureScriptOnUninstall, u"onUninstall"}},
    u"onInstall", FeatureScriptOnInstall, WordCase::IgnoreCase);

// Every position but the desktop is written as the programs menu.
inline constexpr auto kShortcutPositionWords =
    makeWordTable({{ShortcutDesktop, u"Desktop"}, {ShortcutMenuPrograms, u"MenuPrograms"}},
                  u"MenuPrograms", ShortcutDesktop, WordCase::IgnoreCase);

// Only exactly "None" turns the reset off.
inline constexpr auto kExpAssResetWords =
    makeWordTable({{FileExtensionResetNone, u"None"}, {FileExtensionResetRemoveAll, u"RemoveAll"}},
                  u"RemoveAll", FileExtensionResetRemoveAll, WordCase::Exact);

// Verb 0 has no word of its own: it is named "open", and unknown words read
// as 0, which stores nothing.
inline constexpr auto kFileVerbWords = makeWordTable({{FileVerbOpen, u"open"},
                                                      {FileVerbEdit, u"edit"},
                                                      {FileVerbPlay, u"play"},
                                                      {FileVerbPrint, u"print"},
                                                      {FileVerbPreview, u"preview"},
                                                      {FileVerbExplore, u"explore"},
                                                      {FileVerbFind, u"find"}},
                                                     u"open", FileVerbNone, WordCase::Exact);

inline constexpr auto kEnvironmentVarTypeWords =
    makeWordTable({{EnvironmentVarAuto, u"Auto"},
                   {EnvironmentVarSystem, u"System"},
                   {EnvironmentVarUser, u"User"}},
                  u"Auto", EnvironmentVarAuto, WordCase::IgnoreCase);

inline constexpr auto kEnvironmentVarAddModeWords =
    makeWordTable({{EnvironmentVarCreate, u"Create"},
                   {EnvironmentVarSet, u"Set"},
                   {EnvironmentVarRemove, u"Remove"}},
                  u"Set", EnvironmentVarSet, WordCase::IgnoreCase);

inline constexpr auto kEnvironmentVarPlacementWords =
    makeWordTable({{EnvironmentVarAppend, u"Append"},
                   {EnvironmentVarPrefix, u"Prefix"},
                   {EnvironmentVarReplace, u"Replace"}},
                  u"Replace", EnvironmentVarReplace, WordCase::IgnoreCase);

// Written only when recorded; every word but "No" reads as present.
inline constexpr auto kEnvironmentVarWasPresentWords =
    makeWordTable({{EnvironmentVarWasPresentYes, u"Yes"}, {EnvironmentVarWasPresentNo, u"No"}},
                  u"Yes", EnvironmentVarWasPresentYes, WordCase::IgnoreCase);

inline constexpr auto kAppPoolManagedModeWords =
    makeWordTable({{AppPoolIntegrated, u"Integrated"}, {AppPoolClassic, u"Classic"}}, u"Integrated",
                  AppPoolIntegrated, WordCase::IgnoreCase);

inline constexpr auto kAppPoolIdentityWords =
    makeWordTable({{AppPoolNetworkService, u"NetworkService"},
                   {AppPoolLocalService, u"LocalService"},
                   {AppPoolLocalSystem, u"LocalSystem"},
                   {AppPoolApplicationPoolIdentity, u"ApplicationPoolIdentity"}},
                  u"NetworkService", AppPoolNetworkService, WordCase::IgnoreCase);

inline constexpr auto kCustomActionTypeWords =
    makeWordTable({{CustomActionLaunchExecutable, u"LaunchExecutable"},
                   {CustomActionRunScript, u"RunScript"},
                   {CustomActionFeatureScript, u"FeatureScript"}},
                  u"LaunchExecutable", CustomActionRunScript, WordCase::Exact);

inline constexpr auto kCustomActionInstallerTypeWords =
    makeWordTable({{CustomActionWindowsOnly, u"WindowsOnly"},
                   {CustomActionControllerOnly, u"ControllerOnly"},
                   {CustomActionBothInstallers, u"Both"}},
                  u"WindowsOnly", CustomActionBothInstallers, WordCase::Exact);

// Only exactly "InsideInstaller" keeps the action inside the installer.
inline constexpr auto kCustomActionStoreLocationWords =
    makeWordTable({{CustomActionInsideInstaller, u"InsideInstaller"},
                   {CustomActionInstalledWithTheProduct, u"InstalledWithTheProduct"}},
                  u"InstalledWithTheProduct", CustomActionInstalledWithTheProduct, WordCase::Exact);

inline constexpr auto kCustomActionPostInstallModeWords =
    makeWordTable({{CustomActionDontShow, u"DontShow"},
                   {CustomActionShowChecked, u"ShowChecked"},
                   {CustomActionShowUnchecked, u"ShowUnchecked"}},
                  u"DontShow", CustomActionShowUnchecked, WordCase::Exact);

inline constexpr auto kBannerScreenWords =
    makeWordTable({{ScreenPpcPortrait, u"PPC"},
                   {ScreenQvga, u"QVGA"},
                   {ScreenPc, u"IC"},
                   {ScreenPpcLandscape, u"PPC_Wide"}},
                  u"PPC_Wide", ScreenPpcLandscape, WordCase::Exact);

// Only exactly "Jpeg" reads as JPEG.
inline constexpr auto kBannerFormatWords =
    makeWordTable({{BannerJpeg, u"Jpeg"}, {BannerBmp, u"Bmp"}}, u"Bmp", BannerBmp, WordCase::Exact);

// "open" for verb 0 and for every verb outside 2 to 7.
const char16_t* fileVerbName(std::int32_t verb);
// The exact words of kFileVerbWords; FileVerbNone for any other word.
std::int32_t fileVerbFromName(const zelutils::CowString& word);

// ---- readers

// "Shortcut": needs at least 2 attributes and a non-empty "Name"; otherwise
// false and nothing is stored.
bool readShortcut(const zelutils::XmlAttributes& attributes, Shortcut& shortcut);
// "EnvironmentVar". The remove-on-uninstall flag comes from "RemoveOnUninst"
// when present, else from "RepInUpgrade" (the name older readers took it
// from); "No" in any case clears it, any other word sets it.
bool readEnvironmentVar(const zelutils::XmlAttributes& attributes, EnvironmentVar& variable);
bool readFileAssociation(const zelutils::XmlAttributes& attributes, FileAssociation& association);
bool readFileExtension(const zelutils::XmlAttributes& attributes, FileExtension& extension);
// "FileAction": false unless both "Type" (the verb word) and "Arguments" are
// present; an unknown verb or empty arguments store nothing but are accepted.
bool readFileAction(const zelutils::XmlAttributes& attributes, FileExtension& extension);
bool readFeatureScript(const zelutils::XmlAttributes& attributes, FeatureScript& script);
bool readAppPool(const zelutils::XmlAttributes& attributes, AppPool& pool);
bool readWebSite(const zelutils::XmlAttributes& attributes, WebSite& site);
bool readApplication(const zelutils::XmlAttributes& attributes, Application& application);
// "CustomAction": the element attributes (readElementAttributes; false when
// they are refused), then the action's own.
bool readCustomAction(const zelutils::XmlAttributes& attributes, CustomAction& action);
// "BannerElement": needs at least 2 attributes and a non-empty "BaseName";
// otherwise false and nothing is stored.
bool readBanner(const zelutils::XmlAttributes& attributes, BannerElement& banner);
// "BannerScreenElement": needs at least 3 attributes; sets the availability
// and format of the screen kind ("Screen", QVGA when absent).
bool readBannerScreen(const zelutils::XmlAttributes& attributes, BannerElement& banner);
// "FullName" becomes the prompt and "Platforms" the platform mask (all
// platforms when absent). With readName, "Name" must be present and not
// empty and goes through the element's setName (false when refused);
// without, it is passed over.
bool readScriptableAttributes(const zelutils::XmlAttributes& attributes, Scriptable& element,
                              bool readName);

// ---- writers

void writeShortcut(zelutils::XmlWriter& writer, const Shortcut& shortcut);
// The flag goes out as "RemoveOnUninst", as stored documents have it.
void writeEnvironmentVar(zelutils::XmlWriter& writer, const EnvironmentVar& variable);
// With "FileExtensions" when it has extensions, each with "FileActions" for
// its verbs 1 to 7 that have arguments.
void writeFileAssociation(zelutils::XmlWriter& writer, const FileAssociation& association);
void writeFeatureScript(zelutils::XmlWriter& writer, const FeatureScript& script);
void writeAppPool(zelutils::XmlWriter& writer, const AppPool& pool);
// With "Applications" when it has applications.
void writeWebSite(zelutils::XmlWriter& writer, const WebSite& site);
void writeApplication(zelutils::XmlWriter& writer, const Application& application);

// The grouping element with one element per item in list order, written
// even when the list is empty: "Shortcuts", "EnvironmentVars",
// "FileAssociations", "FeatureScripts".
void writeShortcuts(zelutils::XmlWriter& writer, const Feature& feature);
void writeEnvironmentVars(zelutils::XmlWriter& writer, const Feature& feature);
void writeFileAssociations(zelutils::XmlWriter& writer, const Feature& feature);
void writeFeatureScripts(zelutils::XmlWriter& writer, const Feature& feature);
// "InternetInformationServices" with "AppPools" when there are pools and
// "WebSites" when there are sites.
void writeIis(zelutils::XmlWriter& writer, const IisContent& iis);

// Into the open "CustomAction" start tag: the element attributes (plain
// name, no download address), then the action's own.
void writeCustomActionAttributes(zelutils::XmlWriter& writer, const CustomAction& action);
// "BannerElement" ("OrigPath" unless omitted) with one "BannerScreenElement"
// per screen kind, in the order QVGA, PPC, PPC_Wide, IC.
void writeBanner(zelutils::XmlWriter& writer, const BannerElement& banner, bool omitOrigPath);

}  // namespace core
