/*
 * Drives the XML project-file reader with documents built in memory and one fixture file, then
 * checks the resulting InstallData. Small string helpers wrap a test body in the declaration, root
 * and version, so a case needs to spell out just the elements it is about. The tests cover one
 * full read, tables of refused and leniently read bodies, nesting limits, the state left after a
 * failure, and a second parse into the same object. The last test bypasses InstallData and feeds
 * the group readers through a handler of its own, with read state that the handler owns.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/documents/InstallDataReader.h"
#include "core/documents/InstallItemsXml.h"
#include "core/model/InstallData.h"
#include "core/values/Themes.h"
#include "zelutils/tests/StringPrinters.h"

namespace {

using namespace core;
using zelutils::CowString;
using Bytes = std::vector<std::uint8_t>;

// Copies the characters one for one, with no terminating zero, so the vector's size is exactly the
// document length that the parser sees.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Reads the fixture relative to the source tree, so the tests do not depend on the working
// directory. KORVAN_SOURCE_DIR has to be defined as a string by the build.
Bytes fixture() {
  // Binary mode hands the reader the file's own bytes, without the line-end translation that text
  // mode does on Windows.
  std::ifstream in(
      std::filesystem::path(KORVAN_SOURCE_DIR) / "core" / "tests" / "data" / "data.xml",
      std::ios::binary);
  // The empty braces become a default-constructed iterator, which marks the end of the stream. If
  // the file cannot be opened the result is an empty vector, which parse refuses, so a missing
  // fixture shows up as a failed ASSERT_TRUE in the calling test.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A document around the body: declaration, root and version.
Bytes document(const std::string& body) {
  // The body goes in unescaped directly after a valid version 3, so the version has been accepted
  // before the first element of the body is read. Cases about the declaration, the root or the
  // version itself must build their bytes without this helper.
  return bytesOf("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<data>\n <Version>3</Version>\n" +
                 body + "</data>\n");
}

// A feature start tag with the six attributes the reader needs.
std::string feature(const std::string& name) {
  // Leaves the element open: whoever calls this must append a matching "</Feature>", or the
  // document is refused as unclosed. The name is inserted without escaping, so it must not contain
  // quotes or markup characters.
  return "<Feature Name=\"" + name +
         "\" Prompt=\"\" FullInst=\"Yes\" ReqSpace=\"0\" Digest=\"\" Timestamp=\"0\">";
}

// The "Feature" category holding one feature named Program with the body.
std::string inProgram(const std::string& body) {
  // Both features are closed here, so the body must be balanced in itself. What it holds is found
  // afterwards under the path "Feature/Program".
  return feature("Feature") + feature("Program") + body + "</Feature></Feature>\n";
}

// The cast does not check the type, and the index is passed straight on. Tests assert
// folderCount() before they call this.
std::shared_ptr<FolderNode> folderAt(const ContentElement& element, unsigned index) {
  return std::static_pointer_cast<FolderNode>(element.folder(index));
}

// Parses the fixture once and then goes through the model group by group. The expected values
// mirror data.xml, so a change to that file has to be matched here. Sizes and pointers are checked
// with ASSERT, which ends the test before a later line would index or dereference something
// absent; plain values use EXPECT, so one run reports several mismatches.
TEST(InstallDataReaderTest, ReadsEveryConstructOfTheFixture) {
  InstallData data;
  std::vector<CowString> includes;
  // The second argument collects the include paths found in the document. It is optional, and most
  // tests leave it out.
  ASSERT_TRUE(data.parse(fixture(), &includes));

  // Settings: elements, legacy elements, and a platform's own settings.
  const ProjectSettings& settings = data.settings();
  EXPECT_EQ(settings.programName(), u"Survey Pro");
  EXPECT_EQ(settings.programVersionText(), u"4.2.1");
  EXPECT_EQ(settings.author(), u"Field Tools");
  EXPECT_EQ(settings.programUuidText(), u"{0F8FAD5B-D9CB-469F-A165-70867728950E}");
  EXPECT_EQ(settings.bkGndTheme(), ThemeBlue);
  EXPECT_EQ(settings.installFolderMobile(), u"\\Survey");
  ASSERT_EQ(data.platformCount(), 2);
  // findPlatform gives an index into the document's platform list, not a platform, so the result
  // has to go through platform(). A result of zero or more means the platform is present, which is
  // what the Win32 check below relies on.
  const auto wm6 = data.platform(data.findPlatform(PlatformWm6));
  // The same setting was read as "\Survey" from the document's settings above. Both values must
  // survive side by side, which shows that a platform's settings do not overwrite the document's.
  EXPECT_EQ(wm6->settings().installFolderMobile(), u"\\Program Files\\Survey");
  EXPECT_EQ(wm6->requirements().size(), 2u);
  EXPECT_EQ(wm6->requirements().at(u"MinMemory"), u"64");
  EXPECT_GE(data.findPlatform(PlatformWin32), 0);
  ASSERT_EQ(includes.size(), 1u);
  EXPECT_EQ(includes[0], u"..\\common\\common.xml");

  // Installer variables; the legacy user folder is added where it stands.
  const InstallerVariableList& variables = data.installerVariables();
  ASSERT_EQ(variables.count(), 3);
  // Index 2 is the last of the three variables. Fetching it by position rather than by name is
  // what proves the order; the others are looked up by name.
  const auto userDir = variables.variable(2);
  EXPECT_EQ(userDir->name(), u"USERDIR");
  // One legacy element supplies two defaults, one for Windows and one for controllers, and they
  // end up as separate per-platform values of a single variable.
  EXPECT_EQ(userDir->exactValue(PlatformWindows, 0), u"<PERSONAL>\\Survey");
  EXPECT_EQ(userDir->exactValue(PlatformControllers, 0), u"\\My Documents\\Survey");
  const auto dataDir = variables.findByName(u"DATADIR");
  EXPECT_TRUE(dataDir->isPersistent());
  EXPECT_EQ(dataDir->exactValue(PlatformWm6, 0), u"\\Storage\\Data");
  EXPECT_EQ(dataDir->exactValue(PlatformWindows, 1), u"<APPDATA>\\Survey");
  EXPECT_EQ(dataDir->exactValue(PlatformAll, 0), u"<TARGETDIR>\\Data");
  EXPECT_FALSE(variables.findByName(u"LOGDIR")->isPersistent());

  // The feature tree below the category "Feature": its own attributes are
  // dropped, the three levels below keep theirs.
  EXPECT_EQ(data.featureRoot()->mode(), FeatureModeNotVisible);
  // This pointer is the base for the content and install item checks further down, so the test
  // stops here if the path does not resolve.
  const auto program = data.findElement(u"Feature/Program");
  ASSERT_TRUE(program);
  EXPECT_EQ(program->prompt(), u"Survey program");
  EXPECT_EQ(program->presel(), FeaturePreselRequired);
  // The platforms are a bit set with one mask per platform, so the expected value is the OR of the
  // two masks, and an extra platform would fail the comparison as surely as a missing one.
  EXPECT_EQ(program->platforms(), platformMask(PlatformWm6) | platformMask(PlatformWin32));
  const auto german = data.findElement(u"Feature/Program/Help/German");
  ASSERT_TRUE(german);
  EXPECT_EQ(german->localeId(), 1031);
  EXPECT_EQ(german->fileCount(), 1u);
  ASSERT_EQ(program->componentFeatureCount(), 1u);
  EXPECT_EQ(program->componentFeature(0), u"Runtime");
  ASSERT_EQ(program->requiredRedistCount(), 1u);
  EXPECT_EQ(program->requiredRedist(0), u"NetCF35");

  // Content: a top-level "Windows" gets angle brackets, the nested one not;
  // folder options; flags written signed.
  ASSERT_EQ(program->folderCount(), 2u);
  const auto target = folderAt(*program, 0);
  EXPECT_EQ(target->name(), u"<TARGETDIR>");
  EXPECT_EQ(target->flags(), 4u);
  const auto exe = std::static_pointer_cast<FileNode>(target->child(0));
  EXPECT_EQ(exe->name(), u"survey.exe");
  EXPECT_EQ(exe->flags(), 8u);
  EXPECT_EQ(exe->sourcePath(), u"C:\\src\\survey.exe");
  // The options belong to the folder node, which target keeps alive after the temporary pointer
  // from the cast is gone. The result is null for a folder without options, hence the check before
  // it is dereferenced.
  const FolderOptions* options =
      std::static_pointer_cast<FolderNode>(target->child(1))->existingOptions();
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->sourceFolder, u"C:\\maps");
  EXPECT_EQ(options->includeSubFolders, 0);
  EXPECT_EQ(options->includeAllFiles, 0);
  EXPECT_EQ(options->filterInclude, u"*.map");
  EXPECT_EQ(options->filterExclude, u"*.bak");
  const auto windows = folderAt(*program, 1);
  EXPECT_EQ(windows->name(), u"<Windows>");
  // A flags value of -1 has all 32 bits set, so it reads back as 0xFFFFFFFF once it is held
  // unsigned. A reader that accepted only non-negative numbers would fail here.
  EXPECT_EQ(windows->flags(), 0xFFFFFFFFu);
  EXPECT_EQ(windows->child(0)->name(), u"Windows");

  // The registry lands in the innermost feature, "Help".
  const auto help = data.findElement(u"Feature/Program/Help");
  // Program encloses Help, so this check catches registry content being attached to the outer
  // feature instead of the one that is open at that point.
  EXPECT_FALSE(program->hasRegistryContent());
  const auto helpPath =
      help->registry()->findKey(RegistryRootLocalMachine, u"Software\\Survey\\HelpPath");
  // findKey reaches values as well as keys by path. The null test comes first so that isValue() is
  // not called on nothing, and isValue() is what justifies the unchecked cast to RegistryValue
  // below.
  ASSERT_TRUE(helpPath && helpPath->isValue());
  EXPECT_EQ(std::static_pointer_cast<RegistryValue>(helpPath)->data(), u"\\Survey\\Help");

  // Install items.
  ASSERT_EQ(program->shortcutCount(), 1u);
  EXPECT_EQ(program->shortcut(0)->linkPos(), ShortcutMenuPrograms);
  // Icon indexes may be negative, so the sign has to survive the reading.
  EXPECT_EQ(program->shortcut(0)->iconIndex(), -2);
  ASSERT_EQ(program->environmentVarCount(), 1u);
  const auto env = program->environmentVar(0);
  EXPECT_EQ(env->type(), EnvironmentVarSystem);
  EXPECT_EQ(env->placement(), EnvironmentVarPrefix);
  EXPECT_EQ(env->wasPresent(), EnvironmentVarWasPresentNo);
  EXPECT_FALSE(env->removeOnUninstall());
  ASSERT_EQ(program->fileAssociationCount(), 1u);
  const auto association = program->fileAssociation(0);
  ASSERT_EQ(association->extensionCount(), 1u);
  const auto extension = association->extension(0);
  EXPECT_EQ(extension->expAssReset(), FileExtensionResetNone);
  EXPECT_EQ(extension->actionArguments(FileVerbPrint), u"/print \"%1\"");
  ASSERT_EQ(program->featureScriptCount(), 1u);
  EXPECT_EQ(program->featureScript(0)->executionTime(), FeatureScriptOnUninstall);
  const IisContent& iis = program->iisContent();
  ASSERT_EQ(iis.appPoolCount(), 1u);
  EXPECT_EQ(iis.appPool(0)->identity(), AppPoolLocalSystem);
  ASSERT_EQ(iis.webSiteCount(), 1u);
  EXPECT_EQ(iis.webSite(0)->port(), 8080);
  ASSERT_EQ(iis.webSite(0)->applicationCount(), 1u);
  EXPECT_EQ(iis.webSite(0)->application(0)->sourcePath(), u"<TARGETDIR>");

  // "ExtraData": EULA and Redist reused (whatever the case), ReqInfo added.
  const auto extra = data.extraDataRoot();
  // EULA, Redist and ReqInfo make three. Had "Redist" been added again instead of matched to the
  // child already there, the count would be four.
  ASSERT_EQ(extra->subFeatureCount(), 3u);
  EXPECT_EQ(extra->subFeature(1)->name(), u"Redist");
  EXPECT_EQ(extra->subFeature(2)->name(), u"ReqInfo");
  EXPECT_EQ(data.eulaFeature()->subFeature(0)->localeId(), 1033);

  // Language templates.
  ASSERT_EQ(data.languageTemplateCount(), 1);
  const auto languages = data.languageTemplate(0);
  EXPECT_EQ(languages->pattern(), u"<TARGETDIR>\\Help\\help_%5.chm");
  EXPECT_EQ(languages->iniGen(), LanguageIniGenLikeKorvan);
  EXPECT_TRUE(languages->isMain());
  EXPECT_EQ(languages->mode(), LanguageUserSelectOthers);
  EXPECT_EQ(languages->uninstallScript(), u"lang_out");

  // Custom actions: the one inside "Redistributables" is not listed.
  ASSERT_EQ(data.customActionCount(), 1);
  const auto readme = data.customAction(0);
  EXPECT_EQ(readme->name(), u"Readme");
  EXPECT_EQ(readme->actionType(), CustomActionLaunchExecutable);
  EXPECT_EQ(readme->installerType(), CustomActionControllerOnly);
  EXPECT_EQ(readme->storeLocation(), CustomActionInstalledWithTheProduct);
  // The mask is compared as a plain number: 3 has the two lowest bits set.
  EXPECT_EQ(readme->executionMask(), 3);
  EXPECT_EQ(readme->postInstallMode(), CustomActionShowChecked);
  ASSERT_EQ(readme->folderCount(), 1u);
  EXPECT_EQ(readme->folder(0)->name(), u"<Docs>");
  EXPECT_EQ(readme->fileCount(), 1u);
  ASSERT_EQ(readme->requiredRedistCount(), 1u);
  EXPECT_EQ(readme->requiredRedist(0), u"Viewer");
  // This vector is filled by the action sequence here and passed again to customPageSequence
  // further down, whose return value of 1 is what gets checked there.
  std::vector<CowString> names;
  EXPECT_TRUE(data.customActionSequence(u"POST-EXIT", names));
  EXPECT_EQ(names, std::vector<CowString>{u"Readme"});

  // The custom page with its nested layout.
  ASSERT_EQ(data.customPageCount(), 1);
  const auto page = data.customPage(0);
  EXPECT_EQ(page->title(), u"Your account");
  // Another bit set compared as a number: 5 is 4 + 1, so the first and third bits are set and the
  // second is not.
  EXPECT_EQ(page->supportedModes(), 5);
  EXPECT_EQ(page->targetPlatMask(), platformMask(PlatformWm6) | platformMask(PlatformWin32));
  EXPECT_EQ(page->onNextScript(), u"return check()");
  ASSERT_TRUE(page->layout());
  ASSERT_EQ(page->layout()->childCount(), 2u);
  // The lookup starts at the layout's second child, so it passes only if "name" was placed inside
  // that nested layout. The margin of -5 shows that margins are read as signed numbers.
  EXPECT_EQ(page->layout()->child(1)->findById(u"name")->marginRight(), -5);
  EXPECT_EQ(data.customPageSequence(u"Welcome page", names), 1);

  // Banners and build configurations.
  EXPECT_EQ(data.bannerInterval(), 8000);
  ASSERT_EQ(data.bannerCount(), 1);
  const auto banner = data.banner(0);
  EXPECT_EQ(banner->origPath(), u"C:\\src\\banner");
  EXPECT_TRUE(banner->isAvailable(ScreenQvga));
  EXPECT_TRUE(banner->isAvailable(ScreenPpcLandscape));
  // Availability and format are recorded separately: this screen is available, yet its picture is
  // not a JPEG.
  EXPECT_FALSE(banner->isJpeg(ScreenPpcLandscape));
  EXPECT_FALSE(banner->isAvailable(ScreenPc));
  ASSERT_EQ(data.buildConfigurationCount(), 1);
  const auto build = data.buildConfiguration(0);
  EXPECT_EQ(build->name(), u"Field");
  EXPECT_EQ(build->overriddenInstallerName(), u"SurveySetup");
  EXPECT_EQ(build->redistInclMode(), RedistInclNone);
}

// parse returns just a bool, so the test cannot tell why a document was refused. A new case should
// therefore be correct in everything except the one fault that its label names; otherwise it may
// pass for an unrelated reason.
TEST(InstallDataReaderTest, RefusesTheDocumentAtTheFirstRefusedElement) {
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  // Opens two elements and closes neither. The one case that uses it supplies both end tags after
  // its file action, so the document stays well-formed and the missing Arguments attribute is the
  // sole fault.
  const std::string assoc = "<FileAssociation ProgId=\"P\"><FileExtension Name=\".x\">";
  // Cases about the version, the root or missing ends assemble raw bytes from the declaration,
  // while the rest go through document(). Some sit one step from an accepted form: the feature
  // with 5 attributes is the usual start tag without Timestamp, and "Tools" beside "TOOLS" shows
  // that sibling names are compared without regard to case.
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"version 2", bytesOf(declaration + "<data><Version>2</Version></data>")},
      {"version not a number", bytesOf(declaration + "<data><Version>three</Version></data>")},
      {"another root", bytesOf(declaration + "<InstalledLog><Version>3</Version></InstalledLog>")},
      {"a second root", bytesOf(declaration + "<data/><data/>")},
      {"no element at all", bytesOf(declaration)},
      {"an XML comment", document("<!-- note -->\n")},
      {"single quotes", document("<Banners Interval='5'/>\n")},
      {"unclosed element", bytesOf(declaration + "<data><Features>")},
      {"feature with 5 attributes",
       document("<Feature Name=\"Feature\" Prompt=\"\" FullInst=\"Yes\" ReqSpace=\"0\" "
                "Digest=\"\"/>\n")},
      {"feature without a name",
       document(feature("Feature") + feature("") + "</Feature></Feature>\n")},
      {"duplicate sibling in another case",
       document(feature("Feature") + feature("Tools") + "</Feature>" + feature("TOOLS") +
                "</Feature></Feature>\n")},
      {"feature inside a registry root",
       document(inProgram("<HKEY_LOCAL_MACHINE>" + feature("Inner") +
                          "</Feature></HKEY_LOCAL_MACHINE>"))},
      {"variable with 3 attributes",
       document("<Variables><Variable Type=\"Author\" Value=\"x\" Extra=\"\"/></Variables>\n")},
      {"platform with an unknown name", document("<Platform Type=\"Palm\"/>\n")},
      {"platform with 2 attributes", document("<Platform Type=\"Wm6\" Other=\"\"/>\n")},
      {"requirement outside a platform",
       document("<Requirement name=\"MinMemory\" param=\"1\"/>\n")},
      {"definition with an unknown platform",
       document("<InstallerVariable name=\"V\"><Definition platform=\"Palm\">x</Definition>"
                "</InstallerVariable>\n")},
      {"definition before its variable", document("<Definition platform=\"All\">x</Definition>\n")},
      {"installer variable without a name", document("<InstallerVariable persistent=\"yes\"/>\n")},
      {"nested installer variable",
       document("<InstallerVariable name=\"A\"><InstallerVariable name=\"B\"/>"
                "</InstallerVariable>\n")},
      {"user folder with 4 attributes",
       document("<UserFolder name=\"U\" windef=\"a\" cntrldef=\"b\" x=\"\"/>\n")},
      {"language template with 3 attributes",
       document("<LanguageTemplate feature=\"F\" pattern=\"p\" inigen=\"None\"/>\n")},
      {"component feature outside a feature",
       document("<ComponentFeature>Runtime</ComponentFeature>\n")},
      {"folder outside a feature", document("<Folder Name=\"A\" Flags=\"0\"/>\n")},
      {"file outside a folder", document(inProgram("<File Name=\"a\" Flags=\"0\"/>"))},
      {"file with 1 attribute",
       document(inProgram("<Folder Name=\"A\"><File Name=\"a\"/></Folder>"))},
      {"redist outside a feature or action", document("<Redist>Base</Redist>\n")},
      {"empty redist", document(inProgram("<Redist></Redist>"))},
      {"key outside any feature",
       document("<Registry><HKEY_LOCAL_MACHINE><Key Name=\"A\" Flag=\"Automatic\"/>"
                "</HKEY_LOCAL_MACHINE></Registry>\n")},
      {"shortcut outside a feature",
       document("<Shortcut Name=\"S\" LinkPos=\"Desktop\" LinkedTo=\"x\"/>\n")},
      {"shortcut without a name",
       document(inProgram("<Shortcut LinkPos=\"Desktop\" LinkedTo=\"x\"/>"))},
      {"file action outside an extension",
       document(inProgram("<FileAction Type=\"open\" Arguments=\"x\"/>"))},
      {"file action without arguments",
       document(
           inProgram(assoc + "<FileAction Type=\"open\"/></FileExtension></FileAssociation>"))},
      {"nested file association",
       document(inProgram("<FileAssociation ProgId=\"A\"><FileAssociation ProgId=\"B\"/>"
                          "</FileAssociation>"))},
      {"application outside a web site",
       document(inProgram("<Application Name=\"a\" AppPool=\"p\"/>"))},
      {"app pool outside a feature", document("<AppPool Name=\"p\"/>\n")},
      {"banner screen outside a banner",
       document("<BannerScreenElement Screen=\"PPC\" Available=\"Yes\" Format=\"Bmp\"/>\n")},
      {"banner without a base name", document("<BannerElement OrigPath=\"a\" Link=\"b\"/>\n")},
      {"build configuration without a name",
       document("<BuildConfiguration InstallerType=\"Web\" InstallerPlat=\"PC\" "
                "TargetPlatMask=\"Wm6\" RedistInclMode=\"None\"/>\n")},
      {"custom page without a name", document("<CustomPage Title=\"t\"/>\n")},
      {"nested custom page",
       document("<CustomPage Name=\"A\"><CustomPage Name=\"B\"/></CustomPage>\n")},
      {"layout outside a custom page", document("<LinearLayout Id=\"\" IsVertical=\"yes\"/>\n")},
  };
  // A new InstallData for each case keeps the partial content left by one refused document from
  // influencing the next. The label is printed with the failure, since the loop would otherwise
  // not show which case it was.
  for (const auto& c : cases) {
    InstallData data;
    EXPECT_FALSE(data.parse(c.bytes)) << c.what;
  }
}

// Start and end tags are balanced in each of these documents, so a refusal comes from the depth
// and not from an unclosed element.
TEST(InstallDataReaderTest, RefusesTreesNestedBeyondTheLimits) {
  std::string features = feature("Feature");
  std::string ends = "</Feature>";
  // The category plus F0 to F199 gives 201 nested features, and ends starts with one end tag so
  // that it closes 201 as well. If kMaxFeatureDepth were ever raised to 201 or more, this loop
  // would have to grow with it.
  for (int i = 0; i < 200; ++i) {
    features += feature("F" + std::to_string(i));
    ends += "</Feature>";
  }
  InstallData deepFeatures;
  EXPECT_FALSE(deepFeatures.parse(document(features + ends + "\n")));

  std::string folders;
  // The folders can share one name because each lies inside the one before, so no two of them are
  // siblings.
  for (int i = 0; i < 2000; ++i) folders += "<Folder Name=\"f\">";
  for (int i = 0; i < 2000; ++i) folders += "</Folder>";
  InstallData deepFolders;
  EXPECT_FALSE(deepFolders.parse(document(inProgram(folders))));

  // Within the limits the same shapes are read.
  std::string shallow = feature("Feature");
  // Counting starts at 1 because the category already takes one level. With a limit of 4, the loop
  // would add F1, F2 and F3, making exactly 4 features, and the loop below would write 4 end tags.
  // The cast avoids comparing a signed with an unsigned number.
  for (int i = 1; i < static_cast<int>(InstallDataReader::kMaxFeatureDepth); ++i) {
    shallow += feature("F" + std::to_string(i));
  }
  for (std::size_t i = 0; i < InstallDataReader::kMaxFeatureDepth; ++i) shallow += "</Feature>";
  InstallData deepest;
  EXPECT_TRUE(deepest.parse(document(shallow + "\n")));
}

// A failed parse is not rolled back: elements handled before the refused one stay in the object. A
// caller that needs the earlier state after a failure has to parse into a separate InstallData.
TEST(InstallDataReaderTest, KeepsWhatWasReadBeforeAFailure) {
  InstallData data;
  // The vector starts with an entry of its own so that the final comparison can tell untouched
  // from cleared, replaced or appended to.
  std::vector<CowString> includes{u"kept"};
  // The bad version comes last on purpose. The include and the custom action have been read by
  // then, so the test can show that the action stays while the include path is withheld.
  EXPECT_FALSE(data.parse(document("<IncludeFile>a.xml</IncludeFile>\n"
                                   "<CustomActions><CustomAction Name=\"First\"/></CustomActions>\n"
                                   "<Version>4</Version>\n"),
                          &includes));
  ASSERT_EQ(data.customActionCount(), 1);
  EXPECT_EQ(data.customAction(0)->name(), u"First");
  // Include paths are handed back only for a document that was read.
  EXPECT_EQ(includes, std::vector<CowString>{u"kept"});
}

// The second document has an empty Program, one new action and a new interval. Features are
// rebuilt, so Help disappears; actions accumulate, 1 + 1 = 2; the single interval value goes from
// 8000 to 100, while the banner list keeps its one entry.
TEST(InstallDataReaderTest, SecondDocumentReplacesFeaturesAndAppendsTheRest) {
  InstallData data;
  ASSERT_TRUE(data.parse(fixture()));
  ASSERT_TRUE(data.parse(
      document(inProgram("") + "<CustomActions><CustomAction Name=\"Cleanup\"/></CustomActions>\n"
                               "<Banners Interval=\"100\"/>\n")));
  EXPECT_EQ(data.customActionCount(), 2);
  EXPECT_TRUE(data.findCustomAction(u"Readme"));
  EXPECT_TRUE(data.findCustomAction(u"Cleanup"));
  ASSERT_EQ(data.featureRoot()->subFeatureCount(), 1u);
  EXPECT_FALSE(data.findElement(u"Feature/Program/Help"));
  EXPECT_EQ(data.bannerInterval(), 100);
  EXPECT_EQ(data.bannerCount(), 1);
  // The reused ExtraData children stay, with what the first document gave.
  EXPECT_EQ(data.extraDataRoot()->subFeatureCount(), 3u);
}

// Shapes the reader passes over or reads although the writer never writes
// them so, and the value words whose reading is not the mirror of their
// writing.
TEST(InstallDataReaderTest, ReadsLenientlyWhereTheFormatAllows) {
  using Check = std::function<void(const InstallData&)>;
  // The lookup runs when a check is called, on the data passed in, because the table below is
  // built before any document has been parsed.
  const auto program = [](const InstallData& data) { return data.findElement(u"Feature/Program"); };
  // The attributes are pasted right behind Value="x", so a non-empty argument must begin with a
  // space. For example, " RemoveTrailingSlash=\"no\"" becomes a third attribute of the element.
  const auto environmentVar = [](const std::string& attributes) {
    return inProgram("<EnvironmentVar Name=\"V\" Value=\"x\"" + attributes + "/>");
  };
  // Each entry pairs a body with the check to run on its result. The checks return void because
  // ASSERT macros contain a bare return; such a failure leaves the check, not the whole test.
  const struct {
    const char* what;
    std::string body;
    Check check;
  } cases[] = {
      {"unknown variable type passed over",
       "<Variable Type=\"NoSuchKey\" Value=\"x\"/><Variable Type=\"Author\" Value=\"A\"/>\n",
       [](const InstallData& data) { EXPECT_EQ(data.settings().author(), u"A"); }},
      {"refused variable value dropped",
       "<Variable Type=\"ProgramVersion\" Value=\"not.a.version\"/>\n",
       [](const InstallData& data) {
         // The bad value costs just this setting, not the document: parse still succeeds and the
         // lookup gives an empty string.
         EXPECT_EQ(data.settings().lookup(PropertyProgramVersion), u"");
       }},
      {"platform variable leaves the document's",
       "<Platform Type=\"controllers\"><Variable Type=\"Author\" Value=\"P\"/></Platform>\n"
       "<Variable Type=\"Author\" Value=\"D\"/>\n",
       [](const InstallData& data) {
         // The document's own Author comes after the platform has closed, so this also shows that
         // the end of a platform switches later variables back to the document's settings.
         EXPECT_EQ(data.settings().author(), u"D");
         EXPECT_EQ(data.platform(data.findPlatform(PlatformControllers))->settings().author(),
                   u"P");
       }},
      {"legacy setting inside a platform goes to the document",
       "<Platform Type=\"Wm6\"><ProgramName>N</ProgramName></Platform>\n",
       [](const InstallData& data) { EXPECT_EQ(data.settings().programName(), u"N"); }},
      {"invalid package uuid dropped", "<PackageUuid>nope</PackageUuid>\n",
       [](const InstallData& data) { EXPECT_EQ(data.settings().programUuidText(), u""); }},
      {"available platforms -1 is every platform", "<AvailablePlatforms>-1</AvailablePlatforms>\n",
       [](const InstallData& data) {
         // All bits of -1 are set, but the stored mask is cut to the platforms that exist: 511 is
         // 2^9 - 1, the nine lowest bits.
         EXPECT_EQ(data.platformCount(), kPlatformCount);
         EXPECT_EQ(data.settings().availablePlatforms(), 511);
       }},
      {"requirement with an empty name dropped",
       "<Platform Type=\"Wm6\"><Requirement name=\"\" param=\"1\"/></Platform>\n",
       [](const InstallData& data) { EXPECT_TRUE(data.platform(0)->requirements().empty()); }},
      {"shortcut outside Shortcuts", inProgram("<Shortcut Name=\"S\" LinkPos=\"desktop\"/>"),
       [&](const InstallData& data) {
         // Besides the missing Shortcuts parent, this entry has no LinkedTo and writes "desktop"
         // in lower case. All three are accepted, whereas a missing Name refuses the document.
         ASSERT_EQ(program(data)->shortcutCount(), 1u);
         EXPECT_EQ(program(data)->shortcut(0)->linkPos(), ShortcutDesktop);
       }},
      {"file action with an unknown verb stores nothing",
       inProgram("<FileAssociation ProgId=\"P\"><FileExtension Name=\".x\">"
                 "<FileAction Type=\"launch\" Arguments=\"a\"/></FileExtension></FileAssociation>"),
       [&](const InstallData& data) {
         // The extension itself is kept and only the action is dropped. A file action with no
         // Arguments, by contrast, makes the whole parse fail.
         EXPECT_TRUE(program(data)->fileAssociation(0)->extension(0)->actions().empty());
       }},
      {"unknown elements and grouping anywhere", "<Whatever a=\"1\"><Content/></Whatever>\n",
       [](const InstallData&) {}},
      {"redist inside a redistributable action",
       "<Redistributables><CustomAction Name=\"R\"><Redist>B</Redist></CustomAction>"
       "</Redistributables>\n",
       [](const InstallData& data) { EXPECT_EQ(data.customActionCount(), 0); }},
      {"top-level Program stands for the category",
       feature("Program") + feature("Tools") + "</Feature></Feature>\n",
       [](const InstallData& data) { EXPECT_TRUE(data.findElement(u"Feature/Tools")); }},
      {"folder after a sub-feature starts a new top-level folder",
       inProgram(feature("Sub") + "</Feature><Folder Name=\"A\"/>"),
       [&](const InstallData& data) { EXPECT_EQ(program(data)->folder(0)->name(), u"<A>"); }},
      // The asymmetric word rules.
      {"WasPresent: any word but No is present", environmentVar(" WasPresent=\"maybe\""),
       [&](const InstallData& data) {
         EXPECT_EQ(program(data)->environmentVar(0)->wasPresent(), EnvironmentVarWasPresentYes);
       }},
      {"WasPresent absent is not recorded", environmentVar(""),
       [&](const InstallData& data) {
         // The rule that any word but No means present applies to a written attribute only.
         // Treating an absent one as an empty word would wrongly give EnvironmentVarWasPresentYes.
         EXPECT_EQ(program(data)->environmentVar(0)->wasPresent(), 0);
       }},
      {"RemoveTrailingSlash: any word but No sets it", environmentVar(" RemoveTrailingSlash=\"x\""),
       [&](const InstallData& data) {
         EXPECT_TRUE(program(data)->environmentVar(0)->removeTrailingSlash());
       }},
      {"RemoveTrailingSlash: no clears it", environmentVar(" RemoveTrailingSlash=\"no\""),
       [&](const InstallData& data) {
         EXPECT_FALSE(program(data)->environmentVar(0)->removeTrailingSlash());
       }},
      {"StoreLocation: only exactly InsideInstaller clears",
       "<CustomAction Name=\"A\" StoreLocation=\"insideinstaller\"/>\n",
       [](const InstallData& data) {
         // The word differs from InsideInstaller only in case. That is enough to miss the match,
         // unlike LinkPos or installMode, where case is ignored.
         EXPECT_EQ(data.customAction(0)->storeLocation(), CustomActionInstalledWithTheProduct);
       }},
      {"Screen: unknown word is PPC_Wide, absent is QVGA",
       "<BannerElement BaseName=\"b\" Link=\"\">"
       "<BannerScreenElement Screen=\"ppc\" Available=\"Yes\" Format=\"Jpeg\"/>"
       "<BannerScreenElement Available=\"Yes\" Format=\"Jpeg\" Other=\"\"/></BannerElement>\n",
       [](const InstallData& data) {
         EXPECT_TRUE(data.banner(0)->isAvailable(ScreenPpcLandscape));
         EXPECT_TRUE(data.banner(0)->isAvailable(ScreenQvga));
         // Makes clear that lower-case "ppc" was not matched loosely to the portrait screen: it
         // counts as an unknown word and lands on the landscape one.
         EXPECT_FALSE(data.banner(0)->isAvailable(ScreenPpcPortrait));
       }},
      {"installall after installMode wins",
       "<LanguageTemplate feature=\"F\" pattern=\"p\" installMode=\"UserSelectOthers\" "
       "installall=\"Yes\"/>\n",
       [](const InstallData& data) {
         // Both attributes set the same mode and are applied in the order written, so the later
         // one decides. The next case swaps them and expects the opposite result.
         EXPECT_EQ(data.languageTemplate(0)->mode(), LanguageInstallAll);
       }},
      {"installMode after installall wins, ignoring case",
       "<LanguageTemplate feature=\"F\" installall=\"Yes\" pattern=\"p\" "
       "installMode=\"userselectothers\"/>\n",
       [](const InstallData& data) {
         EXPECT_EQ(data.languageTemplate(0)->mode(), LanguageUserSelectOthers);
         // This template has no inigen attribute, so the value checked here is the default.
         EXPECT_EQ(data.languageTemplate(0)->iniGen(), LanguageIniGenNone);
       }},
  };
  for (const auto& c : cases) {
    // Adds the case label to failures raised inside the check functions, which do not know which
    // case they belong to.
    SCOPED_TRACE(c.what);
    InstallData data;
    ASSERT_TRUE(data.parse(document(c.body)));
    c.check(data);
  }

  // Neither a declaration nor a Version element is required; a version is refused only when it is
  // present and wrong. The same object is then given no bytes at all, which is a failure and not
  // an empty document.
  InstallData withoutVersion;
  EXPECT_TRUE(withoutVersion.parse(bytesOf("<data><ProgramName>P</ProgramName></data>")));
  EXPECT_FALSE(withoutVersion.parse(Bytes()));
}

// The group readers on their own, as another document's reader chains them.
TEST(InstallDataReaderTest, ItemAndVariableReadersWorkOnTheirOwnState) {
  // Shows the calls another reader has to make: variable elements go to InstallDataReader, and
  // everything else, including the unknown Block, goes to the item reader. The element's text
  // arrives together with its start, so a Definition is complete in one call. The handler must not
  // be copied once variables.target points at its own list.
  struct Handler final : zelutils::XmlHandler {
    FeatureItemReadState items;
    InstallerVariableReadState variables;
    InstallerVariableList list;
    bool startElement(const zelutils::XmlRange& name, const zelutils::XmlAttributes& attributes,
                      const CowString& text) override {
      if (name.equals("InstallerVariable")) {
        return InstallDataReader::readInstallerVariable(variables, attributes);
      }
      if (name.equals("Definition")) {
        return InstallDataReader::readDefinition(variables, attributes, text);
      }
      return FeatureItemXmlReader::startElement(items, name, attributes);
    }
    bool endElement(const zelutils::XmlRange& name) override {
      // A variable needs this call at its end tag as well as the one at its start. A Definition
      // has no closing step of its own, so its end tag simply falls through to the item reader.
      if (name.equals("InstallerVariable")) return InstallDataReader::finishVariable(variables);
      return FeatureItemXmlReader::endElement(items, name);
    }
  };
  // The reader gets a pointer and a length, so bytes has to stay alive until parse returns. parse
  // runs only if open succeeded.
  const auto read = [](Handler& handler, const std::string& text) {
    const Bytes bytes = bytesOf(text);
    zelutils::XmlReader reader;
    return reader.open(bytes.data(), bytes.size()) && reader.parse(handler);
  };

  Handler handler;
  // The item state needs a feature to fill and the variable state a list to add to. Both must be
  // set before reading starts, as the handler without them shows at the end of this test.
  handler.items.feature = std::make_shared<Feature>();
  handler.variables.target = &handler.list;
  // The application names pool "p" before the AppPool element appears, so the order of the two
  // does not matter to the reader.
  ASSERT_TRUE(read(handler,
                   "<Block><InstallerVariable name=\"V\"><Definition platform=\"Win32\">w"
                   "</Definition></InstallerVariable><WebSite Name=\"S\"><Application Name=\"a\" "
                   "AppPool=\"p\"/></WebSite><AppPool Name=\"p\"/></Block>"));
  ASSERT_EQ(handler.list.count(), 1);
  EXPECT_EQ(handler.list.variable(0)->exactValue(PlatformWin32, 0), u"w");
  EXPECT_EQ(handler.items.feature->iisContent().webSiteCount(), 1u);
  EXPECT_EQ(handler.items.feature->iisContent().appPoolCount(), 1u);

  // With neither feature nor target set, both groups refuse their first element rather than
  // dropping it silently, and the refusal stops the whole read.
  Handler withoutFeature;
  EXPECT_FALSE(read(withoutFeature, "<Block><EnvironmentVar Name=\"V\"/></Block>"));
  EXPECT_FALSE(read(withoutFeature, "<Block><InstallerVariable name=\"V\"/></Block>"));
}

}  // namespace
