/*
 * Keeps the record of one installed product in memory and turns it into XML and back. Writing
 * walks the model in the stored element order. Reading first empties the lists and then hands each
 * start and end tag to a handler that, as a friend of the model, sets its fields directly. A
 * feature is built apart from the log and joins it only at its end tag; until then the registry
 * elements go into that feature, afterwards into the log's own registry. Features sit both in an
 * ordered list and in a lookup by name, and the two must change together.
 */
#include "instlogic/installed/InstalledLog.h"

#include <algorithm>

#include "core/documents/ElementXml.h"
#include "core/documents/InstallDataReader.h"
#include "core/documents/InstallDataWriter.h"
#include "core/documents/InstallItemsXml.h"
#include "core/model/RegistryRootHandles.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "zelutils/DbgChk.h"
#include "zelutils/formats/ByteStream.h"
#include "zelutils/formats/XmlReader.h"
#include "zelutils/formats/XmlWriter.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using core::Feature;
using core::FileNode;
using core::FolderNode;
using core::VersionNumber;
using zelutils::XmlAttributes;
using zelutils::XmlRange;
using zelutils::XmlWriter;

namespace {

// Content folders nested deeper than the install-data document allows are
// refused: no device path has that many levels, and a deeper tree would only
// exhaust the stack of the code that walks it.
constexpr std::size_t kMaxFolderDepth = core::InstallDataReader::kMaxFolderDepth;

// Built on first use and shared by reset and versionOrDefault, so a fresh model and an unparsable
// version element give the same value.
const VersionNumber& defaultInstallerVersion() {
  static const VersionNumber version(CowString(u"5.1"));
  return version;
}

const VersionNumber& defaultMinAutoVersion() {
  static const VersionNumber version(CowString(u"3.0"));
  return version;
}

// A version element's text; text that does not parse reads as 5.1.
VersionNumber versionOrDefault(const CowString& text) {
  VersionNumber version;
  if (!version.parse(text)) return defaultInstallerVersion();
  return version;
}

// The spelling is part of the format: the reader compares "InstalledForAllUsers" exactly, so "yes"
// written here would read back as false.
const char16_t* yesNo(bool value) { return value ? u"Yes" : u"No"; }

// A language id: the low 16 bits of the number, as the feature attributes
// read theirs; 0 for text that is no number.
std::uint16_t localeIdOf(const CowString& text) {
  std::int64_t value = 0;
  zelutils::parseInt64(text.c_str(), value);
  // Only the low half counts: 66569 (0x10409) gives 0x0409, which is 1033.
  return static_cast<std::uint16_t>(value & 0xFFFF);
}

void writeTextElement(XmlWriter& writer, const char* name, const CowString& text) {
  writer.startElement(name);
  writer.text(text);
  writer.endElement(name);
}

// Children are written between the start and end of their parent, so the elements nest as the tree
// does. The recursion goes as deep as the folders, which startFolder limits for trees read from a
// log.
void writeContentNode(XmlWriter& writer, const core::ContentNode& node) {
  const char* element = node.isFile() ? "File" : "Folder";
  writer.startElement(element);
  writer.attribute("Name", node.name());
  writer.attribute("Flags", zelutils::formatInt(static_cast<std::int32_t>(node.flags())));
  for (unsigned i = 0; i < node.childCount(); ++i) writeContentNode(writer, *node.child(i));
  writer.endElement(element);
}

// The attributes must follow the start of the element directly, before any child. The feature's
// registry has to stay inside the element, because the reader decides by the open feature whether
// keys belong to the feature or to the log.
void writeFeature(XmlWriter& writer, const Feature& feature) {
  writer.startElement("Feature");
  core::writeFeatureAttributes(writer, feature);
  writer.startElement("Content");
  for (unsigned i = 0; i < feature.folderCount(); ++i) writeContentNode(writer, *feature.folder(i));
  writer.endElement("Content");
  core::writeShortcuts(writer, feature);
  feature.registry()->writeXml(writer);
  core::writeEnvironmentVars(writer, feature);
  core::writeFileAssociations(writer, feature);
  core::writeFeatureScripts(writer, feature);
  if (feature.iisContent().hasIisContent()) core::writeIis(writer, feature.iisContent());
  writer.endElement("Feature");
}

// The attribute's value, or the empty text; no copy of either, for the one
// folder or file element per installed file.
const CowString& attributeOrEmpty(const XmlAttributes& attributes, std::string_view name) {
  // Static, so that the reference returned for a missing attribute stays valid. A reference to a
  // found value lives only as long as the attributes do.
  static const CowString empty;
  const CowString* value = zelutils::findXmlAttribute(attributes, name);
  return value != nullptr ? *value : empty;
}

}  // namespace

