// The soft keyboard's rules without windows: the layout of an input kind, the
// key sets a user switches between, where the accent picker puts its buttons,
// and the keyboard's tables.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "kfUiUtils/dialogs/UiState.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "kfUiUtils/keyboard/KeySetADlg.h"
#include "kfUiUtils/keyboard/KeyTables.h"
#include "kfUiUtils/keyboard/KeyboardSetup.h"
#include "kfUiUtils/tests/ToolkitTest.h"
#include "kfutils/ProductIdentity.h"
#include "kfutils/SettingsStore.h"
#include "zelutils/tests/AssertionRecorder.h"

namespace {

using namespace kfUiUtils;
using namespace kfUiUtils::keyboard;

// Answers the five queries from a table.
class TestProvider : public kfutils::InputFormatProvider {
 public:
  // Entry i of the array answers query i + 1, so {0, 0, 0, 1, 0} makes query4 return 1.
  explicit TestProvider(std::array<std::int32_t, 5> answers) : a_(answers) {}
  std::int32_t query1() const override { return a_[0]; }
  std::int32_t query2() const override { return a_[1]; }
  std::int32_t query3() const override { return a_[2]; }
  std::int32_t query4() const override { return a_[3]; }
  std::int32_t query5() const override { return a_[4]; }
  // The array has no place for the last two queries; they are overridden because the class must be
  // complete to be created.
  std::int32_t query6() const override { return 0; }
  std::int32_t query7() const override { return 0; }

 private:
  std::array<std::int32_t, 5> a_;
};

TEST(KeyboardLayouts, EachInputKindGetsItsLayoutByTheProvidersAnswers) {
  struct Case {
    std::int32_t kind;
    std::array<std::int32_t, 5> answers;
    std::int32_t layout;
  };
  // Rows that repeat a kind change one answer: the first for 23, the second for 25, the third for
  // 24, the fourth for 19 and the fifth for 27. With the fifth answer 4, kind 27 gets layout 30,
  // and with 5 it gets 11, the same as kind 21.
  const Case cases[] = {
      {1, {0, 0, 0, 0, 0}, 0},   {2, {0, 0, 0, 0, 0}, 1},   {11, {0, 0, 0, 0, 0}, 10},
      {12, {0, 0, 0, 0, 0}, 0},  {17, {0, 0, 0, 0, 0}, 0},  {18, {0, 0, 0, 0, 0}, 11},
      {40, {0, 0, 0, 0, 0}, 11}, {19, {0, 0, 0, 0, 0}, 12}, {19, {0, 0, 0, 1, 0}, 13},
      {20, {0, 0, 0, 2, 0}, 14}, {21, {0, 0, 0, 0, 0}, 11}, {22, {0, 0, 0, 0, 3}, 30},
      {27, {0, 0, 0, 0, 4}, 30}, {27, {0, 0, 0, 0, 5}, 11}, {23, {0, 0, 0, 0, 0}, 15},
      {23, {1, 0, 0, 0, 0}, 16}, {24, {0, 0, 3, 0, 0}, 20}, {26, {0, 0, 4, 0, 0}, 21},
      {24, {0, 0, 5, 0, 0}, 22}, {25, {0, 3, 0, 0, 0}, 17}, {25, {0, 4, 0, 0, 0}, 18},
      {25, {0, 0, 0, 0, 0}, 19},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layoutForInputKind(c.kind, TestProvider(c.answers)), c.layout) << "kind " << c.kind;
  }
  // The program's provider answers 1, 5, 5, 0, 0.
  EXPECT_EQ(layoutForInputKind(23), 16);
  // The second answer is 5, neither 3 nor 4, so kind 25 gets 19 just as it does for 0 in the
  // table.
  EXPECT_EQ(layoutForInputKind(25), 19);
  EXPECT_EQ(layoutForInputKind(19), 12);
  EXPECT_EQ(layoutForInputKind(24), 22);
}

class KeySetsTest : public kfUiUtils::tests::ToolkitTest {
 protected:
  // Runs before the members are destroyed, so the global settings pointer is cleared while the
  // store it points to still exists.
  ~KeySetsTest() override { setKeyboardSettings(nullptr); }

