/*
 * Checks how installer settings are read and written as twelve raw bytes, as a small XML element
 * and as a fuller element with a name and options. ParsedElement turns a literal document into
 * attributes for the attribute readers, and writeDocument turns a record back into text for exact
 * comparison. The tables pair an input with the return value and the fields expected afterwards,
 * so that a refused input is seen to leave the record alone. Some records are preset to unusual
 * values, because a reset to zero could otherwise pass for no change.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/InstallerConfiguration.h"
#include "zelutils/formats/ByteStream.h"
#include "zelutils/tests/StringPrinters.h"

namespace {

using namespace core;
using zelutils::CowString;

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Lays the three words out in twelve bytes, lowest byte first, which is the numeric form
// readInstallerInfo accepts. A platformId of 7 becomes 07 00 00 00.
Bytes numericInfo(std::uint32_t type, std::uint32_t platform, std::uint32_t platformId) {
  Bytes bytes;
  for (std::uint32_t word : {type, platform, platformId}) {
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<std::uint8_t>(word >> shift));
  }
  return bytes;
}

// The attributes of a one-element document. Attribute names point into the
// document, which the object keeps.
class ParsedElement : private zelutils::XmlHandler {
 public:
  // Parses the member and not the parameter: the parameter has been moved from, and the attribute
  // names must point into storage that lives as long as this object.
  explicit ParsedElement(std::string document) : document_(std::move(document)) {
    zelutils::XmlReader reader;
    // ASSERT macros return from a void function and can't be used in a constructor. With EXPECT a
    // parse failure is recorded and construction still runs to its end.
    EXPECT_TRUE(reader.open(document_.data(), document_.size()));
    EXPECT_TRUE(reader.parse(*this)) << document_;
  }
  // A copy would own its own string while its attribute names still pointed into the source's
  // string. Deleting these also rules out the implicit moves.
  ParsedElement(const ParsedElement&) = delete;
  ParsedElement& operator=(const ParsedElement&) = delete;

  // The names behind this reference last only as long as the object, so the tests keep it in a
  // local variable while they read.
  const zelutils::XmlAttributes& attributes() const { return attributes_; }

 private:
  bool startElement(const zelutils::XmlRange&, const zelutils::XmlAttributes& attributes,
                    const CowString&) override {
    // Copies the attributes into the object so that they can be read after parse has returned. A
    // second element would overwrite the first.
    attributes_ = attributes;
    return true;
  }
  bool endElement(const zelutils::XmlRange&) override { return true; }

  std::string document_;
  zelutils::XmlAttributes attributes_;
};

// The returned text starts at the XML declaration, without the byte order mark that
// writeInstallerInfo puts in front.
std::string writeDocument(const BuildConfiguration& configuration) {
  Bytes bytes;
  zelutils::MemoryByteStream stream(bytes);
  zelutils::XmlWriter writer;
  writer.begin(stream, false);
  writeBuildConfiguration(writer, configuration);
  // The document is finished before the bytes are copied out. EXPECT is used because ASSERT can't
  // leave a function that returns a value.
  EXPECT_TRUE(writer.finish());
  return std::string(bytes.begin(), bytes.end());
}

// The attribute reader test relies on these zeros: an element it refuses must leave type, platform
// and mask at 0 in a new record.
TEST(InstallerConfigurationTest, NewRecordsStartAtZero) {
  BuildConfiguration configuration;
  EXPECT_EQ(configuration.installerType(), InstallerKindFull);
  EXPECT_EQ(configuration.installerPlatform(), InstallerPlatformPC);
  EXPECT_EQ(configuration.targetPlatformMask(), 0);
  EXPECT_FALSE(configuration.includeOnlineFeatures());
  EXPECT_EQ(configuration.redistInclMode(), RedistInclByUser);
}

TEST(InstallerConfigurationTest, ReadInstallerInfoTellsFormsApartByLength) {
  const std::string twelveXml = "<a b=\"c\"  />";
  ASSERT_EQ(twelveXml.size(), 12u);
  struct Case {
    const char* what;
    Bytes bytes;
    bool accepted;
    std::int32_t type, platform, mask;
  };
  // Twelve bytes are taken as three numbers even when they spell XML. The third number is a
  // platform id and not a mask: 7 gives 1 << 7 = 128, 1000 gives -1, and 1100 gives 0, which this
  // form still accepts. In XML a mask of 0 is refused, so Windows, a group name without a bit of
  // its own, fails just like an empty mask.
  const Case cases[] = {
      {"numeric, every platform", numericInfo(1, 1, 1000), true, 1, 1, -1},
      {"numeric, one platform", numericInfo(2, 0, 7), true, 2, 0, 1 << 7},
      {"numeric, group without mask", numericInfo(0, 3, 1100), true, 0, 3, 0},
      // The words of "<a b" and "=\"c\"", then "  />" as an unknown platform id.
      {"twelve bytes of XML are numeric", bytesOf(twelveXml), true, 0x6220613c, 0x2263223d, 0},
      {"empty", Bytes(), false, 9, 9, 9},
      {"two elements, the second counts",
       bytesOf("<InstallerConfiguration InstallerType=\"Web\" InstallerPlat=\"PC\" "
               "TargetPlatMask=\"Wm6\"/>\n<Other InstallerType=\"Both\" InstallerPlat=\"All\" "
               "TargetPlatMask=\"Win32,Win64\"/>"),
       true, 2, 3, 48},
      {"mask of a group name only",
       bytesOf("<InstallerConfiguration InstallerType=\"Web\" InstallerPlat=\"PC\" "
               "TargetPlatMask=\"Windows\"/>"),
       false, 9, 9, 9},
      {"empty mask",
       bytesOf("<InstallerConfiguration InstallerType=\"Web\" InstallerPlat=\"PC\" "
               "TargetPlatMask=\"\"/>"),
       false, 9, 9, 9},
      {"unclosed element",
       bytesOf("<InstallerConfiguration InstallerType=\"Web\" InstallerPlat=\"PC\" "
               "TargetPlatMask=\"Wm6\">"),
       false, 9, 9, 9},
      {"no element at all", bytesOf("not a document"), false, 9, 9, 9},
  };
  // In the row with two elements the later one replaces Web, PC and Wm6, giving 2, 3 and 16 + 32 =
  // 48.
  for (const Case& c : cases) {
    InstallerConfiguration configuration;
    // No accepted row expects 9, so three fields still at 9 show that a refusal stored nothing.
    configuration.setInstallerType(9);
    configuration.setInstallerPlatform(9);
    configuration.setTargetPlatformMask(9);
    EXPECT_EQ(readInstallerInfo(configuration, c.bytes), c.accepted) << c.what;
    EXPECT_EQ(configuration.installerType(), c.type) << c.what;
    EXPECT_EQ(configuration.installerPlatform(), c.platform) << c.what;
    EXPECT_EQ(configuration.targetPlatformMask(), c.mask) << c.what;
  }
}

TEST(InstallerConfigurationTest, AttributeReaderNeedsThreeAttributesAndAMask) {
  struct Case {
    const char* attributes;
    bool accepted;
    std::int32_t type, platform, mask;
  };
  // Two attributes are refused, while an unrelated third is enough and leaves the mask at -1.
  // Attribute names are case-sensitive, so installertype is passed over and the type stays 0, but
  // values are not: both gives 2. Unknown words fall back, Huge to 0 and Desktop to 2. Wm6,QN6
  // gives 1 + 128 = 129. TargetPlat and TargetPlatMask set the same mask and the later one wins,
  // so Wm6 followed by QN6 gives 128.
  const Case cases[] = {
      {"InstallerType=\"Web\" InstallerPlat=\"PC\"", false, 0, 0, 0},
      {"InstallerType=\"Web\" InstallerPlat=\"PC\" Other=\"x\"", true, 1, 0, -1},
      {"InstallerType=\"both\" InstallerPlat=\"pc\" TargetPlatMask=\"all\"", true, 2, 0, -1},
      {"InstallerType=\"Huge\" InstallerPlat=\"Desktop\" TargetPlatMask=\"Wm6,QN6\"", true, 0, 2,
       1 | 1 << 7},
      {"installertype=\"Web\" InstallerPlat=\"controller\" TargetPlatMask=\"Wm6\"", true, 0, 1, 1},
      {"InstallerType=\"Web\" TargetPlat=\"QN6\" TargetPlatMask=\"Wm6\"", true, 1, 0, 1},
      {"InstallerType=\"Web\" TargetPlatMask=\"Wm6\" TargetPlat=\"QN6\"", true, 1, 0, 1 << 7},
      {"InstallerType=\"Web\" InstallerPlat=\"PC\" TargetPlat=\"All\"", true, 1, 0, -1},
      {"InstallerType=\"Web\" InstallerPlat=\"PC\" TargetPlat=\"Windows\"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    InstallerConfiguration configuration;
    // The tag name is arbitrary, because the reader is handed only the attributes.
    const ParsedElement element(std::string("<I ") + c.attributes + "/>");
    EXPECT_EQ(readInstallerConfigurationAttributes(element.attributes(), configuration), c.accepted)
        << c.attributes;
    // The last row has InstallerType Web but expects 0: a mask that comes out as 0 refuses the
    // element without storing its type.
    EXPECT_EQ(configuration.installerType(), c.type) << c.attributes;
    EXPECT_EQ(configuration.installerPlatform(), c.platform) << c.attributes;
    EXPECT_EQ(configuration.targetPlatformMask(), c.mask) << c.attributes;
  }
}

TEST(InstallerConfigurationTest, WriterProducesTheStoredBytesAndReadsBack) {
  InstallerConfiguration configuration;
  configuration.setInstallerType(InstallerKindFull);
  configuration.setInstallerPlatform(InstallerPlatformController);
  configuration.setTargetPlatformMask(1 << PlatformWm6);
  Bytes bytes = bytesOf("older and longer content that must not survive the write");
  ASSERT_TRUE(writeInstallerInfo(configuration, bytes));
  // Comparing the whole buffer shows that the write replaces the old content and doesn't append to
  // it. The first three bytes are the UTF-8 byte order mark.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<InstallerConfiguration InstallerType=\"Full\" InstallerPlat=\"Controller\" "
            "TargetPlatMask=\"Wm6\"/>\n");

  InstallerConfiguration other;
  other.setInstallerType(InstallerKindBoth);
  other.setInstallerPlatform(InstallerPlatformOther);
  other.setTargetPlatformMask(-1);
  ASSERT_TRUE(writeInstallerInfo(other, bytes));
  const std::string text(bytes.begin(), bytes.end());
  // Other has no word of its own, so its attribute is written with an empty value. Leaving it out
  // would bring the count below the three the reader needs.
  EXPECT_NE(text.find("InstallerType=\"Both\" InstallerPlat=\"\" TargetPlatMask=\"All\""),
            std::string::npos)
      << text;
  InstallerConfiguration read;
  ASSERT_TRUE(readInstallerInfo(read, bytes));
  EXPECT_EQ(read.installerType(), InstallerKindBoth);
  EXPECT_EQ(read.installerPlatform(), InstallerPlatformOther);
  EXPECT_EQ(read.targetPlatformMask(), -1);
}

TEST(InstallerConfigurationTest, BuildConfigurationRoundTrips) {
  BuildConfiguration configuration;
  // The ampersand has to be escaped on writing and restored on reading; the name check on the copy
  // below covers the second half.
  configuration.setName(u"Field & Office");
  configuration.setInstallerType(InstallerKindWeb);
  configuration.setInstallerPlatform(InstallerPlatformAll);
  // Bits 4 and 7 give 16 + 128 = 144, which is written as Win32,QN6.
  configuration.setTargetPlatformMask(1 << PlatformWin32 | 1 << PlatformQN6);
  configuration.setOverriddenInstallerName(u"FieldSetup");
  configuration.setIncludeOnlineFeatures(true);
  configuration.setRedistInclMode(RedistInclNone);
  const std::string written = writeDocument(configuration);
  EXPECT_EQ(written,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<BuildConfiguration Name=\"Field &amp; Office\" InstallerType=\"Web\" "
            "InstallerPlat=\"All\" TargetPlatMask=\"Win32,QN6\" "
            "OverriddenInstallerName=\"FieldSetup\" IncludeOnlineFeatures=\"Yes\" "
            "RedistInclMode=\"None\"/>\n");

  // The shared_from_this call below needs an object owned by a shared_ptr.
  auto read = std::make_shared<BuildConfiguration>();
  const ParsedElement element(written);
  ASSERT_TRUE(readBuildConfiguration(element.attributes(), *read));
  EXPECT_EQ(writeDocument(*read), written);

  // Copying takes the fields but not the link to the owning shared_ptr. The copy is a plain local,
  // so its weak_from_this is empty, while *read still finds its owner.
  const BuildConfiguration copy(*read);
  EXPECT_EQ(copy.name(), u"Field & Office");
  EXPECT_TRUE(copy.weak_from_this().expired());
  EXPECT_EQ(read->shared_from_this(), read);

  // An empty overridden name and a false online flag are left out of the element, whereas
  // RedistInclMode is written even at its starting value.
  BuildConfiguration plain;
  plain.setName(u"Plain");
  plain.setTargetPlatformMask(-1);
  EXPECT_EQ(writeDocument(plain),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<BuildConfiguration Name=\"Plain\" InstallerType=\"Full\" InstallerPlat=\"PC\" "
            "TargetPlatMask=\"All\" RedistInclMode=\"ByUser\"/>\n");
}

TEST(InstallerConfigurationTest, BuildConfigurationReaderTable) {
  struct Case {
    const char* attributes;
    bool accepted;
    bool includeOnline;
    std::int32_t redist;
  };
  // The name must be there and not be empty, and so must a TargetPlatMask if one is given. Three
  // attributes are refused, but four are enough even without InstallerType and a mask. The online
  // flag is off for no, yet on for an empty value. An unknown RedistInclMode word changes nothing:
  // None followed by Some stays 2, and Some alone gives 0.
  const Case cases[] = {
      {"Name=\"A\" InstallerType=\"Web\" InstallerPlat=\"PC\"", false, false, 0},
      {"InstallerType=\"Web\" InstallerPlat=\"PC\" TargetPlatMask=\"All\" Other=\"\"", false, false,
       0},
      {"Name=\"\" InstallerType=\"Web\" InstallerPlat=\"PC\" TargetPlatMask=\"All\"", false, false,
       0},
      {"Name=\"A\" InstallerType=\"Web\" InstallerPlat=\"PC\" TargetPlatMask=\"\"", false, false,
       0},
      {"Name=\"A\" InstallerType=\"Web\" InstallerPlat=\"PC\" TargetPlatMask=\"All\"", true, false,
       0},
      {"Name=\"A\" InstallerPlat=\"PC\" IncludeOnlineFeatures=\"no\" RedistInclMode=\"all\"", true,
       false, 1},
      {"Name=\"A\" InstallerPlat=\"PC\" IncludeOnlineFeatures=\"Yes\" RedistInclMode=\"Some\"",
       true, true, 0},
      {"Name=\"A\" IncludeOnlineFeatures=\"\" RedistInclMode=\"None\" RedistInclMode=\"Some\"",
       true, true, 2},
  };
  for (const Case& c : cases) {
    BuildConfiguration configuration;
    configuration.setName(u"kept");
    // The preset separates two outcomes: a refusal keeps it, while an accepted element without
    // RedistInclMode brings it back to 0.
    configuration.setRedistInclMode(RedistInclAll);
    const ParsedElement element(std::string("<B ") + c.attributes + "/>");
    const bool accepted = readBuildConfiguration(element.attributes(), configuration);
    EXPECT_EQ(accepted, c.accepted) << c.attributes;
    if (!accepted) {
      EXPECT_EQ(configuration.name(), u"kept") << c.attributes;
      EXPECT_EQ(configuration.redistInclMode(), RedistInclAll) << c.attributes;
      continue;
    }
    EXPECT_EQ(configuration.name(), u"A");
    EXPECT_EQ(configuration.includeOnlineFeatures(), c.includeOnline) << c.attributes;
    EXPECT_EQ(configuration.redistInclMode(), c.redist) << c.attributes;
  }
}

}  // namespace