// ---- the reader

// The XML handler of one parse. Elements are recognised by their name
// wherever they stand; the objects that nest (features, folders, file
// associations and extensions, web sites, registry keys, variables) are
// checked to be open before anything goes into them. The install items and
// the registry go through the install-data document's chainable readers.
class InstalledLogReader final : public zelutils::XmlHandler {
 public:
  // No feature is open at first, so registry elements go to the log's own roots until startFeature
  // redirects them. The log's registry must therefore exist before the reader is built.
  explicit InstalledLogReader(InstalledLog& log) : log_(log) {
    registry_.roots = log.registry_;
    variables_.target = &log;
  }

  bool startElement(const XmlRange& name, const XmlAttributes& attributes,
                    const CowString& text) override;
  bool endElement(const XmlRange& name) override;

 private:
  bool startFeature(const XmlAttributes& attributes);
  bool endFeature();
  bool startFolder(const XmlAttributes& attributes);
  bool readFile(const XmlAttributes& attributes);
  bool readEula(const XmlAttributes& attributes, const CowString& text);

  InstalledLog& log_;
  // The open feature is items_.feature: the item readers follow it.
  core::FeatureItemReadState items_;
  // The open folders from the outermost to the innermost. The last one is the parent of the next
  // file or folder; an empty list means that the next folder belongs directly to the feature.
  std::vector<std::shared_ptr<FolderNode>> folders_;
  core::RegistryReadState registry_;
  core::InstallerVariableReadState variables_;
  // Held from "LocaleId" until "Name" arrives, as setLanguage takes both together. A "LocaleId"
  // with no "Name" after it never reaches the log.
  std::uint16_t localeId_ = 0;
};

// The element's text comes with its start, so simple elements are finished here and need nothing
// at their end tag. False refuses the element and makes the parse fail.
bool InstalledLogReader::startElement(const XmlRange& name, const XmlAttributes& attributes,
                                      const CowString& text) {
  // One "File" or "Folder" element per installed file: they are asked first.
  if (name.equals("File")) return readFile(attributes);
  if (name.equals("Folder")) return startFolder(attributes);
  if (name.equals("Installer")) {
    log_.installerVersion_ = versionOrDefault(text);
  } else if (name.equals("MinAuto")) {
    // The fallback is 5.1 here too, not the 3.0 that setDefaultVersions gives this field.
    log_.minAutoVersion_ = versionOrDefault(text);
  } else if (name.equals("InstalledProgramVersion")) {
    log_.programVersion_ = versionOrDefault(text);
  } else if (name.equals("Capabilities")) {
    std::int32_t capabilities = 0;
    zelutils::parseInt(text.c_str(), capabilities);
    log_.capabilities_ = capabilities;
  } else if (name.equals("InstalledProgramName")) {
    log_.programName_ = text;
  } else if (name.equals("Owner")) {
    log_.owner_ = text;
  } else if (name.equals("InstallationTargetDir")) {
    log_.targetDir_ = text;
  } else if (name.equals("InstalledProgramDailyBuild")) {
    log_.dailyBuild_ = zelutils::compareNoCase(text.c_str(), u"Yes") == 0;
  } else if (name.equals("InstalledForAllUsers")) {
    log_.forAllUsers_ = text == u"Yes";
  } else if (name.equals("InstalledProgramRevisionNumber")) {
    VersionNumber revision;
    // There is no 5.1 fallback here: text that does not parse leaves the field as it was, since a
    // revision without parts means that none is set, and write then omits the element.
    if (revision.parse(text)) log_.revisionNumber_ = revision;
  } else if (name.equals("LocaleId")) {
    localeId_ = localeIdOf(text);
  } else if (name.equals("Name")) {
    // Takes the last id read, so the id has to stand before the name in the document.
    log_.setLanguage(localeId_, text);
  } else if (name.equals("Eula")) {
    return readEula(attributes, text);
  } else if (name.equals("Feature")) {
    return startFeature(attributes);
  } else if (name.equals("PendingPath")) {
    log_.pendingPaths_.push_back(text);
  } else if (name.equals("MadeFolder")) {
    // Goes through addMadeFolder, which drops empty texts and repeated folders; pending paths are
    // taken as they come.
    log_.addMadeFolder(text);
  } else if (name.equals("InstallerVariable")) {
    return core::InstallDataReader::readInstallerVariable(variables_, attributes);
  } else if (name.equals("Definition")) {
    return core::InstallDataReader::readDefinition(variables_, attributes, text);
  } else {
    // The install items and the registry elements; both readers accept
    // every other name.
    return core::FeatureItemXmlReader::startElement(items_, name, attributes) &&
           core::RegistryXmlReader::startElement(registry_, name, attributes);
  }
  return true;
}

