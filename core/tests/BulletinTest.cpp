/*
 * Checks how a bulletin document becomes versions, features, installers and variables, and how
 * callers then pick from them. The larger tests feed XML bytes and a bulletin address to parse,
 * then read the result back through the Bulletin and its newest version; several expected urls
 * join the address's folder with a relative url. One table pairs small documents with the verdict
 * parse must return, another pairs addresses with their resolved form. The remaining tests build
 * entries, versions and features by hand, so the choice of an installer and the status filter are
 * checked without any XML.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/bulletin/Bulletin.h"
#include "zelutils/tests/StringPrinters.h"

namespace {

using namespace core;
using zelutils::CowString;

// The last segment, "bulletin.xml", is cut off when addresses are resolved, so relative urls in
// the fixture land in the folder "field" and "../" leads to its parent.
constexpr const char16_t* kBulletinAddress = u"http://updates.example.com/field/bulletin.xml";

// The span does not own the bytes: the text passed in must outlive its use, which is why the tests
// keep each built document in a named string. The size comes from the view, so no terminating zero
// is included.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Two versions; the first with unsorted features, a merge project, a full
// installer for no platform, installer variables; empty installers and
// installer languages with entries that are passed over; relative, "../"
// and absolute addresses.
constexpr std::string_view kFixture = R"(<?xml version="1.0" encoding="utf-8"?>
<Bulletin>
 <Installer InstallerVersion="5.1"/>
 <BulletinStatus>onlyPLATFORMindependent</BulletinStatus>
 <Version Ver="2.1.0" RevNum="171002">
  <ReleaseNotes>Faster sync &amp; new tools</ReleaseNotes>
  <FullInstaller prog-platform-mask="Wm6,QN6" inst-platform="Controller" inst-type="Full" url="setup\FieldSetup.exe" size="3000000000"/>
  <FullInstaller prog-platform-mask="Windows" inst-platform="PC" inst-type="Web" url="none.exe" size="10"/>
  <FullInstaller prog-platform-mask="All" inst-platform="PC" inst-type="Web" url="https://cdn.example.com/FieldWeb.exe" size="1200"/>
  <Features>
   <Feature Name="tools" Prompt="Tools" Version="2.1" Digest="AB12" url="ignored/x" LocaleId="0"/>
   <Feature Name="Program" Prompt="Program" Version="2.1" Digest="CD34" LocaleId="1033"/>
   <Feature Name="Help" Prompt="Help" Version="2.1" Digest="EF56" LocaleId="1031">
    <ComponentFeatures><ComponentFeature>Program</ComponentFeature></ComponentFeatures>
   </Feature>
  </Features>
  <UserFolder name="DATADIR" defWindows="C:\Data" defController="\Storage\Data"/>
  <InstallerVariable name="SERVER" persistent="yes">
   <Definition platform="All">field.example.com</Definition>
   <Definition platform="Win32" user="current">localhost</Definition>
  </InstallerVariable>
  <MergeProject name="Maps">
   <Feature Name="zMaps" Prompt="Maps" Version="1" LocaleId="1036"/>
   <Feature Name="Atlas" Prompt="Atlas" Version="1" LocaleId="1033"/>
  </MergeProject>
 </Version>
 <Version Ver="2.0">
  <FullInstaller prog-platform-mask="Wm6" inst-platform="Controller" inst-type="Full" url="old/FieldSetup.exe" size="2000"/>
  <Feature Name="Program" Prompt="Program" Version="2.0" Digest="0011"/>
 </Version>
 <EmptyInstaller revision="3" platform="Wm6" size="52000" digest="A1" timestamp="0" url="../empty/Wm6.exe" updateMask="7"/>
 <EmptyInstaller revision="4" platform="QN6" size="1" digest="A2" timestamp="1700000000" url="" updateMask="0"/>
 <EmptyInstaller revision="5" platform="Win32" size="800" digest="A3" timestamp="1700000000" url="HTTP://mirror.example.com/e.exe" updateMask="1"/>
 <InstallerLanguage localeID="1031" digest="D1" url="lng/de.lzma"/>
 <InstallerLanguage localeID="0" digest="D0" url="lng/none.lzma"/>
</Bulletin>
)";

// Collects the names in list order, so one comparison checks the count, the content and the order
// together. Each pointer is dereferenced without a test, so the list must hold no null.
std::vector<CowString> namesOf(const std::vector<std::shared_ptr<Feature>>& features) {
  std::vector<CowString> names;
  for (const auto& feature : features) names.push_back(feature->name());
  return names;
}

// Reads the fixture with sorting on and follows it from the bulletin's own fields down to the
// newest version's contents, then to the empty installers and languages. Counts are asserted
// before the indexed reads that depend on them, so a short list ends the test instead of reading
// past its end.
TEST(BulletinTest, ReadsTheFixture) {
  Bulletin bulletin;
  ASSERT_TRUE(bulletin.parse(bytesOf(kFixture), kBulletinAddress, BulletinSortFeatures));

  EXPECT_EQ(bulletin.installerVersionText(), u"5.1");
  EXPECT_EQ(bulletin.status(), BulletinStatusOnlyPlatformIndependent);
  ASSERT_EQ(bulletin.versionCount(), 2u);
  EXPECT_TRUE(bulletin.hasOlderVersions());

  // Version 2.1.0 stands first in the fixture and is also the higher one; 2.0 follows at index 1.
  const auto newest = bulletin.latestVersion();
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->ver().toString(), u"2.1.0");
  EXPECT_EQ(newest->revNum().toString(), u"171002");
  EXPECT_EQ(newest->notes(), u"Faster sync & new tools");
  EXPECT_EQ(bulletin.version(1)->ver().toString(), u"2.0");
  // The second version has no RevNum attribute. That is accepted and leaves a number without
  // parts.
  EXPECT_TRUE(bulletin.version(1)->revNum().parts().empty());

  // Sorted by code units: capitals first. Merge projects keep their order.
  EXPECT_EQ(namesOf(newest->features()), (std::vector<CowString>{u"Help", u"Program", u"tools"}));
  ASSERT_EQ(newest->mergeProjectCount(), 1u);
  EXPECT_EQ(newest->mergeProject(0)->name, u"Maps");
  EXPECT_EQ(namesOf(newest->mergeProject(0)->features),
            (std::vector<CowString>{u"zMaps", u"Atlas"}));
  // Every feature downloads from the bulletin's folder.
  EXPECT_EQ(newest->feature(2)->url(), u"http://updates.example.com/field");
  // Merge project features get the same address although "zMaps" states no url. The feature at
  // index 2 above is "tools" after sorting, and its own url "ignored/x" leaves no trace in the
  // result.
  EXPECT_EQ(newest->mergeProject(0)->features[0]->url(), u"http://updates.example.com/field");
  // Sorting has moved "Help" from third place to index 0; it is the feature with a nested
  // ComponentFeature.
  EXPECT_EQ(newest->feature(0)->componentFeatureCount(), 1u);
  // 1033 twice, 0 left out, the merge project's 1036 included.
  EXPECT_EQ(newest->languageIdCount(), 3u);
  // The document names 1033 before 1031. The expected order is ascending, which is also the order
  // of the sorted features followed by those of the merge project.
  EXPECT_EQ(newest->languageId(0), 1031);
  EXPECT_EQ(newest->languageId(1), 1033);
  EXPECT_EQ(newest->languageId(2), 1036);

  // The entry for no platform is dropped; sizes beyond 31 bits stay whole.
  ASSERT_EQ(newest->fullInstallerCount(), 2u);
  const FullInstallerEntry& controller = newest->fullInstaller(0);
  // The comma-separated "Wm6,QN6" becomes the union of both platform bits.
  EXPECT_EQ(controller.targetPlatformMask(), platformMask(PlatformWm6) | platformMask(PlatformQN6));
  EXPECT_EQ(controller.installerPlatform(), InstallerPlatformController);
  EXPECT_EQ(controller.installerType(), InstallerKindFull);
  EXPECT_EQ(controller.size(), 3000000000);
  // The relative url is joined to the bulletin's folder, and its backslash becomes "/".
  EXPECT_EQ(controller.url(), u"http://updates.example.com/field/setup/FieldSetup.exe");
  // Index 1 is the document's third entry, because the dropped one does not keep a place. Its
  // absolute url is taken as it stands.
  EXPECT_EQ(newest->fullInstaller(1).url(), u"https://cdn.example.com/FieldWeb.exe");
  EXPECT_EQ(newest->fullInstaller(1).targetPlatformMask(), kAllPlatformsMask);

  // UserFolder and InstallerVariable elements end up in one list, here in document order: DATADIR
  // first, then SERVER.
  ASSERT_EQ(newest->installerVariableCount(), 2u);
  const auto dataDir = newest->installerVariable(0);
  EXPECT_EQ(dataDir->name(), u"DATADIR");
  // A user folder is stored as a variable with two values: defWindows under PlatformWindows and
  // defController under PlatformControllers, both with user value 0.
  EXPECT_EQ(dataDir->exactValue(PlatformWindows, 0), u"C:\\Data");
  EXPECT_EQ(dataDir->exactValue(PlatformControllers, 0), u"\\Storage\\Data");
  const auto server = newest->installerVariable(1);
  EXPECT_TRUE(server->isPersistent());
  // A Definition without a user attribute is stored under user value 0, while user="current" is
  // stored under 1. Both are read with exactValue, so the Win32 text does not replace the one for
  // all platforms.
  EXPECT_EQ(server->exactValue(PlatformAll, 0), u"field.example.com");
  EXPECT_EQ(server->exactValue(PlatformWin32, 1), u"localhost");

  // The empty url is passed over; 0 becomes the current time.
  ASSERT_EQ(bulletin.emptyInstallerCount(), 2u);
  const auto wm6 = bulletin.emptyInstallerFor(PlatformWm6);
  ASSERT_TRUE(wm6);
  EXPECT_EQ(wm6->revision, 3);
  EXPECT_EQ(wm6->size, 52000);
  EXPECT_EQ(wm6->updateMask, 7);
  // The fixture states timestamp 0 here, so the value depends on when the test runs and can only
  // be checked for being positive. The Win32 entry below keeps its stated time.
  EXPECT_GT(wm6->timestamp.seconds(), 0);
  EXPECT_EQ(wm6->url, u"http://updates.example.com/empty/Wm6.exe");
  // The upper-case "HTTP:" is still recognised as absolute, and its spelling is left unchanged.
  EXPECT_EQ(bulletin.emptyInstallerFor(PlatformWin32)->url, u"HTTP://mirror.example.com/e.exe");
  EXPECT_EQ(bulletin.emptyInstallerFor(PlatformWin32)->timestamp.seconds(), 1700000000);
  EXPECT_FALSE(bulletin.emptyInstallerFor(PlatformQN6));

  // The entry with localeID 0 is passed over, so asking for the url of language 0 below gives an
  // empty text.
  ASSERT_EQ(bulletin.installerLanguageCount(), 1u);
  EXPECT_EQ(bulletin.installerLanguage(0)->digest, u"D1");
  EXPECT_EQ(bulletin.installerLanguageUrl(1031), u"http://updates.example.com/field/lng/de.lzma");
  EXPECT_EQ(bulletin.installerLanguageUrl(0), u"");

  // The newest version also has a Controller Full installer for Wm6, but it is left out of this
  // search, so the answer is version 2.0.
  EXPECT_EQ(bulletin.findOlderVersionWithInstaller(InstallerPlatformController, InstallerKindFull,
                                                   PlatformWm6),
            bulletin.version(1));
}

// A negative size is read and kept as the bulletin states it ("unknown" to
// its users); it must not cost the rest of the bulletin.
TEST(BulletinTest, KeepsNegativeSizesAsRead) {
  std::string document(kFixture);
  // Changes the first occurrence and reports a text that is missing, so a later edit of the
  // fixture cannot turn the test into one without negative sizes. The failed assertion leaves just
  // this lambda, not the test around it.
  const auto replace = [&](std::string_view from, std::string_view to) {
    const std::size_t at = document.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    document.replace(at, from.size(), to);
  };
  // The blank before the sign is deliberate input: the size must still be read as -5.
  replace(R"(size="1200")", R"(size=" -5")");
  replace(R"(size="800")", R"(size="-1")");
  Bulletin bulletin;
  ASSERT_TRUE(bulletin.parse(bytesOf(document), kBulletinAddress, BulletinSortFeatures));
  ASSERT_EQ(bulletin.versionCount(), 2u);
  const auto newest = bulletin.latestVersion();
  ASSERT_EQ(newest->fullInstallerCount(), 2u);
  EXPECT_EQ(newest->fullInstaller(0).size(), 3000000000);
  EXPECT_EQ(newest->fullInstaller(1).size(), -5);
  EXPECT_EQ(newest->fullInstaller(1).url(), u"https://cdn.example.com/FieldWeb.exe");
  EXPECT_EQ(newest->featureCount(), 3u);
  EXPECT_EQ(bulletin.version(1)->fullInstallerCount(), 1u);
  ASSERT_EQ(bulletin.emptyInstallerCount(), 2u);
  EXPECT_EQ(bulletin.emptyInstallerFor(PlatformWm6)->size, 52000);
  EXPECT_EQ(bulletin.emptyInstallerFor(PlatformWin32)->size, -1);
  EXPECT_EQ(bulletin.installerLanguageCount(), 1u);
}

// With flags 0 the features keep the order of the document; the same fixture gives Help, Program,
// tools when BulletinSortFeatures is set.
TEST(BulletinTest, KeepsDocumentOrderWithoutSorting) {
  Bulletin bulletin;
  ASSERT_TRUE(bulletin.parse(bytesOf(kFixture), kBulletinAddress, 0));
  EXPECT_EQ(namesOf(bulletin.latestVersion()->features()),
            (std::vector<CowString>{u"tools", u"Program", u"Help"}));
}

// One row of the table: body goes between the Bulletin tags, flags go to parse, parses is the
// result expected from it, and what is printed when they differ. The body owns its text because
// several rows are concatenated at run time.
struct DocumentCase {
  const char* what;
  std::string body;
  unsigned flags;
  bool parses;
};

TEST(BulletinTest, AcceptsAndRefusesDocuments) {
  // The smallest version that parses. Rows testing an element outside a version append it, because
  // a document without any version is refused; the refusal then comes from the element itself.
  const std::string version = R"(<Version Ver="1"/>)";
  // Unknown elements are tolerated, but a known element in the wrong place refuses the whole
  // document. Entries may also lack too much: a full installer with two attributes is refused, one
  // with three is accepted. Being passed over is different from being refused: an empty installer
  // of size 0 is skipped and the document still parses.
  const DocumentCase cases[] = {
      {"a version in an unknown root", version, 0, true},
      {"no version", R"(<Installer InstallerVersion="5.1"/>)", 0, false},
      {"malformed", R"(<Version Ver="1">)", 0, false},
      {"letter in Ver", R"(<Version Ver="1.a"/>)", 0, false},
      {"no Ver", R"(<Version RevNum="3"/>)", 0, false},
      {"Ver without a number", R"(<Version Ver="."/>)", 0, false},
      {"bad RevNum", R"(<Version Ver="1" RevNum="x"/>)", 0, false},
      {"nested version", R"(<Version Ver="2"><Version Ver="1"/></Version>)", 0, false},
      {"notes outside a version", "<ReleaseNotes>x</ReleaseNotes>" + version, 0, false},
      {"unknown elements inside", R"(<Version Ver="1"><Extra a="b"/></Version>)", 0, true},
      {"full installer outside a version",
       R"(<FullInstaller prog-platform-mask="Wm6" inst-platform="PC" inst-type="Full"/>)" + version,
       0, false},
      {"full installer with 2 attributes",
       R"(<Version Ver="1"><FullInstaller prog-platform-mask="Wm6" url="x"/></Version>)", 0, false},
      {"negative size",
       R"(<Version Ver="1"><FullInstaller prog-platform-mask="Wm6" url="x" size="-1"/></Version>)",
       0, true},
      {"size beyond 64 bits",
       R"(<Version Ver="1"><FullInstaller prog-platform-mask="Wm6" url="x" size="99999999999999999999"/></Version>)",
       0, false},
      {"feature with 2 attributes", R"(<Version Ver="1"><Feature Name="a" Version="1"/></Version>)",
       0, false},
      {"feature without a name",
       R"(<Version Ver="1"><Feature Name="" Prompt="a" Version="1"/></Version>)", 0, false},
      {"component feature without a feature",
       R"(<Version Ver="1"><ComponentFeature>a</ComponentFeature></Version>)", 0, false},
      {"empty installer inside a version",
       R"(<Version Ver="1"><EmptyInstaller revision="1" platform="Wm6" size="1" url="x"/></Version>)",
       0, false},
      {"empty installer without revision",
       R"(<EmptyInstaller platform="Wm6" size="1" url="x"/>)" + version, 0, false},
      {"empty installer for an unknown platform",
       R"(<EmptyInstaller revision="1" platform="Palm" size="1" url="x"/>)" + version, 0, false},
      {"empty installer of size 0 passed over",
       R"(<EmptyInstaller revision="1" platform="Wm6" size="0" url="x"/>)" + version, 0, true},
      {"installer language inside a version",
       R"(<Version Ver="1"><InstallerLanguage localeID="1031" digest="d" url="x"/></Version>)", 0,
       false},
      {"installer language with 2 attributes",
       R"(<InstallerLanguage localeID="1031" url="x"/>)" + version, 0, false},
      {"user folder outside a version",
       R"(<UserFolder name="a" defWindows="b" defController="c"/>)" + version, 0, false},
      {"nested installer variables",
       R"(<Version Ver="1"><InstallerVariable name="a"><InstallerVariable name="b"/></InstallerVariable></Version>)",
       0, false},
      {"installer variable without a name",
       R"(<Version Ver="1"><InstallerVariable persistent="yes"/></Version>)", 0, false},
      {"definition outside a variable",
       R"(<Version Ver="1"><Definition platform="All">x</Definition></Version>)", 0, false},
      {"definition for an unknown platform",
       R"(<Version Ver="1"><InstallerVariable name="a"><Definition platform="Palm">x</Definition></InstallerVariable></Version>)",
       0, false},
      {"Installer with another first attribute",
       R"(<Installer Kind="x" InstallerVersion="5.1"/>)" + version, 0, false},
      {"Installer with a bad version", R"(<Installer InstallerVersion="5.x"/>)" + version, 0,
       false},
      {"InstallerVer not accepted", R"(<Installer InstallerVer="5.1"/>)" + version, 0, false},
      {"InstallerVer accepted", R"(<Installer InstallerVer="5.1"/>)" + version,
       BulletinAcceptInstallerVer, true},
      {"merge project outside a version", R"(<MergeProject name="m"/>)" + version, 0, false},
      {"merge project with another first attribute",
       R"(<Version Ver="1"><MergeProject id="1" name="m"/></Version>)", 0, false},
  };
  for (const auto& c : cases) {
    const std::string document = "<Bulletin>" + c.body + "</Bulletin>";
    // A new Bulletin for each row keeps the contents of one document from influencing the next.
    Bulletin bulletin;
    EXPECT_EQ(bulletin.parse(bytesOf(document), kBulletinAddress, c.flags), c.parses) << c.what;
  }
  Bulletin bulletin;
  // An empty span, with no bytes at all, is refused like a malformed document.
  EXPECT_FALSE(bulletin.parse({}, kBulletinAddress, 0));
}

TEST(BulletinTest, ResolvesAddressesAgainstTheBulletinFolder) {
  struct Case {
    const char16_t* address;
    const char16_t* bulletin;
    const char16_t* expected;
  };
  // The bulletin's last segment is dropped, then each leading ".." removes one folder: from a/b,
  // two of them leave the host. Further ones are ignored, so four against folder a also stop at
  // the host. A bulletin address that is a bare host keeps it whole, and a bulletin without a
  // folder adds nothing, not even a separator. Joined results use "/" and have doubled separators
  // reduced, while absolute addresses, with a scheme or a drive, come back unchanged.
  const Case cases[] = {
      {u"HTTP://x/p.exe", kBulletinAddress, u"HTTP://x/p.exe"},
      {u"https://x/p.exe", kBulletinAddress, u"https://x/p.exe"},
      {u"Ftp://x\\p.exe", kBulletinAddress, u"Ftp://x\\p.exe"},
      {u"pkg.lzma", kBulletinAddress, u"http://updates.example.com/field/pkg.lzma"},
      {u"\\sub\\pkg", kBulletinAddress, u"http://updates.example.com/field/sub/pkg"},
      {u"", kBulletinAddress, u"http://updates.example.com/field"},
      {u"../pkg", u"http://h/a/b/bulletin.xml", u"http://h/a/pkg"},
      {u"..\\..\\pkg", u"http://h/a/b/bulletin.xml", u"http://h/pkg"},
      {u"../../../../pkg", u"http://h/a/bulletin.xml", u"http://h/pkg"},
      {u"..", u"http://h/a/bulletin.xml", u"http://h"},
      {u"pkg", u"http://h", u"http://h/pkg"},
      {u"C:\\x", kBulletinAddress, u"C:\\x"},
      {u"pkg", u"bulletin.xml", u"pkg"},
      {u"pkg", u"\\Storage Card\\upd\\bulletin.xml", u"/Storage Card/upd/pkg"},
      {u"../../pkg", u"\\upd\\bulletin.xml", u"/pkg"},
      {u"pkg", u"http://h/a//bulletin.xml", u"http://h/a/pkg"},
  };
  for (const auto& c : cases) {
    // Both addresses are converted to UTF-8 for the message, since a narrow stream does not print
    // char16_t text.
    EXPECT_EQ(resolveBulletinAddress(c.address, c.bulletin), c.expected)
        << shim::toUtf8(std::u16string_view(c.address)) << " against "
        << shim::toUtf8(std::u16string_view(c.bulletin));
  }
}

// Builds an entry with just the three properties the selection is tested on. A mask of -1 has all
// bits set, so it holds every platform.
FullInstallerEntry entry(std::int32_t mask, std::int32_t platform, std::int32_t type) {
  FullInstallerEntry result;
  result.setTargetPlatformMask(mask);
  result.setInstallerPlatform(platform);
  result.setInstallerType(type);
  return result;
}

// With a Controller Full installer wanted, an entry matching both scores 4, the installer platform
// alone 3, and the type alone 2. An entry matching neither can still be chosen, as the row "mask
// must hold the platform" shows. Among equal scores the first wins. The mask is tested beforehand:
// an entry whose mask lacks the program platform is out, however well it matches otherwise.
TEST(BulletinTest, ScoresFullInstallers) {
  const std::int32_t wm6 = platformMask(PlatformWm6);
  const std::int32_t qn6 = platformMask(PlatformQN6);
  constexpr std::int32_t pc = InstallerPlatformPC;
  constexpr std::int32_t controller = InstallerPlatformController;
  constexpr std::int32_t full = InstallerKindFull;
  constexpr std::int32_t web = InstallerKindWeb;
  struct Case {
    const char* what;
    std::vector<FullInstallerEntry> entries;
    std::int32_t programPlatform;
    bool found;
    unsigned index;
    // Tells whether the chosen entry has the wanted installer platform; it is false for a PC entry
    // chosen in place of a Controller one, and when nothing is found.
    bool platformMatched;
  };
  // Wanted: a Controller Full installer.
  const Case cases[] = {
      {"3 beats 2",
       {entry(wm6, pc, full), entry(wm6, controller, web)},
       PlatformWm6,
       true,
       1,
       true},
      {"two 2s: the first",
       {entry(wm6, pc, web), entry(wm6, pc, full), entry(wm6, pc, full)},
       PlatformWm6,
       true,
       1,
       false},
      {"4 at once",
       {entry(wm6, controller, web), entry(-1, controller, full), entry(wm6, controller, full)},
       PlatformWm6,
       true,
       1,
       true},
      {"mask must hold the platform",
       {entry(qn6, controller, full), entry(wm6 | qn6, pc, web)},
       PlatformWm6,
       true,
       1,
       false},
      {"no entry qualifies", {entry(qn6, controller, full)}, PlatformWm6, false, 0, false},
      {"a platform without a mask takes all",
       {entry(qn6, pc, web), entry(wm6, controller, web)},
       PlatformUnknown,
       true,
       1,
       true},
  };
  for (const auto& c : cases) {
    BulletinVersion version;
    for (const auto& e : c.entries) version.addFullInstaller(e);
    // Both outputs start with values that differ from the expected ones, so the checks below pass
    // only if the call writes them. That includes the row where nothing is found, which expects
    // index 0 and false.
    unsigned index = 99;
    bool platformMatched = !c.platformMatched;
    EXPECT_EQ(
        version.findFullInstaller(controller, full, c.programPlatform, index, platformMatched),
        c.found)
        << c.what;
    EXPECT_EQ(index, c.index) << c.what;
    EXPECT_EQ(platformMatched, c.platformMatched) << c.what;
  }
}

TEST(BulletinTest, OlderVersionWithInstallerSkipsTheNewest) {
  Bulletin bulletin;
  EXPECT_FALSE(bulletin.latestVersion());
  // The versions get indexes 0 to 2 in the order they are added. Index 0 counts as the newest and
  // is skipped although it fits Wm6, index 1 holds only QN6, so the search must return the object
  // at index 2.
  for (std::int32_t platform : {PlatformWm6, PlatformQN6, PlatformWm6}) {
    auto version = std::make_shared<BulletinVersion>();
    version->addFullInstaller(
        entry(platformMask(platform), InstallerPlatformPC, InstallerKindFull));
    bulletin.addVersion(version);
  }
  EXPECT_EQ(
      bulletin.findOlderVersionWithInstaller(InstallerPlatformPC, InstallerKindFull, PlatformWm6),
      bulletin.version(2));
  // No version has an installer for this platform, and the result is then a null pointer.
  EXPECT_FALSE(
      bulletin.findOlderVersionWithInstaller(InstallerPlatformPC, InstallerKindFull, PlatformQRXB));
}

// Without a status a feature limited to one platform is offered; the platform-independent status
// turns it away, and the rejected status turns away even an unlimited one.
TEST(BulletinTest, StatusDecidesWhichFeaturesAreOffered) {
  // A new feature for which setPlatforms was not called counts as platform independent.
  Feature everywhere;
  Feature onePlatform;
  onePlatform.setPlatforms(platformMask(PlatformWm6));
  EXPECT_TRUE(isAcceptedByBulletinStatus(BulletinStatusNone, onePlatform));
  EXPECT_TRUE(isAcceptedByBulletinStatus(BulletinStatusOnlyPlatformIndependent, everywhere));
  EXPECT_FALSE(isAcceptedByBulletinStatus(BulletinStatusOnlyPlatformIndependent, onePlatform));
  EXPECT_FALSE(isAcceptedByBulletinStatus(BulletinStatusRejected, everywhere));
  EXPECT_EQ(bulletinStatusFromWord(u"REJECTED"), BulletinStatusRejected);
  // Words are compared without regard to case but not trimmed: the trailing blank makes this an
  // unknown word, which gives no status rather than an error.
  EXPECT_EQ(bulletinStatusFromWord(u"Rejected "), BulletinStatusNone);
}

}  // namespace
