/*
 * Checks the XML written for an install document, with and without its content. Some tests compare
 * the whole output with a text assembled by hand or search it for single elements; others send it
 * through the reader and write it again, expecting the same bytes. The builders at the top supply
 * the documents, from a small one to one with many kinds of content, and a fake path function
 * makes the include paths predictable. Writing with content sorts the folders of the document it
 * is given, so a test that looks at the tree afterwards depends on which mode was used.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/documents/InstallDataReader.h"
#include "core/documents/InstallDataWriter.h"
#include "core/model/InstallItems.h"
#include "shim/kernel/CodePages.h"
#include "zelutils/formats/ByteStream.h"
#include "zelutils/tests/StringPrinters.h"

namespace {

using namespace core;
using zelutils::CowString;

// Shows which folder and path the writer asked about.
CowString fakeRelativePath(const CowString& baseFolder, const CowString& target) {
  // Gives "[base|target]", so a test can tell the two arguments apart in the output and see that
  // they were not swapped.
  CowString text = u"[";
  text += baseFolder;
  text += u"|";
  text += target;
  text += u"]";
  return text;
}

// The document is not const because writing with content sorts its folders in place. The bytes are
// returned as a string so that tests can compare and search them; a failed write is reported here,
// and whatever was written is still returned.
std::string write(InstallDataBase& document, bool omitContent) {
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(writeInstallData(document, bytes, omitContent, fakeRelativePath));
  return std::string(bytes.begin(), bytes.end());
}

// Returns the attached child so that the caller can fill it or hang further features below it.
std::shared_ptr<Feature> addFeature(const std::shared_ptr<Feature>& parent, const char16_t* name) {
  auto feature = std::make_shared<Feature>();
  EXPECT_TRUE(feature->setName(name));
  EXPECT_TRUE(parent->addSubFeature(feature));
  return feature;
}

// The source path is what appears as OrigPath when content is written.
std::shared_ptr<FileNode> makeFile(const char16_t* name, const char16_t* sourcePath) {
  auto file = std::make_shared<FileNode>(name);
  file->setSourcePath(sourcePath);
  return file;
}

// A small document: one setting, one platform with a requirement, a variable
// defined for the Windows group only, and one feature whose content is out
// of order and needs a redistributable. The categories keep the
// "<TARGETDIR>" folder they are made with.
std::shared_ptr<InstallData> smallDocument() {
  auto document = std::make_shared<InstallData>();
  document->settings().set(PropertyProgramName, u"Demo");
  // Asking for the settings of a platform creates its entry, which is what puts Win32 into the
  // written list of platforms.
  document->platformSettings(PlatformWin32)->addRequirement(u"OS", u"6.0");
  auto variable = std::make_shared<InstallerVariable>(u"DATADIR");
  variable->setPersistent(true);
  variable->setDefinition(PlatformWindows, 0, u"\\Data");
  document->installerVariables().add(variable);

  const auto program = addFeature(document->featureRoot(), u"Program");
  program->setPresel(FeaturePreselRequired);
  program->addRequiredRedist(u"VC");
  // The feature already has a folder although none was added here. The cast is unchecked and
  // relies on that first node being a FolderNode.
  auto target = std::static_pointer_cast<FolderNode>(program->folder(0));
  // The children are added as b.txt, sub, A.txt on purpose, so that the order in the output shows
  // whether they were sorted.
  target->addChild(makeFile(u"b.txt", u"src\\b.txt"));
  auto sub = std::make_shared<FolderNode>(u"sub");
  // The top bit is set to show that flags are written as a signed number: 0x80000004 is
  // 2147483652, and minus 4294967296 that gives -2147483644.
  sub->setFlags(0x80000004u);
  target->addChild(sub);
  target->addChild(makeFile(u"A.txt", u"src\\A.txt"));
  return document;
}

// Both categories carry these attributes. The two literals join without anything between them, so
// the first has to end in a space.
constexpr std::string_view kCategoryAttributes =
    R"(Prompt="" FullInst="Yes" ReqSpace="0" Digest="" Timestamp="0" Version="" Desc="" )"
    R"(Presel="Not preselected" Mode="Not visible" LocaleId="0")";

// Builds the expected text for smallDocument() piece by piece. The parts common to both modes are
// added unconditionally, and the branches add what only one of them has.
std::string golden(bool omitContent) {
  const std::string category(kCategoryAttributes);
  // The text starts with the UTF-8 byte order mark. A hex escape runs on as long as hex digits
  // follow, so "\xBF" ends properly only because "<" is not one.
  std::string text =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<data>\n"
      " <Version>3</Version>\n"
      " <SupportedPlatforms>\n"
      "  <Platform Type=\"Win32\">\n"
      "   <Requirements>\n"
      "    <Requirement name=\"OS\" param=\"6.0\"/>\n"
      "   </Requirements>\n"
      "  </Platform>\n"
      " </SupportedPlatforms>\n"
      " <Variables>\n"
      "  <Variable Type=\"ProgramName\" Value=\"Demo\"/>\n"
      " </Variables>\n"
      " <InstallerVariables>\n"
      "  <InstallerVariable name=\"DATADIR\" persistent=\"yes\">\n"
      "   <Definition platform=\"Windows\">\\Data</Definition>\n"
      "  </InstallerVariable>\n"
      " </InstallerVariables>\n"
      " <Features>\n"
      "  <Feature Name=\"Feature\" " +
      category +
      ">\n"
      "   <SubFeatures>\n"
      "    <Feature Name=\"Program\" Prompt=\"\" FullInst=\"Yes\" ReqSpace=\"0\" Digest=\"\" "
      "Timestamp=\"0\" Version=\"\" Desc=\"\" Presel=\"Required\" Mode=\"Collapsed\" "
      "LocaleId=\"0\">\n"
      "     <SubFeatures/>\n";
  // Folders come before files and the files are in name order, unlike the order in which
  // smallDocument() added them. The angle brackets of "<TARGETDIR>" are escaped in the attribute.
  if (!omitContent) {
    text +=
        "     <Content>\n"
        "      <Folder Name=\"&lt;TARGETDIR&gt;\" Flags=\"0\">\n"
        "       <Folder Name=\"sub\" Flags=\"-2147483644\"/>\n"
        "       <File Name=\"A.txt\" Flags=\"0\" OrigPath=\"src\\A.txt\"/>\n"
        "       <File Name=\"b.txt\" Flags=\"0\" OrigPath=\"src\\b.txt\"/>\n"
        "      </Folder>\n"
        "     </Content>\n";
  }
  // The required redistributables do not count as content and are written in both modes, after the
  // content where there is any.
  text +=
      "     <RequiresRedist>\n"
      "      <Redist>VC</Redist>\n"
      "     </RequiresRedist>\n"
      "    </Feature>\n"
      "   </SubFeatures>\n";
  // The category has a folder of its own, written after its sub-features and empty here.
  if (!omitContent) {
    text +=
        "   <Content>\n"
        "    <Folder Name=\"&lt;TARGETDIR&gt;\" Flags=\"0\"/>\n"
        "   </Content>\n";
  }
  text += "  </Feature>\n";
  // With content, neither EULA nor Redist has a sub-feature, so the whole of ExtraData is missing
  // from that form of the text.
  if (omitContent) {
    // Without content the filter leaves nothing out.
    const std::string child =
        R"(Prompt="" FullInst="Yes" ReqSpace="0" Digest="" Timestamp="0" Version="" Desc="" )"
        R"(Presel="Not preselected" Mode="Collapsed" LocaleId="0">)";
    text += "  <Feature Name=\"ExtraData\" " + category +
            ">\n"
            "   <SubFeatures>\n"
            "    <Feature Name=\"EULA\" " +
            child +
            "\n"
            "     <SubFeatures/>\n"
            "    </Feature>\n"
            "    <Feature Name=\"Redist\" " +
            child +
            "\n"
            "     <SubFeatures/>\n"
            "    </Feature>\n"
            "   </SubFeatures>\n"
            "  </Feature>\n";
  }
  // Empty lists are still written, as self-closing elements. Includes and the two sequences are
  // different: with nothing to hold they do not appear at all.
  text +=
      " </Features>\n"
      " <LanguageTemplates/>\n"
      " <CustomActions/>\n"
      " <CustomPages/>\n"
      " <Banners Interval=\"15000\"/>\n"
      " <BuildConfigurations/>\n"
      "</data>\n";
  return text;
}

TEST(InstallDataWriter, SmallDocumentByteExact) {
  const auto document = smallDocument();
  EXPECT_EQ(write(*document, false), golden(false));
  // The content tree stays sorted, so a second write gives the same bytes.
  const auto target = document->featureRoot()->findSubFeature(u"Program")->folder(0);
  // The first write has reordered the tree itself, with the folder now in front, and not just a
  // copy used for output.
  EXPECT_EQ(target->child(0)->name(), u"sub");
  EXPECT_EQ(target->child(1)->name(), u"A.txt");
  EXPECT_EQ(write(*document, false), golden(false));
}

TEST(InstallDataWriter, DocumentWithoutContentByteExact) {
  const auto document = smallDocument();
  EXPECT_EQ(write(*document, true), golden(true));
  // Nothing was sorted: the tree is left as it was built.
  const auto target = document->featureRoot()->findSubFeature(u"Program")->folder(0);
  EXPECT_EQ(target->child(0)->name(), u"b.txt");
}

TEST(InstallDataWriter, AppendsToTheBytesGiven) {
  const auto document = smallDocument();
  // The byte already there must stay in front of the byte order mark, so the writer may neither
  // clear the vector nor write from its start.
  std::vector<std::uint8_t> bytes{'x'};
  ASSERT_TRUE(writeInstallData(*document, bytes, true, fakeRelativePath));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "x" + golden(true));
}

// Takes a fixed number of bytes, then refuses.
class ShortSink : public zelutils::ByteStream {
 public:
  // The room is the total for the life of the sink, not for a single call.
  explicit ShortSink(std::size_t room) : room_(room) {}
  bool read(void*, std::size_t, std::size_t&) override { return false; }
  // Takes as much as still fits and reports success only if that was the whole request. With 100
  // bytes of room, two writes of 60 take 60 and then 40, and the second fails. The count is added
  // to transferred, not assigned, so the caller has to start it at a known value.
  bool write(const void*, std::size_t count, std::size_t& transferred) override {
    const std::size_t taken = count < room_ ? count : room_;
    room_ -= taken;
    transferred += taken;
    return taken == count;
  }
  bool size(std::size_t& size) override {
    size = 0;
    return true;
  }
  void rewind() override {}

 private:
  std::size_t room_;
};

TEST(InstallDataWriter, FailedSinkIsReportedAsFailure) {
  const auto document = smallDocument();
  // 100 bytes are used up within the first few lines of the document, so the failure happens while
  // writing is under way. The second sink has 1048576 bytes, which shows that the sink type itself
  // is not the cause.
  ShortSink shortSink(100);
  EXPECT_FALSE(writeInstallData(*document, shortSink, false, fakeRelativePath));
  ShortSink roomySink(1 << 20);
  EXPECT_TRUE(writeInstallData(*document, roomySink, false, fakeRelativePath));
  std::vector<std::uint8_t> bytes;
  // A missing path function makes the write fail although this document has no includes, and
  // nothing may be added to the bytes in that case.
  EXPECT_FALSE(writeInstallData(*document, bytes, false, nullptr));
  EXPECT_TRUE(bytes.empty());
}

// A feature carrying every kind of content, a custom action with content and
// a banner with its source path.
std::shared_ptr<InstallData> documentWithContent() {
  // Starts from the small document, which already brings the folder and file content and the
  // required redistributable.
  auto document = smallDocument();
  const auto program = document->featureRoot()->findSubFeature(u"Program");
  auto shortcut = std::make_shared<Shortcut>();
  shortcut->setName(u"Demo");
  program->addShortcut(shortcut);
  // Default-made items are enough here and below, since the test looks for the element names and
  // not for their attributes.
  program->addEnvironmentVar(std::make_shared<EnvironmentVar>());
  program->addFileAssociation(std::make_shared<FileAssociation>());
  program->addFeatureScript(std::make_shared<FeatureScript>());
  program->registry()->root(0)->addChild(std::make_shared<RegistryKey>(u"Software", 0));
  program->iisContent().addAppPool(std::make_shared<AppPool>());
  // Without a child below it, Redist would be left out of the output that has content.
  addFeature(document->findElement(u"ExtraData/Redist"), u"VC");

  auto action = std::make_shared<CustomAction>();
  action->setName(u"Cleanup");
  document->addCustomAction(action);
  auto banner = std::make_shared<BannerElement>();
  banner->setBaseName(u"welcome");
  banner->setOrigPath(u"C:\\art\\welcome");
  document->addBanner(banner);
  return document;
}

TEST(InstallDataWriter, OmitContentLeavesOutEveryContentElement) {
  const auto document = documentWithContent();
  const std::string full = write(*document, false);
  const std::string omitted = write(*document, true);
  // The names are given without a closing bracket, so they match whether or not the element has
  // attributes. "OrigPath=" is an attribute and covers both the files and the banner.
  const char* contentElements[] = {"<Content",
                                   "<Shortcuts",
                                   "<EnvironmentVars",
                                   "<FileAssociations",
                                   "<Registry",
                                   "<FeatureScripts",
                                   "<InternetInformationServices",
                                   "OrigPath="};
  for (const char* element : contentElements) {
    SCOPED_TRACE(element);
    // The full text must contain the element first; otherwise its absence from the other text
    // would prove nothing.
    EXPECT_NE(full.find(element), std::string::npos);
    EXPECT_EQ(omitted.find(element), std::string::npos);
  }
  // Every child of ExtraData is written without content; with content EULA,
  // which has no sub-features, is left out.
  EXPECT_NE(omitted.find("<Feature Name=\"EULA\""), std::string::npos);
  EXPECT_NE(omitted.find("<Feature Name=\"Redist\""), std::string::npos);
  EXPECT_EQ(full.find("<Feature Name=\"EULA\""), std::string::npos);
  EXPECT_NE(full.find("<Feature Name=\"Redist\""), std::string::npos);
  // Actions and banners are kept without content; they lose only their content elements and the
  // source path.
  EXPECT_NE(omitted.find("<CustomAction Name=\"Cleanup\""), std::string::npos);
  EXPECT_NE(omitted.find("<BannerElement BaseName=\"welcome\""), std::string::npos);
}

TEST(InstallDataWriter, ExtraDataFilter) {
  struct Case {
    const char* what;
    const char16_t* subFeatureBelow;  // null: none
    bool extraData, eula, redist;
  };
  // A container is written only if it has a sub-feature, and ExtraData only if one of its
  // containers is written. With a child below EULA alone, ExtraData and EULA appear and Redist
  // does not.
  const Case cases[] = {
      {"no container has children", nullptr, false, false, false},
      {"Redist has a child", u"Redist", true, false, true},
      {"EULA has a child", u"EULA", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallData document;
    if (c.subFeatureBelow != nullptr) {
      // EULA and Redist exist in a new document, so the child can be attached without creating
      // them first.
      auto below = document.extraDataRoot()->findSubFeature(c.subFeatureBelow);
      const auto child = addFeature(below, u"Info");
      // Deeper features are always written, even without sub-features.
      addFeature(child, u"Deeper");
    }
    // Written with content, because the filter is not applied without it.
    const std::string text = write(document, false);
    EXPECT_EQ(text.find("<Feature Name=\"ExtraData\"") != std::string::npos, c.extraData);
    EXPECT_EQ(text.find("<Feature Name=\"EULA\"") != std::string::npos, c.eula);
    EXPECT_EQ(text.find("<Feature Name=\"Redist\"") != std::string::npos, c.redist);
    // "Deeper" has no sub-features, yet it must appear in the two rows that add it, which shows
    // that the filter stops at the containers.
    EXPECT_EQ(text.find("<Feature Name=\"Deeper\"") != std::string::npos,
              c.subFeatureBelow != nullptr);
  }
}

TEST(InstallDataWriter, IncludesAndSequences) {
  InstallData document;
  document.setProjectPath(u"\\proj\\main\\main.xml");
  auto withPath = std::make_shared<InstallData>();
  withPath->setProjectPath(u"\\proj\\inc\\a.xml");
  // An include that has no path is passed over without making the write fail.
  document.addInclude(std::make_shared<InstallData>());  // no project path
  document.addInclude(withPath);
  const std::string text = write(document, true);
  // The base handed to the path function is the folder "\\proj\\main", not the project file, and
  // only the include with a path gives a line.
  EXPECT_NE(text.find(" <Includes>\n"
                      "  <IncludeFile>[\\proj\\main|\\proj\\inc\\a.xml]</IncludeFile>\n"
                      " </Includes>\n"),
            std::string::npos);
  // Both sequences are unset, so neither of their elements may appear anywhere in the text.
  EXPECT_EQ(text.find("Sequence"), std::string::npos);

  // Without a project folder of its own, no include can be made relative.
  document.setProjectPath(u"main.xml");
  document.setCustomActionsSequence(u"[POST-EXIT]Cleanup;");
  document.setCustomPagesSequence(u"[Welcome page]Account;");
  const std::string second = write(document, true);
  // The empty element remains because the document does have includes, though none could be
  // written. A document with no includes has no such element, as the byte-exact text shows.
  EXPECT_NE(second.find(" <Includes/>\n"), std::string::npos);
  // Each sequence stands directly behind the list it refers to and is written exactly as it was
  // set.
  EXPECT_NE(second.find(" <CustomActions/>\n"
                        " <CustomActionsSequence>[POST-EXIT]Cleanup;</CustomActionsSequence>\n"
                        " <CustomPages/>\n"
                        " <CustomPagesSequence>[Welcome page]Account;</CustomPagesSequence>\n"),
            std::string::npos);
}

TEST(InstallDataWriter, ElementWritersWriteTheFormatsWords) {
  // Runs one element writer on a fresh memory stream and returns what it wrote without the first
  // line, so that the expected texts need not repeat the XML declaration. finish() comes before
  // the bytes are looked at, and its result is checked.
  const auto text = [](auto body) {
    std::vector<std::uint8_t> bytes;
    zelutils::MemoryByteStream stream(bytes);
    zelutils::XmlWriter writer;
    writer.begin(stream, false);
    body(writer);
    EXPECT_TRUE(writer.finish());
    std::string written(bytes.begin(), bytes.end());
    return written.substr(written.find('\n') + 1);
  };

  InstallerVariableList variables;
  auto variable = std::make_shared<InstallerVariable>(u"V");
  // The definitions are set in a mixed order and written in another: QRXC, then Windows, then All,
  // with the plain Windows value before the one for the current user. The empty value for the
  // controllers is left out, and so is the QN6 one given for user 1.
  variable->setDefinition(PlatformAll, 0, u"all");
  variable->setDefinition(PlatformWindows, 1, u"user");
  variable->setDefinition(PlatformWindows, 0, u"win");
  variable->setDefinition(PlatformControllers, 0, u"");
  variable->setDefinition(PlatformQRXC, 0, u"q");
  variable->setDefinition(PlatformQN6, 1, u"never written");
  variables.add(variable);
  EXPECT_EQ(text([&](auto& w) { writeInstallerVariables(w, variables); }),
            "<InstallerVariables>\n"
            " <InstallerVariable name=\"V\" persistent=\"no\">\n"
            "  <Definition platform=\"QRXC\">q</Definition>\n"
            "  <Definition platform=\"Windows\">win</Definition>\n"
            "  <Definition platform=\"Windows\" user=\"current\">user</Definition>\n"
            "  <Definition platform=\"All\">all</Definition>\n"
            " </InstallerVariable>\n"
            "</InstallerVariables>\n");

  LanguageTemplate languageTemplate;
  languageTemplate.setFeature(u"Help");
  // The number 7 comes out as "LikeKorvan" and the mode 5 as an empty installMode. The install
  // script was not set and its attribute is missing, while the pattern, not set either, appears as
  // "<TARGETDIR>".
  languageTemplate.setIniGen(7);
  languageTemplate.setMode(5);
  languageTemplate.setUninstallScript(u"u.lua");
  EXPECT_EQ(text([&](auto& w) { writeLanguageTemplate(w, languageTemplate); }),
            "<LanguageTemplate feature=\"Help\" pattern=\"&lt;TARGETDIR&gt;\" "
            "inigen=\"LikeKorvan\" ismain=\"No\" installMode=\"\" uninstscript=\"u.lua\"/>\n");

  FolderNode folder(u"<TARGETDIR>");
  // Folder options appear in the output only once they exist; the plain folders in the byte-exact
  // text have none of these attributes. Both calls with true give the same options, since the
  // values set through them are written together.
  folder.options(true)->includeAllFiles = 0;
  folder.options(true)->filterInclude = u"*.dll";
  EXPECT_EQ(text([&](auto& w) { writeContentTreeNode(w, folder); }),
            "<Folder Name=\"&lt;TARGETDIR&gt;\" Flags=\"0\" DynFileLk=\"Yes\" DflSourceFolder=\"\" "
            "DflIncludeSubFolders=\"Yes\" DflSelfRegister=\"No\" DflIncludeAllFiles=\"No\" "
            "DflFilterInclude=\"*.dll\" DflFilterExclude=\"\"/>\n");
  // With all files included the filters have no effect, so neither filter attribute is written,
  // although filterInclude still holds "*.dll". Searching for "DflFilter" covers both.
  folder.options(true)->includeAllFiles = 1;
  EXPECT_EQ(text([&](auto& w) { writeContentTreeNode(w, folder); }).find("DflFilter"),
            std::string::npos);

  CustomPage page;
  page.setName(u"Account");
  // The mask has one bit set per platform and is written as platform names joined by commas, here
  // "Win32,QN6".
  page.setTargetPlatMask(platformMask(PlatformWin32) | platformMask(PlatformQN6));
  EXPECT_EQ(text([&](auto& w) { writeCustomPage(w, page); }),
            "<CustomPage Name=\"Account\" Title=\"\" TargetPlatMask=\"Win32,QN6\" "
            "SupportedModes=\"255\" OnActivationScript=\"\" OnBackScript=\"\" "
            "OnNextScript=\"\"/>\n");
}

// ---- round trips through the reader

std::vector<std::uint8_t> readerFixture() {
  // Opened in binary mode so that line ends reach the reader unchanged on Windows too.
  std::ifstream in(
      std::filesystem::path(KORVAN_SOURCE_DIR) / "core" / "tests" / "data" / "data.xml",
      std::ios::binary);
  // This iterator type takes the raw characters, whitespace included, and the empty braces stand
  // for the end of the stream. A file that cannot be opened gives an empty vector and no error at
  // this point.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads the bytes into a new document and writes it again.
std::vector<std::uint8_t> reread(const std::vector<std::uint8_t>& bytes, bool omitContent,
                                 std::shared_ptr<InstallData>& document) {
  // Starts from a new document on each call, so nothing from an earlier read can slip into the
  // result. The parsed document goes back through the reference, which lets the caller examine the
  // model as well as the bytes.
  document = std::make_shared<InstallData>();
  EXPECT_TRUE(document->parse(bytes));
  std::vector<std::uint8_t> written;
  EXPECT_TRUE(writeInstallData(*document, written, omitContent, fakeRelativePath));
  return written;
}

// Names of the features below a feature, depth first, with their number of
// top-level folders, files, items and required redistributables.
std::string featureOutline(const Feature& feature) {
  // Turns a tree into one string, so that two trees can be compared with a single check and a
  // failure shows where they differ.
  std::string outline = shim::toUtf8(feature.name().view());
  outline += "(" + std::to_string(feature.folderCount()) + "," +
             std::to_string(feature.fileCount()) + "," + std::to_string(feature.shortcutCount()) +
             "," + std::to_string(feature.environmentVarCount()) + "," +
             std::to_string(feature.fileAssociationCount()) + "," +
             std::to_string(feature.featureScriptCount()) + "," +
             std::to_string(feature.hasRegistryContent()) + "," +
             std::to_string(feature.iisContent().hasIisContent()) + "," +
             std::to_string(feature.requiredRedistCount()) + ")";
  // The brackets keep the nesting visible: two children side by side read A[B][C], while a
  // grandchild reads A[B[C]].
  for (unsigned i = 0; i < feature.subFeatureCount(); ++i) {
    outline += "[" + featureOutline(*feature.subFeature(i)) + "]";
  }
  return outline;
}

// With content written, ExtraData's children without sub-features are left
// out, so only documents written the same way share their ExtraData.
void expectSameModel(const InstallData& a, const InstallData& b, bool sameExtraData = true) {
  EXPECT_EQ(featureOutline(*a.featureRoot()), featureOutline(*b.featureRoot()));
  if (sameExtraData) {
    EXPECT_EQ(featureOutline(*a.extraDataRoot()), featureOutline(*b.extraDataRoot()));
  }
  // The loop below uses the same index on both lists, so different counts have to stop here. The
  // assertion leaves only this function, not the calling test, and it requires the function to
  // return void.
  ASSERT_EQ(a.installerVariables().count(), b.installerVariables().count());
  for (int i = 0; i < a.installerVariables().count(); ++i) {
    // Compares the definitions as stored, so a value that merely resolves to the same text through
    // a fallback does not pass for equal.
    EXPECT_EQ(a.installerVariables().variable(i)->definitions(),
              b.installerVariables().variable(i)->definitions());
  }
  EXPECT_EQ(a.settings().programName(), b.settings().programName());
  EXPECT_EQ(a.platformCount(), b.platformCount());
  EXPECT_EQ(a.customActionCount(), b.customActionCount());
  EXPECT_EQ(a.customPageCount(), b.customPageCount());
  EXPECT_EQ(a.languageTemplateCount(), b.languageTemplateCount());
  EXPECT_EQ(a.bannerCount(), b.bannerCount());
  EXPECT_EQ(a.buildConfigurationCount(), b.buildConfigurationCount());
  EXPECT_EQ(a.customActionsSequence(), b.customActionsSequence());
  EXPECT_EQ(a.customPagesSequence(), b.customPagesSequence());
}

TEST(InstallDataWriter, RoundTripThroughTheReader) {
  for (const bool omitContent : {false, true}) {
    SCOPED_TRACE(omitContent ? "without content" : "with content");
    std::shared_ptr<InstallData> fromFixture;
    std::shared_ptr<InstallData> fromFirst;
    std::shared_ptr<InstallData> fromSecond;
    // The fixture need not be in the writer's own form, so its bytes are not compared. The first
    // output is the reference, and the second and third must repeat it exactly.
    const auto first = reread(readerFixture(), omitContent, fromFixture);
    const auto second = reread(first, omitContent, fromFirst);
    const auto third = reread(second, omitContent, fromSecond);
    EXPECT_EQ(std::string(second.begin(), second.end()), std::string(first.begin(), first.end()));
    EXPECT_EQ(std::string(third.begin(), third.end()), std::string(second.begin(), second.end()));
    expectSameModel(*fromFirst, *fromSecond);
    // Without content the first write drops the files and other items, so the fixture's counts
    // would no longer match. The ExtraData comparison is switched off because the filter may have
    // removed some of its children.
    if (!omitContent) expectSameModel(*fromFixture, *fromFirst, false);
    // The fixture's ExtraData children without sub-features are not written
    // with content.
    EXPECT_EQ(fromFirst->findElement(u"ExtraData/ReqInfo") != nullptr, omitContent);

    // Spot checks of what the fixture holds.
    EXPECT_EQ(fromSecond->settings().programName(), u"Survey Pro");
    // The next line dereferences the same lookup, so a missing feature must end the test here.
    ASSERT_TRUE(fromSecond->findElement(u"Feature/Program/Help/German"));
    EXPECT_EQ(fromSecond->findElement(u"Feature/Program/Help/German")->localeId(), 1031);
    // The program has files exactly when content was written; without content the count has to be
    // zero.
    EXPECT_EQ(fromSecond->findElement(u"Feature/Program")->fileCount() == 0, omitContent);
  }
}

TEST(InstallDataWriter, WrittenDocumentOfTheSmallFixtureReadsBack) {
  const auto document = smallDocument();
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(writeInstallData(*document, bytes, false, fakeRelativePath));
  std::shared_ptr<InstallData> read;
  const auto again = reread(bytes, false, read);
  // The bytes come from a document that was built in code, then read and written again. Equality
  // shows that the reader keeps everything that reaches this text, including the negative folder
  // flags.
  EXPECT_EQ(std::string(again.begin(), again.end()), golden(false));
  expectSameModel(*document, *read);
  const auto variable = read->installerVariables().findByName(u"DATADIR");
  ASSERT_TRUE(variable);
  EXPECT_TRUE(variable->isPersistent());
  // The variable was defined for the Windows group, so the exact lookup is made with the group and
  // not with a single platform such as Win32.
  EXPECT_EQ(variable->exactValue(PlatformWindows, 0), u"\\Data");
  EXPECT_EQ(read->platform(read->findPlatform(PlatformWin32))->requirements().at(u"OS"), u"6.0");
}

// ---- every construct, with values other than the defaults, read and written back

// The lines of the text with their indentation removed.
std::vector<std::string> trimmedLines(const std::string& text) {
  // Cuts at newlines and drops leading spaces, so "<a>\n <b/>\n" gives "<a>" and "<b/>". The final
  // newline does not add an empty line at the end.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may lack its newline; it then runs to the end of the text.
    if (end == std::string::npos) end = text.size();
    std::size_t first = text.find_first_not_of(' ', start);
    // A line of spaces stops at its own newline and becomes empty. Only at the very end of the
    // text can the search find nothing, and the huge npos is then brought back to the end so that
    // the length below cannot wrap around.
    if (first > end) first = end;
    lines.push_back(text.substr(first, end - first));
    start = end + 1;
  }
  return lines;
}

// Puts a newline behind the last line too, because the blocks searched for later end in one.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// The lines inside the feature "Program" of the category "Feature".
std::string insideProgram(const std::string& lines) {
  // The wrapper is valid input by itself. The given lines go behind the empty list of
  // sub-features, which is where the writer puts content and the other parts of a feature.
  return "<Features>\n<Feature Name=\"Feature\" Prompt=\"\" FullInst=\"Yes\" ReqSpace=\"0\" "
         "Digest=\"\" Timestamp=\"0\" Version=\"\" Desc=\"\" Presel=\"Not preselected\" "
         "Mode=\"Not visible\" LocaleId=\"0\">\n<SubFeatures>\n"
         "<Feature Name=\"Program\" Prompt=\"\" FullInst=\"Yes\" ReqSpace=\"0\" Digest=\"\" "
         "Timestamp=\"0\" Version=\"\" Desc=\"\" Presel=\"Not preselected\" Mode=\"Expanded\" "
         "LocaleId=\"0\">\n<SubFeatures/>\n" +
         lines + "</Feature>\n</SubFeatures>\n</Feature>\n</Features>\n";
}

TEST(InstallDataWriter, EveryConstructReadsBackAsWritten) {
  // Each block is written in the writer's form, without indentation; the
  // blocks of a case stand in the document one after the other.
  struct Case {
    // Names the case in failure messages.
    const char* what;
    std::vector<std::string> blocks;
    // Set when the blocks belong inside a feature and need the wrapper above; otherwise they stand
    // directly below the root element.
    bool insideProgram;
    std::string input = {};  // when the blocks alone do not make the document
  };
  const std::string componentFeatures =
      "<ComponentFeatures>\n<ComponentFeature>Base</ComponentFeature>\n</ComponentFeatures>\n";
  // The block stops before the closing tag, so the check does not depend on what the writer puts
  // between the sub-features and the end. The input adds the tag itself.
  const std::string toolsFeature =
      "<Feature Name=\"Tools\" Prompt=\"T\" Platforms=\"Win32,Win64\" FullInst=\"No\" "
      "ReqSpace=\"-5\" compressed-size=\"77\" Digest=\"d\" Timestamp=\"-1\" Version=\"1.2\" "
      "Desc=\"x\" Presel=\"Default\" Mode=\"Not visible\" InstallAs=\"admin\" "
      "LocaleId=\"2055\" TotalFiles=\"3\" EqReqSpace=\"9\" Skippable=\"yes\" "
      "StoreFileTimes=\"no\" Failed=\"yes\">\n<SubFeatures/>\n";
  // "Tools" stands beside "Program".
  std::string featureInput = insideProgram(componentFeatures);
  // The list of "Program" is self-closing, so the last "</SubFeatures>" is the end of the
  // category's list. Inserting in front of it makes "Tools" the next child after "Program".
  featureInput.insert(featureInput.rfind("</SubFeatures>"), toolsFeature + "</Feature>\n");
  const Case cases[] = {
      {"feature attributes", {componentFeatures, toolsFeature}, false, featureInput},
      {"content with folder options",
       {"<Content>\n<Folder Name=\"&lt;Windows&gt;\" Flags=\"-1\" DynFileLk=\"Yes\" "
        "DflSourceFolder=\"s\" DflIncludeSubFolders=\"No\" DflSelfRegister=\"Yes\" "
        "DflIncludeAllFiles=\"No\" DflFilterInclude=\"*.a\" DflFilterExclude=\"*.b\">\n"
        "<Folder Name=\"Sub\" Flags=\"0\"/>\n<File Name=\"f\" Flags=\"8\" OrigPath=\"o\"/>\n"
        "</Folder>\n</Content>\n<RequiresRedist>\n<Redist>VC</Redist>\n</RequiresRedist>\n"},
       true},
      {"registry",
       {"<Content/>\n<Registry>\n<HKEY_CLASSES_ROOT>\n"
        "<Key Name=\"A\" Flag=\"Persistent\" DefaultValue=\"dv\">\n"
        "<Value Name=\"s\" Format=\"String\" Data=\"x\"/>\n"
        "<Value Name=\"e\" Format=\"Expand\" Data=\"%P%\"/>\n"
        "<Value Name=\"d\" Format=\"Dword\" Data=\"5\"/>\n"
        "<Key Name=\"B\" Flag=\"SystemReadOnly\"/>\n</Key>\n</HKEY_CLASSES_ROOT>\n"
        "<HKEY_USER_DEP>\n<Key Name=\"C\" Flag=\"Automatic\"/>\n</HKEY_USER_DEP>\n"
        "</Registry>\n"},
       true},
      {"install items",
       {"<Content/>\n<Shortcuts>\n<Shortcut Name=\"S\" LinkPos=\"MenuPrograms\" "
        "LinkedTo=\"t\" FolderName=\"f\" IconPath=\"i\" IconIndex=\"-2\"/>\n</Shortcuts>\n"
        "<EnvironmentVars>\n<EnvironmentVar Name=\"P\" Value=\"v\" Type=\"User\" "
        "AddMode=\"Remove\" Placement=\"Prefix\" RemoveOnUninst=\"No\" WasPresent=\"No\" "
        "RemoveTrailingSlash=\"Yes\"/>\n</EnvironmentVars>\n"
        "<FileAssociations>\n<FileAssociation ProgId=\"p\" Description=\"d\" IconPath=\"i\" "
        "IconIndex=\"0\">\n<FileExtensions>\n<FileExtension Name=\".x\" Command=\"c\" "
        "ExpAssReset=\"None\">\n<FileActions>\n<FileAction Type=\"edit\" Arguments=\"a\"/>\n"
        "<FileAction Type=\"find\" Arguments=\"b\"/>\n</FileActions>\n</FileExtension>\n"
        "</FileExtensions>\n</FileAssociation>\n</FileAssociations>\n"
        "<FeatureScripts>\n<FeatureScript Name=\"n\" ExecutionTime=\"onUninstall\" "
        "Script=\"s\"/>\n</FeatureScripts>\n"
        "<InternetInformationServices>\n<AppPools>\n<AppPool Name=\"p\" "
        "DotNETVersion=\"v2.0\" QueueLength=\"10\" ManagedMode=\"Classic\" Enable32=\"No\" "
        "Identity=\"ApplicationPoolIdentity\" IdleTimeout=\"5\" MaxProcesses=\"2\"/>\n"
        "</AppPools>\n<WebSites>\n<WebSite Name=\"w\" Port=\"8080\" SiteNumber=\"3\">\n"
        "<Applications>\n<Application Name=\"a\" SourcePath=\"\" AppPool=\"p\"/>\n"
        "</Applications>\n</WebSite>\n</WebSites>\n</InternetInformationServices>\n"},
       true},
      {"a platform group and installer variables",
       {"<SupportedPlatforms>\n<Platform Type=\"Controllers\">\n<Variables>\n"
        "<Variable Type=\"LaunchApp\" Value=\"x\"/>\n</Variables>\n<Requirements>\n"
        "<Requirement name=\"R\" param=\"p\"/>\n</Requirements>\n</Platform>\n"
        "</SupportedPlatforms>\n",
        "<InstallerVariables>\n<InstallerVariable name=\"V\" persistent=\"yes\">\n"
        "<Definition platform=\"QN6\">q</Definition>\n"
        "<Definition platform=\"Windows\" user=\"current\">u</Definition>\n"
        "</InstallerVariable>\n</InstallerVariables>\n"},
       false},
      {"language template, custom action and banner",
       {"<LanguageTemplates>\n<LanguageTemplate feature=\"Help\" pattern=\"h%5.chm\" "
        "inigen=\"LikeKorvan\" ismain=\"Yes\" installMode=\"InstallAll\" instscript=\"i.lua\" "
        "uninstscript=\"u.lua\"/>\n</LanguageTemplates>\n",
        "<CustomActions>\n<CustomAction Name=\"C\" Prompt=\"\" Platforms=\"QN6\" "
        "FullInst=\"Yes\" ReqSpace=\"0\" Digest=\"\" Timestamp=\"0\" Version=\"\" "
        "ActionType=\"FeatureScript\" InstallerType=\"ControllerOnly\" "
        "StoreLocation=\"InstalledWithTheProduct\" ExecutionMask=\"3\" Command=\"c\" "
        "Param=\"p\" PostInstallMode=\"ShowUnchecked\" PostInstallText=\"t\">\n<Content>\n"
        "<Folder Name=\"&lt;TARGETDIR&gt;\" Flags=\"0\">\n"
        "<File Name=\"run.lua\" Flags=\"0\" OrigPath=\"r\"/>\n</Folder>\n</Content>\n"
        "<RequiresRedist>\n<Redist>Lua</Redist>\n</RequiresRedist>\n</CustomAction>\n"
        "</CustomActions>\n",
        "<Banners Interval=\"5000\">\n<BannerElement OrigPath=\"o\" BaseName=\"b\" "
        "Link=\"l\">\n<BannerScreenElement Screen=\"QVGA\" Available=\"Yes\" Format=\"Bmp\"/>\n"
        "<BannerScreenElement Screen=\"PPC\" Available=\"No\" Format=\"Jpeg\"/>\n"
        "<BannerScreenElement Screen=\"PPC_Wide\" Available=\"Yes\" Format=\"Jpeg\"/>\n"
        "<BannerScreenElement Screen=\"IC\" Available=\"No\" Format=\"Bmp\"/>\n"
        "</BannerElement>\n</Banners>\n"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A ready input is used as it is; otherwise the blocks are joined in order, so they have to be
    // listed in an order that makes a proper document.
    std::string lines = c.input;
    if (lines.empty()) {
      for (const auto& block : c.blocks) lines += block;
      if (c.insideProgram) lines = insideProgram(lines);
    }
    // The input has no XML declaration and no byte order mark, so the reader has to manage without
    // them.
    const std::string input = "<data>\n<Version>3</Version>\n" + lines + "</data>\n";
    std::shared_ptr<InstallData> document;
    const auto first =
        reread(std::vector<std::uint8_t>(input.begin(), input.end()), false, document);
    const std::string written = joined(trimmedLines(std::string(first.begin(), first.end())));
    // A block must appear as one unbroken run of lines, so an element written in a different
    // order, or an extra line in the middle, fails as well.
    for (const auto& block : c.blocks) EXPECT_NE(written.find(block), std::string::npos) << block;
    const auto second = reread(first, false, document);
    // Covers what the blocks leave out: the parts the writer adds on its own must also come back
    // unchanged after a second reading.
    EXPECT_EQ(std::string(second.begin(), second.end()), std::string(first.begin(), first.end()));
  }
}

}  // namespace