// End tags of simple elements such as "Owner" have no case of their own and fall through to the
// two item readers at the end.
bool InstalledLogReader::endElement(const XmlRange& name) {
  if (name.equals("Feature")) return endFeature();
  if (name.equals("Folder")) {
    // Reached when a "Feature" stood inside a "Folder": startFeature emptied the list, so the
    // outer folder's end tag finds nothing to close and the log is refused.
    if (folders_.empty()) return false;
    folders_.pop_back();
    return true;
  }
  if (name.equals("InstallerVariable")) return core::InstallDataReader::finishVariable(variables_);
  return core::FeatureItemXmlReader::endElement(items_, name) &&
         core::RegistryXmlReader::endElement(registry_, name);
}

bool InstalledLogReader::startFeature(const XmlAttributes& attributes) {
  folders_.clear();
  auto feature = std::make_shared<Feature>();
  // Installed features are known by their names: one without is refused
  // even when it has no "Name" attribute at all.
  if (!core::readFeatureAttributes(attributes, *feature) || feature->name().isEmpty()) {
    return false;
  }
  // Taken before the move below, which leaves the local pointer null.
  registry_.roots = feature->registry();
  items_.feature = std::move(feature);
  return true;
}

bool InstalledLogReader::endFeature() {
  // A feature nested in another ends here: the inner end tag closes the inner feature, and the
  // outer one then finds none open.
  if (!items_.feature) return false;
  // Added only now, so a parse that stops inside a feature leaves that feature out. Of two
  // features with the same name the later one stays.
  log_.addFeature(items_.feature);
  items_.feature.reset();
  registry_.roots = log_.registry_;
  return true;
}

bool InstalledLogReader::startFolder(const XmlAttributes& attributes) {
  // The size is tested before the new folder is pushed, so exactly kMaxFolderDepth levels are
  // accepted and the next one is refused.
  if (attributes.empty() || !items_.feature || folders_.size() >= kMaxFolderDepth) return false;
  auto folder = std::make_shared<FolderNode>(attributeOrEmpty(attributes, "Name"));
  folder->setFlags(core::parseContentFlags(attributeOrEmpty(attributes, "Flags")));
  if (folders_.empty()) {
    items_.feature->addFolder(folder);
  } else {
    folders_.back()->addChild(folder);
  }
  // The tree and this list share the same object, so children added through the list appear in the
  // feature.
  folders_.push_back(std::move(folder));
  return true;
}

bool InstalledLogReader::readFile(const XmlAttributes& attributes) {
  // An open folder implies an open feature, as startFolder accepts none without it; the feature
  // needs no test of its own.
  if (attributes.empty() || folders_.empty()) return false;
  auto file = std::make_shared<FileNode>(attributeOrEmpty(attributes, "Name"));
  file->setFlags(core::parseContentFlags(attributeOrEmpty(attributes, "Flags")));
  folders_.back()->addChild(file);
  return true;
}

bool InstalledLogReader::readEula(const XmlAttributes& attributes, const CowString& text) {
  if (attributes.size() < 2) return false;
  const CowString digest = zelutils::xmlAttributeOr(attributes, "Digest");
  // A licence without a digest is accepted but not recorded; the log keeps the licence it had.
  if (digest.isEmpty()) return true;
  auto eula = std::make_shared<Feature>();
  eula->setName(text);
  eula->setDigest(digest);
  eula->setLocaleId(localeIdOf(zelutils::xmlAttributeOr(attributes, "LocaleId")));
  log_.eula_ = std::move(eula);
  return true;
}

