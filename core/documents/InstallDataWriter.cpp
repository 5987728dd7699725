/*
 * Turns an install document held in memory into XML by walking the model from the top down. Both
 * public entry points lead to writeDocument, which emits the sections in a fixed order and hands
 * each item to its element writer. One XmlWriter is passed through the whole walk, so the order of
 * calls is the order in the output, and each function closes the elements it opens before it
 * returns. The omitContent flag travels down with the calls and decides at each level whether
 * payload data is written. Element writers return nothing; success is known only when the writer
 * is finished.
 */
#include "core/documents/InstallDataWriter.h"

#include "core/documents/ElementXml.h"
#include "core/documents/InstallItemsXml.h"
#include "core/values/Platforms.h"
#include "zelutils/DbgChk.h"
#include "zelutils/zeltext/TextUtils.h"

namespace core {

using zelutils::CowString;
using zelutils::XmlWriter;

namespace {

// The persistent attribute of installer variables is spelled in lower case and so does not go
// through this helper.
const char16_t* yesNo(bool flag) { return flag ? u"Yes" : u"No"; }

// An empty text still produces the element. Callers that want nothing for an empty value test it
// first, as is done for the two sequence elements.
void writeTextElement(XmlWriter& writer, const char* name, const CowString& text) {
  writer.startElement(name);
  writer.text(text);
  writer.endElement(name);
}

// The keys of the written definitions, in their written order.
constexpr DefinitionKey kWrittenDefinitionKeys[] = {
    {PlatformWm6, 0},   {PlatformHd7Kw3, 0},      {PlatformKs300e, 0},  {PlatformQ8WinCE, 0},
    {PlatformWin32, 0}, {PlatformWin64, 0},       {PlatformQRXB, 0},    {PlatformQN6, 0},
    {PlatformQRXC, 0},  {PlatformControllers, 0}, {PlatformWindows, 0}, {PlatformWindows, 1},
    {PlatformAll, 0},
};

// Whether the filter leaves the feature out (see writeFeature).
bool isFilteredOut(const Feature* filter, const Feature& feature) {
  if (filter == nullptr) return false;
  // Features are matched by address, so the filter must be the very object that sits in the tree.
  // Example: the filter holds A without sub-features and B with one. B ends the loop with false,
  // so the filter is kept, and A is dropped later by the parent test. With A alone, or with no
  // sub-features at all, the loop runs out and the filter goes too.
  if (&feature == filter) {
    for (unsigned i = 0; i < feature.subFeatureCount(); ++i) {
      if (feature.subFeature(i)->subFeatureCount() != 0) return false;
    }
    return true;
  }
  // Only direct children of the filter are judged here. A leaf one level deeper has another parent
  // and is kept.
  return feature.parent() == filter && feature.subFeatureCount() == 0;
}

// The count tests keep empty wrapper elements out, because the list writers open theirs
// unconditionally. The registry is called without a test, so what an empty one writes is decided
// in its own writeXml.
void writeFeatureItems(XmlWriter& writer, const Feature& feature) {
  if (feature.shortcutCount() != 0) writeShortcuts(writer, feature);
  if (feature.environmentVarCount() != 0) writeEnvironmentVars(writer, feature);
  if (feature.fileAssociationCount() != 0) writeFileAssociations(writer, feature);
  feature.registry()->writeXml(writer);
  if (feature.featureScriptCount() != 0) writeFeatureScripts(writer, feature);
  if (feature.iisContent().hasIisContent()) writeIis(writer, feature.iisContent());
}

void writeDocument(XmlWriter& writer, InstallDataBase& document, bool omitContent,
                   RelativePathFunction relativePath) {
  const bool full = document.isFullDocument();
  writer.startElement("data");
  writeTextElement(writer, "Version", u"3");

  if (full) {
    writer.startElement("SupportedPlatforms");
    for (int i = 0; i < document.platformCount(); ++i) writePlatform(writer, *document.platform(i));
    writer.endElement("SupportedPlatforms");
  }

  // Without includes the element is missing altogether, while includes that are all skipped leave
  // it present but empty.
  if (document.includeCount() != 0) {
    writer.startElement("Includes");
    const CowString folder = document.projectFolder();
    for (int i = 0; i < document.includeCount(); ++i) {
      const CowString& path = document.include(i)->projectPath();
      // Tested before the call, so relativePath is never handed an empty base or an empty target.
      if (path.isEmpty() || folder.isEmpty()) continue;
      writeTextElement(writer, "IncludeFile", relativePath(folder, path));
    }
    writer.endElement("Includes");
  }

  writeVariables(writer, document.settings());
  writeInstallerVariables(writer, document.installerVariables());

  writer.startElement("Features");
  if (const auto features = document.featureRoot()) {
    writeFeature(writer, nullptr, omitContent, *features);
  }
  // The extra-data root is passed as its own filter: the first call meets it as the filter itself,
  // and the recursion then meets its children as direct sub-features. The ordinary root above gets
  // a null filter and is written whole.
  if (const auto extraData = document.extraDataRoot()) {
    writeFeature(writer, extraData.get(), omitContent, *extraData);
  }
  writer.endElement("Features");

  writer.startElement("LanguageTemplates");
  for (int i = 0; i < document.languageTemplateCount(); ++i) {
    writeLanguageTemplate(writer, *document.languageTemplate(i));
  }
  writer.endElement("LanguageTemplates");

  writer.startElement("CustomActions");
  for (int i = 0; i < document.customActionCount(); ++i) {
    writeCustomAction(writer, omitContent, *document.customAction(i));
  }
  writer.endElement("CustomActions");
  // The list above is written even when empty, but the sequence only when it has text. The custom
  // pages follow the same pattern.
  if (!document.customActionsSequence().isEmpty()) {
    writeTextElement(writer, "CustomActionsSequence", document.customActionsSequence());
  }

  writer.startElement("CustomPages");
  for (int i = 0; i < document.customPageCount(); ++i) {
    writeCustomPage(writer, *document.customPage(i));
  }
  writer.endElement("CustomPages");
  if (!document.customPagesSequence().isEmpty()) {
    writeTextElement(writer, "CustomPagesSequence", document.customPagesSequence());
  }

  if (full) {
    writer.startElement("Banners");
    writer.attribute("Interval", zelutils::formatInt(document.bannerInterval()));
    for (int i = 0; i < document.bannerCount(); ++i) {
      writeBanner(writer, *document.banner(i), omitContent);
    }
    writer.endElement("Banners");
    writer.startElement("BuildConfigurations");
    for (int i = 0; i < document.buildConfigurationCount(); ++i) {
      writeBuildConfiguration(writer, *document.buildConfiguration(i));
    }
    writer.endElement("BuildConfigurations");
  }

  writer.endElement("data");
}

}  // namespace

bool writeInstallData(InstallDataBase& document, zelutils::ByteStream& sink, bool omitContent,
                      RelativePathFunction relativePath) {
  // Refused before the writer begins, so a missing function leaves the sink untouched.
  if (relativePath == nullptr) {
    DBGCHK("no relative-path function");
    return false;
  }
  XmlWriter writer;
  writer.begin(sink, true);
  writeDocument(writer, document, omitContent, relativePath);
  return writer.finish();
}

bool writeInstallData(InstallDataBase& document, std::vector<std::uint8_t>& out, bool omitContent,
                      RelativePathFunction relativePath) {
  // The document is built in a buffer of its own and joined to out only after success. If out
  // holds 10 bytes and the document takes 200, out ends with 210 and the first 10 are unchanged;
  // after a failure it still holds 10.
  std::vector<std::uint8_t> bytes;
  zelutils::MemoryByteStream stream(bytes);
  if (!writeInstallData(document, stream, omitContent, relativePath)) return false;
  out.insert(out.end(), bytes.begin(), bytes.end());
  return true;
}

void writeInstallerVariables(XmlWriter& writer, const InstallerVariableList& list) {
  writer.startElement("InstallerVariables");
  for (int i = 0; i < list.count(); ++i) {
    const auto variable = list.variable(i);
    writer.startElement("InstallerVariable");
    writer.attribute("name", variable->name());
    writer.attribute("persistent", variable->isPersistent() ? u"yes" : u"no");
    // Walking the fixed table makes the order of definitions independent of how the variable
    // stores them. A variable with values only for PlatformWin32 and for PlatformWindows with user
    // flag 1 gives two definitions, the second marked as current user. One without values still
    // gives its InstallerVariable element.
    for (const DefinitionKey& key : kWrittenDefinitionKeys) {
      const CowString value = variable->exactValue(key.platform, key.userFlag);
      if (value.isEmpty()) continue;
      writer.startElement("Definition");
      writer.attribute("platform", platformName(key.platform, false));
      if (key.userFlag != 0) writer.attribute("user", u"current");
      writer.text(value);
      writer.endElement("Definition");
    }
    writer.endElement("InstallerVariable");
  }
  writer.endElement("InstallerVariables");
}

void writeVariables(XmlWriter& writer, const ProjectSettings& settings) {
  writer.startElement("Variables");
  ProjectSettings::Iterator entry(settings);
  // The iterator has to be advanced once before the first entry is read, so next comes ahead of
  // property and value.
  while (entry.next()) {
    writer.startElement("Variable");
    writer.attribute("Type", propertyName(entry.property()));
    writer.attribute("Value", entry.value());
    writer.endElement("Variable");
  }
  writer.endElement("Variables");
}

void writeFeature(XmlWriter& writer, const Feature* filter, bool omitContent, Feature& feature) {
  // Returning before the element is opened drops the feature with its whole subtree and leaves no
  // empty element behind.
  if (!omitContent && isFilteredOut(filter, feature)) return;
  writer.startElement("Feature");
  writeFeatureAttributes(writer, feature);
  writer.startElement("SubFeatures");
  for (unsigned i = 0; i < feature.subFeatureCount(); ++i) {
    // The same filter goes down unchanged, since the parent test in isFilteredOut needs it one
    // level below the filter.
    writeFeature(writer, filter, omitContent, *feature.subFeature(i));
  }
  writer.endElement("SubFeatures");
  writeComponentFeatures(writer, feature);
  if (!omitContent) {
    writeContent(writer, feature);
    writeFeatureItems(writer, feature);
  }
  // Written even when content is omitted, unlike the items above.
  writeRequiredRedists(writer, feature);
  writer.endElement("Feature");
}

void writeContent(XmlWriter& writer, ContentElement& element) {
  writer.startElement("Content");
  const auto& root = element.contentRoot();
  // Must come before the loop, which walks the children by index in the sorted order.
  root->sortChildren();
  for (unsigned i = 0; i < root->childCount(); ++i) writeContentTreeNode(writer, *root->child(i));
  writer.endElement("Content");
}

void writeContentTreeNode(XmlWriter& writer, const ContentNode& node) {
  // The cast makes the text signed: flags of 0x80000000 are written as -2147483648, so whoever
  // reads them must accept negative numbers.
  const CowString flags = zelutils::formatInt(static_cast<std::int32_t>(node.flags()));
  if (node.isFile()) {
    // The isFile test is what makes this cast valid. Whatever is not a file is cast to a folder
    // below, so a third kind of node would need its own branch first.
    const auto& file = static_cast<const FileNode&>(node);
    writer.startElement("File");
    writer.attribute("Name", file.name());
    writer.attribute("Flags", flags);
    writer.attribute("OrigPath", file.sourcePath());
    writer.endElement("File");
    return;
  }
  const auto& folder = static_cast<const FolderNode&>(node);
  writer.startElement("Folder");
  writer.attribute("Name", folder.name());
  writer.attribute("Flags", flags);
  // A null pointer means a folder without options, which gets none of these attributes.
  if (const FolderOptions* options = folder.existingOptions()) {
    writer.attribute("DynFileLk", u"Yes");
    writer.attribute("DflSourceFolder", options->sourceFolder);
    writer.attribute("DflIncludeSubFolders", yesNo(options->includeSubFolders != 0));
    writer.attribute("DflSelfRegister", yesNo(options->selfRegister != 0));
    writer.attribute("DflIncludeAllFiles", yesNo(options->includeAllFiles != 0));
    // The filters are written only when includeAllFiles is zero. Filters held beside a non-zero
    // value do not reach the XML.
    if (options->includeAllFiles == 0) {
      writer.attribute("DflFilterInclude", options->filterInclude);
      writer.attribute("DflFilterExclude", options->filterExclude);
    }
  }
  // Children come after the last attribute, because an attribute belongs to the start tag. The
  // recursion goes as deep as the folders are nested.
  for (unsigned i = 0; i < folder.childCount(); ++i) writeContentTreeNode(writer, *folder.child(i));
  writer.endElement("Folder");
}

void writeRequiredRedists(XmlWriter& writer, const ContentElement& element) {
  if (element.requiredRedistCount() == 0) return;
  writer.startElement("RequiresRedist");
  for (unsigned i = 0; i < element.requiredRedistCount(); ++i) {
    writeTextElement(writer, "Redist", element.requiredRedist(i));
  }
  writer.endElement("RequiresRedist");
}

// Goes through the same content and redist writers as a feature, but no filter applies, so an
// action is never left out.
void writeCustomAction(XmlWriter& writer, bool omitContent, CustomAction& action) {
  writer.startElement("CustomAction");
  writeCustomActionAttributes(writer, action);
  if (!omitContent) writeContent(writer, action);
  writeRequiredRedists(writer, action);
  writer.endElement("CustomAction");
}

void writeLanguageTemplate(XmlWriter& writer, const LanguageTemplate& languageTemplate) {
  writer.startElement("LanguageTemplate");
  writer.attribute("feature", languageTemplate.feature());
  writer.attribute("pattern", languageTemplate.pattern());
  writer.attribute("inigen", kLanguageIniGenWords.word(languageTemplate.iniGen()));
  writer.attribute("ismain", yesNo(languageTemplate.isMain()));
  writer.attribute("installMode", kLanguageInstallModeWords.word(languageTemplate.mode()));
  if (!languageTemplate.installScript().isEmpty()) {
    writer.attribute("instscript", languageTemplate.installScript());
  }
  if (!languageTemplate.uninstallScript().isEmpty()) {
    writer.attribute("uninstscript", languageTemplate.uninstallScript());
  }
  writer.endElement("LanguageTemplate");
}

void writeCustomPage(XmlWriter& writer, const CustomPage& page) {
  writer.startElement("CustomPage");
  writer.attribute("Name", page.name());
  writer.attribute("Title", page.title());
  writer.attribute("TargetPlatMask", platformMaskText(page.targetPlatMask()));
  writer.attribute("SupportedModes", zelutils::formatInt(page.supportedModes()));
  writer.attribute("OnActivationScript", page.onActivationScript());
  writer.attribute("OnBackScript", page.onBackScript());
  writer.attribute("OnNextScript", page.onNextScript());
  writeCustomPageLayout(writer, page);
  writer.endElement("CustomPage");
}

void writePlatform(XmlWriter& writer, const PlatformSettings& platform) {
  writer.startElement("Platform");
  writer.attribute("Type", platformName(platform.id(), false));
  // writeVariables always opens its element, so this test is what keeps an empty one out of a
  // platform without settings of its own.
  if (platform.settings().hasOwnEntries()) writeVariables(writer, platform.settings());
  if (!platform.requirements().empty()) {
    writer.startElement("Requirements");
    for (const auto& [name, parameter] : platform.requirements()) {
      writer.startElement("Requirement");
      writer.attribute("name", name);
      writer.attribute("param", parameter);
      writer.endElement("Requirement");
    }
    writer.endElement("Requirements");
  }
  writer.endElement("Platform");
}

}  // namespace core
