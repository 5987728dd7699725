/*
 * Checks how the fields of a feature become XML attributes and how they are read back. For
 * writing, writeDocument runs a callback between the start and the end of a document and returns
 * the text. For reading, a handler keeps the attributes of the first element during the parse, and
 * readFeature then passes them on to the code under test. The tests cover attribute order and
 * omission, the words accepted as values, a refused name, the element form with its download
 * address and the list of component features.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/documents/ElementXml.h"
#include "core/model/Feature.h"
#include "zelutils/formats/ByteStream.h"
#include "zelutils/tests/StringPrinters.h"

namespace {

using namespace core;
using zelutils::CowString;

using Bytes = std::vector<std::uint8_t>;

// The body receives a writer that has already begun, and each caller closes the elements it opens
// before finish() ends the document.
template <typename WriteBody>
std::string writeDocument(WriteBody body) {
  Bytes bytes;
  zelutils::MemoryByteStream stream(bytes);
  zelutils::XmlWriter writer;
  writer.begin(stream, false);
  body(writer);
  EXPECT_TRUE(writer.finish());
  return std::string(bytes.begin(), bytes.end());
}

std::string writeFeature(const Feature& feature) {
  // Capturing by reference is enough, because the callback runs before writeDocument returns.
  return writeDocument([&](zelutils::XmlWriter& writer) {
    writer.startElement("Feature");
    writeFeatureAttributes(writer, feature);
    writer.endElement("Feature");
  });
}

// Keeps the attributes of the first element.
class CapturingHandler : public zelutils::XmlHandler {
 public:
  bool startElement(const zelutils::XmlRange&, const zelutils::XmlAttributes& attributes,
                    const CowString&) override {
    // Stored in a member because the attributes are used only after the parse has ended. The flag
    // keeps a later element from replacing them.
    if (!seen_) attributes_ = attributes;
    seen_ = true;
    return true;
  }
  bool endElement(const zelutils::XmlRange&) override { return true; }

  const zelutils::XmlAttributes& attributes() const { return attributes_; }

 private:
  bool seen_ = false;
  zelutils::XmlAttributes attributes_;
};

// Parses the document with the real reader and reads its first element into
// the feature.
bool readFeature(std::string_view document, Feature& feature) {
  zelutils::XmlReader reader;
  CapturingHandler handler;
  EXPECT_TRUE(reader.open(document.data(), document.size()));
  EXPECT_TRUE(reader.parse(handler));
  // The result tells only whether the feature took the attributes. A document that does not parse
  // fails an expectation above instead.
  return readFeatureAttributes(handler.attributes(), feature);
}

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

TEST(ElementXmlTest, FeatureWritesItsAttributesInOrder) {
  Feature feature;
  ASSERT_TRUE(feature.setName(u"Tools"));
  feature.setPrompt(u"Tools & more");
  // 48 is written as the words Win32,Win64, and the table in the next test reads them back as 48.
  feature.setPlatforms(48);
  feature.setFullInst(false);
  feature.setReqSpace(1024);
  feature.setCompressedSize(512);
  feature.setDigest(u"D1");
  feature.setTimestamp(zelutils::TimeValue::fromSeconds(1700000000));
  feature.setVersion(u"1.2");
  feature.setDesc(u"Extra tools");
  feature.setPresel(FeaturePreselDefault);
  feature.setInstallAsAdmin(true);
  feature.setLocaleId(1031);
  feature.setTotalFiles(3);
  feature.setEqReqSpace(-5);
  feature.setSkippable(true);
  feature.setStoreFileTimes(false);
  feature.setFailed(true);
  EXPECT_EQ(writeFeature(feature),
            std::string(kDeclaration) +
                "<Feature Name=\"Tools\" Prompt=\"Tools &amp; more\" Platforms=\"Win32,Win64\" "
                "FullInst=\"No\" ReqSpace=\"1024\" compressed-size=\"512\" Digest=\"D1\" "
                "Timestamp=\"1700000000\" Version=\"1.2\" Desc=\"Extra tools\" "
                "Presel=\"Default\" Mode=\"Collapsed\" InstallAs=\"admin\" LocaleId=\"1031\" "
                "TotalFiles=\"3\" EqReqSpace=\"-5\" Skippable=\"yes\" StoreFileTimes=\"no\" "
                "Failed=\"yes\"/>\n");

  // And reads back field for field.
  Feature back;
  ASSERT_TRUE(readFeature(writeFeature(feature), back));
  // Comparing the two texts compares every written attribute at once.
  EXPECT_EQ(writeFeature(back), writeFeature(feature));
  EXPECT_EQ(back.compressedSize(), 512);
  EXPECT_EQ(back.timestamp().seconds(), 1700000000);
  // A new feature starts with one folder, so a count of zero shows that reading emptied the list.
  EXPECT_EQ(back.folderCount(), 0u);  // the document's content refills it

  // A new feature writes the least.
  Feature plain;
  ASSERT_TRUE(plain.setName(u"P"));
  // Left out at their defaults are Platforms, compressed-size, InstallAs, TotalFiles, EqReqSpace,
  // Skippable, StoreFileTimes and Failed. The rest are written even when empty or zero, such as
  // Digest="" and LocaleId="0".
  EXPECT_EQ(writeFeature(plain), std::string(kDeclaration) +
                                     "<Feature Name=\"P\" Prompt=\"\" FullInst=\"Yes\" "
                                     "ReqSpace=\"0\" Digest=\"\" Timestamp=\"0\" Version=\"\" "
                                     "Desc=\"\" Presel=\"Not preselected\" Mode=\"Collapsed\" "
                                     "LocaleId=\"0\"/>\n");
}

TEST(ElementXmlTest, FeatureAttributeWords) {
  // A row holds attribute text and the value each getter must give after reading it.
  struct Case {
    const char* attributes;
    std::int32_t presel;
    std::int32_t mode;
    bool admin;
    bool skippable;
    bool storeFileTimes;
    bool failed;
    std::int32_t platforms;
    bool fullInst;
    std::uint16_t localeId;
  };
  // An unknown word acts like an absent attribute: StoreFileTimes="false" leaves true, since only
  // "no" clears it. "Unattended only" reads as the value that the writer spells "Default", so such
  // a document changes its wording when written again. 70567 - 65536 is 5031, while the earlier
  // duplicate 66567 would have given 1031.
  const Case cases[] = {
      // Absent attributes: Mode reads as Expanded, not the new feature's Collapsed.
      {"", FeaturePreselNotPreselected, FeatureModeExpanded, false, false, true, false, -1, true,
       0},
      {"Presel=\"Unattended only\" Mode=\"Not visible\"", FeaturePreselDefault,
       FeatureModeNotVisible, false, false, true, false, -1, true, 0},
      // Presel and Mode words are exact, with case.
      {"Presel=\"required\" Mode=\"collapsed\"", FeaturePreselNotPreselected, FeatureModeExpanded,
       false, false, true, false, -1, true, 0},
      {"Presel=\"Required\" Mode=\"Collapsed\"", FeaturePreselRequired, FeatureModeCollapsed, false,
       false, true, false, -1, true, 0},
      // The flag words in any case.
      {"InstallAs=\"ADMIN\" Skippable=\"YES\" StoreFileTimes=\"No\" Failed=\"Yes\"",
       FeaturePreselNotPreselected, FeatureModeExpanded, true, true, false, true, -1, true, 0},
      {"InstallAs=\"user\" Skippable=\"true\" StoreFileTimes=\"false\" Failed=\"1\"",
       FeaturePreselNotPreselected, FeatureModeExpanded, false, false, true, false, -1, true, 0},
      // Element words: platform names, FullInst false only for "No".
      {"Platforms=\"Win32,Win64\" FullInst=\"no\"", FeaturePreselNotPreselected,
       FeatureModeExpanded, false, false, true, false, 48, false, 0},
      {"Platforms=\"All\" FullInst=\"false\"", FeaturePreselNotPreselected, FeatureModeExpanded,
       false, false, true, false, -1, true, 0},
      // LocaleId: the leading number, its low 16 bits; a later duplicate wins.
      {"LocaleId=\"1031abc\"", FeaturePreselNotPreselected, FeatureModeExpanded, false, false, true,
       false, -1, true, 1031},
      {"LocaleId=\"66567\" LocaleId=\"70567\"", FeaturePreselNotPreselected, FeatureModeExpanded,
       false, false, true, false, -1, true, 70567 & 0xFFFF},
      {"LocaleId=\"none\"", FeaturePreselNotPreselected, FeatureModeExpanded, false, false, true,
       false, -1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    // The row's text goes between a valid name and a version, so each document has a name the
    // feature accepts.
    const std::string document =
        std::string("<Feature Name=\"F\" ") + c.attributes + " Version=\"1\"/>";
    Feature feature;
    feature.setSkippable(true);  // the reader resets what is absent
    ASSERT_TRUE(readFeature(document, feature));
    EXPECT_EQ(feature.name(), CowString(u"F"));
    EXPECT_EQ(feature.presel(), c.presel);
    EXPECT_EQ(feature.mode(), c.mode);
    EXPECT_EQ(feature.installAsAdmin(), c.admin);
    EXPECT_EQ(feature.isSkippable(), c.skippable);
    EXPECT_EQ(feature.storeFileTimes(), c.storeFileTimes);
    EXPECT_EQ(feature.isFailed(), c.failed);
    EXPECT_EQ(feature.platforms(), c.platforms);
    EXPECT_EQ(feature.fullInst(), c.fullInst);
    EXPECT_EQ(feature.localeId(), c.localeId);
  }
}

TEST(ElementXmlTest, NameRefusedByTheFeatureStoresNothing) {
  // The first document has no name and the second an empty one. The third uses help, which is
  // refused only because a sibling is called Help, so Tools needs the parent and sibling built
  // below.
  for (const char* document :
       {"<Feature Prompt=\"x\" Version=\"2\"/>", "<Feature Name=\"\" Prompt=\"x\" Version=\"2\"/>",
        "<Feature Name=\"help\" Prompt=\"x\" Version=\"2\"/>"}) {
    SCOPED_TRACE(document);
    auto parent = std::make_shared<Feature>();
    ASSERT_TRUE(parent->setName(u"Program"));
    auto help = std::make_shared<Feature>();
    ASSERT_TRUE(help->setName(u"Help"));
    auto tools = std::make_shared<Feature>();
    ASSERT_TRUE(tools->setName(u"Tools"));
    ASSERT_TRUE(parent->addSubFeature(help));
    ASSERT_TRUE(parent->addSubFeature(tools));
    // This text has no counterpart in the documents. If the reader reset the absent Desc before
    // trying the name, it would be lost.
    tools->setDesc(u"kept");

    // The name has to be tried before any other attribute is stored. Otherwise Prompt "x" and
    // Version "2" would be left in a feature that kept its old name.
    EXPECT_FALSE(readFeature(document, *tools));
    EXPECT_EQ(tools->name(), CowString(u"Tools"));
    EXPECT_EQ(tools->prompt(), CowString());
    EXPECT_EQ(tools->version(), CowString());
    EXPECT_EQ(tools->desc(), CowString(u"kept"));
    // A successful read empties the folder list, so the one folder still there shows that the
    // refusal came earlier.
    EXPECT_EQ(tools->folderCount(), 1u);
  }
}

TEST(ElementXmlTest, ElementAttributesWithFullNameAndDownloadAddress) {
  auto category = std::make_shared<Feature>();
  ASSERT_TRUE(category->setName(u"Feature"));
  auto tools = std::make_shared<Feature>();
  ASSERT_TRUE(tools->setName(u"Tools"));
  ASSERT_TRUE(category->addSubFeature(tools));
  // Zero is written as an empty Platforms attribute and must read back as 0. A missing attribute
  // reads as -1, so the two may not be treated alike.
  tools->setPlatforms(0);
  const std::string written = writeDocument([&](zelutils::XmlWriter& writer) {
    writer.startElement("Feature");
    // The parent's name comes before the feature's own, joined by a slash, and the backslashes of
    // the address are written as forward slashes. Only attributes common to elements appear: Desc,
    // Presel, Mode and LocaleId do not.
    writeElementAttributes(writer, *tools, u"http:\\\\host\\dir\\p.lzma", true);
    writer.endElement("Feature");
  });
  EXPECT_EQ(written, std::string(kDeclaration) +
                         "<Feature Name=\"Feature/Tools\" Prompt=\"\" Platforms=\"\" "
                         "FullInst=\"Yes\" ReqSpace=\"0\" url=\"http://host/dir/p.lzma\" "
                         "Digest=\"\" Timestamp=\"0\" Version=\"\"/>\n");
  Feature back;
  // The feature reader must accept this shorter form too, including a name with a slash in it.
  ASSERT_TRUE(readFeature(written, back));
  EXPECT_EQ(back.platforms(), 0);
  EXPECT_EQ(back.url(), CowString(u"http://host/dir/p.lzma"));
}

TEST(ElementXmlTest, ComponentFeatures) {
  Feature feature;
  // With no names there is not even an empty ComponentFeatures element.
  EXPECT_EQ(writeDocument([&](zelutils::XmlWriter& writer) {
              writer.startElement("Feature");
              writeComponentFeatures(writer, feature);
              writer.endElement("Feature");
            }),
            std::string(kDeclaration) + "<Feature/>\n");
  // The names go in as Tools, Help and come out as Help, Tools: they are written in sorted order,
  // not in the order of adding.
  feature.addComponentFeature(u"Tools");
  feature.addComponentFeature(u"Help");
  EXPECT_EQ(writeDocument([&](zelutils::XmlWriter& writer) {
              writer.startElement("Feature");
              writeComponentFeatures(writer, feature);
              writer.endElement("Feature");
            }),
            std::string(kDeclaration) +
                "<Feature>\n"
                " <ComponentFeatures>\n"
                "  <ComponentFeature>Help</ComponentFeature>\n"
                "  <ComponentFeature>Tools</ComponentFeature>\n"
                " </ComponentFeatures>\n"
                "</Feature>\n");
}

}  // namespace
