/*
 * Tests the install document model in memory: finding features by path, taking bracketed sequence
 * strings apart, matching language template patterns, platform settings with fallback, copying
 * between documents, and reading length-prefixed text. Table-driven tests run one call over many
 * inputs, while the others build an InstallData, change it through its setters and query it back.
 * Output arguments often start with a marker such as "stale", "x" or 77, so a result shows whether
 * the call replaced, extended or left alone what was there. The helpers at the top make the
 * features and language templates that later tests attach to a document.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/documents/CountedText.h"
#include "core/model/InstallData.h"
#include "core/settings/VariableExpansion.h"
#include "zelutils/formats/ByteStream.h"
#include "zelutils/tests/StringPrinters.h"

namespace {

using namespace core;
using zelutils::CowString;
using Names = std::vector<CowString>;

// Names the feature before attaching it and expects both steps to succeed, though a failed
// expectation still lets the helper return. Handing back the child lets calls nest:
// addFeature(addFeature(root, u"Help"), u"German") builds Help/German below the root.
std::shared_ptr<Feature> addFeature(const std::shared_ptr<Feature>& parent, const char16_t* name) {
  auto feature = std::make_shared<Feature>();
  EXPECT_TRUE(feature->setName(name));
  EXPECT_TRUE(parent->addSubFeature(feature));
  return feature;
}

// The pattern is left as constructed, because the tests that use this helper look only at the
// feature name and the main flag.
std::shared_ptr<LanguageTemplate> makeTemplate(const char16_t* feature, bool isMain = false) {
  auto made = std::make_shared<LanguageTemplate>();
  made->setFeature(feature);
  made->setMain(isMain);
  return made;
}

TEST(InstallData, FindElementByPath) {
  InstallData document;
  EXPECT_EQ(document.root()->mode(), FeatureModeNotVisible);
  EXPECT_EQ(document.featureRoot()->mode(), FeatureModeNotVisible);
  EXPECT_EQ(document.extraDataRoot()->mode(), FeatureModeNotVisible);
  EXPECT_EQ(document.eulaFeature()->fullName(), u"ExtraData/EULA");
  addFeature(addFeature(document.featureRoot(), u"Help"), u"German");

  struct Case {
    const char16_t* path;
    const char16_t* found;  // full name; null when nothing is found
  };
  // A path begins with the name of a category, so "EULA" alone finds nothing while
  // "ExtraData/EULA" does. Letter case is ignored in the search, but fullName() gives the stored
  // spelling. An empty step finds nothing, whether it comes from a leading, doubled or trailing
  // slash.
  const Case cases[] = {
      {u"Feature", u"Feature"},
      {u"ExtraData", u"ExtraData"},
      {u"ExtraData/EULA", u"ExtraData/EULA"},
      {u"extradata/redist", u"ExtraData/Redist"},
      {u"feature/Help", u"Feature/Help"},
      {u"FEATURE/help/german", u"Feature/Help/German"},
      {u"", nullptr},
      {u"EULA", nullptr},
      {u"Feature//Help", nullptr},
      {u"Feature/Help/", nullptr},
      {u"/Feature", nullptr},
      {u"Feature/Missing", nullptr},
  };
  for (const Case& c : cases) {
    // The trace shows only the length of the path. "Feature//Help" and "Feature/Help/" both have
    // 13 units, so those two rows look alike in a failure message.
    SCOPED_TRACE(std::u16string(c.path).size());
    const auto feature = document.findElement(c.path);
    if (c.found == nullptr) {
      EXPECT_EQ(feature, nullptr);
    } else {
      // The next line dereferences the feature, so a null has to end the test here.
      ASSERT_NE(feature, nullptr);
      EXPECT_EQ(feature->fullName(), c.found);
    }
  }
}

TEST(SequenceText, Sections) {
  struct Case {
    const char16_t* text;
    const char16_t* section;
    Names expected;
  };
  // The table below keeps raw pointers into this string, so it must outlive the table and stay
  // unchanged.
  const CowString twoSections = u"[POST-EXIT]a,b;[POST-ENTER]c;";
  // A section is "[name]", names parted by commas, and a closing semicolon; without the semicolon
  // it yields nothing. Section names are compared with their case. "[POST-EXIT];" gives no names
  // rather than one empty name, yet "a,,b" keeps the empty one in the middle, and the space in "
  // Extra" is kept as well.
  const Case cases[] = {
      {twoSections.c_str(), u"POST-EXIT", {u"a", u"b"}},
      {twoSections.c_str(), u"POST-ENTER", {u"c"}},
      {twoSections.c_str(), u"INSTALL-EXIT", {}},
      {twoSections.c_str(), u"post-exit", {}},
      {twoSections.c_str(), u"", {}},
      {u"[POST-EXIT];", u"POST-EXIT", {}},
      {u"[POST-EXIT]a,,b;", u"POST-EXIT", {u"a", u"", u"b"}},
      {u"[POST-EXIT]a,b", u"POST-EXIT", {}},
      {u"POST-EXIT]a;", u"POST-EXIT", {}},
      // The first mention is a name, not a section: the section counts as empty.
      {u"[POST-ENTER]POST-EXIT;[POST-EXIT]x;", u"POST-EXIT", {}},
      // A longer section name is passed over.
      {u"[POST-EXIT-LATE]a;[POST-EXIT]b;", u"POST-EXIT", {u"b"}},
      {u"[Welcome page]Account, Extra;", u"Welcome page", {u"Account", u" Extra"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << CowString(c.text).length() << " " << CowString(c.section).length());
    // The old entry must be gone even when the section is not found, since the expected list is
    // then empty. The return value is the number of names.
    Names names = {u"stale"};
    EXPECT_EQ(parseSequenceSection(c.text, c.section, names), static_cast<int>(c.expected.size()));
    EXPECT_EQ(names, c.expected);
  }

  InstallData document;
  document.setCustomActionsSequence(twoSections);
  document.setCustomPagesSequence(u"[License page]Terms,More;");
  Names names;
  // For actions the result only tells whether the section gave names; the page lookup two lines
  // down returns their number instead.
  EXPECT_TRUE(document.customActionSequence(u"POST-ENTER", names));
  EXPECT_FALSE(document.customActionSequence(u"PREREQ-EXIT", names));
  EXPECT_EQ(document.customPageSequence(u"License page", names), 2);

  // All sections, appended to what the list holds; an unended section stops.
  document.setCustomActionsSequence(u"[A]a,b;[B];[C]c,d;[D]e");
  // The "x" stays in front, the empty [B] does not stop the walk, and "e" is missing because [D]
  // has no semicolon.
  names = {u"x"};
  EXPECT_TRUE(document.allSequencedCustomActions(names));
  EXPECT_EQ(names, (Names{u"x", u"a", u"b", u"c", u"d"}));
  document.setCustomActionsSequence(u"");
  names.clear();
  EXPECT_FALSE(document.allSequencedCustomActions(names));
}

TEST(LanguageTemplate, MatchFileName) {
  struct Case {
    const char16_t* pattern;
    const char16_t* name;
    bool matches;
    std::uint16_t id;
  };
  // This pattern has folders, yet it matches a bare file name as well as a full path with
  // backslashes, in any letter case. The %5 takes a language name, which is turned into a language
  // id.
  const char16_t* help = u"<TARGETDIR>/Help/help_%5.chm";
  const Case cases[] = {
      // Of the rows named German, de-DE is the language's default.
      {help, u"help_german.chm", true, 1031},
      {help, u"\\Storage Card\\Help\\HELP_German.CHM", true, 1031},
      {help, u"help_english.chm", true, 1033},
      {help, u"help_spanish.chm", true, 3082},
      {help, u"help_.chm", false, 0},
      {help, u"help_klingon.chm", false, 0},
      {u"lang%d.lng", u"lang1049.lng", true, 1049},
      {u"lang%d.lng", u"lang.lng", true, 0},
      {u"lang%D.lng", u"LANG7.LNG", true, 7},
      {u"lang%d.lng", u"lang70000.lng", false, 0},
      {u"*_%d.txt", u"readme_1031.txt", true, 1031},
      {u"help*", u"help_anything.chm", true, 0},
      {u"a*c", u"abbbc", true, 0},
      {u"a*c", u"abbb", false, 0},
      {u"lang%x.lng", u"lang1.lng", false, 0},
      {u"lang%", u"langx", false, 0},
      {u"", u"", true, 0},
      {u"", u"a", false, 0},
      {u"a", u"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << CowString(c.pattern).length() << " " << CowString(c.name).length());
    LanguageTemplate languageTemplate;
    languageTemplate.setPattern(c.pattern);
    // A failed match must leave the id alone, so 77 has to survive it. The row "lang70000.lng"
    // shows why this matters: its digits are readable, but 70000 does not fit into 16 bits, whose
    // largest value is 65535. A match without a language, such as "help*", sets the id to 0.
    std::uint16_t id = 77;
    EXPECT_EQ(languageTemplate.matchFileName(c.name, id), c.matches);
    EXPECT_EQ(id, c.matches ? c.id : 77);
  }
}

TEST(LanguageTemplate, SplitPattern) {
  struct Case {
    const char16_t* pattern;
    const char16_t* top;
    const char16_t* folder;
    const char16_t* file;
  };
  // The first step becomes the top, the last one the file, and what lies between is the folder,
  // with its inner separators kept: "a\\b" stays as it is. Both kinds of slash split. An empty
  // pattern still reports "<TARGETDIR>" as its top.
  const Case cases[] = {
      {u"<TARGETDIR>/Help/help_%5.chm", u"<TARGETDIR>", u"Help", u"help_%5.chm"},
      {u"<TARGETDIR>\\a\\b\\f.txt", u"<TARGETDIR>", u"a\\b", u"f.txt"},
      {u"<TARGETDIR>/f.txt", u"<TARGETDIR>", u"", u"f.txt"},
      {u"<TARGETDIR>", u"<TARGETDIR>", u"", u""},
      {u"", u"<TARGETDIR>", u"", u""},
  };
  for (const Case& c : cases) {
    LanguageTemplate languageTemplate;
    languageTemplate.setPattern(c.pattern);
    // All three outputs must be written even when the part is empty; a leftover "x" would show a
    // part that was skipped.
    CowString top = u"x", folder = u"x", file = u"x";
    languageTemplate.splitPattern(top, folder, file);
    EXPECT_EQ(top, c.top);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(file, c.file);
  }
}

TEST(InstallData, LanguageTemplateFeatureAcrossIncludes) {
  InstallData document;
  const auto help = addFeature(document.featureRoot(), u"Help");
  const auto lang = addFeature(document.featureRoot(), u"Lang");
  EXPECT_EQ(document.languageTemplateFeature(), nullptr);

  // The template says "help" and the feature is "Help", so the lookup ignores case. A template
  // that is not main is good enough as long as no main one counts.
  document.addLanguageTemplate(makeTemplate(u"help"));
  EXPECT_EQ(document.languageTemplateFeature(), help);

  // The include's "HELP" repeats the first template's feature and does not
  // count, main or not; its "Lang" is the first main one.
  auto included = std::make_shared<InstallData>();
  included->addLanguageTemplate(makeTemplate(u"HELP", true));
  EXPECT_EQ(document.languageTemplateFeature(), help);
  document.addInclude(included);
  EXPECT_EQ(document.languageTemplateFeature(), help);
  // This template is added after addInclude, and the result still changes. The document therefore
  // reads the shared include at the time of the call and not a copy taken earlier.
  included->addLanguageTemplate(makeTemplate(u"Lang", true));
  EXPECT_EQ(document.languageTemplateFeature(), lang);

  // A main template whose feature is missing gives null.
  InstallData other;
  other.addLanguageTemplate(makeTemplate(u"Missing", true));
  EXPECT_EQ(other.languageTemplateFeature(), nullptr);
}

TEST(InstallData, PlatformEntries) {
  InstallData document;
  // findPlatform only searches and gives -1 for an absent platform, while platformSettings creates
  // the entry on first use and returns the same one afterwards.
  EXPECT_EQ(document.findPlatform(PlatformWm6), -1);
  const auto entry = document.platformSettings(PlatformWm6);
  EXPECT_EQ(document.platformCount(), 1);
  EXPECT_EQ(document.platformSettings(PlatformWm6), entry);
  EXPECT_EQ(document.platformCount(), 1);
  // Called only to create the entry. New entries go to the end, so this one gets index 1 and the
  // first keeps index 0.
  document.platformSettings(PlatformQN6);
  EXPECT_EQ(document.findPlatform(PlatformQN6), 1);
  EXPECT_EQ(document.platform(0), entry);

  // Unset values fall back to the document, then to the defaults.
  document.settings().setProgramName(u"Survey");
  EXPECT_EQ(entry->settings().programName(), u"Survey");
  // Setting a value on the entry hides the document's value for this platform without changing the
  // document itself.
  EXPECT_TRUE(entry->settings().setProgramName(u"Survey CE"));
  EXPECT_EQ(entry->settings().programName(), u"Survey CE");
  EXPECT_EQ(document.settings().programName(), u"Survey");

  // A requirement needs a name, but its parameter may be empty.
  EXPECT_FALSE(entry->addRequirement(u"", u"x"));
  EXPECT_TRUE(entry->addRequirement(u"NetCF", u"3.5"));
  EXPECT_TRUE(entry->addRequirement(u"Bluetooth", u""));
  EXPECT_TRUE(entry->addRequirement(u"NetCF", u"3.9"));
  Names names = {u"stale"}, parameters = {u"stale"};
  entry->requirementNames(names);
  entry->requirementParameters(parameters);
  // The names come out sorted, not in the order added, and the parameters follow the same order,
  // so equal indexes belong together. Adding "NetCF" again replaced "3.5" with "3.9" instead of
  // making a second entry.
  EXPECT_EQ(names, (Names{u"Bluetooth", u"NetCF"}));
  EXPECT_EQ(parameters, (Names{u"", u"3.9"}));
}

TEST(InstallData, ListsAndLookups) {
  InstallData document;
  auto first = std::make_shared<CustomAction>();
  first->setName(u"Cleanup");
  auto second = std::make_shared<CustomAction>();
  second->setName(u"CLEANUP");
  EXPECT_TRUE(document.addCustomAction(first));
  // Names that differ only in case may both be added; the lookup then gives the one added first.
  // Part of a name, such as "Clean", finds nothing.
  EXPECT_TRUE(document.addCustomAction(second));
  EXPECT_FALSE(document.addCustomAction(nullptr));
  EXPECT_EQ(document.findCustomAction(u"cleanup"), first);
  EXPECT_EQ(document.findCustomAction(u"Clean"), nullptr);

  auto page = std::make_shared<CustomPage>();
  page->setName(u"Account");
  document.addCustomPage(page);
  EXPECT_EQ(document.findCustomPage(u"ACCOUNT"), page);
  EXPECT_EQ(document.findCustomPage(u"Other"), nullptr);

  EXPECT_EQ(document.bannerInterval(), 15000);
  // Indexes outside a list give null.
  EXPECT_EQ(document.customAction(2), nullptr);
  EXPECT_EQ(document.customAction(-1), nullptr);
  EXPECT_EQ(document.customPage(1), nullptr);
  // findPlatform gives -1 here and platform(-1) gives null, so the two calls can be chained
  // without a check between them.
  EXPECT_EQ(document.platform(document.findPlatform(PlatformWin32)), nullptr);
  EXPECT_EQ(document.banner(0), nullptr);
  EXPECT_EQ(document.languageTemplate(0), nullptr);
  EXPECT_EQ(document.buildConfiguration(0), nullptr);
  EXPECT_EQ(document.include(0), nullptr);

  document.setProjectPath(u"\\Projects\\Survey\\survey.kip");
  EXPECT_EQ(document.projectFolder(), u"\\Projects\\Survey");
  // A path without a folder part gives an empty folder, which the writer depends on when it
  // decides whether includes can be made relative.
  document.setProjectPath(u"survey.kip");
  EXPECT_EQ(document.projectFolder(), u"");
}

TEST(InstallData, AssignCopiesSettingsAndVariablesOnly) {
  InstallData document;
  const auto kept = addFeature(document.featureRoot(), u"Program");
  document.addCustomAction(std::make_shared<CustomAction>());
  document.installerVariables().add(std::make_shared<InstallerVariable>(u"OLD"));
  document.settings().setAuthor(u"Old author");
  document.settings().setProgramName(u"Old name");

  // Declared outside the block so that the entry can be examined after the source document has
  // been destroyed.
  std::shared_ptr<PlatformSettings> entry;
  {
    auto other = std::make_shared<InstallData>();
    other->setProjectPath(u"\\p\\other.kip");
    other->setBannerInterval(4000);
    other->settings().setProgramName(u"Survey");
    const auto otherEntry = other->platformSettings(PlatformQN6);
    otherEntry->settings().setLiveUpdateUrl(u"http://example.invalid/qn6");
    otherEntry->addRequirement(u"NetCF", u"3.5");
    auto variable = std::make_shared<InstallerVariable>(u"DATADIR");
    variable->setDefinition(PlatformAll, 0, u"data");
    other->installerVariables().add(variable);
    other->installerVariables().add(std::make_shared<InstallerVariable>(u"SECOND"));

    EXPECT_EQ(document.assign(*other), 2);
    // Variables are copied, not shared, so a later change to the source variable cannot reach this
    // document.
    EXPECT_NE(document.installerVariables().variable(0), variable);
    entry = document.platform(document.findPlatform(PlatformQN6));
  }
  // The other document is gone; nothing here reads through it.
  EXPECT_EQ(document.projectPath(), u"\\p\\other.kip");
  EXPECT_EQ(document.bannerInterval(), 4000);
  EXPECT_EQ(document.settings().programName(), u"Survey");
  // Settings are merged: the source has no author of its own, so the old one stays, while the
  // program name it does have replaces "Old name".
  EXPECT_EQ(document.settings().author(), u"Old author");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->settings().liveUpdateUrl(), u"http://example.invalid/qn6");
  // The copied entry has no program name, so it must fall back to this document's settings and not
  // to those of the destroyed source.
  EXPECT_EQ(entry->settings().programName(), u"Survey");
  EXPECT_EQ(entry->requirements().at(u"NetCF"), u"3.5");
  ASSERT_EQ(document.installerVariables().count(), 2);
  EXPECT_EQ(document.installerVariables().variable(0)->value(PlatformWm6, 0), u"data");
  // Unlike the settings, the variable list is replaced as a whole, so "OLD" is gone.
  EXPECT_EQ(document.installerVariables().findByName(u"OLD"), nullptr);
  // Features and actions stay; the process-wide defaults did not become own
  // values.
  EXPECT_EQ(document.findElement(u"Feature/Program"), kept);
  EXPECT_EQ(document.customActionCount(), 1);
  int ownValues = 0;
  for (ProjectSettings::Iterator it(document.settings()); it.next();) ++ownValues;
  // The two own values are the author kept from before and the program name taken over. The live
  // update address belongs to the platform entry and is not counted here.
  EXPECT_EQ(ownValues, 2);
}

TEST(InstallData, ExpandsWithTheDocumentsVariables) {
  InstallData document;
  document.settings().setProgramName(u"Survey");
  auto variable = std::make_shared<InstallerVariable>(u"SUBDIR");
  variable->setDefinition(PlatformAll, 0, u"data");
  document.installerVariables().add(variable);
  ExpansionGuard guard;
  CowString out;
  // <SUBDIR> comes from the installer variables and <PROGRAMNAME> from the document's settings, so
  // one call has to consult both.
  EXPECT_TRUE(expandVariablesForPlatform(u"<SUBDIR>/<PROGRAMNAME>", document, nullptr, PlatformWm6,
                                         guard, &out));
  EXPECT_EQ(out, u"data/Survey");
}

// A stream that cannot tell its size, so only the reading itself can find
// out that a count is too large.
class SizelessStream : public zelutils::MemoryByteStream {
 public:
  using MemoryByteStream::MemoryByteStream;
  bool size(std::size_t&) override { return false; }
};

TEST(CountedText, Reads) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool ok;
    const char16_t* text;
  };
  // The text is a 32-bit little-endian count of UTF-16 units followed by the units: 3,0,0,0
  // announces three, and the last pair 0x3A, 0x26 is U+263A. A zero unit ends the text early,
  // giving "a". A count of 0 succeeds but leaves the old text, and so does a failed read.
  const Case cases[] = {
      {{3, 0, 0, 0, 'a', 0, 'b', 0, 0x3A, 0x26}, true, u"ab\u263A"},
      {{0, 0, 0, 0}, true, u"old"},
      {{3, 0, 0, 0, 'a', 0, 0, 0, 'c', 0}, true, u"a"},
      {{3, 0, 0, 0, 'a', 0}, false, u"old"},
      {{1, 0}, false, u"old"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false, u"old"},
  };
  for (const Case& c : cases) {
    // Each row runs on both streams, because a huge count such as 0xFFFFFFFF must fail whether or
    // not the stream can tell its size.
    for (const bool sizeless : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.bytes.size() << (sizeless ? " sizeless" : ""));
      zelutils::MemoryByteStream plain(c.bytes);
      SizelessStream withoutSize(c.bytes);
      zelutils::ByteStream& stream = sizeless ? static_cast<zelutils::ByteStream&>(withoutSize)
                                              : static_cast<zelutils::ByteStream&>(plain);
      CowString text = u"old";
      EXPECT_EQ(readCountedText(stream, text), c.ok);
      EXPECT_EQ(text, c.text);
    }
  }

  // Texts follow one another.
  const std::vector<std::uint8_t> two = {1, 0, 0, 0, 'x', 0, 2, 0, 0, 0, 'y', 0, 'z', 0};
  // The second read must start right behind the last unit of the first text; there is no
  // terminator or padding between them.
  zelutils::MemoryByteStream stream(two);
  CowString first, second;
  EXPECT_TRUE(readCountedText(stream, first));
  EXPECT_TRUE(readCountedText(stream, second));
  EXPECT_EQ(first, u"x");
  EXPECT_EQ(second, u"yz");
}

}  // namespace