  // Loads the key sets from a settings file holding that text.
  void load(const std::string& ini, std::int32_t screenClass) {
    // The global pointer goes first and the old store second; the other way round the pointer
    // would dangle for a moment. Both are gone before the file is rewritten.
    setKeyboardSettings(nullptr);
    store_.reset();
    const auto file = deviceFsRoot() / "KORVAN_Field.ini";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the store reads it. Binary mode keeps the line ends as written.
    std::ofstream(file, std::ios::binary) << ini;
    store_ = std::make_unique<kfutils::SettingsStore>(zelutils::CowString(u"\\KORVAN_Field.ini"));
    setKeyboardSettings(store_.get());
    loadKeySets(screenClass);
  }
  // Returns the loaded set followed by one entry per switch, so the result holds steps + 1
  // entries. Each switch goes on from the set the one before chose.
  static std::vector<std::int32_t> walk(int steps, std::int32_t screenClass) {
    std::vector<std::int32_t> sets{uiState().keySet};
    for (int step = 0; step < steps; ++step) sets.push_back(nextKeySet(screenClass));
    return sets;
  }

 private:
  std::unique_ptr<kfutils::SettingsStore> store_;
};

TEST_F(KeySetsTest, TheNextKeySetFollowsTheMaskAndAlwaysEnds) {
  struct Case {
    const char* ini;
    std::int32_t screenClass;
    std::vector<std::int32_t> sets;  // loaded, then after each switch
    std::int32_t mask;
  };
  // The mask adds up the sets 1, 2, 4 and 8: mask 6 allows 2 and 4, so the walk goes 2, 4, 2. On
  // ScreenClassIc set 1 is passed over, so a stored 1 loads as 2 and mask 15 runs 2, 4, 8, 2. With
  // no usable bit the current set stays.
  const Case cases[] = {
      {"[Settings]\r\nQwertyKeyboard=2\r\nKeyboardSet=6\r\n", ScreenClassQvga, {2, 4, 2}, 6},
      {"[Settings]\r\nQwertyKeyboard=2\r\nKeyboardSet=15\r\n", ScreenClassIc, {2, 4, 8, 2}, 15},
      {"[Settings]\r\nQwertyKeyboard=1\r\nKeyboardSet=15\r\n", ScreenClassIc, {2, 4}, 15},
      {"[Settings]\r\nQwertyKeyboard=1\r\nKeyboardSet=15\r\n",
       ScreenClassQvga,
       {1, 2, 4, 8, 1},
       15},
      {"[Settings]\r\nQwertyKeyboard=4\r\nKeyboardSet=0\r\n", ScreenClassQvga, {4, 4}, 0},
      // No usable bit, a stored 0 and a stored 7: ended at once, a valid set.
      {"[Settings]\r\nQwertyKeyboard=2\r\nKeyboardSet=16\r\n", ScreenClassQvga, {2, 2}, 16},
      {"[Settings]\r\nQwertyKeyboard=0\r\nKeyboardSet=6\r\n", ScreenClassQvga, {2, 4}, 6},
      {"[Settings]\r\nQwertyKeyboard=7\r\nKeyboardSet=1\r\n", ScreenClassQvga, {2, 1}, 1},
      {"[Settings]\r\nQwertyKeyboard=2\r\nKeyboardSet=1\r\n", ScreenClassIc, {2, 2}, 1},
      // Unreadable settings.
      {"", ScreenClassQvga, {2, 2}, 2},
      {"[Settings]\r\nQwertyKeyboard=x\r\nKeyboardSet=y\r\n", ScreenClassQvga, {2, 2}, 2},
  };
  for (const Case& c : cases) {
    load(c.ini, c.screenClass);
    EXPECT_EQ(uiState().keySetMask.load(), c.mask) << c.ini;
    EXPECT_EQ(walk(static_cast<int>(c.sets.size()) - 1, c.screenClass), c.sets) << c.ini;
  }
}

TEST(AccentPickerLayout, SixButtonsMakeARowOfFourAndAnOffsetRowOfTwo) {
  const RECT area{0, 40, 320, 240};
  const RECT key{130, 160, 154, 190};  // 24 x 30 on the screen
  // Places are relative to the area's corner: the key's top of 160 becomes 160 - 40 = 120. One
  // step is the key plus the gap, 24 + 3 = 27 across and 30 + 3 = 33 down.
  const std::vector<RECT> places = layoutAccentButtons(6, key, area, 3);
  ASSERT_EQ(places.size(), 6u);
  // Centred over the key, two rows up: x 130 - 1.5 * 27 = 89.5 -> 90 (the
  // offset is truncated), y 120 - 2 * 33 = 54.
  EXPECT_EQ(places[0].left, 130 - 40);
  EXPECT_EQ(places[0].top, 120 - 66);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(places[i].left, places[0].left + i * 27);
    EXPECT_EQ(places[i].top, places[0].top);
    EXPECT_EQ(places[i].right - places[i].left, 24);
    EXPECT_EQ(places[i].bottom - places[i].top, 30);
  }
  // The second row is indented by 12, half a key: it starts at 90 + 12 = 102 and its top is 54 +
  // 33 = 87. It ends at 117, which leaves the gap of 3 above the key at 120.
  EXPECT_EQ(places[4].left, places[0].left + 12);
  EXPECT_EQ(places[4].top, places[0].top + 33);
  EXPECT_EQ(places[5].left, places[4].left + 27);
}

