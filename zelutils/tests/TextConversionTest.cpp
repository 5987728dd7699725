#include "zelutils/zeltext/TextConversion.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "zelutils/tests/AssertionRecorder.h"
#include "zelutils/tests/StringPrinters.h"
#include "zelutils/zeltext/CowString.h"

namespace zelutils {
namespace {

struct Pair {
  std::u16string wide;
  std::string utf8;
};

const Pair kValidPairs[] = {
    {u"", ""},
    {u"A/z", "A/z"},
    {u"\u00E9\u07FF", "\xC3\xA9\xDF\xBF"},                            // 2-byte forms
    {u"\u0800\u20AC\uFFFD", "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBD"},  // 3-byte forms
    {u"\U00010000\U0001F600\U0010FFFF",
     "\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},  // 4-byte forms
    {u"a\u00E9\u20AC\U0001F600z", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"},
};

TEST(TextConversion, Utf16AndUtf8RoundTrip) {
  for (const Pair& pair : kValidPairs) {
    SCOPED_TRACE(pair.utf8);
    const int wideCount = static_cast<int>(pair.wide.size());
    const int narrowCount = static_cast<int>(pair.utf8.size());

    ASSERT_EQ(utf16ToUtf8(pair.wide.c_str(), -1, nullptr, 0), narrowCount);
    ASSERT_EQ(utf16ToUtf8(pair.wide.c_str(), wideCount, nullptr, 0), narrowCount);
    std::string narrow(pair.utf8.size() + 1, 'X');
    EXPECT_EQ(utf16ToUtf8(pair.wide.c_str(), -1, narrow.data(), narrowCount + 1), narrowCount);
    EXPECT_EQ(narrow, pair.utf8 + '\0');

    ASSERT_EQ(utf8ToUtf16(pair.utf8.c_str(), -1, nullptr, 0), wideCount);
    ASSERT_EQ(utf8ToUtf16(pair.utf8.c_str(), narrowCount, nullptr, 0), wideCount);
    std::u16string wide(pair.wide.size() + 1, u'X');
    EXPECT_EQ(utf8ToUtf16(pair.utf8.c_str(), -1, wide.data(), wideCount + 1), wideCount);
    EXPECT_EQ(wide, pair.wide + u'\0');

    EXPECT_EQ(CowStringA(pair.wide.c_str(), CP_UTF8).view(), pair.utf8);
    EXPECT_EQ(CowString(pair.utf8.c_str(), CP_UTF8).view(), pair.wide);
  }
}

TEST(TextConversion, InvalidUtf16GivesMinusOne) {
  const std::u16string invalid[] = {
      u"a\xDC00z",            // low surrogate alone
      u"a\xD800",             // high surrogate at the end
      u"\xD800\xD800\xDC00",  // high followed by high
      u"\xD800z",             // high followed by a plain unit
  };
  for (const std::u16string& text : invalid) {
    SCOPED_TRACE(testing::PrintToString(std::vector<int>(text.begin(), text.end())));
    EXPECT_EQ(utf16ToUtf8(text.c_str(), -1, nullptr, 0), -1);
    std::array<char, 16> out{};
    EXPECT_EQ(utf16ToUtf8(text.c_str(), -1, out.data(), static_cast<int>(out.size())), -1);
    EXPECT_TRUE(CowStringA(text.c_str(), CP_UTF8).isEmpty());
  }
  // The surrogate pair cut by the count is as invalid as one cut by the end.
  EXPECT_EQ(utf16ToUtf8(u"\U0001F600", 1, nullptr, 0), -1);
}

TEST(TextConversion, InvalidUtf8GivesMinusOne) {
  const std::string invalid[] = {
      "\xF8\x88\x80\x80\x80",  // lead byte F8
      "\xFF",                  //
      "\xF4\x90\x80\x80",      // above U+10FFFF
      "\xED\xA0\x80",          // encoded surrogate
      "a\x80",                 // continuation without a lead byte
      "\xE2\x82",              // sequence cut by the end
      "\xC3\xC3\xA9",          // lead byte where a continuation belongs
      "\xC3z",                 // ASCII where a continuation belongs
      "\xC0\x80",              // overlong NUL
      "a\xC0\xAF"
      "b",                     // overlong "/"
      "\xE0\x80\xAF",          // overlong "/" in three bytes
      "\xF0\x8F\xBF\xBF",      // U+FFFF in four bytes
  };
  for (const std::string& text : invalid) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(utf8ToUtf16(text.c_str(), -1, nullptr, 0), -1);
    std::array<char16_t, 16> out{};
    EXPECT_EQ(utf8ToUtf16(text.c_str(), -1, out.data(), static_cast<int>(out.size())), -1);
    EXPECT_TRUE(CowString(text.c_str(), CP_UTF8).isEmpty());
  }
}

TEST(TextConversion, ConversionStopsAtCountOrNul) {
  EXPECT_EQ(utf16ToUtf8(u"ab\0cd", 5, nullptr, 0), 2);
  EXPECT_EQ(utf8ToUtf16("abcd", 3, nullptr, 0), 3);
  // No NUL is written behind a text cut by the count.
  std::array<char16_t, 4> out{u'X', u'X', u'X', u'X'};
  EXPECT_EQ(utf8ToUtf16("abcd", 2, out.data(), 4), 2);
  EXPECT_EQ(out[2], u'X');
}

TEST(TextConversion, SmallBufferIsNeverOverrun) {
  tests::AssertionRecorder reports;
  // "ab" fits, the euro sign (3 bytes) does not: the conversion ends before it.
  std::array<char, 8> narrow;
  narrow.fill('X');
  EXPECT_EQ(utf16ToUtf8(u"ab\u20ACc", -1, narrow.data(), 4), 2);
  EXPECT_EQ(std::string(narrow.data(), narrow.size()), std::string("abXXXXXX"));
  EXPECT_EQ(reports.count(), 1);

  // An exact fit gets no terminator behind it.
  narrow.fill('X');
  EXPECT_EQ(utf16ToUtf8(u"ab\u20AC", -1, narrow.data(), 5), 5);
  EXPECT_EQ(std::string(narrow.data(), 6), std::string("ab\xE2\x82\xAC"
                                                       "X"));
  EXPECT_EQ(reports.count(), 1);

  // A surrogate pair needs both units.
  std::array<char16_t, 4> wide;
  wide.fill(u'X');
  EXPECT_EQ(utf8ToUtf16("a\xF0\x9F\x98\x80", -1, wide.data(), 2), 1);
  EXPECT_EQ(std::u16string(wide.data(), wide.size()), u"aXXX");
  EXPECT_EQ(reports.count(), 2);
}

TEST(TextConversion, CodePageFrontEnds) {
  char16_t wide[8] = {};
  EXPECT_EQ(narrowToWide(CP_ACP, "\x80\xE9", -1, nullptr, 0), 2);
  EXPECT_EQ(narrowToWide(CP_ACP, "\x80\xE9", -1, wide, 8), 2);
  EXPECT_EQ(std::u16string(wide), u"\u20AC\u00E9");
  EXPECT_EQ(narrowToWide(CP_UTF8, "\xE2\x82\xAC", -1, wide, 8), 1);
  EXPECT_EQ(std::u16string(wide), u"\u20AC");

  char narrow[8] = {};
  EXPECT_EQ(wideToNarrow(CP_ACP, u"\u20ACab", 2, narrow, 8), 2);
  EXPECT_EQ(std::string(narrow, 2),
            "\x80"
            "a");
  EXPECT_EQ(wideToNarrow(CP_UTF8, u"\u20AC", -1, nullptr, 0), 3);

  // Code pages the platform does not know fail as a whole.
  EXPECT_EQ(narrowToWide(437, "abc", -1, nullptr, 0), -1);
  EXPECT_EQ(wideToNarrow(437, u"abc", -1, nullptr, 0), -1);
  EXPECT_EQ(narrowToWide(437, "", -1, nullptr, 0), 0);
}

struct EncodingCase {
  std::vector<std::uint8_t> bytes;
  TextEncoding encoding;
  int markLength;
};

TEST(ByteOrderMarks, DetectTextEncoding) {
  using E = TextEncoding;
  const EncodingCase cases[] = {
      {{0x41, 0x00, 0x42, 0x00, 0x43, 0x00, 0x44, 0x00, 0x45, 0x00}, E::Utf16LE, 0},
      {{0x41, 0x42, 0x43, 0x44, 0x45}, E::Ansi, 0},
      {{0xFF, 0xFE, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00}, E::Unsupported, 4},  // UTF-32LE
      {{0xFF, 0xFE, 0x41, 0x00}, E::Utf16LE, 2},
      {{0xEF, 0xBB, 0xBF, 0x41}, E::Utf8, 3},
      {{0xFE, 0xFF, 0x00, 0x41}, E::Unsupported, 2},
      {{0x2B, 0x2F, 0x76, 0x38, 0x2D}, E::Unsupported, 3},             // UTF-7 mark
      {{0x2B, 0x2F, 0x76, 0x41, 0x42}, E::Ansi, 0},                    // "+/vAB" is plain text
      {{0x41, 0x00, 0x42, 0x00, 0x43, 0x00, 0x44, 0x00}, E::Ansi, 0},  // too short to tell
      {{0x41, 0x00, 0x42, 0x01, 0x43, 0x00, 0x44, 0x00, 0x45}, E::Ansi, 0},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, E::Ansi, 0},
      {{0x41}, E::Unsupported, 0},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    int markLength = -1;
    EXPECT_EQ(detectTextEncoding(c.bytes.data(), c.bytes.size(), markLength), c.encoding);
    EXPECT_EQ(markLength, c.markLength);
  }
  int markLength = -1;
  EXPECT_EQ(detectTextEncoding(nullptr, 10, markLength), TextEncoding::Unsupported);
  EXPECT_EQ(markLength, 0);
}

TEST(ByteOrderMarks, EveryMarkIsDetectedAsItself) {
  for (int id = 1; id <= 9; ++id) {
    SCOPED_TRACE(id);
    std::uint8_t mark[4];
    int length = 0;
    ASSERT_TRUE(bomBytes(static_cast<Bom>(id), mark, length));
    // Followed by a byte that also completes the UTF-7 mark.
    std::vector<std::uint8_t> data(mark, mark + length);
    data.push_back(0x38);
    data.push_back(0x41);
    int detectedLength = 0;
    EXPECT_EQ(detectBom(data.data(), data.size(), detectedLength), static_cast<Bom>(id));
    EXPECT_EQ(detectedLength, length);
  }
  std::uint8_t mark[4];
  int length = -1;
  EXPECT_FALSE(bomBytes(Bom::None, mark, length));
  EXPECT_FALSE(bomBytes(static_cast<Bom>(10), mark, length));
  EXPECT_EQ(detectBom("\x2B\x2F\x76", 3, length), Bom::None);
  EXPECT_EQ(length, 0);
}

}  // namespace
}  // namespace zelutils
