/*
 * Converts elements and features to XML attributes and back. The feature functions build on the
 * element ones: the writer puts the element's attributes first, and the reader goes through the
 * same attribute list twice, once for each part. Both readers collect values in locals that start
 * at the defaults and then store them all, so an absent attribute resets its field even in a
 * reused object. The writers leave out several attributes whose value equals the reader's default,
 * so a default changed on one side must be changed on the other.
 */
#include "core/documents/ElementXml.h"

#include <array>

#include "core/model/Feature.h"
#include "core/values/Platforms.h"
#include "core/values/WordTable.h"
#include "zelutils/zeltext/TextUtils.h"

namespace core {

using zelutils::CowString;
using zelutils::XmlAttributes;

namespace {

// "Unattended only" is an older word for Default; it is read, never written.
constexpr std::array<WordValue, 4> kPreselWords = {{
    {FeaturePreselNotPreselected, u"Not preselected"},
    {FeaturePreselDefault, u"Default"},
    {FeaturePreselRequired, u"Required"},
    {FeaturePreselDefault, u"Unattended only"},
}};

constexpr std::array<WordValue, 3> kModeWords = {{
    {FeatureModeExpanded, u"Expanded"},
    {FeatureModeCollapsed, u"Collapsed"},
    {FeatureModeNotVisible, u"Not visible"},
}};

// The parser's result is ignored, so a bad number does not refuse the element; value starts at 0
// for the case that nothing is stored.
std::int64_t int64Of(const CowString& text) {
  std::int64_t value = 0;
  zelutils::parseInt64(text.c_str(), value);
  return value;
}

std::int32_t int32Of(const CowString& text) {
  std::int32_t value = 0;
  zelutils::parseInt(text.c_str(), value);
  return value;
}

bool equalsNoCase(const CowString& text, const char16_t* word) {
  return zelutils::compareNoCase(text.c_str(), word) == 0;
}

}  // namespace

// A value without a word falls back to "Not preselected", the same choice featurePreselFromWord
// makes for an unknown word, so both directions agree.
const char16_t* featurePreselWord(std::int32_t presel) {
  return wordForValue(kPreselWords, presel, u"Not preselected");
}

std::int32_t featurePreselFromWord(const CowString& word) {
  return valueForExactWord(kPreselWords, word, FeaturePreselNotPreselected);
}

const char16_t* featureModeWord(std::int32_t mode) {
  return wordForValue(kModeWords, mode, u"Expanded");
}

std::int32_t featureModeFromWord(const CowString& word) {
  return valueForExactWord(kModeWords, word, FeatureModeExpanded);
}

// Writes attributes only, so the caller must have started the XML element and not yet given it
// content. The url comes from downloadAddress; the element's own url is not consulted.
void writeElementAttributes(zelutils::XmlWriter& writer, const Element& element,
                            const CowString& downloadAddress, bool useFullName) {
  writer.attribute("Name", useFullName ? element.fullName() : element.name());
  writer.attribute("Prompt", element.prompt());
  // The reader starts from kAllPlatformsMask, so leaving the attribute out loses nothing.
  if (element.platforms() != kAllPlatformsMask) {
    writer.attribute("Platforms", platformMaskText(element.platforms()));
  }
  writer.attribute("FullInst", element.fullInst() ? u"Yes" : u"No");
  writer.attribute("ReqSpace", zelutils::formatInt64(element.reqSpace()));
  if (element.compressedSize() != 0) {
    writer.attribute("compressed-size", zelutils::formatInt64(element.compressedSize()));
  }
  if (!downloadAddress.isEmpty()) {
    // Works on a copy, so the caller's address keeps its backslashes: "setup\a.lzma" is written as
    // "setup/a.lzma".
    CowString url = downloadAddress;
    url.replaceChar(u'\\', u'/');
    writer.attribute("url", url);
  }
  writer.attribute("Digest", element.digest());
  writer.attribute("Timestamp", zelutils::formatInt64(element.timestamp().seconds()));
  writer.attribute("Version", element.version());
}

// Attributes may come in any order, and unknown ones are passed over, which lets
// readFeatureAttributes use the same list. If a name occurs twice in the list, the later value
// wins.
bool readElementAttributes(const XmlAttributes& attributes, Element& element) {
  CowString name;
  CowString prompt;
  CowString url;
  CowString digest;
  CowString version;
  std::int32_t platforms = kAllPlatformsMask;
  bool fullInst = true;
  std::int64_t reqSpace = 0;
  std::int64_t compressedSize = 0;
  std::int64_t seconds = 0;
  for (const auto& attribute : attributes) {
    const zelutils::XmlRange& key = attribute.name;
    const CowString& value = attribute.value;
    if (key.equals("Name")) {
      name = value;
    } else if (key.equals("Prompt")) {
      prompt = value;
    } else if (key.equals("url")) {
      url = value;
    } else if (key.equals("Digest")) {
      digest = value;
    } else if (key.equals("Version")) {
      version = value;
    } else if (key.equals("Platforms")) {
      platforms = platformMaskFromText(value);
    } else if (key.equals("FullInst")) {
      // Only "No", in any case, turns this off; an empty or unknown word counts as yes, like a
      // missing attribute.
      fullInst = !equalsNoCase(value, u"No");
    } else if (key.equals("ReqSpace")) {
      reqSpace = int64Of(value);
    } else if (key.equals("compressed-size")) {
      compressedSize = int64Of(value);
    } else if (key.equals("Timestamp")) {
      seconds = int64Of(value);
    }
  }
  // The name is set first because it alone can refuse the element; on failure none of the setters
  // below has run. A missing "Name" reaches setName as an empty text.
  if (!element.setName(name)) return false;
  element.setPrompt(prompt);
  element.setUrl(url);
  element.setDigest(digest);
  element.setVersion(version);
  element.setPlatforms(platforms);
  element.setFullInst(fullInst);
  element.setReqSpace(reqSpace);
  element.setCompressedSize(compressedSize);
  element.setTimestamp(zelutils::TimeValue::fromSeconds(seconds));
  return true;
}

// Passes an empty download address, so a feature written here has no "url" attribute, and uses the
// short name rather than the full one.
void writeFeatureAttributes(zelutils::XmlWriter& writer, const Feature& feature) {
  writeElementAttributes(writer, feature, CowString(), false);
  writer.attribute("Desc", feature.desc());
  writer.attribute("Presel", featurePreselWord(feature.presel()));
  writer.attribute("Mode", featureModeWord(feature.mode()));
  if (feature.installAsAdmin()) writer.attribute("InstallAs", u"admin");
  writer.attribute("LocaleId", zelutils::formatUInt(feature.localeId()));
  if (feature.totalFiles() != 0) {
    writer.attribute("TotalFiles", zelutils::formatInt(feature.totalFiles()));
  }
  if (feature.eqReqSpace() != 0) {
    writer.attribute("EqReqSpace", zelutils::formatInt64(feature.eqReqSpace()));
  }
  // These flags are written only when they differ from what the reader assumes: not skippable,
  // file times stored, not failed.
  if (feature.isSkippable()) writer.attribute("Skippable", u"yes");
  if (!feature.storeFileTimes()) writer.attribute("StoreFileTimes", u"no");
  if (feature.isFailed()) writer.attribute("Failed", u"yes");
}

// When the element part is refused, the feature's own fields below are left as they were.
bool readFeatureAttributes(const XmlAttributes& attributes, Feature& feature) {
  if (!readElementAttributes(attributes, feature)) return false;
  CowString desc;
  std::int32_t presel = FeaturePreselNotPreselected;
  std::int32_t mode = FeatureModeExpanded;
  bool installAsAdmin = false;
  // Stays 0 without a "LocaleId". Larger numbers are cut, not refused: "66567" is 0x10407 and
  // gives 0x0407, which is 1031.
  std::uint16_t localeId = 0;
  std::int32_t totalFiles = 0;
  std::int64_t eqReqSpace = 0;
  bool skippable = false;
  bool storeFileTimes = true;
  bool failed = false;
  for (const auto& attribute : attributes) {
    const zelutils::XmlRange& key = attribute.name;
    const CowString& value = attribute.value;
    if (key.equals("Desc")) {
      desc = value;
    } else if (key.equals("Presel")) {
      presel = featurePreselFromWord(value);
    } else if (key.equals("Mode")) {
      mode = featureModeFromWord(value);
    } else if (key.equals("InstallAs")) {
      installAsAdmin = equalsNoCase(value, u"admin");
    } else if (key.equals("Skippable")) {
      // The flags lean towards their defaults: "true" is not "yes" and leaves skippable off, while
      // "false" is not "no" and leaves storeFileTimes on.
      skippable = equalsNoCase(value, u"yes");
    } else if (key.equals("Failed")) {
      failed = equalsNoCase(value, u"yes");
    } else if (key.equals("StoreFileTimes")) {
      storeFileTimes = !equalsNoCase(value, u"no");
    } else if (key.equals("LocaleId")) {
      // The language id is the low 16 bits of the number.
      localeId = static_cast<std::uint16_t>(int64Of(value) & 0xFFFF);
    } else if (key.equals("TotalFiles")) {
      totalFiles = int32Of(value);
    } else if (key.equals("EqReqSpace")) {
      eqReqSpace = int64Of(value);
    }
  }
  // Folders are not among the attributes, so those of an earlier use are dropped here; a caller
  // that adds folders must do so after this call.
  feature.clearFolders();
  feature.setDesc(desc);
  feature.setPresel(presel);
  feature.setMode(mode);
  feature.setInstallAsAdmin(installAsAdmin);
  feature.setLocaleId(localeId);
  feature.setTotalFiles(totalFiles);
  feature.setEqReqSpace(eqReqSpace);
  feature.setSkippable(skippable);
  feature.setStoreFileTimes(storeFileTimes);
  feature.setFailed(failed);
  return true;
}

// Must follow writeFeatureAttributes, since attributes cannot be added to an XML tag once a child
// element has begun. A feature without component features gets no empty wrapper element.
void writeComponentFeatures(zelutils::XmlWriter& writer, const Feature& feature) {
  if (feature.componentFeatureCount() == 0) return;
  writer.startElement("ComponentFeatures");
  for (unsigned i = 0; i < feature.componentFeatureCount(); ++i) {
    writer.startElement("ComponentFeature");
    writer.text(feature.componentFeature(i));
    writer.endElement("ComponentFeature");
  }
  writer.endElement("ComponentFeatures");
}

}  // namespace core
