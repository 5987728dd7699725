/*
 * Turns the settings of a run into an XML document and back. Writing goes from save through
 * writeDocument, which builds the whole document in memory before the file is touched. Reading
 * goes from load through parseDocument, where a handler fills copies of the fields plus fresh
 * lists of features and variables; these reach the object only after the whole document was
 * accepted. The handler carries state from one element to the next, because an installer variable
 * is spread over several of them.
 */
#include "instlogic/engine/AdministrativeData.h"

#include <stdexcept>
#include <utility>

#include "core/documents/InstallDataReader.h"
#include "core/documents/InstallDataWriter.h"
#include "platform/InstallerFiles.h"
#include "zelutils/formats/ByteStream.h"
#include "zelutils/formats/XmlReader.h"
#include "zelutils/formats/XmlWriter.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;
using zelutils::XmlAttributes;
using zelutils::XmlRange;

namespace {

const char16_t* yesNo(bool value) { return value ? u"Yes" : u"No"; }

std::int32_t readNumber(const CowString& text) {
  std::int32_t value = 0;
  zelutils::parseInt(text.c_str(), value);  // no number, or one beyond 32 bits: 0
  return value;
}

// The fallback counts only when the attribute is missing. One that is present but holds no number
// gives 0, so WizardMode="" reads as 0 and not as 1.
std::int32_t numberAttribute(const XmlAttributes& attributes, const char* name,
                             std::int32_t absent) {
  const CowString* value = zelutils::findXmlAttribute(attributes, name);
  return value == nullptr ? absent : readNumber(*value);
}

// "Yes" with exactly this case.
bool exactYes(const XmlAttributes& attributes, const char* name) {
  const CowString* value = zelutils::findXmlAttribute(attributes, name);
  return value != nullptr && *value == u"Yes";
}

// "Yes" in any case; absent gives the fallback.
bool anyCaseYes(const XmlAttributes& attributes, const char* name, bool absent) {
  const CowString* value = zelutils::findXmlAttribute(attributes, name);
  if (value == nullptr) return absent;
  return zelutils::compareNoCase(*value, CowString(u"Yes")) == 0;
}

std::int32_t platformAttribute(const XmlAttributes& attributes, const char* name) {
  const CowString* value = zelutils::findXmlAttribute(attributes, name);
  return value == nullptr ? core::PlatformUnknown : core::platformFromName(*value);
}

// Reads one document into fields, features and variables that the caller
// takes over only when the whole document was accepted.
class AdministrativeDataReader final : public zelutils::XmlHandler {
 public:
  // The handler keeps references to all three targets, so they must outlive it.
  AdministrativeDataReader(AdministrativeData::Fields& fields, std::vector<CowString>& features,
                           core::InstallerVariableList& variables)
      : fields_(fields), features_(features) {
    variables_.target = &variables;
  }

  // False refuses the whole document. Names that match no branch, the root among them, are passed
  // over, so neither the root's name nor the nesting is checked.
  bool startElement(const XmlRange& name, const XmlAttributes& attributes,
                    const CowString& text) override {
    sawElement_ = true;
    if (name.equals("Language")) {
      const std::int32_t id = readNumber(text);
      // Anything outside 16 bits becomes 0 instead of being cut down: 1031 is kept, while 70000
      // and -1 both give 0.
      fields_.language = (id >= 0 && id <= 0xFFFF) ? static_cast<std::uint16_t>(id) : 0;
    } else if (name.equals("FeaturesToInstall")) {
      fields_.featureListComplete = anyCaseYes(attributes, "Complete", false);
    } else if (name.equals("Feature")) {
      features_.push_back(text);
    } else if (name.equals("Destination")) {
      return readDestination(attributes);
    } else if (name.equals("Misc")) {
      // A "Misc" element without this attribute turns the online feature on, even if the object
      // held false before; the other switch falls back to off.
      fields_.useOnlineFeature = anyCaseYes(attributes, "UseOnlineFeature", true);
      fields_.revertToPreviousRevision = anyCaseYes(attributes, "RevertToPreviousRevision", false);
    } else if (name.equals("FullBackup")) {
      fields_.restore = anyCaseYes(attributes, "Restore", false);
      fields_.backupPath = zelutils::xmlAttributeOr(attributes, "Path");
    } else if (name.equals("RebootInfo")) {
      return readRebootInfo(attributes);
    } else if (name.equals("InstallerVariable")) {
      // Variable and definition share variables_: this call starts what the definitions add to and
      // what endElement finishes at the closing tag.
      return core::InstallDataReader::readInstallerVariable(variables_, attributes);
    } else if (name.equals("Definition")) {
      return core::InstallDataReader::readDefinition(variables_, attributes, text);
    }
    return true;
  }

