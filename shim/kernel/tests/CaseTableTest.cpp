#include "shim/kernel/CaseTable.h"

#include <gtest/gtest.h>

namespace {

TEST(CaseTable, MapsLettersOfSeveralScripts) {
  struct Case {
    char16_t lower;
    char16_t upper;
  };
  const Case cases[] = {
      {u'a', u'A'},           {u'z', u'Z'},           {u'\u00e9', u'\u00c9'},
      {u'\u00fe', u'\u00de'}, {u'\u03b1', u'\u0391'},  // Greek alpha
      {u'\u0434', u'\u0414'},                          // Cyrillic de
      {u'\u0561', u'\u0531'},                          // Armenian ayb
      {u'\uff41', u'\uff21'},                          // full-width a
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shim::caseUpper(c.lower), c.upper) << int(c.lower);
    EXPECT_EQ(shim::caseLower(c.upper), c.lower) << int(c.upper);
  }
}

TEST(CaseTable, LeavesUncasedAndSpecialUnitsAlone) {
  for (char16_t c :
       {u'1', u'_', u'\\', u'\u00df', u'\u4e2d', char16_t(0xD83D), char16_t(0xDE00), u'\uffff'}) {
    EXPECT_EQ(shim::caseUpper(c), c) << int(c);
    EXPECT_EQ(shim::caseLower(c), c) << int(c);
  }
  // Simple mappings only: the dotted capital I lowers to a plain i, the
  // dotless i uppers to I; the Kelvin sign folds onto k.
  EXPECT_EQ(shim::caseLower(u'\u0130'), u'i');
  EXPECT_EQ(shim::caseUpper(u'\u0131'), u'I');
  EXPECT_EQ(shim::caseFold(u'\u212a'), u'k');
  EXPECT_EQ(shim::caseFold(u'\u017f'), u's');  // long s
}

TEST(CaseTable, FoldsEveryUnitToTheLowerCaseOfItsUpperCase) {
  // ASCII takes a way of its own; it must land where the tables do.
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    const auto unit = static_cast<char16_t>(c);
    ASSERT_EQ(shim::caseFold(unit), shim::caseLower(shim::caseUpper(unit))) << int(c);
  }
}

}  // namespace
