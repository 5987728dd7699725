/*
 * Tests the table that maps English texts to translations read from ".lng" files, first as
 * separate TranslationTable objects and then through the process-wide table behind translate and
 * loadTranslation. Test texts are turned into UTF-16LE bytes, which go either straight to parse or
 * isTranslation, or into a file on the test device that load reads by its device path. The
 * process-wide table is state shared between tests, so the fixture unloads it after each one.
 * AssertionRecorder counts the reports that malformed texts cause.
 */
#include "zelutils/zeltext/TranslationTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "testsupport/DeviceFixture.h"
#include "zelutils/tests/AssertionRecorder.h"
#include "zelutils/tests/LogCapture.h"
#include "zelutils/tests/StringPrinters.h"

namespace zelutils {
namespace {

// The bytes of a ".lng" file: the text in UTF-16LE, with a byte-order mark.
std::string lngBytes(const std::u16string& text, bool withMark = true) {
  std::string bytes;
  if (withMark) bytes = "\xFF\xFE";
  for (const char16_t unit : text) {
    // The low byte goes first: U+00FC becomes FC 00.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// One pair or remark for each rule of the format: nested brackets, " = " between the halves, \n
// and \r escapes, a "@@" context, an empty translation, a repeated text and, at the very end, a
// bracket that never closes. Tests that load this text therefore expect one report per reading.
const std::u16string kFixture =
    u"; remarks outside brackets are skipped\r\n"
    u"[Next][Weiter]\r\n"
    u"[Back] = [Zur\u00fcck]\r\n"
    u"[Size [m]][Gr\u00f6\u00dfe [m]]\r\n"
    u"[Line\\nTwo][Zeile\\r\\nZwei]\r\n"
    u"[Open@@menu][\u00d6ffnen]\r\n"
    u"[Empty][]\r\n"
    u"[Next page][N\u00e4chste Seite]\r\n"
    u"[Twice][Erste]\r\n"
    u"[Twice][Zweite]\r\n"
    u"[Broken";

class TranslationTableTest : public testsupport::DeviceTest {
 protected:
  // The process-wide table outlives a test object; left loaded, it would translate texts in the
  // next test.
  void TearDown() override { unloadTranslation(); }

  // Writes the file into the device and returns its device path.
  CowString writeFile(const char* name, const std::string& bytes) {
    std::filesystem::create_directories(deviceFsRoot());
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is handed out.
    std::ofstream(deviceFsRoot() / name, std::ios::binary) << bytes;
    return CowString(name, CP_ACP);
  }
  CowString writeLng(const char* name, const std::u16string& text) {
    return writeFile(name, lngBytes(text));
  }

  static CowString lookedUp(const TranslationTable& table, const char16_t* text) {
    CowString out;
    table.lookup(out, text);
    return out;
  }
};

TEST_F(TranslationTableTest, ReadsPairsOfTheFixtureAndFindsThem) {
  tests::AssertionRecorder checks;
  const TranslationTable table(writeLng("de.lng", kFixture));
  EXPECT_EQ(checks.count(), 1);  // the unclosed "[Broken", reported once
  ASSERT_TRUE(table.isLoaded());
  EXPECT_EQ(table.path(), CowString(u"de.lng"));
  // Both [Twice] pairs are kept and counted, although a lookup finds just the first.
  EXPECT_EQ(table.entryCount(), 8u);  // [Empty][] is not kept

  struct Case {
    const char16_t* text;
    const char16_t* expected;
  };
  // Two fallbacks show here. "Save@@file" has no pair, so the text comes back without its context,
  // and "Nex" is merely the beginning of a known text, which must not count as a match.
  const Case cases[] = {
      {u"Next", u"Weiter"},
      {u"Back", u"Zur\u00fcck"},
      {u"next", u"Weiter"},  // through the scan without regard to case
      {u"NEXT PAGE", u"N\u00e4chste Seite"},
      {u"Next page", u"N\u00e4chste Seite"},
      {u"Size [m]", u"Gr\u00f6\u00dfe [m]"},
      {u"Line\nTwo", u"Zeile\r\nZwei"},
      {u"Open@@menu", u"\u00d6ffnen"},
      {u"Twice", u"Erste"},  // the first pair of the file wins
      {u"Empty", u"Empty"},  // no translation: English
      {u"Save@@file", u"Save"},
      {u"Nex", u"Nex"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookedUp(table, c.text), CowString(c.expected)) << shim::toUtf8(c.text);
  }
}

TEST_F(TranslationTableTest, SortsLongerTextsFirstOnACommonPrefix) {
  TranslationTable table;
  const std::string bytes = lngBytes(u"[Next][1][Next page][2][Ne][3][A][4][Nextx][5]");
  ASSERT_TRUE(table.parse(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  // A text sorts before its own prefixes, so "Next" follows "Next page" and "Nextx", and "Ne"
  // comes last. Between those two longer texts the first differing character decides: the blank
  // (0x20) is below "x" (0x78).
  const char16_t* expectedOrder[] = {u"A", u"Next page", u"Nextx", u"Next", u"Ne"};
  ASSERT_EQ(table.entryCount(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(table.sourceAt(i), CowString(expectedOrder[i]));
  EXPECT_EQ(lookedUp(table, u"Ne"), CowString(u"3"));
  EXPECT_EQ(lookedUp(table, u"Nextx"), CowString(u"5"));
}

TEST_F(TranslationTableTest, OddBytesMissingMarkAndBrokenTextsGiveClearResults) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t pairs;
    int reports;
  };
  std::string oddTail = lngBytes(u"[a][b]");
  oddTail += '\x5B';  // half a unit: ignored
  // A text left without a translation is dropped silently, while a bracket still open at the end
  // is reported once; pairs read before it stay. In "[c[d][e]" the depth goes 1, 2, 1, 2, 1 and
  // never returns to 0, so the bracket around "c" stays open.
  const Case cases[] = {
      {"without mark", lngBytes(u"[a][b]", false), 1, 0},
      {"odd byte", oddTail, 1, 0},
      {"source without translation", lngBytes(u"[a][b][c]"), 1, 0},
      {"unclosed translation", lngBytes(u"[a][b][c][d"), 1, 1},
      {"unbalanced nesting", lngBytes(u"[a][b][c[d][e]"), 1, 1},
      {"stray closing bracket", lngBytes(u"]x][a][b]"), 1, 0},
      {"nothing but text", lngBytes(u"plain text"), 0, 0},
  };
  for (const Case& c : cases) {
    // A new recorder for each case keeps the counts from adding up.
    tests::AssertionRecorder checks;
    TranslationTable table;
    table.parse(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(table.entryCount(), c.pairs) << c.name;
    EXPECT_EQ(checks.count(), c.reports) << c.name;
  }
}

// What a person may choose as a translation: whole UTF-16 code units, with
// surrogates in pairs, holding a pair.
TEST(TranslationFileCheck, OnlyWholeUtf16WithAPairIsATranslation) {
  std::string oddTail = lngBytes(u"[a][b]");
  oddTail += '\x5B';
  // This check is stricter than parse, which accepts an odd byte at the end. The UTF-8 case has an
  // even 20 bytes, so its length does not give it away; read as UTF-16LE, "[C" becomes the single
  // unit 0x435B and no bracket is found. Two literals are split because a hex escape would
  // otherwise swallow the following "b" or "c" as a further digit.
  const struct {
    const char* name;
    std::string bytes;
    bool translation;
  } cases[] = {
      {"pairs", lngBytes(u"[a][b]"), true},
      {"a surrogate pair", lngBytes(u"[a][\xD83D\xDE00]"), true},
      {"without mark", lngBytes(u"[a][b]", false), true},
      {"empty", "", false},
      {"only the mark", lngBytes(u""), false},
      {"odd byte", oddTail, false},
      {"a lone high surrogate",
       lngBytes(u"[a][\xD83D"
                u"b]"),
       false},
      {"a lone low surrogate", lngBytes(u"[a][\xDE00]"), false},
      {"a high surrogate at the end", lngBytes(u"[a][b]\xD83D"), false},
      {"nothing but text", lngBytes(u"plain text"), false},
      {"UTF-8 text",
       "[Cancel][Abbr\xC3\xBC"
       "ch]\r\n",
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TranslationTable::isTranslation(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                              c.bytes.size()),
              c.translation)
        << c.name;
  }
}

TEST_F(TranslationTableTest, DropsPairsWithTextsTooLongToHold) {
  tests::LogCapture log;
  // One character over the limit and exactly at it: the first pair is dropped, the second is kept.
  const std::u16string longText(65536, u'x');
  const std::u16string longest(65535, u'y');
  const TranslationTable table(writeLng(
      "long.lng", u"[Next][Weiter][" + longText + u"][z][" + longest + u"][w][Back][Zur]"));
  // Next, the longest text and Back remain, so reading goes on behind the dropped pair.
  EXPECT_EQ(table.entryCount(), 3u);
  EXPECT_EQ(lookedUp(table, u"Back"), CowString(u"Zur"));
  EXPECT_TRUE(lookedUp(table, longest.c_str()) == u"w");
  EXPECT_TRUE(log.contains("1 pairs with a text longer than 65535 characters dropped"));
}

TEST_F(TranslationTableTest, MissingEmptyAndOneByteFilesLoadNothing) {
  tests::AssertionRecorder checks;
  TranslationTable table;
  EXPECT_FALSE(table.load(u"missing.lng"));
  EXPECT_FALSE(table.load(writeFile("empty.lng", "")));
  EXPECT_FALSE(table.load(writeFile("one.lng", "[")));
  EXPECT_FALSE(table.load(u"\\"));
  // A file that cannot be used is an ordinary failure, told by the return value and not by an
  // assertion.
  EXPECT_EQ(checks.count(), 0);
  EXPECT_EQ(lookedUp(table, u"Open@@menu"), CowString(u"Open"));
}

TEST_F(TranslationTableTest, KeepsItsTextsWhenTheFileChangesOrGoesAway) {
  const CowString path = writeLng("de.lng", kFixture);
  TranslationTable table(path);
  // Three bytes leave the mark and half a unit, so a table that still read from the file could not
  // find "Back".
  std::filesystem::resize_file(deviceFsRoot() / "de.lng", 3);
  EXPECT_EQ(lookedUp(table, u"Back"), CowString(u"Zur\u00fcck"));
  std::filesystem::remove(deviceFsRoot() / "de.lng");
  EXPECT_EQ(lookedUp(table, u"Next page"), CowString(u"N\u00e4chste Seite"));
  // The file is gone by now, so true can only come from the path comparison.
  EXPECT_TRUE(table.load(path));  // the path held is not read again
}

// ---- the process-wide table

TEST_F(TranslationTableTest, WithoutATableOnlyTheContextIsCut) {
  struct Case {
    const char16_t* text;
    const char16_t* expected;
  };
  // The cut is made at the last "@@", so "a@@b@@c" keeps "a@@b"; a single "@" is ordinary text.
  const Case cases[] = {
      {u"Open@@menu", u"Open"}, {u"a@b", u"a@b"}, {u"@@x", u""},
      {u"a@@b@@c", u"a@@b"},    {u"x@@", u"x"},   {u"plain", u"plain"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(translate(c.text), CowString(c.expected)) << shim::toUtf8(c.text);
  }
  EXPECT_EQ(translate(static_cast<const char16_t*>(nullptr)), CowString());
  EXPECT_EQ(translateText("Save@@file"), CowString(u"Save"));
  EXPECT_EQ(translateText("Caf\xe9"), CowString(u"Caf\u00e9"));  // the ANSI code page
  EXPECT_EQ(translateFormat1("Copy {1}", u"a.txt"), CowString(u"Copy a.txt"));
  // The number in the braces picks the argument, not its position in the text: {2} is "3" and {1}
  // is "9".
  EXPECT_EQ(translateFormat2("{2} of {1}", CowString(u"9"), CowString(u"3")), CowString(u"3 of 9"));
}

TEST_F(TranslationTableTest, ProcessTableLoadsReplacesAndUnloads) {
  const CowString german = writeLng("de.lng", kFixture);
  const CowString french = writeLng("fr.lng", u"[Next][Suivant][Item {1}][\u00c9l\u00e9ment {1}]");
  tests::AssertionRecorder checks;

  EXPECT_TRUE(loadTranslation(german));
  EXPECT_EQ(translateText("Next"), CowString(u"Weiter"));
  EXPECT_EQ(translate(u"Open@@menu"), CowString(u"\u00d6ffnen"));
  EXPECT_EQ(translate(u"Save@@file"), CowString(u"Save"));

  // The same path is not read again, even though the file changed.
  writeLng("de.lng", u"[Next][Vorw\u00e4rts]");
  EXPECT_TRUE(loadTranslation(german));
  EXPECT_EQ(translateText("Next"), CowString(u"Weiter"));

  EXPECT_TRUE(loadTranslation(french));
  EXPECT_EQ(translateText("Next"), CowString(u"Suivant"));
  // The German pair is gone; a new table replaces the old one and does not add to it.
  EXPECT_EQ(translateText("Back"), CowString(u"Back"));
  // The pattern is looked up with its "{1}" still in place, and the argument is put into the
  // translation afterwards.
  EXPECT_EQ(translateFormat1("Item {1}", u"7"), CowString(u"\u00c9l\u00e9ment 7"));

  // Another path that cannot be read replaces the table all the same.
  EXPECT_FALSE(loadTranslation(u"missing.lng"));
  EXPECT_EQ(translateText("Next"), CowString(u"Next"));

  // The failed load took the place of the French path, so this one reads the file again.
  EXPECT_TRUE(loadTranslation(french));
  unloadTranslation();
  EXPECT_EQ(translateText("Next"), CowString(u"Next"));
  EXPECT_EQ(checks.count(), 1);  // the first reading of "[Broken"
}

TEST_F(TranslationTableTest, TranslatesOnAnotherThreadWhileTablesAreSwitched) {
  const CowString german = writeLng("de.lng", kFixture);
  const CowString french = writeLng("fr.lng", u"[Next][Suivant]");
  tests::AssertionRecorder checks;
  std::atomic<bool> stop{false};
  // The worker merely counts; the result is checked on the test's thread after the join.
  std::atomic<int> unexpected{0};
  std::thread worker([&] {
    while (!stop) {
      const CowString text = translate(u"Next");
      // Which of the three is right depends on the moment: no table gives "Next", the German one
      // "Weiter", the French one "Suivant". Anything else would be a text torn by the switch.
      if (!(text == u"Next" || text == u"Weiter" || text == u"Suivant")) ++unexpected;
    }
  });
  for (int i = 0; i < 200; ++i) {
    loadTranslation(i % 2 == 0 ? german : french);
    // Unloading at 0, 5, 10 and so on also puts moments without a table in the worker's way.
    if (i % 5 == 0) unloadTranslation();
  }
  // The flag must be set before the join, or the worker would loop forever; the join must come
  // before the locals it captured by reference go away.
  stop = true;
  worker.join();
  EXPECT_EQ(unexpected, 0);
}

}  // namespace
}  // namespace zelutils
