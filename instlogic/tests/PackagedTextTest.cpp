/*
 * Checks the two ways to a packaged text: from the payload entry named after a feature, and from a
 * packed file on the device. Both unpack a small package and take the text of its first file. They
 * differ in what they tolerate: a second file does no harm in a payload entry but makes the packed
 * file fail.
 */
#include "instlogic/package/PackagedText.h"

#include <gtest/gtest.h>

#include "core/model/Feature.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/PackageBuilder.h"

namespace instlogic {
namespace {

using testsupport::Bytes;
using testsupport::PackageBuilder;
using zelutils::CowString;

// The first file comes first in the package, so its bytes are the text expected; the second is
// there to be refused.
Bytes licencePackage(const Bytes& first, bool secondFile) {
  PackageBuilder builder;
  const auto top = builder.folder(PackageBuilder::kTopLevel, u"<TARGETDIR>");
  builder.file(top, u"License.txt", first);
  if (secondFile) builder.file(top, u"Other.txt", testsupport::bytesOf("second"));
  return builder.build();
}

class PackagedTextTest : public testsupport::ControllerTest {
 protected:
  // A feature named "EULA" under "ExtraData", whose full name is its entry.
  std::shared_ptr<core::Feature> licenceElement(const char16_t* name) {
    auto category = std::make_shared<core::Feature>();
    category->setName(u"ExtraData");
    auto eula = std::make_shared<core::Feature>();
    eula->setName(name);
    category->addSubFeature(eula);
    categories_.push_back(category);
    return eula;
  }

  // Packs the package, puts it on the device and reads it back from there, replacing the file of
  // an earlier call.
  bool readFile(const Bytes& package, CowString& text) {
    const Bytes packed = testsupport::lzmaCompress(package);
    const std::int32_t file = platform()->openFileForWrite(u"\\licence.pkg");
    platform()->writeFile(file, packed.data(), static_cast<std::int32_t>(packed.size()));
    platform()->closeFile(file);
    return readPackedTextFile(controller(), *platform(), u"\\licence.pkg", text);
  }

  // Keeps the parents for the whole test, as licenceElement hands out just the child, whose full
  // name includes the parent's.
  std::vector<std::shared_ptr<core::Feature>> categories_;
};

TEST_F(PackagedTextTest, PayloadEntryGivesTheFirstFilesText) {
  const Bytes utf16{0xFF, 0xFE, 'L', 0, 0xFC, 0};
  const Bytes utf8 = testsupport::bytesOf("Licence \xC3\xBC");
  // Both packages hold a second file, which must not turn the result into a failure.
  ASSERT_TRUE(loadPayload(
      testsupport::PayloadBuilder()
          .add(u"ExtraData/EULA", licencePackage(utf16, true), testsupport::Packing::Lzma)
          .add(u"ExtraData/EULA8", licencePackage(utf8, true), testsupport::Packing::Lzma)));
  const auto eula = licenceElement(u"EULA");
  ASSERT_EQ(eula->fullName(), CowString(u"ExtraData/EULA"));
  CowString text;
  EXPECT_TRUE(extractPackagedText(controller(), *eula, text));
  EXPECT_EQ(text, CowString(u"L\u00FC"));

  text.clear();
  EXPECT_TRUE(extractPackagedText(controller(), *licenceElement(u"EULA8"), text));
  EXPECT_EQ(text, CowString(u"Licence \u00FC"));
}

TEST_F(PackagedTextTest, PackedFileNeedsTheWholeDecodingToSucceed) {
  CowString text;
  EXPECT_TRUE(readFile(licencePackage(testsupport::bytesOf("one"), false), text));
  EXPECT_EQ(text, CowString(u"one"));
  text.clear();
  EXPECT_FALSE(readFile(licencePackage(testsupport::bytesOf("one"), true), text));
  text.clear();
  // A first file without bytes also counts as a failure, not as an empty text.
  EXPECT_FALSE(readFile(licencePackage({}, false), text));
  EXPECT_FALSE(readPackedTextFile(controller(), *platform(), u"\\missing.pkg", text));
}

}  // namespace
}  // namespace instlogic
