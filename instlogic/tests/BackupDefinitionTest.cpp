// The pieces of a full backup that work on text alone: the file filters, the
// definition reader and "info.xml".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instlogic/backup/BackupDefinition.h"
#include "instlogic/backup/BackupFilters.h"
#include "instlogic/backup/BackupInfo.h"

namespace instlogic {
namespace {

using zelutils::CowString;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Both lists are kept as raw text, so each case runs through splitFilterList as well as through
// the comparison of scores. The text in what is printed when a case fails.
struct FilterCase {
  const char* what;
  const char16_t* name;
  const char16_t* include;
  const char16_t* exclude;
  bool taken;
};

// The better score decides, and the scores shown below fit a count of the characters other than
// stars. For a.txt the include *.txt scores 4 and loses to the exclude a.txt with 5. At a tie,
// a*.txt against a.txt with 5 each, the include wins and the file is kept.
TEST(BackupFiltersTest, IncludeAndExcludeListsDecideBySpecificity) {
  const FilterCase cases[] = {
      {"a specific include beats a plain star", u"a.txt", u"*.txt", u"*", true},
      {"a more specific exclude wins", u"a.txt", u"*.txt", u"a.txt", false},
      {"equal scores keep the file", u"a.txt", u"a*.txt", u"a.txt", true},
      {"*.* matches names without a dot", u"README", u"*.*", u"", true},
      {"a later occurrence of a segment is tried", u"aXbYbc", u"a*b*c", u"", true},
      {"the match is case-sensitive", u"a.txt", u"*.TXT", u"", false},
      {"no include list takes nothing", u"a.txt", u"", u"", false},
      {"pieces are cut at , and ; and trimmed", u"b.log", u" *.txt ;; *.log , ", u"", true},
      {"an exclude that does not match leaves the include", u"b.log", u"*", u"*.tmp", true},
      {"a pattern without star matches the whole name only", u"a.txt.bak", u"a.txt", u"", false},
      {"a trailing star takes any rest", u"report.dat.1", u"report*", u"", true},
      {"a used-up pattern needs a used-up name", u"abc", u"a*b", u"", false},
  };
  for (const FilterCase& c : cases) {
    EXPECT_EQ(isNameTaken(c.name, splitFilterList(c.include), splitFilterList(c.exclude)), c.taken)
        << c.what;
  }
  // The best score in a list counts: in "a.txt, *" the exact name gives 5 although the star
  // matches too. No match gives -1, which keeps it apart from a match.
  EXPECT_EQ(matchScore(splitFilterList(u"*.txt"), u"a.txt"), 4);
  EXPECT_EQ(matchScore(splitFilterList(u"a.txt, *"), u"a.txt"), 5);
  EXPECT_EQ(matchScore(splitFilterList(u"*.log"), u"a.txt"), -1);
  // The blank piece after the last comma is dropped, which leaves two. A *.* is stored as a plain
  // star, and so it also takes README above, a name without a dot.
  EXPECT_EQ(splitFilterList(u" *.* ; x , ").size(), 2u);
  EXPECT_EQ(splitFilterList(u" *.* ; x , ")[0], CowString(u"*"));
}

// A matcher that backs up over every star would try the countless ways to place 30 letters in
// 5000. There is no time limit here, so such a matcher shows as a hang and not as a failed
// expectation.
TEST(BackupFiltersTest, ManyStarsDoNotMakeTheMatchExponential) {
  std::u16string pattern;
  for (int i = 0; i < 30; ++i) pattern += u"*a";
  pattern += u"*b";
  const std::u16string name(5000, u'a');  // no "b": every way of matching fails
  EXPECT_FALSE(matchesWildcard(pattern, name));
  // With the b appended, the first thirty segments need one "a" each, the stars can absorb the
  // other 4970, and the last segment ends the name.
  EXPECT_TRUE(matchesWildcard(pattern, name + u"b"));
}

TEST(BackupDefinitionTest, ReadsDefinitionsAndItemsWithTheirDefaults) {
  // The sample mixes in what the reader must tolerate: a repeated name attribute, where the last
  // value wins, an unknown attribute and an unknown element. The yes values are written in mixed
  // case because their case must not matter.
  const Bytes bytes = bytesOf(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Backup>\n"
      " <Option name=\"ignored\" name=\"Data\">\n"
      "  <ItemDesc origin=\"\\Old\" folder-mobile=\"\\My Documents\\[Sub]\" "
      "folder-windows=\"C:\\Data\" include-subfolders=\"no\" include-filter=\"*.txt\" "
      "exclude-filter=\"a*\" include-folder-same-name=\"yEs\" action-if-present=\"ask\" "
      "colour=\"blue\"/>\n"
      "  <Other/>\n"
      "  <ItemDesc include-subfolders=\"YES\"/>\n"
      " </Option>\n"
      " <Option name=\"Settings\"><ItemDesc include-folder-same-name=\"yes\" "
      "include-subfolders=\"Yes\"/></Option>\n"
      "</Backup>\n");
  std::vector<BackupDefinition> definitions;
  ASSERT_TRUE(readBackupDefinitions(bytes, definitions));
  ASSERT_EQ(definitions.size(), 2u);
  EXPECT_EQ(definitions[0].name, CowString(u"Data"));
  ASSERT_EQ(definitions[0].items.size(), 2u);
  const BackupItem& first = *definitions[0].items[0];
  EXPECT_EQ(first.origin, CowString(u"\\Old"));
  EXPECT_EQ(first.mobileFolder, CowString(u"\\My Documents\\[Sub]"));
  EXPECT_EQ(first.windowsFolder, CowString(u"C:\\Data"));
  EXPECT_EQ(first.includeSubfolders, 0);
  EXPECT_EQ(first.includeFilter, CowString(u"*.txt"));
  EXPECT_EQ(first.excludeFilter, CowString(u"a*"));
  EXPECT_EQ(first.includeFolderSameName, 1);
  EXPECT_EQ(first.actionIfPresent, CowString(u"ask"));
  // An item starts with a content node of its own that has no children. The last check of this
  // test compares two of these pointers, since a shared node would mix the files of two items.
  ASSERT_TRUE(first.content);
  EXPECT_EQ(first.content->childCount(), 0u);
  const BackupItem& second = *definitions[0].items[1];
  EXPECT_EQ(second.includeSubfolders, 1);
  // The attribute is missing in this item, so the value is the default 0.
  EXPECT_EQ(second.includeFolderSameName, 0);
  EXPECT_TRUE(second.mobileFolder.isEmpty());
  ASSERT_EQ(definitions[1].items.size(), 1u);
  EXPECT_EQ(definitions[1].items[0]->includeSubfolders, 1);
  EXPECT_EQ(definitions[1].items[0]->includeFolderSameName, 1);
  EXPECT_NE(definitions[0].items[0]->content, definitions[0].items[1]->content);
}

// An item needs an option before it to belong to. An option name must be a single plain path
// component, so empty names, the two dot names and names with a slash, backslash or colon are
// refused. The last case holds a valid option, yet the reader must still see the document closed
// before it accepts it.
TEST(BackupDefinitionTest, RefusesDocumentsThatCannotMakeAnArchive) {
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"not XML", "just text <"},
      {"an item before any option", "<B><ItemDesc/><Option name=\"Data\"/></B>"},
      {"an option without name", "<B><Option/></B>"},
      {"an option with an empty name", "<B><Option name=\"\"/></B>"},
      {"an option named ..", "<B><Option name=\"..\"/></B>"},
      {"an option named .", "<B><Option name=\".\"/></B>"},
      {"an option name with /", "<B><Option name=\"a/b\"/></B>"},
      {"an option name with \\", "<B><Option name=\"a\\b\"/></B>"},
      {"an option name with :", "<B><Option name=\"c:x\"/></B>"},
      {"an unclosed element", "<B><Option name=\"Data\">"},
  };
  for (const auto& [what, text] : cases) {
    std::vector<BackupDefinition> definitions;
    EXPECT_FALSE(readBackupDefinitions(bytesOf(text), definitions)) << what;
  }
}