  bool endElement(const XmlRange& name) override {
    if (name.equals("InstallerVariable"))
      return core::InstallDataReader::finishVariable(variables_);
    return true;
  }

  // A document without any element is not a settings file.
  bool sawElement() const { return sawElement_; }

 private:
  bool readDestination(const XmlAttributes& attributes) {
    // Only the number of attributes is tested, not which ones they are. One that is missing among
    // three or more reads as empty, "No" or the unknown platform.
    if (attributes.size() < 3) return false;
    fields_.targetDir = zelutils::xmlAttributeOr(attributes, "TargetDir");
    // These three switches need "Yes" in exactly this case, unlike those of "Misc" and
    // "FullBackup": "yes" counts as no here.
    fields_.wipeOldInstallation = exactYes(attributes, "WipeOldInst");
    fields_.forAnyone = exactYes(attributes, "IsForAnyone");
    fields_.tethered = exactYes(attributes, "IsTethered");
    fields_.targetPlatform = platformAttribute(attributes, "TargetPlatform");
    fields_.hasDestination = true;
    return true;
  }

  // A missing Revision reads as 0 and is refused like any other wrong one. The revision is tested
  // nowhere else, so a document without this element passes unchecked.
  bool readRebootInfo(const XmlAttributes& attributes) {
    if (attributes.empty()) return false;
    if (numberAttribute(attributes, "Revision", 0) != AdministrativeData::kRevision) return false;
    fields_.wizardMode = numberAttribute(attributes, "WizardMode", 1);
    fields_.startingPage = numberAttribute(attributes, "StartingPage", 2);
    const std::int32_t platform = platformAttribute(attributes, "TargetPlatform");
    // The platform given here only fills a gap. Since fields_ began as a copy of the object's
    // fields, a platform set before the load also wins over it. A "Destination" that comes later
    // overwrites it again, even with the unknown platform.
    if (platform != core::PlatformUnknown && fields_.targetPlatform == core::PlatformUnknown) {
      fields_.targetPlatform = platform;
    }
    return true;
  }

  AdministrativeData::Fields& fields_;
  std::vector<CowString>& features_;
  core::InstallerVariableReadState variables_;
  bool sawElement_ = false;
};

}  // namespace

AdministrativeData::AdministrativeData(std::shared_ptr<platform::PlatformAccess> platform)
    : platform_(std::move(platform)) {
  // save and load dereference the pointer without a test of their own, so null has to be stopped
  // here.
  if (!platform_) throw std::invalid_argument("AdministrativeData needs a platform access");
}

CowString AdministrativeData::featureToInstall(int index) const {
  if (index < 0 || index >= featureCount()) return {};
  return features_[static_cast<std::size_t>(index)];
}

