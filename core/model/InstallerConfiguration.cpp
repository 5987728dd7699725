/*
 * Moves installer and build configurations between the model and their stored forms, which are
 * bytes for the payload entry and XML attributes for documents. Reading an entry either decodes
 * three words directly or runs the XML parser, whose handler passes each element to the shared
 * attribute reader. A build configuration uses that same attribute reader for the part it inherits
 * and then reads its own attributes. The readers gather values in locals and store them only after
 * the last check, so a refusal leaves the target as it was.
 */
#include "core/model/InstallerConfiguration.h"

#include "core/values/WordTable.h"
#include "zelutils/formats/ByteStream.h"
#include "zelutils/zeltext/TextUtils.h"

namespace core {

using zelutils::CowString;
using zelutils::XmlAttributes;
using zelutils::XmlRange;
using zelutils::XmlWriter;

namespace {

// Serves both directions, value to word when writing and word to value when reading, so a new mode
// needs just one row here.
constexpr WordValue kRedistInclModeWords[] = {
    {RedistInclByUser, u"ByUser"},
    {RedistInclAll, u"All"},
    {RedistInclNone, u"None"},
};

// The length of the numeric form of "InstallerInfo".
constexpr std::size_t kNumericInfoSize = 12;

// The caller must make sure that four bytes exist from the offset on, since span indexing is
// unchecked. Bytes 01 02 00 00 give 1 + 2 * 256 = 513. Each byte is widened to unsigned before the
// shift so that a top byte of 0x80 or more does not pass through a signed int.
std::int32_t littleEndianWord(std::span<const std::uint8_t> bytes, std::size_t offset) {
  const std::uint32_t word = static_cast<std::uint32_t>(bytes[offset]) |
                             static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
                             static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
                             static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
  return static_cast<std::int32_t>(word);
}

// Hands every element of the document to the attribute reader.
class InstallerInfoHandler : public zelutils::XmlHandler {
 public:
  explicit InstallerInfoHandler(InstallerConfiguration& configuration)
      : configuration_(configuration) {}

  bool startElement(const XmlRange&, const XmlAttributes& attributes, const CowString&) override {
    sawElement_ = true;
    // Nested elements come here too, so a wrapper element with fewer than three attributes gets
    // the entire entry refused.
    return readInstallerConfigurationAttributes(attributes, configuration_);
  }
  bool endElement(const XmlRange&) override { return true; }

  bool sawElement() const { return sawElement_; }

