/*
 * Converts the install items of a feature, custom actions, banners and shared scriptable
 * attributes between model objects and XML. A reader gets the attributes of one element and fills
 * an object the caller supplies; child elements are not its concern, and attribute names it does
 * not know are skipped. A missing attribute generally leaves the field as it was, though
 * readBannerScreen and the platform mask in readScriptableAttributes put a default in its place.
 * Writers emit whole elements, except writeCustomActionAttributes, which adds to an element
 * already open. Enumerated values pass through the same word table in both directions, so a change
 * to a table affects reading and writing together.
 */
#include "core/documents/InstallItemsXml.h"

#include "core/documents/ElementXml.h"
#include "core/model/Feature.h"
#include "core/values/Platforms.h"
#include "zelutils/zeltext/TextUtils.h"

namespace core {

using zelutils::CowString;
using zelutils::XmlAttributes;
using zelutils::XmlWriter;

namespace {

// Keeps the field when the text is no 32-bit number.
void readInt(const CowString& text, std::int32_t& field) {
  // Parsing goes into a local, so a failed parse cannot disturb the field whatever it leaves in
  // its output.
  std::int32_t value = 0;
  if (zelutils::parseInt(text.c_str(), value)) field = value;
}

// The lenient reading of a boolean: only "No" (any case) is false.
bool isNotNo(const CowString& text) { return zelutils::compareNoCase(text.c_str(), u"No") != 0; }

// The strict reading of a boolean: only exactly "Yes" is true.
bool isExactlyYes(const CowString& text) { return text == u"Yes"; }

// Its two words suit both readings above: "Yes" is the exact word the strict one accepts, and "No"
// is the one word the lenient one refuses. A flag written here therefore reads back unchanged
// through either.
const char16_t* yesNo(bool flag) { return flag ? u"Yes" : u"No"; }

// The screen kinds in the order banners write them.
constexpr std::int32_t kBannerScreenOrder[] = {ScreenQvga, ScreenPpcPortrait, ScreenPpcLandscape,
                                               ScreenPc};

}  // namespace

const char16_t* fileVerbName(std::int32_t verb) { return kFileVerbWords.word(verb); }

std::int32_t fileVerbFromName(const CowString& word) { return kFileVerbWords.value(word); }

// ---- readers

bool readShortcut(const XmlAttributes& attributes, Shortcut& shortcut) {
  // The name is looked up and set before the loop, so a refused shortcut has none of its other
  // fields changed. A name alone is not enough, since at least two attributes are required, and
  // setName itself may refuse the text. The null test has to stand before the dereference.
  const CowString* name = zelutils::findXmlAttribute(attributes, "Name");
  if (attributes.size() < 2 || name == nullptr || !shortcut.setName(*name)) return false;
  for (const auto& [key, value] : attributes) {
    if (key.equals("LinkPos")) {
      shortcut.setLinkPos(kShortcutPositionWords.value(value));
    } else if (key.equals("LinkedTo")) {
      shortcut.setLinkedTo(value);
    } else if (key.equals("FolderName")) {
      shortcut.setFolderName(value);
    } else if (key.equals("IconPath")) {
      shortcut.setIconPath(value);
    } else if (key.equals("IconIndex")) {
      // Seeded with the present index so that unreadable text sets the same value again. With an
      // index of 3, the text "abc" leaves 3 and "7" gives 7. The other numeric attributes in these
      // readers work the same way.
      std::int32_t index = shortcut.iconIndex();
      readInt(value, index);
      shortcut.setIconIndex(index);
    }
  }
  return true;
}

bool readEnvironmentVar(const XmlAttributes& attributes, EnvironmentVar& variable) {
  // Looked up outside the loop so that RemoveOnUninst wins over RepInUpgrade whatever their order
  // in the element. If both are missing, the variable keeps its flag.
  const CowString* removeFlag = zelutils::findXmlAttribute(attributes, "RemoveOnUninst");
  if (removeFlag == nullptr) removeFlag = zelutils::findXmlAttribute(attributes, "RepInUpgrade");
  // The lenient reading applies here: "no" and "NO" give false, while an empty or unknown word
  // gives true.
  if (removeFlag != nullptr) variable.setRemoveOnUninstall(isNotNo(*removeFlag));
  for (const auto& [key, value] : attributes) {
    if (key.equals("Name")) {
      variable.setName(value);
    } else if (key.equals("Value")) {
      variable.setValue(value);
    } else if (key.equals("Type")) {
      variable.setType(kEnvironmentVarTypeWords.value(value));
    } else if (key.equals("AddMode")) {
      variable.setAddMode(kEnvironmentVarAddModeWords.value(value));
    } else if (key.equals("Placement")) {
      variable.setPlacement(kEnvironmentVarPlacementWords.value(value));
    } else if (key.equals("WasPresent")) {
      variable.setWasPresent(kEnvironmentVarWasPresentWords.value(value));
    } else if (key.equals("RemoveTrailingSlash")) {
      variable.setRemoveTrailingSlash(isNotNo(value));
    }
  }
  return true;
}

// Reads only the association's own attributes; its extensions and their actions go through the
// next two readers. It refuses nothing, so a missing attribute just keeps the field's present
// value.
bool readFileAssociation(const XmlAttributes& attributes, FileAssociation& association) {
  for (const auto& [key, value] : attributes) {
    if (key.equals("ProgId")) {
      association.setProgId(value);
    } else if (key.equals("Description")) {
      association.setDescription(value);
    } else if (key.equals("IconPath")) {
      association.setIconPath(value);
    } else if (key.equals("IconIndex")) {
      std::int32_t index = association.iconIndex();
      readInt(value, index);
      association.setIconIndex(index);
    }
  }
  return true;
}

bool readFileExtension(const XmlAttributes& attributes, FileExtension& extension) {
  for (const auto& [key, value] : attributes) {
    if (key.equals("Name")) {
      extension.setName(value);
    } else if (key.equals("Command")) {
      extension.setCommand(value);
    } else if (key.equals("ExpAssReset")) {
      extension.setExpAssReset(kExpAssResetWords.value(value));
    }
  }
  return true;
}

// Adds one verb to an extension that already exists, so it is called once for each action element
// with the same extension.
bool readFileAction(const XmlAttributes& attributes, FileExtension& extension) {
  const CowString* verb = zelutils::findXmlAttribute(attributes, "Type");
  const CowString* arguments = zelutils::findXmlAttribute(attributes, "Arguments");
  // Both attributes must be present, and the test comes before setAction, so a refused element
  // leaves the extension alone. An Arguments attribute that is present but empty passes.
  if (verb == nullptr || arguments == nullptr) return false;
  extension.setAction(fileVerbFromName(*verb), *arguments);
  return true;
}

bool readFeatureScript(const XmlAttributes& attributes, FeatureScript& script) {
  for (const auto& [key, value] : attributes) {
    if (key.equals("Name")) {
      script.setName(value);
    } else if (key.equals("ExecutionTime")) {
      script.setExecutionTime(kFeatureScriptTimeWords.value(value));
    } else if (key.equals("Script")) {
      script.setScript(value);
    }
  }
  return true;
}

bool readAppPool(const XmlAttributes& attributes, AppPool& pool) {
  for (const auto& [key, value] : attributes) {
    if (key.equals("Name")) {
      pool.setName(value);
    } else if (key.equals("DotNETVersion")) {
      pool.setDotNetVersion(value);
    } else if (key.equals("QueueLength")) {
      std::int32_t length = pool.queueLength();
      readInt(value, length);
      pool.setQueueLength(length);
    } else if (key.equals("ManagedMode")) {
      pool.setManagedMode(kAppPoolManagedModeWords.value(value));
    } else if (key.equals("Enable32")) {
      // Strict, unlike the flags of environment variables: "yes" in lower case or "1" turns the
      // setting off. A missing attribute keeps the present value.
      pool.setEnable32(isExactlyYes(value));
    } else if (key.equals("Identity")) {
      pool.setIdentity(kAppPoolIdentityWords.value(value));
    } else if (key.equals("IdleTimeout")) {
      std::int32_t minutes = pool.idleTimeout();
      readInt(value, minutes);
      pool.setIdleTimeout(minutes);
    } else if (key.equals("MaxProcesses")) {
      std::int32_t count = pool.maxProcesses();
      readInt(value, count);
      pool.setMaxProcesses(count);
    }
  }
  return true;
}

// Fills the site's own fields only. Each application below the site is read into an object of its
// own by readApplication.
bool readWebSite(const XmlAttributes& attributes, WebSite& site) {
  for (const auto& [key, value] : attributes) {
    if (key.equals("Name")) {
      site.setName(value);
    } else if (key.equals("Port")) {
      std::int32_t port = site.port();
      readInt(value, port);
      site.setPort(port);
    } else if (key.equals("SiteNumber")) {
      std::int32_t number = site.siteNumber();
      readInt(value, number);
      site.setSiteNumber(number);
    }
  }
  return true;
}

bool readApplication(const XmlAttributes& attributes, Application& application) {
  for (const auto& [key, value] : attributes) {
    if (key.equals("Name")) {
      application.setName(value);
    } else if (key.equals("SourcePath")) {
      application.setSourcePath(value);
    } else if (key.equals("AppPool")) {
      // Kept as plain text. No pool is looked up here, so reading does not depend on the pools
      // having been read first.
      application.setAppPool(value);
    }
  }
  return true;
}

bool readCustomAction(const XmlAttributes& attributes, CustomAction& action) {
  // The attributes shared with other elements are read first, and a refusal there returns before
  // any field specific to custom actions is set. The loop then walks the same list again and
  // passes over the names it does not handle.
  if (!readElementAttributes(attributes, action)) return false;
  for (const auto& [key, value] : attributes) {
    if (key.equals("ActionType")) {
      action.setActionType(kCustomActionTypeWords.value(value));
    } else if (key.equals("InstallerType")) {
      action.setInstallerType(kCustomActionInstallerTypeWords.value(value));
    } else if (key.equals("StoreLocation")) {
      action.setStoreLocation(kCustomActionStoreLocationWords.value(value));
    } else if (key.equals("ExecutionMask")) {
      // The mask is a plain decimal number in the XML, not a list of words, and unreadable text
      // keeps the present mask.
      std::int32_t mask = action.executionMask();
      readInt(value, mask);
      action.setExecutionMask(mask);
    } else if (key.equals("Command")) {
      action.setCommand(value);
    } else if (key.equals("Param")) {
      action.setParam(value);
    } else if (key.equals("PostInstallMode")) {
      action.setPostInstallMode(kCustomActionPostInstallModeWords.value(value));
    } else if (key.equals("PostInstallText")) {
      action.setPostInstallText(value);
    }
  }
  return true;
}

bool readBanner(const XmlAttributes& attributes, BannerElement& banner) {
  const CowString* baseName = zelutils::findXmlAttribute(attributes, "BaseName");
  // BaseName must be there and not empty, together with at least one more attribute. A banner
  // written without its OrigPath still carries BaseName and Link, which makes two, so it passes
  // this test.
  if (attributes.size() < 2 || baseName == nullptr || baseName->isEmpty()) return false;
  banner.setBaseName(*baseName);
  // Absent paths and links leave the banner's fields alone.
  if (const CowString* path = zelutils::findXmlAttribute(attributes, "OrigPath"))
    banner.setOrigPath(*path);
  if (const CowString* link = zelutils::findXmlAttribute(attributes, "Link")) banner.setLink(*link);
  return true;
}

bool readBannerScreen(const XmlAttributes& attributes, BannerElement& banner) {
  // Three is the number of attributes writeBanner gives each screen. Only the count is tested, not
  // the names, so any of the three may still be missing below and then gets a default.
  if (attributes.size() < 3) return false;
  const CowString* screen = zelutils::findXmlAttribute(attributes, "Screen");
  const CowString* available = zelutils::findXmlAttribute(attributes, "Available");
  const CowString* format = zelutils::findXmlAttribute(attributes, "Format");
  // The kind picks which screen of the banner the two setters change, so a later element for the
  // same screen replaces an earlier one. Without Screen the kind is ScreenQvga. Both setters run
  // in any case: a missing Available makes the screen unavailable, and a missing Format makes it
  // BannerJpeg.
  const std::int32_t kind = screen != nullptr ? kBannerScreenWords.value(*screen) : ScreenQvga;
  banner.setAvailable(kind, available != nullptr && isExactlyYes(*available));
  banner.setFormat(kind, format != nullptr ? kBannerFormatWords.value(*format) : BannerJpeg);
  return true;
}

bool readScriptableAttributes(const XmlAttributes& attributes, Scriptable& element, bool readName) {
  // With readName false the name is neither required nor changed, and the function cannot fail.
  // With readName true an absent, empty or refused name stops the reading before the prompt and
  // the platforms are touched.
  if (readName) {
    const CowString* name = zelutils::findXmlAttribute(attributes, "Name");
    if (name == nullptr || name->isEmpty() || !element.setName(*name)) return false;
  }
  const CowString* fullName = zelutils::findXmlAttribute(attributes, "FullName");
  // The XML name differs from the model's: FullName is stored as the prompt. If it is absent, the
  // prompt stays as it is.
  if (fullName != nullptr) element.setPrompt(*fullName);
  const CowString* platforms = zelutils::findXmlAttribute(attributes, "Platforms");
  // Unlike the prompt, the mask is always set. An element without Platforms applies to all
  // platforms, even if the object held a narrower mask before.
  element.setPlatforms(platforms != nullptr ? platformMaskFromText(*platforms) : kAllPlatformsMask);
  return true;
}

// ---- writers

void writeShortcut(XmlWriter& writer, const Shortcut& shortcut) {
  // Name, LinkPos and LinkedTo are written even when empty, so the element always has the two
  // attributes readShortcut demands.
  writer.startElement("Shortcut");
  writer.attribute("Name", shortcut.name());
  writer.attribute("LinkPos", kShortcutPositionWords.word(shortcut.linkPos()));
  writer.attribute("LinkedTo", shortcut.linkedTo());
  if (!shortcut.folderName().isEmpty()) writer.attribute("FolderName", shortcut.folderName());
  if (!shortcut.iconPath().isEmpty()) writer.attribute("IconPath", shortcut.iconPath());
  // Zero is left out. As readShortcut keeps the present index when the attribute is missing, the
  // value survives a round trip only if the object read into starts at zero.
  if (shortcut.iconIndex() != 0) {
    writer.attribute("IconIndex", zelutils::formatInt(shortcut.iconIndex()));
  }
  writer.endElement("Shortcut");
}

void writeEnvironmentVar(XmlWriter& writer, const EnvironmentVar& variable) {
  writer.startElement("EnvironmentVar");
  writer.attribute("Name", variable.name());
  writer.attribute("Value", variable.value());
  // Type, AddMode, Placement and WasPresent are left out at the value tested here. The reader does
  // not set them when they are missing, so each of these values must also be what the object being
  // filled starts with.
  if (variable.type() != EnvironmentVarAuto) {
    writer.attribute("Type", kEnvironmentVarTypeWords.word(variable.type()));
  }
  if (variable.addMode() != EnvironmentVarSet) {
    writer.attribute("AddMode", kEnvironmentVarAddModeWords.word(variable.addMode()));
  }
  if (variable.placement() != EnvironmentVarReplace) {
    writer.attribute("Placement", kEnvironmentVarPlacementWords.word(variable.placement()));
  }
  // Written under the name that readEnvironmentVar prefers; RepInUpgrade is accepted on reading
  // but not written here.
  writer.attribute("RemoveOnUninst", yesNo(variable.removeOnUninstall()));
  if (variable.wasPresent() != EnvironmentVarPresenceUnknown) {
    writer.attribute("WasPresent", kEnvironmentVarWasPresentWords.word(variable.wasPresent()));
  }
  writer.attribute("RemoveTrailingSlash", yesNo(variable.removeTrailingSlash()));
  writer.endElement("EnvironmentVar");
}

void writeFileAssociation(XmlWriter& writer, const FileAssociation& association) {
  writer.startElement("FileAssociation");
  writer.attribute("ProgId", association.progId());
  writer.attribute("Description", association.description());
  writer.attribute("IconPath", association.iconPath());
  // The value left out is -1, not 0 as for shortcuts, so an index of 0 is written out explicitly.
  if (association.iconIndex() != -1) {
    writer.attribute("IconIndex", zelutils::formatInt(association.iconIndex()));
  }
  if (association.extensionCount() != 0) {
    writer.startElement("FileExtensions");
    for (unsigned i = 0; i < association.extensionCount(); ++i) {
      const FileExtension& extension = *association.extension(i);
      writer.startElement("FileExtension");
      writer.attribute("Name", extension.name());
      writer.attribute("Command", extension.command());
      writer.attribute("ExpAssReset", kExpAssResetWords.word(extension.expAssReset()));
      // Tracks whether the wrapper has been opened, so that it appears only once a verb with
      // arguments is found. If only the second verb has arguments, the first pass skips, the
      // second opens FileActions and writes one action, and the later ones skip. Without any, no
      // wrapper is written.
      bool actionsOpen = false;
      // Relies on the verbs being consecutive numbers from FileVerbOpen to FileVerbFind. A verb
      // numbered outside that range would not be written.
      for (std::int32_t verb = FileVerbOpen; verb <= FileVerbFind; ++verb) {
        const CowString arguments = extension.actionArguments(verb);
        if (arguments.isEmpty()) continue;
        if (!actionsOpen) writer.startElement("FileActions");
        actionsOpen = true;
        writer.startElement("FileAction");
        writer.attribute("Type", fileVerbName(verb));
        writer.attribute("Arguments", arguments);
        writer.endElement("FileAction");
      }
      // Must be tied to the same flag as the opening, or the end tag would have no matching start.
      if (actionsOpen) writer.endElement("FileActions");
      writer.endElement("FileExtension");
    }
    writer.endElement("FileExtensions");
  }
  writer.endElement("FileAssociation");
}

void writeFeatureScript(XmlWriter& writer, const FeatureScript& script) {
  writer.startElement("FeatureScript");
  writer.attribute("Name", script.name());
  writer.attribute("ExecutionTime", kFeatureScriptTimeWords.word(script.executionTime()));
  writer.attribute("Script", script.script());
  writer.endElement("FeatureScript");
}

// Nothing is left out here, not even empty or default values, so a pool read back does not depend
// on what the object started with.
void writeAppPool(XmlWriter& writer, const AppPool& pool) {
  writer.startElement("AppPool");
  writer.attribute("Name", pool.name());
  writer.attribute("DotNETVersion", pool.dotNetVersion());
  writer.attribute("QueueLength", zelutils::formatInt(pool.queueLength()));
  writer.attribute("ManagedMode", kAppPoolManagedModeWords.word(pool.managedMode()));
  writer.attribute("Enable32", yesNo(pool.enable32()));
  writer.attribute("Identity", kAppPoolIdentityWords.word(pool.identity()));
  writer.attribute("IdleTimeout", zelutils::formatInt(pool.idleTimeout()));
  writer.attribute("MaxProcesses", zelutils::formatInt(pool.maxProcesses()));
  writer.endElement("AppPool");
}

void writeWebSite(XmlWriter& writer, const WebSite& site) {
  writer.startElement("WebSite");
  writer.attribute("Name", site.name());
  writer.attribute("Port", zelutils::formatInt(site.port()));
  writer.attribute("SiteNumber", zelutils::formatInt(site.siteNumber()));
  // The wrapper appears only for a site with applications, and after the attributes, since it is a
  // child of WebSite.
  if (site.applicationCount() != 0) {
    writer.startElement("Applications");
    for (unsigned i = 0; i < site.applicationCount(); ++i) {
      writeApplication(writer, *site.application(i));
    }
    writer.endElement("Applications");
  }
  writer.endElement("WebSite");
}

void writeApplication(XmlWriter& writer, const Application& application) {
  writer.startElement("Application");
  writer.attribute("Name", application.name());
  writer.attribute("SourcePath", application.sourcePath());
  writer.attribute("AppPool", application.appPool());
  writer.endElement("Application");
}

// Opens the wrapper even for a count of zero, so a caller that wants no empty element must test
// the count first, as writeFeatureItems does. The same holds for the three list writers that
// follow.
void writeShortcuts(XmlWriter& writer, const Feature& feature) {
  writer.startElement("Shortcuts");
  for (unsigned i = 0; i < feature.shortcutCount(); ++i)
    writeShortcut(writer, *feature.shortcut(i));
  writer.endElement("Shortcuts");
}

void writeEnvironmentVars(XmlWriter& writer, const Feature& feature) {
  writer.startElement("EnvironmentVars");
  for (unsigned i = 0; i < feature.environmentVarCount(); ++i) {
    writeEnvironmentVar(writer, *feature.environmentVar(i));
  }
  writer.endElement("EnvironmentVars");
}

void writeFileAssociations(XmlWriter& writer, const Feature& feature) {
  writer.startElement("FileAssociations");
  for (unsigned i = 0; i < feature.fileAssociationCount(); ++i) {
    writeFileAssociation(writer, *feature.fileAssociation(i));
  }
  writer.endElement("FileAssociations");
}

void writeFeatureScripts(XmlWriter& writer, const Feature& feature) {
  writer.startElement("FeatureScripts");
  for (unsigned i = 0; i < feature.featureScriptCount(); ++i) {
    writeFeatureScript(writer, *feature.featureScript(i));
  }
  writer.endElement("FeatureScripts");
}

// The outer element is written in any case and only the two inner lists depend on their counts.
// Content with one site and no pools gives WebSites alone.
void writeIis(XmlWriter& writer, const IisContent& iis) {
  writer.startElement("InternetInformationServices");
  if (iis.appPoolCount() != 0) {
    writer.startElement("AppPools");
    for (unsigned i = 0; i < iis.appPoolCount(); ++i) writeAppPool(writer, *iis.appPool(i));
    writer.endElement("AppPools");
  }
  if (iis.webSiteCount() != 0) {
    writer.startElement("WebSites");
    for (unsigned i = 0; i < iis.webSiteCount(); ++i) writeWebSite(writer, *iis.webSite(i));
    writer.endElement("WebSites");
  }
  writer.endElement("InternetInformationServices");
}

// Opens and closes nothing itself. The caller must have started the element and must call this
// before writing any child, as writeCustomAction does when it writes content and redists
// afterwards.
void writeCustomActionAttributes(XmlWriter& writer, const CustomAction& action) {
  writeElementAttributes(writer, action, CowString(), false);
  writer.attribute("ActionType", kCustomActionTypeWords.word(action.actionType()));
  writer.attribute("InstallerType", kCustomActionInstallerTypeWords.word(action.installerType()));
  writer.attribute("StoreLocation", kCustomActionStoreLocationWords.word(action.storeLocation()));
  writer.attribute("ExecutionMask", zelutils::formatInt(action.executionMask()));
  writer.attribute("Command", action.command());
  writer.attribute("Param", action.param());
  writer.attribute("PostInstallMode",
                   kCustomActionPostInstallModeWords.word(action.postInstallMode()));
  writer.attribute("PostInstallText", action.postInstallText());
}

void writeBanner(XmlWriter& writer, const BannerElement& banner, bool omitOrigPath) {
  writer.startElement("BannerElement");
  // Only the source path depends on the flag. BaseName and Link are always written, which keeps
  // the element acceptable to readBanner.
  if (!omitOrigPath) writer.attribute("OrigPath", banner.origPath());
  writer.attribute("BaseName", banner.baseName());
  writer.attribute("Link", banner.link());
  // All four screen kinds are written for every banner, including unavailable ones, which carry
  // "No" together with their format. Each one has exactly the three attributes that
  // readBannerScreen asks for.
  for (const std::int32_t kind : kBannerScreenOrder) {
    writer.startElement("BannerScreenElement");
    writer.attribute("Screen", kBannerScreenWords.word(kind));
    writer.attribute("Available", yesNo(banner.isAvailable(kind)));
    writer.attribute("Format", kBannerFormatWords.word(banner.format(kind)));
    writer.endElement("BannerScreenElement");
  }
  writer.endElement("BannerElement");
}

}  // namespace core
