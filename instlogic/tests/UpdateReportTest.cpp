// The update report "update_info.xml": the golden file, the collapsing of
// hidden and extra-data features into the program's line, the keys of
// visible features, the newer-version rules and the write failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/bulletin/Bulletin.h"
#include "core/model/Feature.h"
#include "core/model/InstallData.h"
#include "core/values/Platforms.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/update/UpdatePatcher.h"
#include "instlogic/update/UpdateReport.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/InstallerFiles.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/FakeClock.h"
#include "testsupport/RecordingPlatformAccess.h"
#include "testsupport/TextConversion.h"

namespace instlogic {
namespace {

using core::Feature;
using testsupport::utf8;
using zelutils::CowString;
using zelutils::TimeValue;

constexpr std::uint16_t kEnglish = 1033;
constexpr std::uint16_t kGerman = 1031;

// A feature with the report's attributes.
std::shared_ptr<Feature> feature(const char16_t* name, std::int32_t selection,
                                 std::int64_t timestamp = 0, const char16_t* digest = u"",
                                 const char16_t* desc = u"") {
  auto result = std::make_shared<Feature>();
  result->setName(name);
  result->setSelectionState(selection);
  result->setTimestamp(TimeValue::fromSeconds(timestamp));
  result->setDigest(digest);
  result->setDesc(desc);
  return result;
}

// Binary mode keeps the line ends as they were written. A file that cannot be opened gives an
// empty string, so a caller that compares contents must rule out emptiness first.
std::string readHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class UpdateReportTest : public testsupport::ControllerTest {
 protected:
  UpdateReportTest() { prepare(); }

  // The program "Korvan Field" 1.0 installed in English, for a WM6 target.
  void prepare() {
    core::InstallData& data = controller().getInstallData();
    data.settings().setProgramName(u"Korvan Field");
    data.settings().setProgramVersion(u"1.0");
    controller().setTargetPlatform(core::PlatformWm6);
    auto installed = std::make_shared<InstalledLog>();
    installed->setLanguage(kEnglish, u"English");
    controller().setInstalledLog(installed);
  }

  // A new controller starts without the program's name, its version and the installed log, so
  // prepare() has to follow each time one is made.
  void makeControllerOver(std::shared_ptr<platform::PlatformAccess> sides) {
    makeController({}, std::move(sides));
    prepare();
  }

  std::shared_ptr<Feature> features() { return controller().getInstallData().featureRoot(); }
  std::shared_ptr<Feature> extraData() { return controller().getInstallData().extraDataRoot(); }

  // The bulletin's newest version (never offered) and an older one with a
  // full installer of that installer platform and these language ids.
  void offerVersion(const char16_t* ver, std::int32_t installerPlatform,
                    std::set<std::uint16_t> languages, const char16_t* notes = u"") {
    const std::shared_ptr<core::Bulletin>& bulletin = controller().getUpdateSource()->getBulletin();
    // 9.0 goes in once, ahead of the first offered version, and takes the place of the newest,
    // which is passed over when a newer version is looked for. Without it a single offered version
    // would itself be the newest and go unreported.
    if (bulletin->versionCount() == 0) {
      auto newest = std::make_shared<core::BulletinVersion>();
      newest->setVer(core::VersionNumber(u"9.0"));
      bulletin->addVersion(newest);
    }
    core::FullInstallerEntry entry;
    entry.setTargetPlatformMask(core::platformMask(core::PlatformWm6));
    entry.setInstallerPlatform(installerPlatform);
    entry.setInstallerType(core::InstallerKindFull);
    entry.setUrl(u"http://example.invalid/setup.exe");
    entry.setSize(1000);
    auto version = std::make_shared<core::BulletinVersion>();
    version->setVer(core::VersionNumber(ver));
    version->setNotes(notes);
    version->setLanguageIds(languages);
    version->addFullInstaller(entry);
    bulletin->addVersion(version);
  }

  std::string reportText() { return readHostFile(deviceFsRoot() / "Reports" / "update_info.xml"); }

  void makeReportFolder() { ASSERT_TRUE(platform::createDirectories(*platform(), u"\\Reports")); }
};

TEST_F(UpdateReportTest, GoldenFileHasEveryElementInItsOrder) {
  // The clock is replaced so that a time written to the report could not differ from the golden
  // file between runs.
  testsupport::FakeClock clock;
  clock.install();
  // The ids are given as German, English, but a std::set orders them 1031, 1033. The notes hold an
  // ampersand, quotes and angle brackets, which need escaping in XML.
  offerVersion(u"2.0.1", core::InstallerPlatformController, {kGerman, kEnglish},
               u"Fixes & \"more\" <b>");
  // Code-unit order: "Feature/Zeta" before "Feature/alpha".
  auto alpha = feature(u"alpha", 2, 300, u"d-alpha", u"Alpha");
  // 'Z' is 0x5A and 'a' is 0x61, so this feature, though added after alpha, must come before it:
  // the key decides, not the order of adding.
  auto zeta = feature(u"Zeta", 1, 200, u"d-zeta", u"Zeta tools");
  auto hidden = feature(u"Engine", 1, 100, u"d-engine", u"Engine's core");
  hidden->setMode(core::FeatureModeNotVisible);
  // Its key sorts after "Update manager", which still comes last.
  auto maps = feature(u"Maps", 1, 400, u"d-maps");
  maps->setPrompt(u"Wide maps");
  for (const auto& f : {alpha, zeta, hidden, maps}) ASSERT_TRUE(features()->addSubFeature(f));
  controller().selectFeature(zeta);
  ASSERT_NO_FATAL_FAILURE(makeReportFolder());

  ASSERT_TRUE(controller().writeUpdateInfo(true, u"\\Reports"));
  const std::string expected = readHostFile(std::filesystem::path(KORVAN_SOURCE_DIR) / "instlogic" /
                                            "tests" / "data" / "update_info.xml");
  // A missing golden file reads as empty; stopping here tells that case apart from a report that
  // differs.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(reportText(), expected);
}

TEST_F(UpdateReportTest, PythonReadsTheReport) {
  // The shell's exit status is non-zero when python3 is not found; the test is then skipped and
  // does not fail.
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is not installed";
  }
  offerVersion(u"2.0", core::InstallerPlatformPC, {kEnglish}, u"A & B <c> \"d\" 'e'");
  auto tools = feature(u"Tools", 1, 42, u"abc", u"Tools & <more>");
  tools->setPrompt(u"Field \"tools\"");
  ASSERT_TRUE(features()->addSubFeature(tools));
  ASSERT_NO_FATAL_FAILURE(makeReportFolder());
  ASSERT_TRUE(controller().writeUpdateInfo(false, u"\\Reports"));

