/*
 * Feeds a package's first file to the text collector by making the sink calls by hand, in the
 * order folder, begin, write, end, and compares the string that the collector was given. The table
 * pairs raw bytes with the expected text: byte order marks, plain UTF-8, and input that must leave
 * the string as it was. The other test offers a second file, which must not change the text of the
 * first.
 */
#include "instlogic/package/PackageTextCollector.h"

#include <gtest/gtest.h>

#include <vector>

namespace instlogic {
namespace {

using Bytes = std::vector<std::uint8_t>;
using zelutils::CowString;

TEST(PackageTextCollectorTest, TextOfTheFirstFile) {
  const struct {
    const char* what;
    Bytes bytes;
    const char16_t* text;
  } cases[] = {
      {"UTF-16LE mark", {0xFF, 0xFE, 'O', 0, 'k', 0, 0xFC, 0}, u"Ok\u00FC"},
      {"UTF-16BE mark", {0xFE, 0xFF, 0, 'O', 0x54, 0x0D}, u"O\u540D"},
      {"odd byte behind the units", {0xFF, 0xFE, 'A', 0, 'B'}, u"A"},
      {"mark alone", {0xFF, 0xFE}, u""},
      {"UTF-8", {'L', 0xC3, 0xBC}, u"L\u00FC"},
      {"UTF-8 mark", {0xEF, 0xBB, 0xBF, 'x'}, u"x"},
      {"no bytes", {}, u"before"},
      {"cut UTF-8", {'a', 0xE2, 0x82}, u"before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Not empty at the start, so that a row expecting "before" shows an untouched string, while a
    // mark alone must empty it.
    CowString text(u"before");
    PackageTextCollector collector(text);
    core::FolderNode folder(u"<TARGETDIR>");
    core::FileNode file(u"licence.txt");
    EXPECT_TRUE(collector.createFolder(folder, u"<TARGETDIR>"));
    EXPECT_TRUE(collector.beginFile(file, u"licence.txt"));
    // In two pieces, as a reader may deliver them.
    const std::size_t half = c.bytes.size() / 2;
    // The four bytes of the UTF-8 mark row are cut 2 and 2, so the mark itself is split between
    // the calls.
    EXPECT_TRUE(collector.writeFile(static_cast<std::uint32_t>(half), c.bytes.data()));
    EXPECT_TRUE(collector.writeFile(static_cast<std::uint32_t>(c.bytes.size() - half),
                                    c.bytes.data() + half));
    EXPECT_TRUE(collector.endFile());
    EXPECT_EQ(text, CowString(c.text));
  }
}

TEST(PackageTextCollectorTest, SecondFileIsRefused) {
  CowString text;
  PackageTextCollector collector(text);
  core::FileNode file(u"a.txt");
  const Bytes first{'o', 'n', 'e'};
  ASSERT_TRUE(collector.beginFile(file, u"a.txt"));
  ASSERT_TRUE(collector.writeFile(3, first.data()));
  ASSERT_TRUE(collector.endFile());
  EXPECT_FALSE(collector.beginFile(file, u"b.txt"));
  EXPECT_FALSE(collector.writeFile(3, first.data()));
  EXPECT_TRUE(collector.endFile());
  EXPECT_EQ(text, CowString(u"one"));
}

}  // namespace
}  // namespace instlogic
