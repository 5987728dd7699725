/*
 * Checks the lookups of the culture table by row number, by numeric identifier and by tag,
 * together with a few rows whose contents must be exact.
 */
#include <gtest/gtest.h>

#include "zelutils/zeltext/CultureTable.h"

namespace {

using namespace zelutils;

TEST(CultureTable, LookupsFollowTheTableOrder) {
  // Valid rows run from 0 to 144. As a failed index lookup gives -1 and row -1 is null, the two
  // calls can be chained with a single null check.
  EXPECT_NE(cultureRow(144), nullptr);
  EXPECT_EQ(cultureRow(145), nullptr);
  EXPECT_EQ(cultureRow(-1), nullptr);

  struct {
    std::uint32_t lcid;
    const char16_t* tag;
  } byLcid[] = {{1034, u"es-ES"}, {3082, u"es-ES"}, {1033, u"en-US"},   {1102, u"mr-IN"},
                {1078, u"af-ZA"}, {4, u"zh-Hans"},  {31748, u"zh-Hant"}};
  for (const auto& c : byLcid) {
    CowString tag;
    ASSERT_TRUE(cultureTagByLcid(c.lcid, tag)) << c.lcid;
    EXPECT_EQ(tag, CowString(c.tag)) << c.lcid;
  }
  CowString none;
  EXPECT_FALSE(cultureTagByLcid(9999, none));
  EXPECT_EQ(cultureIndexByLcid(9999), -1);
}

TEST(CultureTable, TagsMatchWithoutRegardToCase) {
  const int index = cultureIndexByTag(CowString(u"en-us"));
  ASSERT_GE(index, 0);
  EXPECT_EQ(CowString(cultureRow(index)->tag), CowString(u"en-US"));
  EXPECT_EQ(cultureIndexByTag(CowString(u"xx-XX")), -1);

  // Starts at 1 so that both writes show: the match sets 3098, and the failed lookup sets 0
  // instead of leaving the old value.
  std::uint16_t lcid = 1;
  EXPECT_TRUE(lcidByTag(CowString(u"CY-SR-sp"), lcid));
  EXPECT_EQ(lcid, 3098);
  EXPECT_FALSE(lcidByTag(CowString(u"nope"), lcid));
  EXPECT_EQ(lcid, 0);
}

TEST(CultureTable, QuotedRowsAreExact) {
  const CultureRow* spanish = cultureRow(cultureIndexByLcid(3082));
  ASSERT_NE(spanish, nullptr);
  EXPECT_EQ(CowString(spanish->englishName), CowString(u"Spanish"));
  EXPECT_EQ(CowString(spanish->regionName), CowString(u"Spain"));
  EXPECT_EQ(CowString(spanish->nativeName), CowString(u"Espa\u00F1ol"));
  const CultureRow* simplified = cultureRow(cultureIndexByTag(CowString(u"zh-Hans")));
  ASSERT_NE(simplified, nullptr);
  EXPECT_EQ(CowString(simplified->englishName), CowString(u"Chinese (Simplified)"));
  // A tag without a region has an empty region name.
  EXPECT_EQ(CowString(simplified->regionName).length(), 0);
}

}  // namespace
