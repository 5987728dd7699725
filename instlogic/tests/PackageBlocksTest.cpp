/*
 * Checks that package blocks, small XML documents that each carry one kind of feature item, are
 * read into a feature and can be written out again without loss. The first test runs a table of
 * fragments through readPackageBlock, both valid ones and ones that must be refused. The second
 * fills one feature from several blocks, writes a block for each kind and reads those into an
 * empty feature. Both compare features through describe, which turns their items into lines of
 * text.
 */
#include "instlogic/package/PackageBlocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instlogic/package/FeaturePackageFormat.h"
#include "instlogic/tests/PackageSinks.h"
#include "testsupport/PackageBuilder.h"
#include "zelutils/formats/ByteStream.h"
#include "zelutils/formats/XmlWriter.h"

namespace instlogic {
namespace {

using testing::narrow;
using testsupport::Bytes;

// The feature's items as lines of text, for comparison.
std::vector<std::string> describe(const core::Feature& feature) {
  // The kinds are listed in a fixed order, so two features with the same items give the same lines
  // whatever order their blocks were read in.
  std::vector<std::string> out;
  for (unsigned i = 0; i < feature.shortcutCount(); ++i) {
    const auto s = feature.shortcut(i);
    out.push_back("shortcut " + narrow(s->name()) + " pos " + std::to_string(s->linkPos()) +
                  " folder " + narrow(s->folderName()));
  }
  for (unsigned i = 0; i < feature.environmentVarCount(); ++i) {
    const auto v = feature.environmentVar(i);
    out.push_back("env " + narrow(v->name()) + "=" + narrow(v->value()));
  }
  for (unsigned i = 0; i < feature.featureScriptCount(); ++i) {
    const auto s = feature.featureScript(i);
    out.push_back("script " + narrow(s->name()) + " at " + std::to_string(s->executionTime()));
  }
  for (unsigned i = 0; i < feature.fileAssociationCount(); ++i) {
    const auto a = feature.fileAssociation(i);
    // An association becomes a single line with its extensions and their actions, for example
    // "association App.Doc .adoc 1:%1", where 1 is the number of the "open" verb.
    std::string line = "association " + narrow(a->progId());
    for (unsigned e = 0; e < a->extensionCount(); ++e) {
      line += " " + narrow(a->extension(e)->name());
      for (const auto& [verb, arguments] : a->extension(e)->actions())
        line += " " + std::to_string(verb) + ":" + narrow(arguments);
    }
    out.push_back(line);
  }
  const core::IisContent& iis = feature.iisContent();
  for (unsigned i = 0; i < iis.appPoolCount(); ++i)
    out.push_back("pool " + narrow(iis.appPool(i)->name()));
  for (unsigned i = 0; i < iis.webSiteCount(); ++i) {
    const auto site = iis.webSite(i);
    // Applications are put on the line of their site, so one attached to the wrong site makes the
    // comparison fail.
    std::string line = "site " + narrow(site->name());
    for (unsigned a = 0; a < site->applicationCount(); ++a)
      line += " app " + narrow(site->application(a)->name());
    out.push_back(line);
  }
  // A feature without registry content adds no line at all. Otherwise the whole registry fragment
  // is written as XML into one string, which makes it a single entry however many keys it holds.
  if (feature.hasRegistryContent()) {
    Bytes bytes;
    zelutils::MemoryByteStream stream(bytes);
    zelutils::XmlWriter writer;
    writer.begin(stream, false);
    feature.registry()->writeXml(writer);
    writer.finish();
    out.push_back(std::string(bytes.begin(), bytes.end()));
  }
  return out;
}

// Puts the UTF-8 byte-order mark and the XML declaration before the body. The "<" also ends the
// last hex escape; a digit or a letter from a to f in its place would be read as part of that
// escape.
Bytes document(const std::string& body) {
  return testsupport::bytesOf(
      ("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + body).c_str());
}

TEST(PackageBlocksTest, EachBlockReadsItsOwnElements) {
  // Kept in a variable because it is used twice: as the block to read, and without mark and
  // declaration as the input for the expected registry.
  const std::string registryXml =
      "<Registry><HKEY_LOCAL_MACHINE><Key Name=\"Software\" Flag=\"Automatic\">"
      "<Value Name=\"Path\" Format=\"String\" Data=\"\\App\"/></Key></HKEY_LOCAL_MACHINE>"
      "</Registry>";
  const struct {
    const char* what;
    std::uint32_t kind;
    std::string xml;
    // Foreign elements and misplaced ones are treated differently. A Shortcut in an environment
    // block is skipped and the read succeeds, while a FileExtension without its association or an
    // Application without its web site makes the read fail.
    bool succeeds;
    // Compared for successful reads other than the registry. For failing rows nothing is asserted
    // about what the feature holds afterwards. The numbers are enum values: "Desktop" reads as 0,
    // "MenuPrograms" as 1 and "onUninstall" as 1.
    std::vector<std::string> items;
  } cases[] = {
      {"two shortcuts",
       PackageItemShortcuts,
       "<Shortcuts><Shortcut Name=\"Desk\" LinkPos=\"Desktop\"/>"
       "<Shortcut Name=\"Menu\" LinkPos=\"MenuPrograms\" FolderName=\"Tools\"/></Shortcuts>",
       true,
       {"shortcut Desk pos 0 folder ", "shortcut Menu pos 1 folder Tools"}},
      {"environment variable",
       PackageItemEnvironmentVars,
       "<EnvironmentVars><EnvironmentVar Name=\"PATH\" Value=\"\\App\"/></EnvironmentVars>",
       true,
       {"env PATH=\\App"}},
      {"a shortcut in an environment block is ignored",
       PackageItemEnvironmentVars,
       "<EnvironmentVars><Shortcut Name=\"Desk\" LinkPos=\"Desktop\"/></EnvironmentVars>",
       true,
       {}},
      {"feature script",
       PackageItemFeatureScripts,
       "<FeatureScripts><FeatureScript Name=\"Setup\" ExecutionTime=\"onUninstall\" "
       "Script=\"x = 1\"/></FeatureScripts>",
       true,
       {"script Setup at 1"}},
      {"association",
       PackageItemFileAssociations,
       "<FileAssociations><FileAssociation ProgId=\"App.Doc\"><FileExtensions>"
       "<FileExtension Name=\".adoc\"><FileAction Type=\"open\" Arguments=\"%1\"/>"
       "</FileExtension></FileExtensions></FileAssociation></FileAssociations>",
       true,
       {"association App.Doc .adoc 1:%1"}},
      {"extension outside an association",
       PackageItemFileAssociations,
       "<FileExtension Name=\".adoc\"/>",
       false,
       {}},
      {"nested association",
       PackageItemFileAssociations,
       "<FileAssociation ProgId=\"A\"><FileAssociation ProgId=\"B\"/></FileAssociation>",
       false,
       {}},
      {"action without arguments",
       PackageItemFileAssociations,
       "<FileAssociation ProgId=\"A\"><FileExtension Name=\".a\"><FileAction Type=\"open\"/>"
       "</FileExtension></FileAssociation>",
       false,
       {}},
      {"registry", PackageItemRegistry, registryXml, true, {}},
      {"web site with its application",
       PackageItemIis,
       "<InternetInformationServices><AppPools><AppPool Name=\"Pool\"/></AppPools><WebSites>"
       "<WebSite Name=\"Site\" Port=\"80\"><Applications><Application Name=\"App\" "
       "SourcePath=\"\\www\" AppPool=\"Pool\"/></Applications></WebSite></WebSites>"
       "</InternetInformationServices>",
       true,
       {"pool Pool", "site Site app App"}},
      {"application outside a web site", PackageItemIis, "<Application Name=\"App\"/>", false, {}},
      {"malformed XML", PackageItemShortcuts, "<Shortcuts>", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Reading adds to the feature it is given, so each case needs an empty one.
    auto feature = std::make_shared<core::Feature>();
    EXPECT_EQ(readPackageBlock(c.kind, feature, document(c.xml)), c.succeeds);
    if (c.kind == PackageItemRegistry) {
      // The registry writer is the oracle: the fragment read back is written
      // as the same keys and values.
      auto expected = std::make_shared<core::Feature>();
      ASSERT_TRUE(expected->registry()->readXml(testsupport::bytesOf(registryXml.c_str())));
      EXPECT_EQ(describe(*feature), describe(*expected));
      // Two features without registry content would also compare equal, so this makes sure that
      // something was read.
      EXPECT_TRUE(feature->hasRegistryContent());
    } else if (c.succeeds) {
      EXPECT_EQ(describe(*feature), c.items);
    }
  }
  // A block without any bytes is a failure, not an empty list of items.
  EXPECT_FALSE(readPackageBlock(PackageItemShortcuts, std::make_shared<core::Feature>(), {}));
}

TEST(PackageBlocksTest, BlocksWrittenFromAFeatureReadBackToTheSameItems) {
  // Six blocks go into this one feature, and none may remove what an earlier one added. The roots
  // "S", "E", "F" and "I" show that the name of the outer element does not matter for those kinds.
  auto source = std::make_shared<core::Feature>();
  ASSERT_TRUE(readPackageBlock(
      PackageItemShortcuts, source,
      document("<S><Shortcut Name=\"Tool\" LinkPos=\"MenuPrograms\" FolderName=\"F\"/></S>")));
  ASSERT_TRUE(readPackageBlock(PackageItemEnvironmentVars, source,
                               document("<E><EnvironmentVar Name=\"A\" Value=\"1\"/></E>")));
  ASSERT_TRUE(readPackageBlock(
      PackageItemFeatureScripts, source,
      document("<F><FeatureScript Name=\"S\" ExecutionTime=\"onInstall\" Script=\"y\"/></F>")));
  ASSERT_TRUE(readPackageBlock(
      PackageItemFileAssociations, source,
      document("<FileAssociation ProgId=\"P\"><FileExtension Name=\".p\">"
               "<FileAction Type=\"edit\" Arguments=\"-e\"/></FileExtension></FileAssociation>")));
  ASSERT_TRUE(readPackageBlock(
      PackageItemIis, source,
      document(
          "<I><AppPool Name=\"Q\"/><WebSite Name=\"W\"><Application Name=\"X\"/></WebSite></I>")));
  ASSERT_TRUE(
      readPackageBlock(PackageItemRegistry, source,
                       document("<Registry><HKEY_CURRENT_USER><Key Name=\"K\" Flag=\"Automatic\"/>"
                                "</HKEY_CURRENT_USER></Registry>")));
  // Six blocks give seven lines, because the web server block adds one for the pool and one for
  // the site. The check also guards the final comparison against two equally incomplete features.
  ASSERT_EQ(describe(*source).size(), 7u);

  auto copy = std::make_shared<core::Feature>();
  // A kind missing from this list would leave its items out of the copy, and the comparison at the
  // end would fail.
  for (const std::uint32_t kind : kPackageBlockKinds) {
    SCOPED_TRACE(kind);
    const Bytes block = testsupport::PackageBuilder::blockOf(kind, *source);
    // This has to be fatal, since the next line indexes into the block.
    ASSERT_GE(block.size(), 3u);
    EXPECT_EQ(block[0], 0xEF);  // with the byte-order mark
    EXPECT_TRUE(readPackageBlock(kind, copy, block));
  }
  EXPECT_EQ(describe(*copy), describe(*source));
}

}  // namespace
}  // namespace instlogic
