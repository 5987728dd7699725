/*
 * Pins the results of small text helpers: number parsing and formatting, numbered placeholders,
 * caseless comparison, name filters, local time and time values. Many tests walk a table, and a
 * trace often names the row that failed. Some tests change state shared by the whole process, such
 * as the numeric locale and the TZ variable, and put it back so that later tests don't inherit it.
 */
#include "zelutils/zeltext/TextUtils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <limits>
#include <string>

#include "shim/kernel/Clock.h"
#include "testsupport/FakeClock.h"
#include "zelutils/formats/NameFilters.h"
#include "zelutils/tests/AssertionRecorder.h"
#include "zelutils/tests/StringPrinters.h"
#include "zelutils/zeltext/TimeValue.h"

namespace zelutils {
namespace {

// One input with the expected return value and output. For a refused text the expected output is
// 0.
template <class T>
struct ParseCase {
  const char16_t* text;
  bool ok;
  T value;
};

TEST(Numbers, ParseIntegers) {
  // Leading blanks and a sign are accepted, but a digit must follow the sign directly, so "- 5"
  // fails. A value outside the type's range fails instead of being clamped to the nearest limit.
  const ParseCase<std::int32_t> ints[] = {
      {u"42", true, 42},
      {u"  -17", true, -17},
      {u"+8", true, 8},
      {u"12abc", true, 12},  // a number followed by other text counts
      {u"2147483647", true, 2147483647},
      {u"-2147483648", true, std::numeric_limits<std::int32_t>::min()},
      {u"2147483648", false, 0},
      {u"-2147483649", false, 0},
      {u"99999999999999999999", false, 0},
      {u"abc", false, 0},
      {u"", false, 0},
      {u"- 5", false, 0},
      {u"\uFF15", false, 0},  // full-width digit
      {nullptr, false, 0},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(c.text ? CowStringA(c.text, CP_UTF8).c_str() : "null");
    // No row expects 99, so a parser that leaves the output untouched on failure is caught.
    std::int32_t value = 99;
    EXPECT_EQ(parseInt(c.text, value), c.ok);
    EXPECT_EQ(value, c.value);
  }

  // A minus sign alone is no reason to refuse: "-0" is zero and passes, while "-1" has no unsigned
  // value.
  const ParseCase<std::uint32_t> uints[] = {
      {u"4294967295", true, 4294967295u},
      {u"4294967296", false, 0},
      {u"-1", false, 0},
      {u"-0", true, 0},
      {u"7 days", true, 7},
  };
  for (const auto& c : uints) {
    SCOPED_TRACE(CowStringA(c.text, CP_UTF8).c_str());
    std::uint32_t value = 99;
    EXPECT_EQ(parseUInt(c.text, value), c.ok);
    EXPECT_EQ(value, c.value);
  }

  const ParseCase<std::int64_t> int64s[] = {
      {u"9223372036854775807", true, std::numeric_limits<std::int64_t>::max()},
      {u"-9223372036854775808", true, std::numeric_limits<std::int64_t>::min()},
      {u"9223372036854775808", false, 0},
      {u"\t5000000000;", true, 5000000000},
  };
  for (const auto& c : int64s) {
    SCOPED_TRACE(CowStringA(c.text, CP_UTF8).c_str());
    std::int64_t value = 99;
    EXPECT_EQ(parseInt64(c.text, value), c.ok);
    EXPECT_EQ(value, c.value);
  }
}

// Shared by two tests, so that the same tables run in the default locale and in one with a decimal
// comma.
void expectDoubles() {
  // Comma and point both work as the decimal separator. Unlike the integer parsers, this one
  // refuses trailing text other than blanks: " 7.5 " passes and "7.5x" fails. The accepted values
  // are exact in binary, so they can be compared with EXPECT_EQ.
  const ParseCase<double> cases[] = {
      {u"3,25", true, 3.25}, {u" 7.5 ", true, 7.5}, {u"-0.5", true, -0.5}, {u"+1e3", true, 1000},
      {u".5", true, 0.5},    {u"7.5x", false, 0},   {u"abc", false, 0},    {u"", false, 0},
      {u"   ", false, 0},    {u"1,5,0", false, 0},  {u"inf", false, 0},    {u"nan", false, 0},
      {u"0x10", false, 0},   {u"1e999", false, 0},  {u"--1", false, 0},    {nullptr, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? CowStringA(c.text, CP_UTF8).c_str() : "null");
    double value = 99;
    EXPECT_EQ(parseDouble(c.text, value), c.ok);
    EXPECT_EQ(value, c.value);
  }

  const struct {
    double value;
    const char16_t* text;
  } formats[] = {
      {0.1, u"0.1"},
      {100, u"100"},
      {-3.25, u"-3.25"},
      {1.5, u"1.5"},
      {0, u"0"},
      {-1e-13, u"-0"},
      {-1e-15, u"-0"},
      {1e-13, u"0"},
      {1.0 / 3, u"0.333333333333"},
      // Only a value above the largest finite double is empty.
      {std::numeric_limits<double>::infinity(), u""},
      {-std::numeric_limits<double>::infinity(), u"-inf"},
      {std::numeric_limits<double>::quiet_NaN(), u"nan"},
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(f.value);
    EXPECT_EQ(formatDouble(f.value), f.text);
  }
  // The largest double is about 1.797e308, which written out without an exponent takes 309 digits.
  const CowString largest = formatDouble(std::numeric_limits<double>::max());
  EXPECT_EQ(largest.length(), 309);
  EXPECT_EQ(largest.left(6), u"179769");
  EXPECT_EQ(formatDouble(-std::numeric_limits<double>::max()), u"-" + largest);
}

TEST(Numbers, ParseAndFormatDoubles) { expectDoubles(); }

TEST(Numbers, DoublesIgnoreADecimalCommaLocale) {
  const char* found = nullptr;
  // Locale names differ between systems, so the first installed one is used. A failed setlocale
  // changes nothing, which is why the skip below has nothing to restore.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      found = name;
      break;
    }
  }
  if (found == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
  expectDoubles();
  // This line is reached even when a check above fails, because EXPECT macros don't leave the
  // function.
  std::setlocale(LC_NUMERIC, "C");
}

TEST(Numbers, FormatIntegers) {
  // Written as a subtraction because 2147483648 doesn't fit an int before the minus is applied.
  EXPECT_EQ(formatInt(-2147483647 - 1), u"-2147483648");
  EXPECT_EQ(formatUInt(4294967295u), u"4294967295");
  EXPECT_EQ(formatInt64(std::numeric_limits<std::int64_t>::min()), u"-9223372036854775808");
  EXPECT_EQ(formatInt(0), u"0");
}

TEST(Placeholders, Table) {
  const char16_t* two[] = {u"first", u"second"};
  const struct {
    const char16_t* pattern;
    int count;
    // Indexes start at 1, and a bad or missing one empties the whole result. A second "{" inside
    // an open placeholder is written as plain text and ends the placeholder: in "a{x{1}" the "a"
    // is copied, "x" dropped, "{" written and "1}" copied. An unclosed placeholder at the end is
    // dropped, and the text before it stays.
    const char16_t* result;
  } cases[] = {
      {u"{2} before {1}", 2, u"second before first"},
      {u"{1} and {2}", 1, u""},  // a missing argument empties the result
      {u"x{0}", 2, u""},
      {u"x{}", 2, u""},
      {u"x{a}", 2, u""},
      {u"x{-1}", 2, u""},
      {u"x{99999999999}", 2, u""},
      {u"{{1}", 2, u"{1}"},
      {u"a{x{1}", 2, u"a{1}"},  // what came before the second brace is dropped
      {u"close } alone", 0, u"close } alone"},
      {u"{1} unclosed {2", 2, u"first unclosed "},
      {u"{ 1}", 2, u"first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CowStringA(c.pattern, CP_UTF8).c_str());
    // The span exposes only the first count entries, which is how "{2}" becomes a missing argument
    // when count is 1.
    EXPECT_EQ(formatPlaceholders(c.pattern, std::span<const char16_t* const>(two, c.count)),
              c.result);
  }

  // A null argument counts as present and inserts nothing, unlike a missing one.
  EXPECT_EQ(formatPlaceholders(u"[{1}|{2}]", nullptr, CowString(u"s")), u"[|s]");
  // One argument more than the 100 accepted below fails the call, even though "{1}" itself could
  // be filled.
  const std::vector<const char16_t*> many(101, u"x");
  EXPECT_EQ(formatPlaceholders(u"{1}", std::span<const char16_t* const>(many)), u"");
  EXPECT_EQ(formatPlaceholders(u"{100}", std::span<const char16_t* const>(many.data(), 100)), u"x");
}

TEST(CompareNoCase, FoldsLettersOfEveryScript) {
  const struct {
    const char16_t* a;
    const char16_t* b;
  } equal[] = {
      {u"Setup", u"sETUP"},
      {u"\u00C4RGER", u"\u00E4rger"},                              // Ä, ä
      {u"\u0391\u0392\u0393\u03A3", u"\u03B1\u03B2\u03B3\u03C2"},  // ΑΒΓΣ, αβγς
      {u"\u041F\u0420\u0418\u0412\u0415\u0422", u"\u043F\u0440\u0438\u0432\u0435\u0442"},
      {u"", nullptr},
  };
  for (const auto& c : equal) {
    EXPECT_EQ(compareNoCase(c.a, c.b), 0);
  }
  EXPECT_LT(compareNoCase(u"apple", u"Banana"), 0);
  // Order follows character codes, not a language's alphabet, so the umlaut sorts behind "a".
  EXPECT_GT(compareNoCase(u"\u00C4", u"a"), 0);
  // The result is the difference at the first unequal position: the terminating 0 minus "c" is
  // -99. The value also shows that letters are compared in lower case.
  EXPECT_EQ(compareNoCase(u"ab", u"abc"), -int{u'c'});
  EXPECT_EQ(compareNoCase(CowString(u"\u00D6L"), CowString(u"\u00F6l")), 0);
}

TEST(NameFilters, KindsForbidTheirCharacters) {
  const struct {
    const char16_t* text;
    int kind;
    // The kind selects the forbidden set: 17 refuses the backslash that 18 allows, and 1 refuses
    // the parentheses that 13 allows.
    bool valid;
  } cases[] = {
      {u"C:\\data", 17, false}, {u"C:data", 18, true},    {u"C:\\data", 18, true},
      {u"a/b", 17, false},      {u"a(b)", 1, false},      {u"a(b)", 13, true},
      {u"a!b", 13, false},      {u"a!b", 1, true},        {u"a,b", 5, false},
      {u"a{b", 19, false},      {u"a\tb", 2, false},      {u"a?b", 2, true},
      {u"", 2, false},          {u"abcdefghi", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CowStringA(c.text, CP_UTF8).c_str());
    SCOPED_TRACE(c.kind);
    // With a limit of 8 the nine letters of "abcdefghi" fail on length alone. The empty name fails
    // too.
    EXPECT_EQ(isValidName(c.text, 8, c.kind), c.valid);
  }
}

TEST(NameFilters, TheForbiddenCharactersOfANameAreNamedOnceInTheirOrder) {
  EXPECT_EQ(forbiddenCharsIn(u"bad<name", 17), u"<");
  EXPECT_EQ(forbiddenCharsIn(u"\\Bad<>|?*:name<", 17), u"\\<>|?*:");
  // Kind 18 allows the backslash and the colon, so they are missing from this list.
  EXPECT_EQ(forbiddenCharsIn(u"\\Bad<>|?*:name<", 18), u"<>|?*");
  EXPECT_EQ(forbiddenCharsIn(u"good name", 17), u"");
}

TEST(NameFilters, UnknownKindIsReportedAndStrict) {
  tests::AssertionRecorder reports;
  // An unknown kind gets the set of kind 13. Kinds 0 and 20 add one report each, which makes the
  // two counted below.
  EXPECT_STREQ(reinterpret_cast<const char*>(forbiddenNameChars(0)),
               reinterpret_cast<const char*>(forbiddenNameChars(13)));
  EXPECT_FALSE(isValidName(u"a!b", 10, 20));
  EXPECT_EQ(reports.count(), 2);
}

class LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    // A later setenv may invalidate the pointer from getenv, so the text is copied. The flag keeps
    // an unset variable apart from an empty one, so that TearDown can remove it again.
    const char* old = std::getenv("TZ");
    hadZone_ = old != nullptr;
    if (hadZone_) savedZone_ = old;
  }
  void TearDown() override {
    if (hadZone_) {
      ::setenv("TZ", savedZone_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
  }

 private:
  bool hadZone_ = false;
  std::string savedZone_;
};

TEST_F(LocalTime, FormatsInTheDevicesZone) {
  // 2026-01-01 13:05:09 UTC
  const std::int64_t seconds = 1767225600 + 13 * 3600 + 5 * 60 + 9;
  ::setenv("TZ", "UTC0", 1);
  EXPECT_EQ(formatLocalTime(seconds, u"%I:%M:%S %p"), u"01:05:09 PM");
  EXPECT_EQ(formatLocalTime(seconds, u"%Y-%m-%d %A"), u"2026-01-01 Thursday");
  ::setenv("TZ", "EST5", 1);
  // EST5 lies five hours behind UTC, so 13:05:09 becomes 08:05:09. The new zone has to take effect
  // between two calls in one process.
  EXPECT_EQ(formatLocalTime(seconds, u"%I:%M:%S %p"), u"08:05:09 AM");
  // Times before 1970 are valid: -3600 is 23:00 UTC on the last day of 1969, which is 18:00 in
  // this zone.
  EXPECT_EQ(formatLocalTime(-3600, u"%H h \u00E9"), u"18 h \u00E9");

  EXPECT_EQ(formatLocalTime(seconds, nullptr), u"");
  EXPECT_EQ(formatLocalTime(seconds, u""), u"");
  // A time too far away for a calendar date gives empty text.
  EXPECT_EQ(formatLocalTime(std::numeric_limits<std::int64_t>::max(), u"%H"), u"");
  // A result that is too long is not cut but comes back empty: 130 characters fail, while 127 come
  // through whole.
  const std::u16string longPattern(130, u'x');
  EXPECT_EQ(formatLocalTime(seconds, longPattern.c_str()), u"");
  EXPECT_EQ(formatLocalTime(seconds, longPattern.substr(0, 127).c_str()).length(), 127);
}

TEST(TimeValues, OrderAndClock) {
  // Seconds are compared first and the fraction only breaks ties, so -5 with a fraction of 900 is
  // still earlier than -4.
  const TimeValue early = TimeValue::fromSeconds(-5, 900);
  const TimeValue later = TimeValue::fromSeconds(-4);
  EXPECT_TRUE(early < later);
  EXPECT_TRUE(TimeValue::fromSeconds(10, 1) > TimeValue::fromSeconds(10));
  EXPECT_FALSE(TimeValue() < TimeValue::fromSeconds(0));
  EXPECT_EQ(TimeValue().seconds(), 0);

  testsupport::FakeClock clock;
  clock.install();
  // The clock moves on 1.5 seconds, but now() keeps whole seconds only: the count rises by 1 and
  // the fraction stays 0.
  clock.advanceMilliseconds(1500);
  const TimeValue now = TimeValue::now();
  EXPECT_EQ(now.seconds(), 1767225601);
  EXPECT_EQ(now.fraction(), 0.0);
}

}  // namespace
}  // namespace zelutils
