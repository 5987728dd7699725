/*
 * Checks printf-style formatting of wide and narrow strings against exact expected text. The
 * pattern tables hold finished results: the formatting runs while a table is built and the loop
 * behind it only compares. Formatting is reached in three ways: through the free formatString,
 * through formatV with a va_list opened by a variadic helper, and through format on a string
 * object. The mismatch test also counts assertion reports, so its recorder has to exist before the
 * calls it counts.
 */
#include "zelutils/zeltext/PlatformFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <limits>
#include <string>

#include "zelutils/tests/AssertionRecorder.h"
#include "zelutils/tests/StringPrinters.h"
#include "zelutils/zeltext/CowString.h"

namespace zelutils {
namespace {

template <class CharT>
struct Case {
  BasicCowString<CharT> actual;
  const CharT* expected;
};

TEST(PlatformFormat, WidePatterns) {
  const std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
  const std::uint64_t uint64Max = std::numeric_limits<std::uint64_t>::max();
  const double inf = std::numeric_limits<double>::infinity();
  // A few rows are easy to misread. -1 under %u wraps to 4294967295, and 70000 under %hd keeps its
  // low 16 bits, 70000 - 65536 = 4464. A negative width given through * means left alignment, so
  // -3 and 7 give "7  ". Zero with precision 0 prints nothing. Exponents have at least three
  // digits, and the 0 flag pads inf with spaces. In a wide pattern %s and %c take wide text, %S
  // and %C narrow text.
  const Case<char16_t> cases[] = {
      {formatString(u"%d|%i|%u|%u", -5, 42, 7u, -1), u"-5|42|7|4294967295"},
      {formatString(u"%08x|%X|%#x|%o|%#o", 0xBEEF, 0xBEEF, 255, 8, 8),
       u"0000beef|BEEF|0xff|10|010"},
      {formatString(u"%I64d|%I64u|%I64x|%lld", int64Min, uint64Max, 0x123456789ABCDEF0ull, -1LL),
       u"-9223372036854775808|18446744073709551615|123456789abcdef0|-1"},
      {formatString(u"%ld|%hd|%hu|%I32d", LONG(-7), 70000, 65535, 3), u"-7|4464|65535|3"},
      {formatString(u"[%5d][%-5d][%05d][%+d][% d][%.3d][%.0d]", 42, 42, -42, 42, 42, 7, 0),
       u"[   42][42   ][-0042][+42][ 42][007][]"},
      {formatString(u"[%*d][%-*d][%*d][%.*f]", 4, 7, 3, 7, -3, 7, 2, 3.14159),
       u"[   7][7  ][7  ][3.14]"},
      {formatString(u"%.3f|%f|%10.2f|%-8.1f|%+.0f|%#.0f", 3.14159, 2.5, -1.5, 9.0, 2.0, 3.0),
       u"3.142|2.500000|     -1.50|9.0     |+2|3."},
      {formatString(u"%e|%.2E|%g|%g|%g|%G|%#g", 1234.5, 0.000123, 0.0001, 123456789.0, 100.0, 1e-10,
                    1.5),
       u"1.234500e+003|1.23E-004|0.0001|1.23457e+008|100|1E-010|1.50000"},
      {formatString(u"%f|%e|%G|[%05f]", inf, -inf, std::nan(""), inf), u"inf|-inf|NAN|[  inf]"},
      {formatString(u"%s|%ls|%ws|%S|%hs", u"wide", u"wide2", u"w3", "narrow", "n2"),
       u"wide|wide2|w3|narrow|n2"},
      {formatString(u"%s|%S", CowString(u"cow"), CowStringA("a")), u"cow|a"},
      {formatString(u"%hs|%S|%C", "caf\xE9", "\x80", '\xE9'), u"caf\u00E9|\u20AC|\u00E9"},
      {formatString(u"%c%C%lc%hc", u'x', 'y', u'\u00E9', 'z'), u"xy\u00E9z"},
      {formatString(u"[%5s][%-5s][%.2s][%s]", u"ab", u"ab", u"abcdef",
                    static_cast<const char16_t*>(nullptr)),
       u"[   ab][ab   ][ab][(null)]"},
      {formatString(u"%%|100%%|%p", reinterpret_cast<void*>(0x1234)), u"%|100%|0000000000001234"},
      {formatString(static_cast<const char16_t*>(nullptr)), u""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(PlatformFormat, NarrowPatterns) {
  // Here %s and %c take narrow text and %S and %C wide text, the reverse of the wide patterns. A
  // character the code page lacks becomes "?". In the last row the surrogate pair turns into one
  // "?", which with "x" uses up the precision of 2; the width of 4 then adds two spaces.
  const Case<char> cases[] = {
      {formatString("%s|%S|%ls|%hs|%ws", "n", u"w", u"caf\u00E9", "h", u"\u4E2D"),
       "n|w|caf\xE9|h|?"},
      {formatString("%c%C%lc", 'a', u'b', u'\u00E9'), "ab\xE9"},
      {formatString("%d %I64d %.3f %08X %%", 1, std::numeric_limits<std::int64_t>::max(), 0.5,
                    0xABCu),
       "1 9223372036854775807 0.500 00000ABC %"},
      {formatString("[%4.2ls]", u"\U0001F600xyz"), "[  ?x]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(PlatformFormat, LongResultsComeOutWholeUpToTheLimit) {
  const CowString big(std::u16string(5000, u'x').c_str());
  const CowString wrapped = formatString(u"<%s>", big);
  EXPECT_EQ(wrapped.length(), 5002);
  EXPECT_EQ(wrapped.mid(1, 5000), big);

  const CowString half(std::u16string(100000, u'y').c_str());
  // Both halves together need 200000 characters, so the result is cut at the limit. The cut text
  // still ends in a NUL.
  const CowString capped = formatString(u"%s%s", half, half);
  EXPECT_EQ(capped.length(), kFormattedTextLimit);
  EXPECT_EQ(capped.c_str()[kFormattedTextLimit], 0);
  EXPECT_EQ(formatString(u"%200000d", 1).length(), kFormattedTextLimit);
  EXPECT_EQ(formatString("%.200000f", 1.0).length(), kFormattedTextLimit);
  const CowStringA precise = formatString("%.1105f|%.1105e", 0.5, 0.5);
  // The first number is "0." and 1105 digits, then comes the bar, then "5." with 1105 digits and
  // the five characters of "e-001".
  EXPECT_EQ(precise.length(), 2 + 1105 + 1 + 2 + 1105 + 5);
  EXPECT_EQ(precise.right(8), "000e-001");
}

// Formats the same argument list twice: the first pass must leave it usable.
CowString twiceThroughFormatV(const char16_t* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  CowString first;
  CowString second;
  first.formatV(pattern, args);
  // The C standard leaves a va_list indeterminate once a called function has read from it, so this
  // second pass works only if formatV reads from a copy.
  second.formatV(pattern, args);
  va_end(args);
  EXPECT_EQ(first, second);
  return first;
}

CowStringA narrowThroughFormatV(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  CowStringA result;
  result.formatV(pattern, args);
  va_end(args);
  return result;
}

TEST(PlatformFormat, ArgumentListsOfTheC_Runtime) {
  EXPECT_EQ(
      twiceThroughFormatV(u"%s|%d|%I64d|%S|%.3f|%08x|%%|%hs|%c|%p", u"w", 5, -9000000000LL, "n",
                          1.5, 0xab, "h", static_cast<int>(u'z'), static_cast<void*>(nullptr)),
      u"w|5|-9000000000|n|1.500|000000ab|%|h|z|0000000000000000");
  const CowString big(std::u16string(3000, u'q').c_str());
  // A class object should not travel through the ellipsis, so the text goes in as a plain pointer.
  EXPECT_EQ(twiceThroughFormatV(u"%s", big.c_str()), big);
  EXPECT_EQ(narrowThroughFormatV("%s|%ls|%u", "a", u"\u00E9", 4000000000u), "a|\xE9|4000000000");
}

TEST(PlatformFormat, MismatchedArgumentsAreReportedAndHarmless) {
  tests::AssertionRecorder reports;
  // %s uses up the 5, so %d finds no argument left and prints 0. The whole call adds one report.
  EXPECT_EQ(formatString(u"%s|%d", 5), u"(null)|0");
  EXPECT_EQ(reports.count(), 1);
  EXPECT_EQ(formatString(u"%d", u"text"), u"0");
  EXPECT_EQ(reports.count(), 2);
  // The integer is converted and printed as a number, but the mismatch still counts.
  EXPECT_EQ(formatString(u"%.1f", 2), u"2.0");
  EXPECT_EQ(reports.count(), 3);
  EXPECT_EQ(formatString(u"%s", CowStringA("narrow")), u"narrow");
  EXPECT_EQ(reports.count(), 4);

  // None of these is reported: a pointer under %x, a null under %s, or a surplus argument at the
  // end.
  EXPECT_EQ(formatString(u"%x|%s|%S|%d", reinterpret_cast<void*>(0x10), nullptr, "n", 1, "extra"),
            u"10|(null)|n|1");
  EXPECT_EQ(reports.count(), 4);
}

TEST(PlatformFormat, AStringFormatsItself) {
  CowString text(u"abc");
  // The string is target and argument at once, and c_str() points into its old text. The result
  // must be complete before that text is replaced.
  text.format(u"%s!%s", text, text.c_str());
  EXPECT_EQ(text, u"abc!abc");
}

}  // namespace
}  // namespace zelutils