TEST(BackupInfoTest, WrittenInfoReadsBack) {
  BackupInfo info;
  info.backupVersion = kBackupVersion;
  info.programVersion = core::VersionNumber(CowString(u"2.4.1"));
  info.features = {u"Feature/Main", u"Feature/Maps & \"Roads\""};
  Bytes bytes;
  ASSERT_TRUE(writeBackupInfo(info, bytes));
  // The size is checked first because the text below starts three bytes in, after the UTF-8 byte
  // order mark EF BB BF.
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_EQ(bytes[0], 0xEF);
  EXPECT_EQ(bytes[1], 0xBB);
  EXPECT_EQ(bytes[2], 0xBF);
  const std::string text(bytes.begin() + 3, bytes.end());
  // The layout is compared as a whole, so a change of indentation, element order or escaping fails
  // here even if the reader could still cope with it.
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<info>\n"
            " <BackupVersion>1</BackupVersion>\n"
            " <ProgramVersion>2.4.1</ProgramVersion>\n"
            " <Features>\n"
            "  <Feature>Feature/Main</Feature>\n"
            "  <Feature>Feature/Maps &amp; &quot;Roads&quot;</Feature>\n"
            " </Features>\n</info>\n");

  BackupInfo read;
  // The old entry must be gone after reading: the reader replaces the list and does not append to
  // it.
  read.features = {u"stale"};
  ASSERT_TRUE(readBackupInfo(bytes, read));
  EXPECT_EQ(read.backupVersion, 1);
  EXPECT_EQ(read.programVersion.toString(), CowString(u"2.4.1"));
  EXPECT_EQ(read.features, info.features);
}

// A backup version is required and 0 does not count as one. A program version may be missing, but
// one that is present and malformed, such as 1.x, refuses the whole document.
TEST(BackupInfoTest, RefusesInfoWithoutVersionOrWithABadProgramVersion) {
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"no backup version", "<info><ProgramVersion>1.0</ProgramVersion></info>"},
      {"backup version 0", "<info><BackupVersion>0</BackupVersion></info>"},
      {"a program version that is not one",
       "<info><BackupVersion>1</BackupVersion><ProgramVersion>1.x</ProgramVersion></info>"},
      {"cut off", "<info><BackupVersion>1</BackupVersion>"},
  };
  for (const auto& [what, text] : cases) {
    BackupInfo info;
    EXPECT_FALSE(readBackupInfo(bytesOf(text), info)) << what;
  }
  BackupInfo info;
  // The backup version alone is enough. The program version then reads as 0 and the feature list
  // is empty.
  ASSERT_TRUE(readBackupInfo(bytesOf("<info><BackupVersion>1</BackupVersion></info>"), info));
  EXPECT_EQ(info.programVersion.toString(), CowString(u"0"));
  EXPECT_TRUE(info.features.empty());
}

}  // namespace
}  // namespace instlogic
