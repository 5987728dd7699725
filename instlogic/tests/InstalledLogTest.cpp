/*
 * Exercises how an installed log is written to XML bytes and parsed back. The builder functions
 * assemble one richly filled model, makeGoldenLog, whose output is compared with a stored data
 * file and then parsed again to check each value, so model, file and expected values have to
 * change together. A table of small document bodies covers which input the parser accepts and what
 * it falls back to. Other tests edit a log directly: made folders, removed features, pending paths
 * and recorded registry keys. The last one saves through a platform layer that can be told to fail
 * a write, and checks that the earlier file survives.
 */
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/installed/InstalledProductEntry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "core/model/InstallItems.h"
#include "core/values/Platforms.h"
#include "platform/InstallerFiles.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/RecordingPlatformAccess.h"
#include "zelutils/AssertionHook.h"
#include "zelutils/zeltext/TimeValue.h"

namespace instlogic {
namespace {

using core::Feature;
using core::FileNode;
using core::FolderNode;
using core::RegistryKey;
using core::RegistryValue;
using core::VersionNumber;
using Bytes = std::vector<std::uint8_t>;

VersionNumber version(const char16_t* text) { return VersionNumber(CowString(text)); }

// Nodes carry their full path as name even when nested, so a child is given the whole path and not
// just its last part.
std::shared_ptr<FolderNode> folder(const char16_t* name, std::uint32_t flags = 0) {
  auto node = std::make_shared<FolderNode>(CowString(name));
  node->setFlags(flags);
  return node;
}

std::shared_ptr<FileNode> file(const char16_t* name, std::uint32_t flags = 0) {
  auto node = std::make_shared<FileNode>(CowString(name));
  node->setFlags(flags);
  return node;
}

// Returns the new child, so that the result can serve as the parent of the next call and a path is
// built one level at a time. The parent is dereferenced and must not be null.
std::shared_ptr<RegistryKey> addKey(const std::shared_ptr<RegistryKey>& parent,
                                    const char16_t* name, std::int32_t flag) {
  auto key = std::make_shared<RegistryKey>(CowString(name), flag);
  parent->addChild(key);
  return key;
}

// The main feature: nested folders, a shortcut, registry values, a file
// association and IIS content.
std::shared_ptr<Feature> makeMainFeature() {
  auto feature = std::make_shared<Feature>();
  feature->setName(u"Main");
  feature->setPrompt(u"Field Tools");
  feature->setDigest(u"9f86d081884c7d65");
  feature->setTimestamp(zelutils::TimeValue::fromSeconds(1700000000));
  feature->setVersion(u"2.4.1");
  feature->setReqSpace(4096);
  feature->setPresel(core::FeaturePreselRequired);

  // Cleared before the first addFolder, so that the list holds just the folders added below; the
  // round-trip test counts exactly 2.
  feature->clearFolders();
  auto top = folder(u"\\Program Files\\Field Tools", core::ContentFlagClearFolder);
  top->addChild(file(u"\\Program Files\\Field Tools\\tool.exe", core::ContentFlagSelfRegister));
  auto maps = folder(u"\\Program Files\\Field Tools\\Maps");
  // The ampersand and the quotes are special characters in XML. The round-trip test expects this
  // very name back, which shows that escaping and unescaping match.
  maps->addChild(file(u"\\Program Files\\Field Tools\\Maps\\base & \"roads\".map"));
  // A folder without children: it has to survive writing and parsing although nothing is inside
  // it, and is expected back with a child count of 0.
  maps->addChild(folder(u"\\Program Files\\Field Tools\\Maps\\Cache"));
  // Added after tool.exe, because the round-trip test relies on the order: child 0 is the file and
  // child 1 is Maps.
  top->addChild(maps);
  feature->addFolder(top);
  feature->addFolder(folder(u"\\Windows\\Start Menu"));

  auto shortcut = std::make_shared<core::Shortcut>();
  shortcut->setName(u"Field Tools");
  shortcut->setLinkPos(core::ShortcutMenuPrograms);
  shortcut->setLinkedTo(u"\\Program Files\\Field Tools\\tool.exe");
  feature->addShortcut(shortcut);

  auto software = addKey(feature->registry()->root(core::RegistryRootLocalMachine), u"Software",
                         core::RegistryKeyAutomatic);
  auto product = addKey(software, u"Field Tools", core::RegistryKeyPersistent);
  // The default value does not count as a child. With Path and Units added below, the round-trip
  // test expects a child count of 2, not 3.
  product->setDefaultValue(u"installed");
  product->addChild(std::make_shared<RegistryValue>(CowString(u"Path"), core::RegistryFormatString,
                                                    CowString(u"\\Program Files\\Field Tools")));
  // A DWORD value is handed over as text too; the format argument alone tells it from a string.
  product->addChild(std::make_shared<RegistryValue>(CowString(u"Units"), core::RegistryFormatDword,
                                                    CowString(u"2")));

  auto association = std::make_shared<core::FileAssociation>();
  association->setProgId(u"FieldTools.Map");
  association->setDescription(u"Field map");
  association->setIconPath(u"\\Program Files\\Field Tools\\tool.exe");
  association->setIconIndex(1);
  auto extension = std::make_shared<core::FileExtension>();
  extension->setName(u".map");
  extension->setCommand(u"\"\\Program Files\\Field Tools\\tool.exe\" \"%1\"");
  // Quotes and a percent placeholder inside the arguments check that they come back unchanged from
  // the written document.
  extension->setAction(core::FileVerbOpen, u"/open \"%1\"");
  association->addExtension(extension);
  feature->addFileAssociation(association);

  // The application further down refers to this pool by its name, so the two strings have to stay
  // the same for the content to be consistent.
  auto pool = std::make_shared<core::AppPool>();
  pool->setName(u"FieldPool");
  pool->setDotNetVersion(u"v4.0");
  feature->iisContent().addAppPool(pool);
  auto site = std::make_shared<core::WebSite>();
  site->setName(u"FieldSite");
  site->setPort(8080);
  site->setSiteNumber(2);
  auto application = std::make_shared<core::Application>();
  application->setName(u"maps");
  // The angle brackets belong to the value and would read as a tag if they were written to XML
  // unescaped.
  application->setSourcePath(u"<TARGETDIR>\\web");
  application->setAppPool(u"FieldPool");
  site->addApplication(application);
  feature->iisContent().addWebSite(site);
  return feature;
}

// Complements the main feature with kinds of content that one lacks: a locale, an environment
// variable and a script. It gets no registry keys on purpose, as the round-trip test expects
// hasRegistryContent to be false here.
std::shared_ptr<Feature> makeHelpFeature() {
  auto feature = std::make_shared<Feature>();
  feature->setName(u"Help");
  feature->setLocaleId(1031);
  feature->setVersion(u"2.4");
  feature->clearFolders();
  auto help = folder(u"\\Program Files\\Field Tools\\Help");
  help->addChild(file(u"\\Program Files\\Field Tools\\Help\\hilfe.htm"));
  feature->addFolder(help);
  auto variable = std::make_shared<core::EnvironmentVar>();
  variable->setName(u"FT_HELP");
  variable->setValue(u"\\Program Files\\Field Tools\\Help");
  feature->addEnvironmentVar(variable);
  auto script = std::make_shared<core::FeatureScript>();
  script->setName(u"cleanup");
  script->setExecutionTime(core::FeatureScriptOnUninstall);
  script->setScript(u"return true");
  feature->addFeatureScript(script);
  return feature;
}

// The model behind the golden file. A changed value or a changed order of additions alters the
// written bytes, so the data file and the round-trip expectations must follow. The installer
// version, the minimum automatic version and the capabilities are not set here; the tests expect
// 5.1, 3.0 and kCapabilityRoboActions for them without any setter call.
InstalledLog makeGoldenLog() {
  InstalledLog log;
  log.setProgramName(u"Field Tools");
  log.setProgramVersion(version(u"2.4.1"));
  log.setRevisionNumber(version(u"7"));
  log.owner() = u"surveyor";
  log.setForAllUsers(true);
  log.setTargetDir(u"\\Program Files\\Field Tools");
  log.setLanguage(1031, u"Deutsch");
  auto eula = std::make_shared<Feature>();
  eula->setName(u"EULA");
  eula->setDigest(u"c3ab8ff13720e8ad");
  eula->setLocaleId(1031);
  log.setEula(eula);
  log.addFeature(makeMainFeature());
  log.addFeature(makeHelpFeature());
  // This key goes into the log's own registry tree, which is separate from the trees of the
  // features. It uses the current user root, while the main feature uses local machine.
  addKey(log.getRegistry()->root(core::RegistryRootCurrentUser), u"Software",
         core::RegistryKeyAutomatic);
  log.addPendingPath(u"\\Program Files\\Field Tools\\tool.exe");
  auto variable = std::make_shared<core::InstallerVariable>(CowString(u"DATADIR"));
  variable->setPersistent(true);
  // Two definitions of one variable: the log still counts 1 variable, and the round-trip test asks
  // for the more specific one with the same pair, PlatformWindows and 1.
  variable->setDefinition(core::PlatformAll, 0, u"\\My Documents\\Field Tools");
  variable->setDefinition(core::PlatformWindows, 1, u"<PERSONAL>\\Field Tools");
  log.add(variable);
  return log;
}

// A failed write is recorded with EXPECT because ASSERT needs a function returning void. The
// caller therefore goes on with whatever bytes were produced, and its own comparison may fail as
// well.
Bytes writeLog(const InstalledLog& log) {
  Bytes bytes;
  EXPECT_TRUE(log.write(bytes));
  return bytes;
}

// Comparing strings instead of byte vectors makes a failed expectation print readable XML.
std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes document(const std::string& body) { return Bytes(body.begin(), body.end()); }

// Built from the source directory macro, so that the data file is found whatever the working
// directory of the test run is.
std::filesystem::path goldenPath() {
  return std::filesystem::path(KORVAN_SOURCE_DIR) / "instlogic" / "tests" / "data" /
         "InstalledLog.xml";
}

// Binary mode keeps line ends as they are stored, which matters for a comparison byte by byte. A
// file that cannot be opened gives an empty vector and no error, so callers have to check for
// that.
Bytes readHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The golden file is what other installer versions read: its bytes are the
// format (order, mark, indentation, words).
TEST(InstalledLogTest, WritesTheGoldenBytes) {
  const Bytes golden = readHostFile(goldenPath());
  // Stops here when the data file is missing or empty; otherwise the comparison below would report
  // a confusing difference in content.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(text(writeLog(makeGoldenLog())), text(golden));

  // The second half starts from the stored bytes instead of the built model. Parsing and writing
  // must give the same bytes again, so a value the parser drops or changes shows up even if no
  // getter is checked for it.
  InstalledLog read;
  ASSERT_TRUE(read.parse(golden));
  EXPECT_EQ(text(writeLog(read)), text(golden));
}

TEST(InstalledLogTest, RoundTripKeepsEveryField) {
  const InstalledLog original = makeGoldenLog();
  InstalledLog log;
  ASSERT_TRUE(log.parse(writeLog(original)));

  EXPECT_EQ(log.getProgramName(), u"Field Tools");
  EXPECT_EQ(log.getProgramVersion().toString(), u"2.4.1");
  EXPECT_EQ(log.getRevisionNumber().toString(), u"7");
  EXPECT_EQ(log.getInstallerVersion().toString(), u"5.1");
  EXPECT_EQ(log.getMinAutoVersion().toString(), u"3.0");
  EXPECT_EQ(log.getCapabilities(), kCapabilityRoboActions);
  EXPECT_FALSE(log.isDailyBuild());
  EXPECT_TRUE(log.isForAllUsers());
  EXPECT_EQ(log.owner(), u"surveyor");
  EXPECT_EQ(log.getTargetDir(), u"\\Program Files\\Field Tools");
  EXPECT_EQ(log.getLocaleId(), 1031);
  EXPECT_EQ(log.getLanguageName(), u"Deutsch");
  ASSERT_TRUE(log.getEula());
  EXPECT_EQ(log.getEula()->name(), u"EULA");
  EXPECT_EQ(log.getEula()->digest(), u"c3ab8ff13720e8ad");
  EXPECT_EQ(log.getEula()->localeId(), 1031);

  // Counts are asserted before elements are fetched by index, here and below: ASSERT ends the
  // test, so a short list is not indexed past its end.
  ASSERT_EQ(log.getFeatureCount(), 2u);
  const auto main = log.getFeature(0);
  // Compares the objects, not their contents: lookup by index and lookup by name have to lead to
  // the same feature.
  EXPECT_EQ(main, log.findFeature(u"Main"));
  EXPECT_EQ(main->digest(), u"9f86d081884c7d65");
  EXPECT_EQ(main->presel(), core::FeaturePreselRequired);
  ASSERT_EQ(main->folderCount(), 2u);
  const auto top = main->folder(0);
  EXPECT_EQ(top->name(), u"\\Program Files\\Field Tools");
  EXPECT_EQ(top->flags(), core::ContentFlagClearFolder);
  ASSERT_EQ(top->childCount(), 2u);
  EXPECT_TRUE(top->child(0)->isFile());
  EXPECT_EQ(top->child(0)->flags(), core::ContentFlagSelfRegister);
  EXPECT_EQ(top->child(1)->child(0)->name(),
            u"\\Program Files\\Field Tools\\Maps\\base & \"roads\".map");
  EXPECT_EQ(top->child(1)->child(1)->childCount(), 0u);
  EXPECT_EQ(main->shortcutCount(), 1u);
  EXPECT_EQ(main->registry()
                ->findKey(core::RegistryRootLocalMachine, u"Software\\Field Tools")
                ->childCount(),
            2u);
  ASSERT_EQ(main->fileAssociationCount(), 1u);
  EXPECT_EQ(main->fileAssociation(0)->extension(0)->actionArguments(core::FileVerbOpen),
            u"/open \"%1\"");
  EXPECT_EQ(main->iisContent().appPoolCount(), 1u);
  ASSERT_EQ(main->iisContent().webSiteCount(), 1u);
  EXPECT_EQ(main->iisContent().webSite(0)->applicationCount(), 1u);
  const auto help = log.getFeature(1);
  EXPECT_EQ(help->localeId(), 1031);
  EXPECT_EQ(help->environmentVarCount(), 1u);
  EXPECT_EQ(help->featureScriptCount(), 1u);
  EXPECT_FALSE(help->hasRegistryContent());

  EXPECT_TRUE(log.getRegistry()->findKey(core::RegistryRootCurrentUser, u"Software"));
  ASSERT_EQ(log.getPendingPathCount(), 1u);
  EXPECT_EQ(log.getPendingPath(0), u"\\Program Files\\Field Tools\\tool.exe");
  ASSERT_EQ(log.count(), 1);
  EXPECT_TRUE(log.variable(0)->isPersistent());
  EXPECT_EQ(log.variable(0)->exactValue(core::PlatformWindows, 1), u"<PERSONAL>\\Field Tools");
}

// Whatever the model holds, the written capabilities are this installer's.
TEST(InstalledLogTest, CapabilitiesAreWrittenAsOne) {
  InstalledLog log;
  ASSERT_TRUE(log.parse(document("<data><InstalledProgramName>x</InstalledProgramName></data>")));
  // A missing element reads as 0, so the 1 found in the output below cannot have come from the
  // parsed model.
  EXPECT_EQ(log.getCapabilities(), 0);
  EXPECT_NE(text(writeLog(log)).find("<Capabilities>1</Capabilities>"), std::string::npos);
}

struct ParseCase {
  const char* what;
  std::string body;  // inside <data>
  bool accepted;
  // Left null for the cases that only ask whether the body is refused; the loop tests it before
  // calling.
  std::function<void(const InstalledLog&)> check;
};

// Only the opening tag: a body that starts with it has to close the feature itself. It is turned
// into a std::string before use, because two string literals cannot be joined with a plus.
const char* const kFeature = "<Feature Name=\"A\">";

TEST(InstalledLogTest, ParseRules) {
  const ParseCase cases[] = {
      {"an unparsable installer version reads as 5.1",
       "<Versions><Installer>abc</Installer><MinAuto>2.x</MinAuto></Versions>", true,
       [](const InstalledLog& log) {
         EXPECT_EQ(log.getInstallerVersion().toString(), u"5.1");
         // The fallback for this field is also 5.1, not the 3.0 the golden log has. Text that
         // starts with a digit, such as 2.x, is no more accepted than abc.
         EXPECT_EQ(log.getMinAutoVersion().toString(), u"5.1");
       }},
      {"an empty program version reads as 5.1",
       "<InstalledProgramVersion></InstalledProgramVersion>", true,
       [](const InstalledLog& log) { EXPECT_EQ(log.getProgramVersion().toString(), u"5.1"); }},
      {"all users only for exactly Yes", "<InstalledForAllUsers>yes</InstalledForAllUsers>", true,
       [](const InstalledLog& log) { EXPECT_FALSE(log.isForAllUsers()); }},
      {"daily build for Yes in any case",
       "<InstalledProgramDailyBuild>yES</InstalledProgramDailyBuild>", true,
       [](const InstalledLog& log) { EXPECT_TRUE(log.isDailyBuild()); }},
      {"capabilities as read", "<Capabilities>3</Capabilities>", true,
       [](const InstalledLog& log) { EXPECT_EQ(log.getCapabilities(), 3); }},
      {"no capabilities is 0", "", true,
       [](const InstalledLog& log) { EXPECT_EQ(log.getCapabilities(), 0); }},
      {"a revision that does not parse keeps the old one",
       "<InstalledProgramRevisionNumber>r9</InstalledProgramRevisionNumber>", true,
       [](const InstalledLog& log) { EXPECT_EQ(log.getRevisionNumber().toString(), u"3"); }},
      {"no revision keeps the old one", "", true,
       [](const InstalledLog& log) { EXPECT_EQ(log.getRevisionNumber().toString(), u"3"); }},
      {"a licence with an empty digest is none", "<Eula Digest=\"\" LocaleId=\"7\">EULA</Eula>",
       true, [](const InstalledLog& log) { EXPECT_FALSE(log.getEula()); }},
      {"a licence needs two attributes", "<Eula Digest=\"d\">EULA</Eula>", false, nullptr},
      {"a second feature of a name replaces the first and stands last",
       "<Feature Name=\"A\" Version=\"1\"/><Feature Name=\"B\"/><Feature Name=\"A\" "
       "Version=\"2\"/>",
       true,
       [](const InstalledLog& log) {
         // Traced: A with version 1, then B, then A with version 2. The second A removes the first
         // and is appended, leaving B at 0 and A at 1. A failing ASSERT leaves just this lambda,
         // so the remaining cases still run.
         ASSERT_EQ(log.getFeatureCount(), 2u);
         EXPECT_EQ(log.getFeature(0)->name(), u"B");
         EXPECT_EQ(log.getFeature(1)->version(), u"2");
         EXPECT_EQ(log.findFeature(u"A"), log.getFeature(1));
       }},
      {"feature names differing only in case are one feature",
       "<Feature Name=\"Main\" Version=\"1\"/><Feature Name=\"MAIN\" Version=\"2\"/>", true,
       [](const InstalledLog& log) {
         // Main and MAIN collapse into one entry holding the later version 2, and the lookup with
         // a third spelling, main, finds it too.
         ASSERT_EQ(log.getFeatureCount(), 1u);
         EXPECT_EQ(log.getFeature(0)->version(), u"2");
         EXPECT_EQ(log.findFeature(u"main"), log.getFeature(0));
       }},
      {"registry inside a feature is the feature's, outside the log's",
       std::string(kFeature) +
           "<Registry><HKEY_CLASSES_ROOT><Key Name=\"F\" Flag=\"Automatic\"/></HKEY_CLASSES_ROOT>"
           "</Registry></Feature><Registry><HKEY_CLASSES_ROOT><Key Name=\"L\" "
           "Flag=\"Automatic\"/></HKEY_CLASSES_ROOT></Registry>",
       true,
       [](const InstalledLog& log) {
         // Both keys sit under the same root and differ only in name, F inside the feature and L
         // outside. A key stored in the wrong tree is therefore noticed.
         EXPECT_TRUE(log.getFeature(0)->registry()->findKey(core::RegistryRootClassesRoot, u"F"));
         EXPECT_FALSE(log.getRegistry()->findKey(core::RegistryRootClassesRoot, u"F"));
         EXPECT_TRUE(log.getRegistry()->findKey(core::RegistryRootClassesRoot, u"L"));
       }},
      {"a file outside a folder", std::string(kFeature) + "<File Name=\"f\"/></Feature>", false,
       nullptr},
      {"a folder outside a feature", "<Folder Name=\"x\"/>", false, nullptr},
      {"a folder without attributes", std::string(kFeature) + "<Folder/></Feature>", false,
       nullptr},
      {"a shortcut outside a feature", "<Shortcut Name=\"s\" LinkedTo=\"t\"/>", false, nullptr},
      {"a feature without a name", "<Feature Version=\"1\"/>", false, nullptr},
      {"a feature with an empty name", "<Feature Name=\"\"/>", false, nullptr},
      {"an extension outside an association",
       std::string(kFeature) + "<FileExtension Name=\".x\"/></Feature>", false, nullptr},
      {"an association inside an association",
       std::string(kFeature) +
           "<FileAssociation ProgId=\"a\"><FileAssociation ProgId=\"b\"/></FileAssociation>"
           "</Feature>",
       false, nullptr},
      {"an action without arguments",
       std::string(kFeature) +
           "<FileAssociation ProgId=\"a\"><FileExtension Name=\".x\"><FileAction Type=\"open\"/>"
           "</FileExtension></FileAssociation></Feature>",
       false, nullptr},
      {"an application outside a web site",
       std::string(kFeature) + "<Application Name=\"a\"/></Feature>", false, nullptr},
      {"a definition outside a variable", "<Definition platform=\"All\">x</Definition>", false,
       nullptr},
      {"a definition for an unknown platform",
       "<InstallerVariable name=\"V\"><Definition platform=\"Mars\">x</Definition>"
       "</InstallerVariable>",
       false, nullptr},
      {"a registry key outside a root", "<Registry><Key Name=\"k\" Flag=\"Automatic\"/></Registry>",
       false, nullptr},
      {"an unclosed element", "<Features>", false, nullptr},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new log for each case, so that nothing parsed by one case can influence the next.
    InstalledLog log;
    // Set before parsing so that the revision cases can tell a kept value from a parsed one: with
    // r9, or with no element at all, the number must still be 3.
    log.setRevisionNumber(version(u"3"));
    // EXPECT and not ASSERT, so that one wrong case does not hide the others; the trace above
    // names the case that failed.
    EXPECT_EQ(log.parse(document("<data>" + c.body + "</data>")), c.accepted);
    // Calling an empty std::function would throw, hence the test.
    if (c.check) c.check(log);
  }
}

TEST(InstalledLogTest, ParseEmptiesTheListsButKeepsOtherFields) {
  InstalledLog log = makeGoldenLog();
  // No bytes at all is refused, not taken as an empty log.
  EXPECT_FALSE(log.parse(Bytes()));
  // The golden log comes in with two features, one pending path and one variable, and this
  // document names none of them. Lists start over with each parse, whereas the program name and
  // the licence keep their old values when their elements are absent. Parsing into a used log can
  // thus mix old and new data.
  ASSERT_TRUE(log.parse(document("<data><Owner>next</Owner></data>")));
  EXPECT_EQ(log.getFeatureCount(), 0u);
  EXPECT_EQ(log.getPendingPathCount(), 0u);
  EXPECT_EQ(log.count(), 0);
  EXPECT_EQ(log.owner(), u"next");
  EXPECT_EQ(log.getProgramName(), u"Field Tools");
  EXPECT_TRUE(log.getEula());
}

// The folders the product made outside its features: each spelling once,
// written last, read back; a log without them writes no element (the golden
// bytes), and parsing empties the list.
TEST(InstalledLogTest, MadeFoldersAreWrittenLastAndReadBack) {
  InstalledLog log = makeGoldenLog();
  log.addMadeFolder(u"\\HardDisk\\Installer");
  // The same folder as the line above: case, the direction of the slashes and a trailing slash
  // make no difference. The first spelling is the one that stays, as the expected output shows.
  log.addMadeFolder(u"/harddisk/installer/");
  log.addMadeFolder(u"");
  log.addMadeFolder(u"\\HardDisk");
  // Four calls leave two entries: the second is a duplicate and the empty path is ignored. The
  // parent folder HardDisk is an entry of its own although a folder below it is already listed.
  ASSERT_EQ(log.getMadeFolders().size(), 2u);
  Bytes bytes;
  ASSERT_TRUE(log.write(bytes));
  const std::string text(bytes.begin(), bytes.end());
  // The expected text runs on to the closing data tag, which proves that the element comes last.
  // It also fixes the order of the entries and the indentation of one space for each level.
  EXPECT_NE(text.find(" <MadeFolders>\n  <MadeFolder>\\HardDisk\\Installer</MadeFolder>\n"
                      "  <MadeFolder>\\HardDisk</MadeFolder>\n </MadeFolders>\n</data>"),
            std::string::npos)
      << text;
  InstalledLog read;
  ASSERT_TRUE(read.parse(bytes));
  EXPECT_EQ(read.getMadeFolders(), log.getMadeFolders());
  // Parses into the same object again, since only a list that held entries can show that parsing
  // empties it.
  ASSERT_TRUE(read.parse(document("<data><Owner>next</Owner></data>")));
  EXPECT_TRUE(read.getMadeFolders().empty());
}

TEST(InstalledLogTest, FoldersNestedTooDeepAreRefused) {
  std::string deep = kFeature;
  // The opening and closing loops use the same count, so the document is well formed and the depth
  // is what gets it refused. The test shows that 600 levels are too many, not where the limit
  // lies.
  for (int i = 0; i < 600; ++i) deep += "<Folder Name=\"d\">";
  for (int i = 0; i < 600; ++i) deep += "</Folder>";
  deep += "</Feature>";
  InstalledLog log;
  EXPECT_FALSE(log.parse(document("<data>" + deep + "</data>")));
}

TEST(InstalledLogTest, FeaturesAndPendingPaths) {
  InstalledLog log = makeGoldenLog();
  // Kept beyond the removal, so that the second removeFeature call can be given a feature the log
  // no longer lists.
  const auto main = log.findFeature(u"Main");
  log.removeFeature(main);
  EXPECT_EQ(log.getFeatureCount(), 1u);
  EXPECT_FALSE(log.findFeature(u"Main"));
  log.removeFeature(main);  // no longer listed: nothing happens
  EXPECT_EQ(log.getFeatureCount(), 1u);

  // Static, because the hook is a lambda without captures and could not reach an ordinary local
  // variable.
  static int reports = 0;
  zelutils::setAssertionHook([](const char*, int, const char*) { ++reports; });
  // The golden log has one pending path, so index 1 is just past the end. The call must report one
  // assertion and leave the list alone.
  log.removePendingPath(1);
  // The hook is taken out right after the call under test, so that assertions from later steps are
  // not counted.
  zelutils::setAssertionHook(nullptr);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(log.getPendingPathCount(), 1u);
  log.removePendingPath(0);
  EXPECT_EQ(log.getPendingPathCount(), 0u);

  // Unlike parse, which empties the variables along with the other lists, reset leaves them in
  // place. The capabilities go back to the installer's own value, not to 0.
  log.reset();
  EXPECT_EQ(log.getFeatureCount(), 0u);
  EXPECT_FALSE(log.getEula());
  EXPECT_EQ(log.getCapabilities(), kCapabilityRoboActions);
  EXPECT_EQ(log.count(), 1);  // the variables stay
}

TEST(InstalledLogTest, RecordRegistryKey) {
  // The keys as the installation creates them.
  core::RegistryRoots created;
  auto software =
      addKey(created.root(core::RegistryRootLocalMachine), u"Software", core::RegistryKeyAutomatic);
  auto product = addKey(software, u"Field Tools", core::RegistryKeyPersistent);
  auto settings = addKey(product, u"Settings", core::RegistryKeyAutomatic);
  // This key is never passed to recordRegistryKey; it exists to give Orphan a parent that the log
  // does not know.
  auto other = addKey(created.root(core::RegistryRootLocalMachine), u"Other", 0);
  auto orphan = addKey(other, u"Orphan", 0);

  InstalledLog log;
  // Refers to the log's own tree, so each key recorded below becomes visible here without fetching
  // the registry again.
  const auto& recorded = *log.getRegistry();
  // Parents have to be recorded before their children, as a key whose parent is missing from the
  // log is left out. Software therefore comes first, then Field Tools, and Settings later.
  EXPECT_TRUE(log.recordRegistryKey(HKEY_LOCAL_MACHINE, *software));
  EXPECT_TRUE(log.recordRegistryKey(HKEY_LOCAL_MACHINE, *product));
  ASSERT_TRUE(recorded.findKey(core::RegistryRootLocalMachine, u"Software\\Field Tools"));
  // A copy without children: the installation records each key it creates.
  EXPECT_EQ(
      recorded.findKey(core::RegistryRootLocalMachine, u"Software\\Field Tools")->childCount(), 0u);

  // The parent was not recorded: nothing, and no failure.
  EXPECT_TRUE(log.recordRegistryKey(HKEY_LOCAL_MACHINE, *orphan));
  EXPECT_FALSE(recorded.findKey(core::RegistryRootLocalMachine, u"Other\\Orphan"));
  EXPECT_FALSE(recorded.findKey(core::RegistryRootLocalMachine, u"Other"));

  // The root handle decides the root, not the created tree.
  EXPECT_TRUE(log.recordRegistryKey(HKEY_CURRENT_USER, *software));
  EXPECT_TRUE(recorded.findKey(core::RegistryRootCurrentUser, u"Software"));
  // A root the log does not accept is a failure and returns false, in contrast to the missing
  // parent above, which returns true although nothing is stored.
  EXPECT_FALSE(log.recordRegistryKey(HKEY_USERS, *software));
  // Works after the calls in between because Field Tools was recorded under this root earlier; the
  // key lands below that recorded copy.
  EXPECT_TRUE(log.recordRegistryKey(HKEY_LOCAL_MACHINE, *settings));
  EXPECT_TRUE(recorded.findKey(core::RegistryRootLocalMachine, u"Software\\Field Tools\\Settings"));
}

TEST(InstalledLogTest, ProductEntryStartsWithAnEmptyDocumentAndADefaultLog) {
  const InstalledProductEntry entry;
  ASSERT_TRUE(entry.installData);
  ASSERT_TRUE(entry.installedLog);
  EXPECT_EQ(entry.installedLog->getInstallerVersion().toString(), u"5.1");
  EXPECT_EQ(entry.installedLog->getFeatureCount(), 0u);
}

// Gives each test a platform access that forwards to the device access but can make a chosen write
// fail. The members are initialised after the DeviceTest base has been constructed.
class InstalledLogFileTest : public testsupport::DeviceTest {
 protected:
  std::shared_ptr<testsupport::RecordingPlatformAccess> device_ =
      std::make_shared<testsupport::RecordingPlatformAccess>(
          std::make_shared<testsupport::DevicePlatformAccess>());
  const CowString path_ = u"\\InstalledLog.xml";
};

TEST_F(InstalledLogFileTest, AFailedSaveKeepsTheOldLog) {
  const InstalledLog golden = makeGoldenLog();
  ASSERT_TRUE(saveInstalledLog(*device_, golden, path_));

  InstalledLog changed = makeGoldenLog();
  // Makes the second log differ from the stored one; with equal contents, a save that had wrongly
  // replaced the file would go unnoticed.
  changed.setProgramName(u"Changed");
  // Armed only after the first save has succeeded, so that the failure hits the second save, when
  // there is already an old file to lose.
  device_->failWrite(1);
  EXPECT_FALSE(saveInstalledLog(*device_, changed, path_));

  Bytes stored;
  // Reads the file itself back and compares all of it, so a truncated or partly overwritten log
  // fails as well as a replaced one.
  ASSERT_TRUE(platform::readWholeFile(*device_, stored, path_));
  EXPECT_EQ(text(stored), text(writeLog(golden)));
  InstalledLog read;
  ASSERT_TRUE(read.parse(stored));
  EXPECT_EQ(read.getProgramName(), u"Field Tools");
}

}  // namespace
}  // namespace instlogic
