/*
 * Pins down naturalCompare, which orders UTF-16 strings without regard to case and compares runs
 * of digits by their value. A small adapter passes string lengths, and the table looks at the sign
 * of the result, since its size carries no order. The last test uses the comparison in std::sort,
 * which needs a consistent strict ordering.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zelutils/zeltext/NaturalOrder.h"

namespace {

int compare(const std::u16string& a, const std::u16string& b) {
  return zelutils::naturalCompare(static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()),
                                  b.data());
}

int sign(int value) { return (value > 0) - (value < 0); }

TEST(NaturalOrder, OrderTable) {
  // item9 comes before item10 because 9 < 10, although the character 9 is greater than 1. Equal
  // values are told apart by leading zeros, more zeros first: file007, file07, file7. Hyphen and
  // apostrophe sort after digits, while the exclamation mark sorts before them.
  struct Case {
    std::u16string a;
    std::u16string b;
    int expected;  // sign of the result
  } cases[] = {
      {u"item9", u"item10", -1}, {u"item10", u"item10a", -1},
      {u"Item2", u"item2", 0},   {u"file007", u"file07", -1},
      {u"file07", u"file7", -1}, {u"file7", u"file007", 1},
      {u"", u"x", -1},           {u"a-b", u"a9b", 1},
      {u"a!b", u"a0b", -1},      {u"\u00C4", u"\u00E4", 0},
      {u"x2y", u"x10y", -1},     {u"v1.10", u"v1.9", 1},
      {u"000", u"0", -1},        {u"a'b", u"a9b", 1},
      {u"a'b", u"aab", -1},      {u"\u0391\u03B2", u"\u03B1\u0392", 0},
  };
  for (const auto& c : cases) {
    const int forward = compare(c.a, c.b);
    EXPECT_EQ(sign(forward), c.expected)
        << std::string(c.a.begin(), c.a.end()) << " vs " << std::string(c.b.begin(), c.b.end());
    // Swapping the arguments must flip the sign; for equal rows both directions must give 0.
    EXPECT_EQ(sign(compare(c.b, c.a)), -c.expected) << "antisymmetry";
  }
  // Against an empty string the result is the length difference, 0 - 3.
  EXPECT_EQ(compare(u"", u"abc"), -3);
}

TEST(NaturalOrder, EmbeddedNulIsAnOrdinaryCharacter) {
  const char16_t a[] = {u'a', 0, u'b'};
  const char16_t b[] = {u'a', 0, u'c'};
  // A comparison that stopped at the NUL would see two equal strings and return 0.
  EXPECT_LT(zelutils::naturalCompare(3, a, 3, b), 0);
}

TEST(NaturalOrder, SortsAListIntoOneFixedOrder) {
  std::vector<std::u16string> names = {
      u"report10.txt", u"Report2.txt", u"report1.txt", u"readme",  u"_setup",   u"(copy)",
      u"data-old",     u"data9",       u"data10",      u"Data010", u"data0010", u"alpha",
      u"Alpha2",       u"alpha10",     u"beta",        u"!urgent", u"~tmp",     u"x 1",
      u"x1",           u"zeta",        u"img12b",      u"img12a",  u"img2",     u"img007",
      u"img7",         u"v2.0.1",      u"v2.0.10",     u"v2.0.9",  u"notes",    u"Notes1"};
  // std::sort is not stable, so the list holds no two names that differ by case alone; they would
  // compare equal and could land in either order.
  std::sort(names.begin(), names.end(),
            [](const std::u16string& a, const std::u16string& b) { return compare(a, b) < 0; });
  const std::vector<std::u16string> expected = {
      u"!urgent",  u"(copy)", u"_setup",  u"~tmp",        u"alpha",       u"Alpha2",
      u"alpha10",  u"beta",   u"data9",   u"data0010",    u"Data010",     u"data10",
      u"data-old", u"img2",   u"img007",  u"img7",        u"img12a",      u"img12b",
      u"notes",    u"Notes1", u"readme",  u"report1.txt", u"Report2.txt", u"report10.txt",
      u"v2.0.1",   u"v2.0.9", u"v2.0.10", u"x 1",         u"x1",          u"zeta"};
  EXPECT_EQ(names, expected);
}

}  // namespace