// The document grows in a local buffer and is swapped in at the end, so the caller's bytes stay
// untouched on failure.
bool AdministrativeData::writeDocument(std::vector<std::uint8_t>& bytes) const {
  std::vector<std::uint8_t> document;
  zelutils::MemoryByteStream stream(document);
  zelutils::XmlWriter writer;
  writer.begin(stream, true);
  writer.startElement("AdministrativeData");

  writer.startElement("Language");
  writer.textA(std::to_string(fields_.language));
  writer.endElement("Language");

  // Written even when no destination was chosen; hasDestination itself is not stored, so it is
  // true after reading back any document written here.
  writer.startElement("Destination");
  writer.attribute("IsTethered", yesNo(fields_.tethered));
  writer.attribute("TargetPlatform", core::platformName(fields_.targetPlatform, false));
  writer.attribute("TargetDir", fields_.targetDir);
  writer.attribute("WipeOldInst", yesNo(fields_.wipeOldInstallation));
  writer.attribute("IsForAnyone", yesNo(fields_.forAnyone));
  writer.endElement("Destination");

  writer.startElement("Misc");
  writer.attribute("UseOnlineFeature", yesNo(fields_.useOnlineFeature));
  writer.attribute("RevertToPreviousRevision", yesNo(fields_.revertToPreviousRevision));
  writer.endElement("Misc");

  writer.startElement("FeaturesToInstall");
  // Left out when the list is not complete, which the reader takes as false.
  if (fields_.featureListComplete) writer.attribute("Complete", yesNo(true));
  for (const CowString& feature : features_) {
    writer.startElement("Feature");
    writer.text(feature);
    writer.endElement("Feature");
  }
  writer.endElement("FeaturesToInstall");

  // The object is itself the variable list, hence *this.
  core::writeInstallerVariables(writer, *this);

  writer.startElement("FullBackup");
  writer.attribute("Restore", yesNo(fields_.restore));
  writer.attribute("Path", fields_.backupPath);
  writer.endElement("FullBackup");

  writer.startElement("RebootInfo");
  // The same constant that readRebootInfo compares with; changing it makes files written earlier
  // unreadable.
  writer.attribute("Revision", zelutils::formatInt(kRevision));
  writer.attribute("WizardMode", zelutils::formatInt(fields_.wizardMode));
  writer.attribute("StartingPage", zelutils::formatInt(fields_.startingPage));
  writer.endElement("RebootInfo");

  writer.endElement("AdministrativeData");
  if (!writer.finish()) return false;
  bytes.swap(document);
  return true;
}

bool AdministrativeData::save(const CowString& path) const {
  std::vector<std::uint8_t> bytes;
  if (!writeDocument(bytes)) return false;
  if (!platform::writeWholeFile(*platform_, bytes, path)) return false;
  // A file kept only for its owner still serves this user; the result is
  // not looked at.
  platform_->setFileForEveryone(path, 0);
  return true;
}

bool AdministrativeData::parseDocument(std::span<const std::uint8_t> bytes) {
  // Everything is read into copies first, so a document refused half-way
  // leaves nothing behind.
  Fields fields = fields_;
  // Unlike the fields, both lists start empty, as they are appended to the object's own below;
  // starting from copies would double the entries already there.
  std::vector<CowString> features;
  core::InstallerVariableList variables;
  AdministrativeDataReader handler(fields, features, variables);
  zelutils::XmlReader reader;
  // The order matters: parsing needs an opened reader, and sawElement tells something only after
  // the parse.
  if (!reader.open(bytes.data(), bytes.size()) || !reader.parse(handler) || !handler.sawElement()) {
    return false;
  }
  // From here on the document is accepted. Loading a second file replaces the fields it names but
  // adds its features behind the earlier ones, with no test for duplicates.
  fields_ = std::move(fields);
  features_.insert(features_.end(), features.begin(), features.end());
  for (int i = 0; i < variables.count(); ++i) add(variables.variable(i));
  return true;
}

bool AdministrativeData::load(const CowString& path, bool& formatError) {
  // Cleared first, so that a false result with the flag still clear means the file could not be
  // read, not that its content was refused.
  formatError = false;
  std::vector<std::uint8_t> bytes;
  if (!platform::readWholeFile(*platform_, bytes, path)) return false;
  if (!parseDocument(bytes)) {
    formatError = true;
    return false;
  }
  return true;
}

}  // namespace instlogic