TEST(AccentPickerLayout, ButtonsStayInsideTheAreaAtItsEdges) {
  const RECT area{0, 40, 320, 240};
  struct Case {
    RECT key;
    int count;
  };
  // Each key sits so close to an edge that centring would push buttons out. In the top row the key
  // is at 45 - 40 = 5, and two rows up would be 5 - 66 = -61.
  const Case cases[] = {
      {{2, 150, 26, 180}, 7},     // left edge
      {{294, 150, 318, 180}, 4},  // right edge
      {{150, 45, 174, 75}, 6},    // top row
      {{294, 45, 318, 75}, 1},
  };
  for (const Case& c : cases) {
    for (const RECT& place : layoutAccentButtons(c.count, c.key, area, 3)) {
      EXPECT_GE(place.left, 0);
      EXPECT_LE(place.right, area.right - area.left);
      EXPECT_GE(place.top, 0);
    }
  }
  EXPECT_EQ(accentButtonGap(ScreenClassIc), 6);
  EXPECT_EQ(accentButtonGap(ScreenClassQvga), 3);
  const std::vector<RECT> wide = layoutAccentButtons(2, {100, 150, 124, 180}, area, 6);
  EXPECT_EQ(wide[1].left - wide[0].right, 6);
}

TEST(KeyboardTables, AccentsAndSpecialKeyBitmapsAreComplete) {
  // Letters are numbered from 1, hence the index - 1 below; the 13 entries match the highest
  // letter index looked up further down.
  const int counts[] = {7, 1, 1, 4, 1, 4, 1, 6, 1, 1, 4, 2, 4};
  for (int index = 1; index <= kAccentLetterCount; ++index) {
    EXPECT_EQ(static_cast<int>(accentsOf(index).size()), counts[index - 1]) << index;
  }
  // The last argument picks the case: true gives the small sharp s, false its capital.
  EXPECT_EQ(accentCharacter(9, 5156, true), u'\u00DF');
  EXPECT_EQ(accentCharacter(9, 5156, false), u'\u1E9E');
  EXPECT_EQ(accentLetterIndex(5023), 8);
  EXPECT_EQ(accentLetterIndex(5083), 13);
  // A key without accents answers 0, which is free because the letters start at 1.
  EXPECT_EQ(accentLetterIndex(5010), 0);
  // Created just before the bad index, so that the single report counted comes from asking for
  // letter 14, one past the last.
  zelutils::tests::AssertionRecorder reports;
  EXPECT_TRUE(accentsOf(14).empty());
  EXPECT_EQ(reports.count(), 1);

  // Each bitmap id once; the others from 4163 to 4235.
  std::set<UINT> ids;
  int count = 0;
  for (const SpecialKeyBitmap& entry : specialKeyBitmaps()) {
    for (UINT id : entry.ids) {
      ids.insert(id);
      ++count;
      if (entry.keyId != kKeyBackspace || entry.numeric) {
        EXPECT_GE(id, 4163u);
        EXPECT_LE(id, 4235u);
      }
    }
  }
  // A set drops duplicates, so the two counts agree only if no bitmap id appears twice.
  EXPECT_EQ(static_cast<int>(ids.size()), count);
  EXPECT_EQ(pickByScreenClass(specialKeyBitmap(kKeyBackspace, false, true, false), ScreenClassPpc),
            4167u);
  EXPECT_EQ(specialKeyBitmap(kKeyBackspace, false, true, true)[0], 4241u);
  EXPECT_EQ(specialKeyBitmap(kKeyBackspace, false, false, true)[2], 4248u);
  EXPECT_EQ(
      pickByScreenClass(specialKeyBitmap(kKeyBackspace, false, false, false), ScreenClassPpcWide),
      4213u);
  // A key that has no bitmap of its own yields 0 instead of an error.
  EXPECT_EQ(specialKeyBitmap(5009, false, false, false)[0], 0u);
}

}  // namespace
