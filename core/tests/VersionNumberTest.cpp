/*
 * Checks version numbers made of dot-separated parts: comparing, parsing and turning them back
 * into text. The tables pin down the edges, such as missing parts, empty pieces and pieces too
 * large for 32 bits.
 */
#include <gtest/gtest.h>

#include "core/values/VersionNumber.h"
#include "zelutils/tests/StringPrinters.h"

namespace {

using core::VersionNumber;
using zelutils::CowString;

// Missing parts count as 0, so "2" equals "2.0.0" but is below "2.0.1". Parts compare as numbers,
// which puts 1.10 above 1.9.
TEST(VersionNumber, CompareTable) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int expected;
  } cases[] = {
      {u"1.10", u"1.9", 1}, {u"2", u"2.0.0", 0},       {u"2", u"2.0.1", -1},     {u"", u"0.0", 0},
      {u"", u"0.1", -1},    {u"1.2", u"1.2.0.1", -1},  {u"1.2", u"1.2.0.0", 0},  {u"3", u"2.99", 1},
      {u"", u"", 0},        {u"1.0.1", u"1.0.0.9", 1}, {u"2147483647", u"0", 1},
  };
  for (const Case& c : cases) {
    const VersionNumber a(c.a);
    const VersionNumber b(c.b);
    EXPECT_EQ(VersionNumber::compare(a, b), c.expected)
        << testing::PrintToString(a.toString()) << " vs " << testing::PrintToString(b.toString());
    // Swapping the operands must exactly negate the result, so compare has to return -1, 0 or 1
    // and not just any signed value.
    EXPECT_EQ(VersionNumber::compare(b, a), -c.expected) << "reversed";
  }
  // Parts compare as signed values.
  EXPECT_EQ(VersionNumber::compare(VersionNumber::fromParts(-1, 0, 0, 0), VersionNumber(u"0.0.0")),
            -1);
}

TEST(VersionNumber, ParseTable) {
  struct Case {
    // A CowString with an explicit length can carry the null character of one row. That literal is
    // written in two pieces because "\02" would be read as a single octal escape.
    CowString text;
    bool accepted;
    const char16_t* parts;  // toString afterwards; "9.8" is the version before
  } cases[] = {
      {u"1.2.3", true, u"1.2.3"},
      {u"1..2", true, u"1.2"},
      {u".5", true, u"5"},
      {u"1.2.", true, u"1.2"},
      {u"...", true, u""},
      {u"007.010", true, u"7.10"},
      {u"2147483647", true, u"2147483647"},
      {u"", false, u"9.8"},
      {u"1.a", false, u"9.8"},
      {u" 1", false, u"9.8"},
      {u"-1.2", false, u"9.8"},
      {u"1,2", false, u"9.8"},
      {CowString(u"1\0"
                 u"2",
                 3),
       false, u"9.8"},
      // A piece beyond 32 bits refuses the whole text instead of wrapping.
      {u"1.2147483648", false, u"9.8"},
      {u"4294967297", false, u"9.8"},
      {u"1.99999999999999999999999", false, u"9.8"},
  };
  for (const Case& c : cases) {
    // A refused text must leave the earlier version in place, which shows as "9.8".
    VersionNumber version(u"9.8");
    EXPECT_EQ(version.parse(c.text), c.accepted) << testing::PrintToString(c.text);
    EXPECT_EQ(version.toString(), c.parts) << testing::PrintToString(c.text);
  }
  // The constructor has no earlier version to keep, so refused text gives no parts.
  EXPECT_EQ(VersionNumber(u"1.x").partCount(), 0u);
  EXPECT_EQ(VersionNumber(u"1..2").parts(), (std::vector<std::int32_t>{1, 2}));
}

TEST(VersionNumber, PartsAndText) {
  // Three parts are always written, the fourth only when it is not 0.
  EXPECT_EQ(VersionNumber::fromParts(5, 0, 0, 0).toString(), u"5.0.0");
  EXPECT_EQ(VersionNumber::fromParts(1, 2, 3, 4).toString(), u"1.2.3.4");
  EXPECT_EQ(VersionNumber::fromParts(-1, 0, 7, 0).toString(), u"-1.0.7");
  EXPECT_EQ(VersionNumber().toString(), u"");
  EXPECT_EQ(VersionNumber(u"7").toString(), u"7");

  const VersionNumber version(u"1.2");
  EXPECT_EQ(version.partCount(), 2u);
  EXPECT_EQ(version.part(0), 1);
  EXPECT_EQ(version.part(1), 2);
  // An index past the stored parts reads as 0.
  EXPECT_EQ(version.part(3), 0);

  EXPECT_FALSE(VersionNumber().isNonZero());
  EXPECT_FALSE(VersionNumber(u"0.0.0").isNonZero());
  EXPECT_TRUE(VersionNumber(u"0.0.1").isNonZero());
}

}  // namespace
