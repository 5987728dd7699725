// The writer of the install-data document: an InstallData back into the XML
// that its reader takes, root "data" with "Version" 3:
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <data>
//    <Version>3</Version>
//    <SupportedPlatforms>...</SupportedPlatforms>     full documents only
//    <Includes><IncludeFile>..\inc\a.xml</IncludeFile></Includes>
//    <Variables>...</Variables>
//    <InstallerVariables>...</InstallerVariables>
//    <Features><Feature Name="Feature" ...>...</Feature><Feature Name="ExtraData" ...>...
//    <LanguageTemplates>...  <CustomActions>...  <CustomActionsSequence>...
//    <CustomPages>...  <CustomPagesSequence>...
//    <Banners Interval="15000">...  <BuildConfigurations>...   full documents only
//   </data>
//
// The installation writes its "data.xml" with content omitted: no feature
// content or install items, no custom-action content and no banner
// "OrigPath", so later runs know the installed product without its payload.
//
// Writing content sorts the element's content tree in place (folders first,
// then names without regard to case; a stable sort), so a second write gives
// the same bytes. The document is therefore changed by a write with content:
// no other thread may walk the same trees while it writes (the installation
// worker writes its document while nothing else uses it).
//
// The element writers below are shared with the installed log and the
// administrative settings, which hold the same elements.
#pragma once

#include <cstdint>
#include <vector>

#include "core/model/ContentTree.h"
#include "core/model/InstallData.h"
#include "core/values/WordTable.h"
#include "zelutils/formats/ByteStream.h"
#include "zelutils/formats/XmlWriter.h"
#include "zelutils/zeltext/CowString.h"

namespace core {

// The target path as seen from the base folder ("\proj\main" and
// "\proj\inc\a.xml" give "..\inc\a.xml"). The model cannot reach the
// file-system helpers of the platform layer, so the caller hands theirs in
// (platform::relativePath).
using RelativePathFunction = zelutils::CowString (*)(const zelutils::CowString& baseFolder,
                                                     const zelutils::CowString& target);

// "inigen": only exactly "None" turns the marker off; every other mode is
// written as "LikeKorvan".
inline constexpr auto kLanguageIniGenWords =
    makeWordTable({{LanguageIniGenNone, u"None"}, {LanguageIniGenLikeKorvan, u"LikeKorvan"}},
                  u"LikeKorvan", LanguageIniGenLikeKorvan, WordCase::Exact);

// "installMode": a mode outside the table is written as the empty word and
// unknown words read as SelLanguageOnly.
inline constexpr auto kLanguageInstallModeWords =
    makeWordTable({{LanguageSelLanguageOnly, u"SelLanguageOnly"},
                   {LanguageUserSelectOthers, u"UserSelectOthers"},
                   {LanguageInstallAll, u"InstallAll"}},
                  u"", LanguageSelLanguageOnly, WordCase::IgnoreCase);

// Writes the whole document into the sink: the byte-order mark, the
// declaration and "data". Each "IncludeFile" is an include's project path
// relative to this document's project folder; an include without a project
// path, or any include of a document without a project folder, gives none
// ("Includes" is still written). omitContent leaves out every content tree,
// the features' install items, the custom actions' content and the banners'
// "OrigPath". True only when every byte reached the sink; relativePath must
// not be null.
bool writeInstallData(InstallDataBase& document, zelutils::ByteStream& sink, bool omitContent,
                      RelativePathFunction relativePath);
// The same, appended to out. On failure out is left as it was: a document is
// never handed back half written.
bool writeInstallData(InstallDataBase& document, std::vector<std::uint8_t>& out, bool omitContent,
                      RelativePathFunction relativePath);

// ---- element writers, each appending whole elements to the writer

// "InstallerVariables" (always), with per variable "InstallerVariable"
// ("name", "persistent" "yes"/"no") and one "Definition" for each of these
// keys whose value is not empty, in this order: the platforms 0 to 8,
// Controllers, Windows, Windows for the current user ("user"="current"),
// All. Values under other keys are not written.
void writeInstallerVariables(zelutils::XmlWriter& writer, const InstallerVariableList& list);

// "Variables" (always), one "Variable" ("Type" the key name, "Value") per own
// entry of the set in key order; inherited values are not written.
void writeVariables(zelutils::XmlWriter& writer, const ProjectSettings& settings);

// "Feature" with its attributes, "SubFeatures" (always, each sub-feature
// written the same way), the component features, then unless omitContent
// the content and the install items that the feature has ("Shortcuts",
// "EnvironmentVars", "FileAssociations", "Registry", "FeatureScripts",
// "InternetInformationServices"), and last "RequiresRedist".
//
// filter (may be null) is a category whose children are containers: when
// content is written, the filter feature is left out unless one of its
// sub-features has sub-features, and each of its direct sub-features is left
// out unless it has sub-features. With omitContent nothing is left out.
void writeFeature(zelutils::XmlWriter& writer, const Feature* filter, bool omitContent,
                  Feature& feature);

// "Content" with the element's top-level folders (the root "Folders" itself
// is not written), after sorting the whole tree in place.
void writeContent(zelutils::XmlWriter& writer, ContentElement& element);

// A file: "File" ("Name", "Flags" signed decimal, "OrigPath"). A folder:
// "Folder" ("Name", "Flags", and with folder options "DynFileLk" "Yes",
// "DflSourceFolder", "DflIncludeSubFolders", "DflSelfRegister",
// "DflIncludeAllFiles", and when not every file is included
// "DflFilterInclude" and "DflFilterExclude"), holding its children in order.
void writeContentTreeNode(zelutils::XmlWriter& writer, const ContentNode& node);

// "RequiresRedist" with one "Redist" per name; nothing without names.
void writeRequiredRedists(zelutils::XmlWriter& writer, const ContentElement& element);

// "CustomAction" with its attributes, unless omitContent its "Content", then
// "RequiresRedist".
void writeCustomAction(zelutils::XmlWriter& writer, bool omitContent, CustomAction& action);

// "LanguageTemplate": "feature", "pattern", "inigen", "ismain", "installMode",
// and "instscript" and "uninstscript" when not empty.
void writeLanguageTemplate(zelutils::XmlWriter& writer, const LanguageTemplate& languageTemplate);

// "CustomPage": "Name", "Title", "TargetPlatMask" (platform names, "All" for
// every platform), "SupportedModes", "OnActivationScript", "OnBackScript",
// "OnNextScript", then its layout.
void writeCustomPage(zelutils::XmlWriter& writer, const CustomPage& page);

// "Platform" ("Type" the platform's name), "Variables" when the entry has own
// settings, "Requirements" when it has requirements (one "Requirement" with
// "name" and "param" each, in name order).
void writePlatform(zelutils::XmlWriter& writer, const PlatformSettings& platform);

}  // namespace core