 private:
  InstallerConfiguration& configuration_;
  bool sawElement_ = false;
};

}  // namespace

const char16_t* redistInclModeWord(std::int32_t mode) {
  return wordForValue(kRedistInclModeWords, mode, u"ByUser");
}

std::int32_t redistInclModeFromWord(const CowString& word, std::int32_t fallback) {
  return valueForWord(kRedistInclModeWords, word, fallback);
}

bool readInstallerInfo(InstallerConfiguration& configuration, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return false;
  // The exact size keeps the reads at offsets 0, 4 and 8 within the span.
  if (bytes.size() == kNumericInfoSize) {
    configuration.setInstallerType(littleEndianWord(bytes, 0));
    configuration.setInstallerPlatform(littleEndianWord(bytes, 4));
    configuration.setTargetPlatformMask(platformMask(littleEndianWord(bytes, 8)));
    return true;
  }
  // The handler stores values element by element, so it works on a copy. With a good first element
  // and a refused second one, the caller's configuration would otherwise keep the first one's
  // values despite the false result.
  InstallerConfiguration read = configuration;
  InstallerInfoHandler handler(read);
  zelutils::XmlReader reader;
  if (!reader.open(bytes.data(), bytes.size()) || !reader.parse(handler) || !handler.sawElement()) {
    return false;
  }
  configuration = read;
  return true;
}

bool writeInstallerInfo(const InstallerConfiguration& configuration,
                        std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  zelutils::MemoryByteStream stream(bytes);
  XmlWriter writer;
  writer.begin(stream, true);
  writeInstallerConfigurationElement(writer, configuration);
  // The calls above are not checked one by one; the result of finish stands for the whole
  // document.
  return writer.finish();
}

bool readInstallerConfigurationAttributes(const XmlAttributes& attributes,
                                          InstallerConfiguration& configuration) {
  // Counts attributes of any name, so two known ones and a stranger pass, and the missing value
  // keeps its default.
  if (attributes.size() < 3) return false;
  std::int32_t type = InstallerKindFull;
  std::int32_t platform = InstallerPlatformPC;
  std::int32_t mask = kAllPlatformsMask;
  for (const auto& attribute : attributes) {
    if (attribute.name.equals("InstallerType")) {
      type = installerTypeFromName(attribute.value);
    } else if (attribute.name.equals("InstallerPlat")) {
      platform = installerPlatformFromName(attribute.value);
    } else if (attribute.name.equals("TargetPlatMask")) {
      mask = platformMaskFromText(attribute.value);
    } else if (attribute.name.equals("TargetPlat")) {
      mask = platformMask(platformFromName(attribute.value));
    }
  }
  // Has to come before the setters, because a refusal must store nothing.
  if (mask == 0) return false;
  configuration.setInstallerType(type);
  configuration.setInstallerPlatform(platform);
  configuration.setTargetPlatformMask(mask);
  return true;
}

void writeInstallerConfigurationAttributes(XmlWriter& writer,
                                           const InstallerConfiguration& configuration) {
  writer.attribute("InstallerType", installerTypeName(configuration.installerType()));
  writer.attribute("InstallerPlat", installerPlatformName(configuration.installerPlatform()));
  writer.attribute("TargetPlatMask", platformMaskText(configuration.targetPlatformMask()));
}

void writeInstallerConfigurationElement(XmlWriter& writer,
                                        const InstallerConfiguration& configuration) {
  writer.startElement("InstallerConfiguration");
  writeInstallerConfigurationAttributes(writer, configuration);
  writer.endElement("InstallerConfiguration");
}

bool readBuildConfiguration(const XmlAttributes& attributes, BuildConfiguration& configuration) {
  // The three installer attributes plus the name make four.
  if (attributes.size() < 4) return false;
  InstallerConfiguration base;
  // The same attribute list is read twice: this call takes the installer part and passes over the
  // rest, and the loop below does the opposite.
  if (!readInstallerConfigurationAttributes(attributes, base)) return false;
  CowString name;
  CowString overriddenInstallerName;
  bool includeOnlineFeatures = false;
  std::int32_t redistInclMode = RedistInclByUser;
  for (const auto& attribute : attributes) {
    if (attribute.name.equals("Name")) {
      name = attribute.value;
    } else if (attribute.name.equals("OverriddenInstallerName")) {
      overriddenInstallerName = attribute.value;
    } else if (attribute.name.equals("IncludeOnlineFeatures")) {
      // Only "Yes" is ever written; an explicit "No" must not switch it on.
      includeOnlineFeatures = zelutils::compareNoCase(attribute.value.c_str(), u"No") != 0;
    } else if (attribute.name.equals("RedistInclMode")) {
      redistInclMode = redistInclModeFromWord(attribute.value, redistInclMode);
    }
  }
  if (name.isEmpty()) return false;
  // Assigns the inherited part alone through the base class, as assignment of a whole
  // BuildConfiguration is deleted. The setters below fill in the rest.
  static_cast<InstallerConfiguration&>(configuration) = base;
  configuration.setName(name);
  configuration.setOverriddenInstallerName(overriddenInstallerName);
  configuration.setIncludeOnlineFeatures(includeOnlineFeatures);
  configuration.setRedistInclMode(redistInclMode);
  return true;
}

void writeBuildConfiguration(XmlWriter& writer, const BuildConfiguration& configuration) {
  writer.startElement("BuildConfiguration");
  writer.attribute("Name", configuration.name());
  writeInstallerConfigurationAttributes(writer, configuration);
  if (!configuration.overriddenInstallerName().isEmpty()) {
    writer.attribute("OverriddenInstallerName", configuration.overriddenInstallerName());
  }
  // Left out when false, which reads back as false because the reader starts from that value.
  if (configuration.includeOnlineFeatures()) writer.attribute("IncludeOnlineFeatures", u"Yes");
  writer.attribute("RedistInclMode", redistInclModeWord(configuration.redistInclMode()));
  writer.endElement("BuildConfiguration");
}

}  // namespace core