// ---- InstalledLog

InstalledLog::InstalledLog() { reset(); }

void InstalledLog::reset() {
  programName_ = CowString();
  targetDir_ = CowString();
  setDefaultVersions();
  capabilities_ = kCapabilityRoboActions;
  programVersion_ = VersionNumber();
  dailyBuild_ = false;
  revisionNumber_ = VersionNumber();
  features_.clear();
  featuresByName_.clear();
  // A new object instead of an emptied one: whoever still holds the pointer from getRegistry keeps
  // the old keys.
  registry_ = std::make_shared<core::RegistryRoots>();
  localeId_ = 0;
  languageName_ = CowString();
  eula_.reset();
  owner_ = CowString();
  forAllUsers_ = false;
  pendingPaths_.clear();
  madeFolders_.clear();
}

void InstalledLog::setDefaultVersions() {
  installerVersion_ = defaultInstallerVersion();
  minAutoVersion_ = defaultMinAutoVersion();
}

void InstalledLog::setLanguage(std::uint16_t localeId, const CowString& name) {
  localeId_ = localeId;
  languageName_ = name;
}

std::shared_ptr<Feature> InstalledLog::getFeature(unsigned index) const {
  return index < features_.size() ? features_[index] : nullptr;
}

std::shared_ptr<Feature> InstalledLog::findFeature(const CowString& name) const {
  const auto found = featuresByName_.find(name);
  return found != featuresByName_.end() ? found->second : nullptr;
}

void InstalledLog::addFeature(const std::shared_ptr<Feature>& feature) {
  if (!feature) return;
  // The replacement goes to the end, not to the old place: adding a new "B" to A, B, C gives A, C,
  // B. The lookup uses the names under which features were added, so a feature renamed since is
  // still replaced through its old name.
  if (const auto previous = findFeature(feature->name())) removeFeature(previous);
  features_.push_back(feature);
  featuresByName_[feature->name()] = feature;
}

void InstalledLog::removeFeature(const std::shared_ptr<Feature>& feature) {
  // By the object, not by its current name: a feature renamed after it was
  // added still leaves the lookup.
  std::erase_if(featuresByName_, [&](const auto& entry) { return entry.second == feature; });
  const auto listed = std::find(features_.begin(), features_.end(), feature);
  if (listed != features_.end()) features_.erase(listed);
}

CowString InstalledLog::getPendingPath(unsigned index) const {
  return index < pendingPaths_.size() ? pendingPaths_[index] : CowString();
}

void InstalledLog::addPendingPath(const CowString& path) { pendingPaths_.push_back(path); }

void InstalledLog::removePendingPath(unsigned index) {
  if (index >= pendingPaths_.size()) {
    DBGCHK("");
    return;
  }
  // Later paths move down by one: after removing index 0, the former index 1 is index 0. A loop
  // that removes while it counts should run from the end.
  pendingPaths_.erase(pendingPaths_.begin() + index);
}

void InstalledLog::addMadeFolder(const CowString& folder) {
  if (folder.isEmpty()) return;
  // Compares folded keys but stores the text as given, so the first spelling of a folder is the
  // one that stays.
  const std::u16string key = platform::foldedPathKey(folder);
  for (const CowString& listed : madeFolders_) {
    if (platform::foldedPathKey(listed) == key) return;
  }
  madeFolders_.push_back(folder);
}

// Keys have to be recorded from the top down: a key whose parent is recorded only later is
// skipped, and the result is still true. True therefore does not prove that the key was recorded.
bool InstalledLog::recordRegistryKey(HKEY root, const core::RegistryKey& key) {
  const std::int32_t rootIndex = core::registryRootIndex(root);
  if (rootIndex < core::RegistryRootClassesRoot || rootIndex > core::RegistryRootLocalMachine) {
    return false;
  }
  const CowString parentPath = key.parent() != nullptr ? key.parent()->path() : CowString();
  std::shared_ptr<core::RegistryNode> parent;
  if (parentPath.isEmpty()) {
    parent = registry_->root(rootIndex);
  } else {
    parent = registry_->findKey(rootIndex, parentPath);
  }
  if (!parent || parent->isValue()) return true;
  // Copied without children, since each created key is recorded by its own call; copying them
  // would also list keys that were not reported as created.
  parent->addChild(key.clone(false));
  return true;
}

