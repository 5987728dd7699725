/*
 * Builds small payloads in memory and runs the redistributable installer over them, from reading
 * the catalogue to the wizard page. A catalogue package yields the entries, features and custom
 * actions name what they need, and the installer then collects the required names, runs the check
 * scripts, orders the names and installs them. The tests keep to that order of calls, because the
 * later steps work on the results of the earlier ones. Check and set-up steps are Lua scripts
 * whose returned text decides the outcome. Further tests take packages from a local server or go
 * through a whole installation run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/model/CustomAction.h"
#include "core/model/Feature.h"
#include "core/model/InstallData.h"
#include "core/values/Platforms.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/redist/RedistributableInstaller.h"
#include "instlogic/redist/RedistributableOrder.h"
#include "instlogic/tests/DownloadTestHelpers.h"
#include "instlogic/web/DownloadFileSink.h"
#include "instlogic/web/DownloadManager.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageRedistributablesLogic.h"
#include "instlogic/wizard/PageSequence.h"
#include "platform/PathText.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/InstallRunFixture.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PackageBuilder.h"
#include "testsupport/PayloadBuilder.h"
#include "testsupport/RecordingObserver.h"
#include "testsupport/RecordingUserQuestions.h"
#include "testsupport/TextConversion.h"
#include "zelutils/tests/AssertionRecorder.h"

namespace instlogic {
namespace {

using testsupport::Bytes;
using testsupport::PackageBuilder;
using testsupport::Packing;
using testsupport::utf8;
using zelutils::CowString;

constexpr auto kTop = PackageBuilder::kTopLevel;

Bytes ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Script files are UTF-16LE.
Bytes utf16(const std::string& text) {
  // Puts a zero byte after each character, so "1" becomes 31 00. This is right for ASCII text,
  // which is what the scripts here consist of; a UTF-8 sequence of several bytes would be torn
  // into separate characters.
  Bytes bytes;
  for (char c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
  }
  return bytes;
}

// The code decides how the installer sees the redistributable: "1" is installed, "0" is missing,
// and a negative number is a failed check whose message can be shown. Both texts go into Lua
// string literals unescaped, so they must not contain quotes or backslashes.
Bytes checkScript(const std::string& code, const std::string& message = "") {
  return utf16("function check() return \"" + code + "\", \"" + message + "\" end");
}

// The result "0" means installed and "1" installed with a restart needed. The tests expect other
// texts, such as "2" or "done", to count as a failure.
Bytes setupScript(const std::string& result) {
  return utf16("function setup(folder) return \"" + result + "\" end");
}

std::string document(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RedistInfo>\n" + body + "</RedistInfo>\n";
}

// One redistributable folder of the catalogue package with its check script.
struct CatalogueFolder {
  std::string name;
  Bytes check;
};

// The catalogue package as the packer writes it: "<TARGETDIR>", then
// "Redistributables" holding one folder per redistributable and, last, the
// document.
PackageBuilder catalogueBuilder(const std::vector<CatalogueFolder>& folders,
                                const std::string& xml) {
  // The folders go in before the document because the document's entries are matched with folders
  // already read: an element without a folder of its name is refused. The reader takes the package
  // in this order, so moving RedistInfo.xml forward would change what the tests exercise.
  PackageBuilder builder;
  builder.folder(kTop, u"<TARGETDIR>");
  const auto top = builder.folder(kTop, u"Redistributables");
  for (const CatalogueFolder& folder : folders) {
    const auto node = builder.folder(top, testsupport::text(folder.name));
    builder.file(node, u"Check.lua", folder.check);
  }
  builder.file(top, u"RedistInfo.xml", ascii(xml));
  return builder;
}

// A redistributable's package: "<TARGETDIR>" holding "setup.lua" (when
// given) and a data file.
Bytes setupPackage(std::optional<Bytes> setup) {
  // Without a script the package is still a valid one with a data file in it, which is a different
  // case from having no package for the redistributable at all.
  PackageBuilder builder;
  const auto top = builder.folder(kTop, u"<TARGETDIR>");
  if (setup) builder.file(top, u"setup.lua", *setup);
  builder.file(top, u"runtime.dll", ascii("MZ runtime"));
  return builder.build();
}

class RedistributablesTest : public testsupport::ControllerTest {
 protected:
  // Asks the device for its kind, so that the tests have one platform name that applies here and
  // one that does not. The other one is id 0, unless the device itself has id 0; then it is id 1.
  RedistributablesTest() {
    std::int32_t kind = 0;
    platform()->getDeviceType(kind, false);
    const std::int32_t id = core::platformFromDeviceKind(kind);
    devicePlatform_ = utf8(core::platformName(id, true));
    otherPlatform_ = utf8(core::platformName(id == 0 ? 1 : 0, true));
  }

  // Fetched from the controller at each call, since the table-driven tests replace the controller
  // for each row and a kept reference would point into the old one.
  RedistributableInstaller& redist() { return *controller().getRedistributables(); }

  // Loads a payload with the catalogue package and the packages given (entry
  // name -> package bytes), then the catalogue and its payload sources.
  void loadRedistributables(const PackageBuilder& catalogue,
                            const std::map<std::u16string, Bytes>& packages = {},
                            Packing packing = Packing::Lzma) {
    // The packing given applies to the catalogue package alone; the redistributables' packages are
    // LZMA-packed in any case. The sources are registered last because they come from the entries
    // of the payload just loaded.
    testsupport::PayloadBuilder payload;
    payload.add(RedistributableInstaller::kCatalogueEntry, catalogue.build(), packing,
                catalogue.fileBytes());
    for (const auto& [entry, bytes] : packages)
      payload.add(CowString(entry.c_str()), bytes, Packing::Lzma);
    ASSERT_TRUE(loadPayload(payload));
    redist().registerPayloadSources();
  }

  // A redistributable's element of the install data.
  std::shared_ptr<core::Feature> addRedistElement(const char16_t* name) {
    // Sets the name and nothing else. The caller fills in digest, size or address through the
    // returned pointer, which is the same object that now sits in the install data.
    auto element = std::make_shared<core::Feature>();
    element->setName(name);
    EXPECT_TRUE(
        controller().getInstallData().findElement(u"ExtraData/Redist")->addSubFeature(element));
    return element;
  }

  // A selected top-level feature needing the redistributables.
  void requireFromFeature(const char16_t* feature, const std::vector<const char16_t*>& names) {
    // May be called several times in one test. Every call adds another selected feature, and the
    // next collectRequired covers the features of all calls.
    auto element = std::make_shared<core::Feature>();
    element->setName(feature);
    for (const char16_t* name : names) element->addRequiredRedist(name);
    ASSERT_TRUE(controller().getFeatureRoot()->addSubFeature(element));
    controller().selectFeature(element);
  }

  bool packageFolderExists(const char16_t* name) {
    return platform()->exists(redist().packageFolder(name), nullptr);
  }

  static std::vector<std::string> narrow(const std::vector<CowString>& names) {
    std::vector<std::string> out;
    for (const CowString& name : names) out.push_back(utf8(name));
    return out;
  }

  // Names as they are written in TargetPlatforms, set once in the constructor.
  std::string devicePlatform_;
  std::string otherPlatform_;
};

// ---- the catalogue

TEST_F(RedistributablesTest, CatalogueTakesTheDocumentAndTheInstallDataValues) {
  // The values come from two places: names, platforms and relations from the document, and digest,
  // size and address from the install data's element "A". The empty Dependency is dropped, so A
  // ends with one dependency rather than two, and the unknown child element does no harm.
  const std::string xml = document(
      " <Redistributable Name=\"A\" FullName=\"Runtime A\" ShortName=\"RtA\" "
      "IsWebInstaller=\"yes\" TargetPlatforms=\"All\">\n"
      "  <Dependency>B</Dependency>\n  <Dependency></Dependency>\n"
      "  <Supersede>Old</Supersede>\n  <Other>passed over</Other>\n"
      " </Redistributable>\n"
      " <Redistributable Name=\"B\" FullName=\"Runtime B\" IsWebInstaller=\"NO\" "
      "TargetPlatforms=\"" +
      devicePlatform_ + "," + otherPlatform_ +
      "\"/>\n"
      " <Redistributable Name=\"C\" FullName=\"Runtime C\"/>\n");
  // Filled in before the catalogue is loaded, so the values are there when the entry for A is
  // made. B has no such element and is expected to have an empty digest.
  auto element = addRedistElement(u"A");
  element->setDigest(u"0123456789ABCDEF0123456789ABCDEF01234567");
  element->setCompressedSize(4321);
  element->setUrl(u"http://updates.example/a.lzma");
  loadRedistributables(catalogueBuilder(
      {{"A", checkScript("1")}, {"B", checkScript("0")}, {"C", checkScript("0")}}, xml));

  const auto a = redist().findEntry(u"A");
  const auto b = redist().findEntry(u"B");
  const auto c = redist().findEntry(u"C");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(redist().catalogue().size(), 3u);
  EXPECT_EQ(utf8(a->prompt()), "Runtime A");
  EXPECT_EQ(utf8(a->shortDisplayName()), "RtA");
  EXPECT_TRUE(a->isWebInstaller());
  EXPECT_EQ(a->platforms(), core::kAllPlatformsMask);
  ASSERT_EQ(a->dependencyCount(), 1u);
  EXPECT_EQ(utf8(a->dependency(0)), "B");
  ASSERT_EQ(a->supersedeCount(), 1u);
  EXPECT_EQ(utf8(a->supersede(0)), "Old");
  EXPECT_EQ(utf8(a->script()), "function check() return \"1\", \"\" end");
  EXPECT_EQ(utf8(a->digest()), "0123456789ABCDEF0123456789ABCDEF01234567");
  EXPECT_EQ(a->compressedSize(), 4321);
  EXPECT_EQ(utf8(a->url()), "http://updates.example/a.lzma");

  EXPECT_FALSE(b->isWebInstaller());
  // The two names are joined by a comma in the document, so the expected mask is the combination
  // of the bits of both.
  EXPECT_EQ(b->platforms(), core::platformMaskFromText(testsupport::text(devicePlatform_)) |
                                core::platformMaskFromText(testsupport::text(otherPlatform_)));
  // B has no ShortName, and its FullName takes that place.
  EXPECT_EQ(utf8(b->shortDisplayName()), "Runtime B");
  EXPECT_TRUE(b->digest().isEmpty());
  // No "IsWebInstaller" and no "TargetPlatforms": no web installer, no
  // platform.
  EXPECT_FALSE(c->isWebInstaller());
  EXPECT_EQ(c->platforms(), 0);
}

// Each row puts its bad element between the good entries for A and C. A keeps its FullName and C
// has none, which shows that reading ended at the bad element instead of skipping over it.
TEST_F(RedistributablesTest, RefusedDocumentStopsTheReadingAndKeepsWhatCameBefore) {
  struct Row {
    const char* what;
    std::string element;
  };
  // All these elements are well-formed XML; they are refused for what they say. The last row has a
  // Dependency outside any Redistributable, so there is no entry it could belong to.
  const std::vector<Row> rows = {
      {"one attribute", " <Redistributable Name=\"B\"/>\n"},
      {"empty Name", " <Redistributable Name=\"\" FullName=\"Runtime B\"/>\n"},
      {"no Name", " <Redistributable FullName=\"Runtime B\" ShortName=\"B\"/>\n"},
      {"no folder of that name", " <Redistributable Name=\"Z\" FullName=\"Runtime Z\"/>\n"},
      {"empty FullName", " <Redistributable Name=\"B\" FullName=\"\" ShortName=\"B\"/>\n"},
      {"Dependency without an open entry", " <Dependency>B</Dependency>\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh controller for each row, so that entries read for the row before cannot stand in for
    // those that this row fails to read.
    makeController();
    const std::string xml =
        document(" <Redistributable Name=\"A\" FullName=\"Runtime A\"/>\n" + row.element +
                 " <Redistributable Name=\"C\" FullName=\"Runtime C\"/>\n");
    loadRedistributables(catalogueBuilder(
        {{"A", checkScript("0")}, {"B", checkScript("0")}, {"C", checkScript("0")}}, xml));
    // The folders came before the document; the entry read before the
    // refusal is complete, the one behind it was never read.
    ASSERT_EQ(redist().catalogue().size(), 3u);
    EXPECT_EQ(utf8(redist().findEntry(u"A")->prompt()), "Runtime A");
    EXPECT_TRUE(redist().findEntry(u"C")->prompt().isEmpty());
    EXPECT_FALSE(redist().findEntry(u"Z"));
  }
}

// In each package A's script comes first and the damage after it. A must therefore be there with
// its script, while whatever follows the damage must have left no trace.
TEST_F(RedistributablesTest, DamagedCataloguePackagesStopAtTheDamage) {
  struct Row {
    const char* what;
    std::function<PackageBuilder()> build;
  };
  const std::string xml = document(" <Redistributable Name=\"A\" FullName=\"Runtime A\"/>\n");
  const std::vector<Row> rows = {
      {"a text file beside Check.lua",
       [&] {
         PackageBuilder builder;
         const auto top = builder.folder(kTop, u"Redistributables");
         const auto a = builder.folder(top, u"A");
         builder.file(a, u"Check.lua", checkScript("0"));
         builder.file(a, u"readme.txt", ascii("hello"));
         builder.file(builder.folder(top, u"B"), u"Check.lua", checkScript("0"));
         builder.file(top, u"RedistInfo.xml", ascii(xml));
         return builder;
       }},
      {"a top-level location folder after the switch",
       [&] {
         PackageBuilder builder;
         const auto top = builder.folder(kTop, u"Redistributables");
         builder.file(builder.folder(top, u"A"), u"Check.lua", checkScript("0"));
         // A folder in angle brackets names a location, not a redistributable. It must neither
         // become an entry nor let the reading go on to B behind it.
         builder.file(builder.folder(kTop, u"<TEMP>"), u"Check.lua", checkScript("0"));
         builder.file(builder.folder(kTop, u"B"), u"Check.lua", checkScript("0"));
         return builder;
       }},
      {"a Check.lua above the size bound",
       [&] {
         PackageBuilder builder;
         const auto top = builder.folder(kTop, u"Redistributables");
         builder.file(builder.folder(top, u"A"), u"Check.lua", checkScript("0"));
         // Two bytes, one UTF-16 unit, above the bound. The script must be refused as a whole and
         // not cut off at the bound.
         builder.file(builder.folder(top, u"B"), u"Check.lua",
                      Bytes(RedistInfoReader::kMaxCollectedBytes + 2, 0x20));
         builder.file(top, u"RedistInfo.xml", ascii(xml));
         return builder;
       }},
      {"an empty Check.lua",
       [&] {
         PackageBuilder builder;
         const auto top = builder.folder(kTop, u"Redistributables");
         builder.file(builder.folder(top, u"A"), u"Check.lua", checkScript("0"));
         // A script file without content ends the reading as well, which is why the document
         // behind it is not read and A stays without a prompt.
         builder.file(builder.folder(top, u"B"), u"Check.lua", Bytes{});
         builder.file(top, u"RedistInfo.xml", ascii(xml));
         return builder;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    makeController();
    loadRedistributables(row.build(), {}, Packing::Stored);
    const auto a = redist().findEntry(u"A");
    ASSERT_TRUE(a);
    EXPECT_EQ(utf8(a->script()), "function check() return \"0\", \"\" end");
    EXPECT_TRUE(a->prompt().isEmpty()) << "the document was never read";
    EXPECT_FALSE(redist().findEntry(u"<TEMP>"));
    const auto b = redist().findEntry(u"B");
    // Depending on the row, B was not reached at all or its folder was read before its script was
    // refused. Both outcomes are right as long as B has no script.
    EXPECT_TRUE(!b || b->script().isEmpty());
  }
}

// ---- the required list and the install order

TEST_F(RedistributablesTest, RequiredListAndInstallOrder) {
  // Each row goes through both stages. collectRequired follows the dependencies and lists a name
  // after those it needs; buildInstallOrder then leaves out superseded names and arranges the
  // rest.
  struct Row {
    const char* what;
    std::string body;  // the document's entries; folders A, B and X exist
    std::vector<const char16_t*> required;
    // The list after the first stage, the order after the second, and a piece of text that the log
    // must contain; an empty text asks for no line. The two lists differ where one required entry
    // supersedes another.
    std::vector<std::string> expectedRequired;
    std::vector<std::string> expectedOrder;
    std::string expectedLine;
  };
  const std::string here = "TargetPlatforms=\"" + devicePlatform_ + "\"";
  const std::string there = "TargetPlatforms=\"" + otherPlatform_ + "\"";
  // Writes one document entry with the platforms attribute passed as ready text, so a row can
  // switch an entry between this device and another platform.
  const auto entry = [](const std::string& name, const std::string& platforms,
                        const std::string& children = "") {
    return " <Redistributable Name=\"" + name + "\" FullName=\"Runtime " + name + "\" " +
           platforms + ">" + children + "</Redistributable>\n";
  };
  // In the cycle row A leads to B and B back to A, which is still being followed: that is logged,
  // B is listed, then A. In the second stage B and A wait for each other, so the first pending
  // name, B, goes first. In the supersede row both names are required, but A's Supersede takes B
  // out of the order. In the last row neither the dependency Q nor the required R is in the
  // catalogue, and A goes through.
  const std::vector<Row> rows = {
      {"another platform pulls in none of its dependencies",
       entry("A", there, "<Dependency>B</Dependency>") + entry("B", here),
       {u"A"},
       {},
       {},
       ""},
      {"no TargetPlatforms applies to no platform",
       " <Redistributable Name=\"A\" FullName=\"Runtime A\"/>\n",
       {u"A"},
       {},
       {},
       ""},
      {"dependencies first",
       entry("A", here, "<Dependency>B</Dependency>") + entry("B", here),
       {u"A", u"B"},
       {"B", "A"},
       {"B", "A"},
       ""},
      {"a cycle ends, is reported once and orders from the first pending name",
       entry("A", here, "<Dependency>B</Dependency>") +
           entry("B", here, "<Dependency>A</Dependency>"),
       {u"A", u"B"},
       {"B", "A"},
       {"B", "A"},
       "Redistributable dependency cycle: A -> B -> A"},
      {"a redistributable needing itself",
       entry("A", here, "<Dependency>A</Dependency>"),
       {u"A"},
       {"A"},
       {"A"},
       "Redistributable dependency cycle: A -> A"},
      {"a superseded redistributable is not installed",
       entry("A", here, "<Supersede>B</Supersede>") + entry("B", here),
       {u"B", u"A"},
       {"B", "A"},
       {"A"},
       ""},
      {"an unknown dependency is passed over",
       entry("A", here, "<Dependency>Q</Dependency>"),
       {u"A", u"R"},
       {"A"},
       {"A"},
       "Redistributable Q is not in the catalogue"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    makeController();
    loadRedistributables(catalogueBuilder(
        {{"A", checkScript("0")}, {"B", checkScript("0")}, {"X", checkScript("0")}},
        document(row.body)));
    requireFromFeature(u"Main", row.required);
    // Created after the catalogue is loaded, so it holds the lines of the collecting, checking and
    // ordering below and none from the loading.
    testsupport::LogCapture capture;
    EXPECT_EQ(redist().collectRequired(), static_cast<std::int32_t>(row.expectedRequired.size()));
    EXPECT_EQ(narrow(redist().requiredNames()), row.expectedRequired);
    // All check scripts here answer "0", so no name drops out of the order for being installed
    // already. What is missing from expectedOrder is missing for the reason its row names.
    redist().runChecks();
    EXPECT_EQ(redist().buildInstallOrder(), static_cast<std::int32_t>(row.expectedOrder.size()));
    EXPECT_EQ(narrow(redist().installOrder()), row.expectedOrder);

    // Counted over both stages. The second stage meets the same cycle again and must not log it a
    // second time, so a cycle row ends at exactly 1 and the others at 0.
    int cycleLines = 0;
    bool expectedSeen = row.expectedLine.empty();
    for (const std::u16string& line : capture.lines()) {
      const std::string text = shim::toUtf8(line);
      if (text.find("dependency cycle") != std::string::npos) ++cycleLines;
      if (!row.expectedLine.empty() && text.find(row.expectedLine) != std::string::npos)
        expectedSeen = true;
    }
    EXPECT_TRUE(expectedSeen) << row.expectedLine;
    EXPECT_EQ(cycleLines, row.expectedLine.find("cycle") != std::string::npos ? 1 : 0);
  }
}

// With ten thousand links, a walk that called itself for each dependency could use up the stack,
// and one that went over known names again would be slow or list them twice.
TEST(RedistributableOrderTest, LongDependencyChainsNeitherRecurseNorRepeat) {
  // R0 needs R1, ..., R9999 needs nothing.
  constexpr int kChain = 10000;
  RedistributableCatalogue catalogue;
  const auto nameOf = [](int i) { return testsupport::text("R" + std::to_string(i)); };
  for (int i = 0; i < kChain; ++i) {
    auto entry = std::make_shared<core::Redistributable>();
    entry->setName(nameOf(i));
    if (i + 1 < kChain) entry->addDependency(nameOf(i + 1));
    catalogue[nameOf(i)] = entry;
  }
  RequiredRedistributables required;
  const auto any = [](const core::Redistributable&) { return true; };
  // The first call lists the whole chain with the deepest name, R9999, in front and R0 at the end.
  // The second finds R5000 listed already and adds nothing, so the count stays at 10000.
  required.add(catalogue, nameOf(0), any);
  required.add(catalogue, nameOf(5000), any);
  ASSERT_EQ(required.names().size(), static_cast<std::size_t>(kChain));
  EXPECT_EQ(required.names().front(), nameOf(kChain - 1));
  EXPECT_EQ(required.names().back(), nameOf(0));

  // The list already has each name behind the one it needs, so ordering it must give it back
  // unchanged.
  const std::vector<CowString> order = orderForInstallation(catalogue, required.names());
  EXPECT_EQ(order, required.names());
}

// The first collecting finds A, so the second one, after the change of mode, also shows that a
// list collected earlier is emptied and not left standing.
TEST_F(RedistributablesTest, NewVersionDownloadRequiresNothing) {
  loadRedistributables(catalogueBuilder(
      {{"A", checkScript("0")}},
      document(" <Redistributable Name=\"A\" FullName=\"Runtime A\" TargetPlatforms=\"All\"/>\n")));
  requireFromFeature(u"Main", {u"A"});
  EXPECT_EQ(redist().collectRequired(), 1);
  controller().getPageSequence().setMode(WizardModeNewVersion);
  EXPECT_EQ(redist().collectRequired(), 0);
  EXPECT_TRUE(redist().requiredNames().empty());
}

TEST_F(RedistributablesTest, CustomActionsOfTheRunRequireTheirsAfterTheFeatures) {
  loadRedistributables(catalogueBuilder(
      {{"A", checkScript("0")}, {"B", checkScript("0")}, {"C", checkScript("0")}},
      document(" <Redistributable Name=\"A\" FullName=\"A\" TargetPlatforms=\"All\"/>\n"
               " <Redistributable Name=\"B\" FullName=\"B\" TargetPlatforms=\"All\"/>\n"
               " <Redistributable Name=\"C\" FullName=\"C\" TargetPlatforms=\"All\"/>\n")));
  controller().getPageSequence().setMode(WizardModeInstall);
  // Custom actions apply only to a run for one of their platforms.
  controller().setTargetPlatform(core::PlatformWin32);
  requireFromFeature(u"Main", {u"A"});
  const auto action = [this](const char16_t* name, std::int32_t executionMask,
                             const char16_t* redist) {
    auto element = std::make_shared<core::CustomAction>();
    element->setName(name);
    element->setPlatforms(-1);
    // A mask of -1 has all bits set and so fits any run. The action with mask 2 is meant not to
    // fit an installing run, and its redistributable C must not be required.
    element->setExecutionMask(executionMask);
    element->addRequiredRedist(redist);
    controller().getInstallData().addCustomAction(element);
  };
  action(u"Tool", -1, u"B");
  action(u"UninstallOnly", 2, u"C");  // not a bit of an installing run
  // Both actions are in the sequence of this run, with UninstallOnly in front. C is thus kept out
  // by the action's mask and not because the action was absent from the sequence.
  controller().getInstallData().setCustomActionsSequence(u"[INSTALL-BEGIN]UninstallOnly,Tool;");
  ASSERT_EQ(redist().collectRequired(), 2);
  EXPECT_EQ(narrow(redist().requiredNames()), (std::vector<std::string>{"A", "B"}));
}

// ---- installing

class RedistributableInstallTest : public RedistributablesTest {
 protected:
  // A needs B; both for every platform, both with packages in the payload.
  void load(const std::optional<Bytes>& setupA, const std::optional<Bytes>& setupB,
            const Bytes& checkB = checkScript("0")) {
    // A depends on B, so in the tests built on this B is installed first, and a failing set-up of
    // B keeps A from being started.
    const std::string xml = document(
        " <Redistributable Name=\"A\" FullName=\"Runtime A\" ShortName=\"RtA\" "
        "TargetPlatforms=\"All\"><Dependency>B</Dependency></Redistributable>\n"
        " <Redistributable Name=\"B\" FullName=\"Runtime B\" ShortName=\"RtB\" "
        "TargetPlatforms=\"All\"/>\n");
    // The two packages use the two spellings of an entry name, one with slashes and one with
    // underscores, so installing both also covers the lookup of either.
    loadRedistributables(catalogueBuilder({{"A", checkScript("0")}, {"B", checkB}}, xml),
                         {{u"ExtraData/Redist/A", setupPackage(setupA)},
                          {u"ExtraData_Redist_B", setupPackage(setupB)}});
    // The feature names A alone. The count of 2 comes from A's dependency on B.
    requireFromFeature(u"Main", {u"A"});
    ASSERT_EQ(redist().collectRequired(), 2);
    // Leaves the installer ready for installAll: names collected, checks run, order built. A test
    // that wants another state, such as a cancel or a different script, changes it after load.
    redist().runChecks();
    ASSERT_EQ(redist().buildInstallOrder(), 2);
  }

  std::int32_t installAll(testsupport::RecordingObserver& observer) {
    return redist().installAll(&observer);
  }
};

// A's set-up opens runtime.dll in the folder it is handed and answers "2", a failure, if the file
// is not there. The success therefore proves that the package was unpacked before its script ran.
TEST_F(RedistributableInstallTest, EverySetupSucceeding) {
  // The set-up sees its own folder with the package's files in it.
  load(utf16("function setup(folder)\n"
             "  local f = io.open(folder .. \"\\\\runtime.dll\", \"rb\")\n"
             "  if not f then return \"2\" end\n"
             "  f:close() return \"0\"\nend"),
       setupScript("0"));
  testsupport::RecordingObserver observer;
  EXPECT_EQ(installAll(observer), RedistributablesInstalled);
  // The observer gets the short names, B first as the dependency. The closing call comes once,
  // after the last redistributable.
  const std::vector<std::u16string> expected = {
      u"redistributablesCount(2)", u"redistributableStarted(RtB)",
      u"redistributableDone()",    u"redistributableStarted(RtA)",
      u"redistributableDone()",    u"redistributablesFinished()"};
  EXPECT_EQ(observer.calls(), expected);
  // The folders are removed after the set-up, so nothing of the packages stays on the device.
  EXPECT_FALSE(packageFolderExists(u"A"));
  EXPECT_FALSE(packageFolderExists(u"B"));
}

// B, the first in the order, asks for the restart. A must still be installed, and the request must
// survive A's plain success and show in the overall result.
TEST_F(RedistributableInstallTest, OneSetupAskingForARestartInstallsTheRest) {
  load(setupScript("0"), setupScript("1"));
  testsupport::RecordingObserver observer;
  EXPECT_EQ(installAll(observer), RedistributablesNeedRestart);
  EXPECT_EQ(observer.callsOf(u"redistributableDone").size(), 2u);
  EXPECT_EQ(observer.callsOf(u"redistributablesFinished").size(), 1u);
}

TEST_F(RedistributableInstallTest, FailingSetupsStopTheInstallation) {
  struct Row {
    const char* what;
    std::optional<Bytes> setupB;
    std::int32_t lastError;
  };
  // Each row breaks B's set-up in another way. In the second one the script reports 1603 before it
  // answers "3", and that number must reach the controller; the other rows report no number and
  // leave 0.
  const std::vector<Row> rows = {
      {"no setup.lua", std::nullopt, 0},
      {"a result other than 0 and 1",
       utf16("function setup(folder) KI_SetRedistLastError(true, 1603) return \"3\" end"), 1603},
      {"no digits", setupScript("done"), 0},
      {"a script that does not compile", utf16("function setup("), 0},
      {"no setup function", utf16("x = 1"), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    makeController();
    testsupport::RecordingObserver observer;
    load(setupScript("0"), row.setupB);
    EXPECT_EQ(installAll(observer), RedistributablesFailed);
    // The list ends with the error: A is not started and no finishing call follows. The start is
    // reported with the short name, the error with the full one.
    const std::vector<std::u16string> expected = {u"redistributablesCount(2)",
                                                  u"redistributableStarted(RtB)",
                                                  u"redistributableError(Runtime B)"};
    EXPECT_EQ(observer.calls(), expected);
    EXPECT_EQ(controller().getRedistLastError(), row.lastError);
    // The unpacked folder goes after a failure too.
    EXPECT_FALSE(packageFolderExists(u"B"));
  }
}

TEST_F(RedistributableInstallTest, RedistributableInstalledMeanwhileIsSkipped) {
  // A's check looks for a marker that B's set-up leaves.
  load(setupScript("0"),
       utf16("function setup(folder)\n"
             "  local f = io.open(\"\\\\marker.txt\", \"w\") f:write(\"x\") f:close()\n"
             "  return \"0\"\nend"),
       checkScript("0"));
  // The check of A is replaced by one reading the marker.
  redist().findEntry(u"A")->setScript(
      u"function check() if io.open(\"\\\\marker.txt\") then return \"1\", \"\" end "
      u"return \"0\", \"\" end");
  testsupport::RecordingObserver observer;
  // load ran A's original check, which found it missing, so A is in the order. B's set-up then
  // leaves the marker, and A is checked again when its turn comes. It now answers "1", so its own
  // set-up is not run.
  EXPECT_EQ(installAll(observer), RedistributablesInstalled);
  EXPECT_EQ(observer.callsOf(u"redistributableStarted"),
            (std::vector<std::u16string>{u"redistributableStarted(RtB)"}));
  EXPECT_TRUE(redist().isInstalled(u"A"));
}

// A cancel given before installAll is remembered and takes effect before the first redistributable
// is started.
TEST_F(RedistributableInstallTest, CancelBeforeTheStart) {
  load(setupScript("0"), setupScript("0"));
  redist().cancel();
  testsupport::RecordingObserver observer;
  EXPECT_EQ(installAll(observer), RedistributablesCancelled);
  EXPECT_EQ(observer.callsOf(u"redistributableStarted").size(), 0u);
}

TEST_F(RedistributableInstallTest, AFailedEarlierDownloadFailsTheNextRedistributable) {
  load(setupScript("0"), setupScript("0"));
  // The web packages report on the download thread; a failure stays until
  // the next download is started.
  redist().downloadsAborted();
  testsupport::RecordingObserver failed;
  EXPECT_EQ(installAll(failed), RedistributablesFailed);
  // The packages in the payload would install without trouble. The remembered download failure
  // alone ends the installation before the first start.
  EXPECT_TRUE(failed.callsOf(u"redistributableStarted").empty());
}

// ---- checks and sources

TEST_F(RedistributablesTest, ChecksAndTheFirstCheckError) {
  const std::string xml = document(
      " <Redistributable Name=\"A\" FullName=\"A\" TargetPlatforms=\"All\"/>\n"
      " <Redistributable Name=\"B\" FullName=\"B\" TargetPlatforms=\"All\"/>\n"
      " <Redistributable Name=\"C\" FullName=\"C\" TargetPlatforms=\"All\"/>\n"
      " <Redistributable Name=\"D\" FullName=\"D\" TargetPlatforms=\"All\"/>\n");
  // The codes are chosen so that the worst one, -5, is not the first in order, and D's script
  // raises an error instead of returning a code.
  loadRedistributables(catalogueBuilder({{"A", checkScript("-2", "two")},
                                         {"B", checkScript("-5", "five")},
                                         {"C", checkScript("1", "fine")},
                                         {"D", utf16("function check() error(\"x\") end")}},
                                        xml));
  requireFromFeature(u"Main", {u"A", u"B", u"C", u"D"});
  ASSERT_EQ(redist().collectRequired(), 4);
  redist().runChecks();
  // Four names are required but three have results. A script that raises an error is neither
  // installed nor a reported failure: isInstalled answers false for it.
  EXPECT_EQ(redist().checkResults().size(), 3u) << "a failing check leaves no result";
  EXPECT_TRUE(redist().isInstalled(u"C"));
  EXPECT_FALSE(redist().isInstalled(u"D"));
  EXPECT_TRUE(redist().hasMissingRedistributables());

  // Created before firstCheckError is called, because asking over a list with a name that has no
  // result raises an assertion, and this test expects exactly that one, for D.
  zelutils::tests::AssertionRecorder reports;
  CowString message;
  // The answer is false because failed checks were found. The message belongs to the lowest code,
  // -5, and not to the first failure in the list, -2.
  EXPECT_FALSE(redist().firstCheckError(message));
  EXPECT_EQ(utf8(message), "five");
  EXPECT_EQ(reports.count(), 1) << "D has no result";

  std::vector<std::string> names;
  auto iterator = redist().names();
  CowString name;
  while (iterator.next(name)) names.push_back(utf8(name));
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST_F(RedistributablesTest, PayloadSourcesUnderEitherSpellingWinOverTheServer) {
  const std::string xml = document(
      " <Redistributable Name=\"A\" FullName=\"Runtime A\" TargetPlatforms=\"All\"/>\n"
      " <Redistributable Name=\"B\" FullName=\"Runtime B\" TargetPlatforms=\"All\"/>\n"
      " <Redistributable Name=\"C\" FullName=\"Runtime C\" TargetPlatforms=\"All\"/>\n");
  // Every one is on the server too; only A and B are in the payload.
  addRedistElement(u"RedistInfo");
  // All three get a server address and the size 100. A and B must still be taken from the payload,
  // so for them the address goes unused.
  for (const char16_t* name : {u"A", u"B", u"C"}) {
    auto element = addRedistElement(name);
    element->setUrl(CowString(u"http://updates.example/") + name);
    element->setCompressedSize(100);
  }
  loadRedistributables(
      catalogueBuilder({{"A", checkScript("0")}, {"B", checkScript("0")}, {"C", checkScript("0")}},
                       xml),
      {{u"ExtraData/Redist/A", setupPackage(setupScript("0"))},
       {u"ExtraData_Redist_B", setupPackage(setupScript("0"))}});
  // Runs after loadRedistributables has registered the payload sources, so a server source is
  // added to entries that have a payload source already, and the payload must keep its precedence.
  redist().registerOnlineSources();

  struct Expected {
    const char16_t* name;
    bool online;
    const char* location;
  };
  for (const Expected& expected :
       {Expected{u"A", false, "ExtraData/Redist/A"}, Expected{u"B", false, "ExtraData_Redist_B"},
        Expected{u"C", true, "http://updates.example/C"}}) {
    SCOPED_TRACE(utf8(expected.name));
    // Starts as the opposite of what is expected, so the comparison fails if getPackageSource
    // leaves it untouched.
    bool online = !expected.online;
    CowString location;
    std::uint64_t size = 0;
    ASSERT_TRUE(redist().getPackageSource(expected.name, online, location, size));
    EXPECT_EQ(online, expected.online);
    EXPECT_EQ(utf8(location), expected.location);
    EXPECT_EQ(size, 100u);
  }

  requireFromFeature(u"Main", {u"A", u"B"});
  ASSERT_EQ(redist().collectRequired(), 2);
  redist().runChecks();
  EXPECT_FALSE(redist().needsDownload());
  EXPECT_TRUE(redist().missingSources().empty());
  ASSERT_EQ(redist().buildInstallOrder(), 2);
  testsupport::RecordingObserver observer;
  EXPECT_EQ(redist().installAll(&observer), RedistributablesInstalled);
  // With both packages in the payload the installation has nothing to wait for, so the observer
  // must not hear of a wait.
  EXPECT_TRUE(observer.callsOf(u"waitingForDownloads").empty());

  // C lies on the server only: it needs a download (OnlineRedistributables
  // below).
  requireFromFeature(u"Extra", {u"C"});
  // The feature "Main" still requires A and B, and "Extra" adds C, which makes 3.
  ASSERT_EQ(redist().collectRequired(), 3);
  EXPECT_TRUE(redist().needsDownload());
  EXPECT_TRUE(redist().missingSources().empty());

  // Without any source it is unavailable.
  controller().getPackageRegistry()->removeSources(*redist().findEntry(u"C"));
  // The list of missing sources holds names that can be had neither from the payload nor from a
  // server, so C appears in it once its server source is removed.
  EXPECT_EQ(redist().missingSources(), std::vector<CowString>{u"C"});
}

// ---- online packages

// An observer that tells the test when the installation waits for a
// download.
class WaitingObserver final : public testsupport::RecordingObserver {
 public:
  // Records the call before it sets the flag, so a test that wakes from the flag already finds the
  // call in the list. The end of a wait is recorded but sets nothing.
  void waitingForDownloads(bool waiting) override {
    RecordingObserver::waitingForDownloads(waiting);
    if (waiting) waiting_.set();
  }
  testing::Flag waiting_;
};

TEST_F(RedistributablesTest, OnlineRedistributablesAreDownloadedThenInstalled) {
  testsupport::LocalHttpServer server;
  // The server hands out the LZMA-compressed package. Size and digest of the element below are
  // taken from these same compressed bytes, since they describe the file as it is downloaded.
  const Bytes package = testsupport::lzmaCompress(setupPackage(setupScript("0")));
  const std::string body(package.begin(), package.end());
  server.serveBytes("/C.pkg", body);
  server.serveRaw("/slow.pkg", testing::endlessBody());
  const std::string xml =
      document(" <Redistributable Name=\"C\" FullName=\"Runtime C\" TargetPlatforms=\"All\"/>\n");
  addRedistElement(u"RedistInfo");
  auto element = addRedistElement(u"C");
  element->setCompressedSize(static_cast<std::int64_t>(body.size()));
  element->setDigest(testsupport::text(testing::sha1Hex(body)));
  loadRedistributables(catalogueBuilder({{"C", checkScript("0")}}, xml));
  requireFromFeature(u"Main", {u"C"});

  // No download uses this address. It gives registerOnlineSources something to register, and the
  // helper below replaces the source before each installation.
  element->setUrl(u"http://127.0.0.1:9/unused");
  redist().registerOnlineSources();
  // The address is the one thing that changes from case to case.
  const auto install = [&](const std::string& target, WaitingObserver& observer) {
    PackageRegistry& registry = *controller().getPackageRegistry();
    const auto entry = redist().findEntry(u"C");
    // The old source must go first, or the entry would keep the address of the previous case
    // beside the new one.
    registry.removeSources(*entry);
    // The endless package is stated large, so that it runs until cancelled.
    registry.addSource(*entry, PackageSourceServer, testsupport::text(server.url(target)),
                       target == "/slow.pkg" ? std::uint64_t{1} << 30 : body.size());
    // Collects and orders anew for each installation but does not run the checks beforehand. C
    // still comes out as the one name to install.
    EXPECT_EQ(redist().collectRequired(), 1);
    EXPECT_EQ(redist().buildInstallOrder(), 1);
    return redist().installAll(&observer);
  };

  WaitingObserver done;
  EXPECT_EQ(install("/C.pkg", done), RedistributablesInstalled);
  // The wait is announced and withdrawn once, around the one download.
  EXPECT_EQ(
      done.callsOf(u"waitingForDownloads"),
      (std::vector<std::u16string>{u"waitingForDownloads(true)", u"waitingForDownloads(false)"}));
  EXPECT_EQ(done.callsOf(u"redistributableDone").size(), 1u);
  EXPECT_FALSE(packageFolderExists(u"C")) << "the downloaded package goes with its folder";

  WaitingObserver missing;
  // The server has nothing at this address, so the download fails while the installation waits for
  // it, and the set-up is not reached.
  EXPECT_EQ(install("/missing.pkg", missing), RedistributablesFailed);
  EXPECT_TRUE(missing.callsOf(u"redistributableDone").empty());

  // A cancel during the wait ends the installation at once and cancels only
  // this download: the manager still serves the next one.
  WaitingObserver cancelled;
  std::int32_t result = -1;
  // installAll blocks while it waits for the endless download, so it runs on a thread of its own
  // and the test can cancel from outside. The result is read after the join, when the thread can
  // no longer write it.
  std::thread worker([&] { result = install("/slow.pkg", cancelled); });
  // Without this wait the cancel could arrive before the download begins, and the test would cover
  // a cancel before the start instead of one during the wait.
  cancelled.waiting_.wait();
  redist().cancel();
  worker.join();
  EXPECT_EQ(result, RedistributablesCancelled);
  WaitingObserver after;
  EXPECT_EQ(install("/C.pkg", after), RedistributablesCancelled) << "the cancel stays";
  // The redistributables stay cancelled, so the manager is tested directly, with a sink of its
  // own. The sink must live until the job has ended, which waitForJobEnd ensures before landed is
  // asked.
  DownloadFileSink file(platform(), redist().packageFolder(u"again"));
  std::shared_ptr<DownloadJob> job;
  DownloadManager& manager = *controller().getDownloadManager();
  manager.enqueue(testsupport::text(server.url("/C.pkg")), u"", 10000, &file, job);
  manager.waitForJobEnd(job);
  EXPECT_TRUE(file.landed());
}

// ---- in the installation run

class RedistributableRunTest : public testsupport::InstallRunFixture {
 protected:
  // One feature needing "A", whose check answers checkCode and whose
  // package's setup answers setupResult (none: no package at all).
  void prepare(const std::optional<std::string>& setupResult, const std::string& checkCode) {
    const std::string xml = document(
        " <Redistributable Name=\"A\" FullName=\"Runtime A\" ShortName=\"RtA\" "
        "TargetPlatforms=\"All\"/>\n");
    const PackageBuilder catalogue = catalogueBuilder({{"A", checkScript(checkCode)}}, xml);
    // The payload entries are added before preparePayload puts the payload together. The feature
    // it creates exists only afterwards, so the requirement and the sources follow it.
    addPayloadEntry(RedistributableInstaller::kCatalogueEntry, catalogue.build(),
                    catalogue.fileBytes());
    if (setupResult) {
      addPayloadEntry(u"ExtraData_Redist_A", setupPackage(setupScript(*setupResult)));
    }
    preparePayload({{"Program", {{u"app.txt", Bytes(10, 1)}}}});
    controller().getFeatureRoot()->subFeature(0)->addRequiredRedist(u"A");
    controller().getRedistributables()->registerPayloadSources();
  }

  // A call that was not made gets the position behind the last one. If there are 8 calls and
  // redistributableDone is missing, its position is 8, which cannot lie before installStarted, so
  // the comparison in the test fails as it should.
  std::ptrdiff_t positionOf(const std::u16string& call) {
    const std::vector<std::u16string> calls = observer().calls();
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  }
};

TEST_F(RedistributableRunTest, RequiredRedistributablesAreInstalledBeforeTheFeatures) {
  struct Row {
    const char* name;
    std::optional<std::string> setup;
    std::string check;
    const char16_t* end;
    bool started;
    bool reboot;
  };
  // The failures first: the device stays from row to row.
  const Row rows[] = {
      {"setup fails", "2", "0", u"failed(1)", true, false},
      // Without a package source the run cannot install at all.
      {"no package", std::nullopt, "0", u"failed(1)", false, false},
      {"installed", "0", "0", u"finished()", true, false},
      {"asks for a restart", "1", "0", u"finished()", true, true},
      {"installed meanwhile", "2", "1", u"finished()", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    makeRunController();
    prepare(row.setup, row.check);
    run();
    EXPECT_EQ(observer().calls().back(), row.end);
    EXPECT_EQ(observer().callsOf(u"redistributableStarted").size(), row.started ? 1u : 0u);
    EXPECT_EQ(controller().isRebootRequired(), row.reboot);
    const bool succeeded = std::u16string(row.end) == u"finished()";
    // The failing rows have to find no app.txt, which shows that the features were not installed
    // after a failed redistributable. From the first successful row on, the file is there.
    EXPECT_EQ(platform()->exists(u"\\Program Files\\Test Program\\app.txt", nullptr), succeeded);
    if (succeeded && row.started) {
      EXPECT_LT(positionOf(u"redistributableDone()"), positionOf(u"installStarted()"));
    }
    // The last row has the set-up result "2" too but does not start it, hence the second
    // condition. A row without a package compares unequal to "2".
    if (row.setup == "2" && row.started) {
      EXPECT_EQ(observer().callsOf(u"redistributableError"),
                std::vector<std::u16string>{u"redistributableError(Runtime A)"});
    }
  }
}

// ---- the redistributables page

TEST_F(RedistributablesTest, PageListsWhatIsMissingAndStopsAtTheWorstCheck) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> checks;  // code, message per name
    std::vector<std::string> listed;
    bool goesOn;
    std::vector<std::string> shown;
  };
  // The page lists a name when its check did not answer "1", so both missing and failed ones
  // appear. In the last case A and B have failed and C is installed; "five" is shown alone because
  // -5 is worse than -2.
  const std::vector<Case> cases = {
      {"all installed", {{"1", ""}, {"1", ""}}, {}, true, {}},
      {"missing, no failure", {{"0", "later"}, {"1", ""}}, {"A"}, true, {}},
      {"two failures", {{"-2", "two"}, {"-5", "five"}, {"1", "fine"}}, {"A", "B"}, false, {"five"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeController();
    std::string entries;
    std::vector<CatalogueFolder> folders;
    std::vector<CowString> names;
    for (std::size_t i = 0; i < c.checks.size(); ++i) {
      // The names follow the position: index 0 gives "A", 1 gives "B" and 2 gives "C".
      const std::string name(1, static_cast<char>('A' + i));
      entries += " <Redistributable Name=\"" + name + "\" FullName=\"" + name +
                 "\" TargetPlatforms=\"All\"/>\n";
      folders.push_back({name, checkScript(c.checks[i].first, c.checks[i].second)});
      names.push_back(testsupport::text(name));
    }
    loadRedistributables(catalogueBuilder(folders, document(entries)));
    std::vector<const char16_t*> required;
    // The pointers refer to the texts held in names, which is complete by now and must not change
    // until requireFromFeature has used them.
    for (const CowString& name : names) required.push_back(name.c_str());
    requireFromFeature(u"Main", required);
    ASSERT_EQ(redist().collectRequired(), static_cast<std::int32_t>(names.size()));
    redist().runChecks();
    auto questions = std::make_shared<testsupport::RecordingUserQuestions>();
    // In place before the page is asked to go on, so that a message shown by onAutoNext is
    // recorded and not put to a user.
    controller().setMessageSink(questions);

    PageRedistributablesLogic logic(controller());
    EXPECT_EQ(narrow(logic.getNames()), c.listed);
    // Next and Back are allowed in all the cases, even with failed checks. Only the automatic step
    // holds the wizard on the page, and it is the one that shows the message.
    EXPECT_TRUE(logic.onNext());
    EXPECT_TRUE(logic.onBack());
    EXPECT_EQ(logic.onAutoNext(), c.goesOn);
    std::vector<std::string> shown;
    for (const auto& message : questions->messages) {
      shown.push_back(utf8(CowString(message.text.c_str())));
      EXPECT_EQ(message.kind, MessageError);
    }
    EXPECT_EQ(shown, c.shown);
  }
}

}  // namespace
}  // namespace instlogic