  const std::filesystem::path file = deviceFsRoot() / "Reports" / "update_info.xml";
  // The shell gets the script in single quotes, so the script must not contain one itself.
  // Attributes are sorted before printing, so their order in the file is not checked here; the
  // golden file does that.
  const std::string script =
      "import sys, xml.etree.ElementTree as T\n"
      "for e in T.parse(sys.argv[1]).getroot().iter():\n"
      "  print(e.tag, sorted(e.attrib.items()), repr(e.text))\n";
  const std::string command = "python3 -c '" + script + "' '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // pclose() waits for python and returns its status; a value other than 0 means that the script
  // failed, for example because the report did not parse.
  ASSERT_EQ(::pclose(pipe), 0) << output;
  // The parser has undone the escaping, so the texts must equal the ones put in. repr() escapes
  // the apostrophes in the notes because they hold both kinds of quotes, and None stands for an
  // element without text.
  EXPECT_EQ(output,
            "data [] '\\n '\n"
            "newversion [('ver', '2.0')] 'A & B <c> \"d\" \\'e\\''\n"
            "feature [('change-type', 'newknown'), ('desc', 'Tools & <more>'), "
            "('digest', 'abc'), ('name', 'Field \"tools\"'), ('timestamp', '42')] None\n");
}

TEST_F(UpdateReportTest, WalkCollapsesHiddenFeaturesAndKeysVisibleOnes) {
  // Hidden: two features under the program's line, the newer one's texts,
  // the stronger change type.
  auto hidden = feature(u"Hidden", 0);
  // Its own selection value is 0, so it contributes nothing itself; being hidden, it sends its
  // children's changes to the program's line.
  hidden->setMode(core::FeatureModeNotVisible);
  auto older = feature(u"Older", 1, 100, u"d-old", u"old");
  auto newer = feature(u"Newer", 2, 200, u"d-new", u"new");
  controller().selectFeature(older);
  ASSERT_TRUE(hidden->addSubFeature(older));
  ASSERT_TRUE(hidden->addSubFeature(newer));
  // Visible: a Prompt is the key; without one the full name; a platform-
  // specific feature without one takes its parent's display name. A
  // feature with selection value 0 is not reported, its children are.
  auto prompted = feature(u"Prompted", 1, 5);
  prompted->setPrompt(u"Shown name");
  auto unmarked = feature(u"Unmarked", 0);
  auto child = feature(u"Child", 1, 6);
  auto specific = feature(u"Wm6", 1, 7);
  // With a platform mask and no prompt, this feature is keyed by its parent's name. That is why
  // "Unmarked" is expected with timestamp 7, although the parent itself has selection value 0 and
  // is not reported.
  specific->setPlatforms(core::platformMask(core::PlatformWm6));
  ASSERT_TRUE(unmarked->addSubFeature(child));
  ASSERT_TRUE(unmarked->addSubFeature(specific));
  for (const auto& f : {hidden, prompted, unmarked}) ASSERT_TRUE(features()->addSubFeature(f));
  // Extra data A, Redist, B: the walk of its children ends at "Redist", so
  // neither it nor B (whose newer timestamp would win) is reported.
  extraData()->clearSubFeatures();
  for (const char16_t* name : {u"A", u"Redist", u"B"}) {
    // A gets 50, which loses to the 200 of Newer; Redist and B get 900, which would win. The
    // program's line staying at 200 shows that the walk stopped.
    ASSERT_TRUE(extraData()->addSubFeature(feature(name, 1, name[0] == u'A' ? 50 : 900)));
  }

  // One builder collects both walks in one map, so the hidden features of the first and the extra
  // data of the second meet under the key "Korvan Field".
  UpdateReportBuilder builder(controller());
  builder.walkFeaturesForReport(features(), false);
  builder.walkFeaturesForReport(extraData(), true);
  struct Line {
    std::string key;
    std::int64_t timestamp;
    std::string digest;
    std::int32_t changeType;
  };
  // Listed in the order of the map's keys, since the lines are compared by index: F, K, S, U.
  const std::vector<Line> expected = {
      {"Feature/Unmarked/Child", 6, "", FeatureChangeNewKnown},
      {"Korvan Field", 200, "d-new", FeatureChangeNewInstalled},
      {"Shown name", 5, "", FeatureChangeNewKnown},
      {"Unmarked", 7, "", FeatureChangeNewKnown},
  };
  std::vector<Line> lines;
  for (const auto& [key, entry] : builder.entries()) {
    lines.push_back({utf8(key), entry.timestamp.seconds(), utf8(entry.digest), entry.changeType});
  }
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(expected[i].key);
    EXPECT_EQ(lines[i].key, expected[i].key);
    EXPECT_EQ(lines[i].timestamp, expected[i].timestamp);
    EXPECT_EQ(lines[i].digest, expected[i].digest);
    EXPECT_EQ(lines[i].changeType, expected[i].changeType);
  }
  EXPECT_EQ(utf8(builder.entries().at(u"Korvan Field").desc), "new");
}