bool InstalledLog::write(std::vector<std::uint8_t>& bytes) const {
  bytes.clear();
  zelutils::MemoryByteStream stream(bytes);
  XmlWriter writer;
  writer.begin(stream, true);
  writer.startElement("data");

  writer.startElement("InstallerInfo");
  writer.startElement("Versions");
  writeTextElement(writer, "Installer", installerVersion_.toString());
  writeTextElement(writer, "MinAuto", minAutoVersion_.toString());
  writer.endElement("Versions");
  // This installer's capabilities, whatever an older log said.
  writeTextElement(writer, "Capabilities", zelutils::formatInt(kCapabilityRoboActions));
  writer.endElement("InstallerInfo");

  writeTextElement(writer, "InstalledProgramName", programName_);
  writeTextElement(writer, "InstalledProgramVersion", programVersion_.toString());
  writeTextElement(writer, "InstalledProgramDailyBuild", yesNo(dailyBuild_));
  // A revision without parts is left out, so reading the log back leaves the field unset in a
  // fresh model.
  if (revisionNumber_.partCount() != 0) {
    writeTextElement(writer, "InstalledProgramRevisionNumber", revisionNumber_.toString());
  }
  writeTextElement(writer, "Owner", owner_);
  writeTextElement(writer, "InstalledForAllUsers", yesNo(forAllUsers_));
  writeTextElement(writer, "InstallationTargetDir", targetDir_);

  writer.startElement("Language");
  // Must come before "Name": the reader stores the language when it meets the name, with the id
  // read until then.
  writeTextElement(writer, "LocaleId", zelutils::formatUInt(localeId_));
  writeTextElement(writer, "Name", languageName_);
  writer.endElement("Language");

  if (eula_) {
    writer.startElement("Eula");
    writer.attribute("Digest", eula_->digest());
    writer.attribute("LocaleId", zelutils::formatUInt(eula_->localeId()));
    writer.text(eula_->fullName());
    writer.endElement("Eula");
  }

  writer.startElement("Features");
  for (const auto& feature : features_) writeFeature(writer, *feature);
  writer.endElement("Features");

  // Outside every "Feature", so that the reader puts these keys back into the log's own registry.
  registry_->writeXml(writer);

  writer.startElement("PendingRegistrations");
  for (const CowString& path : pendingPaths_) writeTextElement(writer, "PendingPath", path);
  writer.endElement("PendingRegistrations");

  core::writeInstallerVariables(writer, *this);

  if (!madeFolders_.empty()) {
    writer.startElement("MadeFolders");
    for (const CowString& folder : madeFolders_) writeTextElement(writer, "MadeFolder", folder);
    writer.endElement("MadeFolders");
  }

  writer.endElement("data");
  // The steps above are not checked one by one; this result stands for the whole document.
  return writer.finish();
}

bool InstalledLog::parse(const std::vector<std::uint8_t>& bytes) {
  // Empty input returns before anything is cleared, so the model stays as it was. Any later
  // failure finds the lists already emptied.
  if (bytes.empty()) return false;
  features_.clear();
  featuresByName_.clear();
  pendingPaths_.clear();
  madeFolders_.clear();
  // The base list's clear: it empties the installer variables, which reset leaves alone. The
  // registry is not emptied here, so keys read go into the roots already held; for a fresh record,
  // use a new or reset log.
  clear();
  capabilities_ = 0;

  zelutils::XmlReader reader;
  if (!reader.open(bytes.data(), bytes.size())) return false;
  InstalledLogReader handler(*this);
  return reader.parse(handler);
}

bool saveInstalledLog(platform::PlatformAccess& platform, const InstalledLog& log,
                      const CowString& path) {
  std::vector<std::uint8_t> bytes;
  // The file is touched only after the whole log has been built in memory, so a failed write never
  // reaches the disk.
  return log.write(bytes) && platform::writeWholeFile(platform, bytes, path);
}

}  // namespace instlogic