TEST_F(UpdateReportTest, NewVersionNeedsANewerVersionInTheInstalledLanguage) {
  struct Case {
    const char* name;
    int versions;  // 1: the newest only
    const char16_t* ver;
    std::set<std::uint16_t> languages;
    bool reported;
  };
  // The installed version is 1.0 in English. 1.0.0 counts as equal to 1.0 and 1.0.1 as newer; an
  // empty set of language ids does not match the installed language, so it is no wildcard.
  const Case cases[] = {
      {"the newest version alone", 1, u"2.0", {kEnglish}, false},
      {"the same version", 2, u"1.0.0", {kEnglish}, false},
      {"an older version", 2, u"0.9", {kEnglish}, false},
      {"another language", 2, u"2.0", {kGerman}, false},
      {"no language ids", 2, u"2.0", {}, false},
      {"newer, in the installed language", 2, u"1.0.1", {kGerman, kEnglish}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Versions pile up in the controller's bulletin, so each case needs a new controller.
    makeController();
    prepare();
    if (c.versions == 1) {
      // Built by hand because offerVersion() would put 9.0 in as well, and this version would no
      // longer be the newest.
      auto only = std::make_shared<core::BulletinVersion>();
      only->setVer(core::VersionNumber(c.ver));
      only->setLanguageIds(c.languages);
      controller().getUpdateSource()->getBulletin()->addVersion(only);
    } else {
      offerVersion(c.ver, core::InstallerPlatformPC, c.languages);
    }
    // The controller's answer and the element in the report are held to the same expectation.
    EXPECT_EQ(controller().hasNewerVersion(), c.reported);
    ASSERT_NO_FATAL_FAILURE(makeReportFolder());
    ASSERT_TRUE(controller().writeUpdateInfo(false, u"\\Reports"));
    const std::string text = reportText();
    EXPECT_EQ(text.find("<newversion") != std::string::npos, c.reported) << text;
    // This installer's own platform has a full installer: no "No".
    EXPECT_EQ(text.find("installerPresent"), std::string::npos);
  }
}

TEST_F(UpdateReportTest, FailedWritesKeepTheEarlierReport) {
  // A missing folder is not created.
  EXPECT_FALSE(controller().writeUpdateInfo(false, u"\\Missing"));
  EXPECT_FALSE(std::filesystem::exists(deviceFsRoot() / "Missing"));

  ASSERT_NO_FATAL_FAILURE(makeReportFolder());
  // A good report comes first, without features, as the state that the failures must leave alone.
  ASSERT_TRUE(controller().writeUpdateInfo(false, u"\\Reports"));
  const std::string earlier = reportText();
  ASSERT_FALSE(earlier.empty());

  auto recording = std::make_shared<testsupport::RecordingPlatformAccess>(platform());
  makeControllerOver(recording);
  // Makes a new report differ from the earlier one, so equality below proves that the old file was
  // kept and not written again with the same content.
  ASSERT_TRUE(features()->addSubFeature(feature(u"Tools", 1, 42)));
  recording->failWrite(1);
  EXPECT_FALSE(controller().writeUpdateInfo(true, u"\\Reports"));
  EXPECT_EQ(reportText(), earlier);
  // This failure hits the move onto the final name: the new report is written under another name
  // first and takes the old one's place at the end.
  recording->failMove(u"\\Reports\\update_info.xml");
  EXPECT_FALSE(controller().writeUpdateInfo(true, u"\\Reports"));
  EXPECT_EQ(reportText(), earlier);
  // Nothing is left beside the report.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(deviceFsRoot() / "Reports")) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"update_info.xml"});
}

}  // namespace
}  // namespace instlogic
