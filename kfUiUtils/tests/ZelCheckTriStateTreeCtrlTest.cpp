#include "kfUiUtils/controls/ZelCheckTriStateTreeCtrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kfUiUtils/controls/FramedListBox.h"
#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/dialogs/DlgPainter.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "kfUiUtils/tests/OwnerDialogFixture.h"
#include "shim/gdi/Png.h"
#include "shim/user/Harness.h"

namespace ownertest {
namespace {

using kfUiUtils::CZelCheckTriStateTreeCtrl;
using kfUiUtils::schemeColour;
using kfUiUtils::tests::pixelOf;

constexpr int kTreeId = 2001;
// The fixture tree: A with B {b1, b2} and C {c1}; the item data is the index.
enum Node { A, B, b1, b2, C, c1, kNodes };
constexpr const char16_t* kNames[kNodes] = {u"A", u"B", u"b1", u"b2", u"C", u"c1"};
constexpr int kParents[kNodes] = {-1, A, B, B, A, C};

// The hooks by item index; every hook call is logged.
class TestTree : public CZelCheckTriStateTreeCtrl {
 public:
  std::set<int> notChangeable;
  std::set<int> forced;
  std::vector<std::string> log;
  std::function<void(TestTree&, int)> onQuery;  // called from queryNewState

  static int indexOf(const CTreeCtrl& tree, HTREEITEM item) {
    return static_cast<int>(tree.GetItemData(item));
  }
  UINT queryNewState(HTREEITEM item, UINT proposed) override {
    log.push_back("query " + std::to_string(indexOf(*this, item)));
    if (onQuery) onQuery(*this, indexOf(*this, item));
    return CZelCheckTriStateTreeCtrl::queryNewState(item, proposed);
  }
  void notifyStateChange(HTREEITEM item, UINT state) override {
    log.push_back("notify " + std::to_string(indexOf(*this, item)));
    CZelCheckTriStateTreeCtrl::notifyStateChange(item, state);
  }
  bool isChangeable(HTREEITEM item) override {
    log.push_back("changeable");
    return notChangeable.count(indexOf(*this, item)) == 0;
  }
  bool isForcedUnchecked(HTREEITEM item) override {
    log.push_back("forced");
    return forced.count(indexOf(*this, item)) != 0;
  }
  void beginStateChange() override { log.push_back("begin"); }
  void endStateChange() override { log.push_back("end"); }
};

class TriStateTreeTest : public OwnerDialogTest {
 protected:
  void SetUp() override {
    openOwner();
    RECT rect{10, 30, 230, 200};
    ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_CHECKBOXES | TVS_HASBUTTONS |
                                TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                            rect, &owner, kTreeId));
    for (int i = 0; i < kNodes; ++i) {
      items[i] = tree.InsertItem(kNames[i], kParents[i] < 0 ? TVI_ROOT : items[kParents[i]]);
      tree.SetItemData(items[i], static_cast<DWORD_PTR>(i));
    }
    for (int i : {A, B, C}) tree.Expand(items[i], TVE_EXPAND);
    shim::ui::pumpUntilIdle();
  }
  void TearDown() override { owner.DestroyWindow(); }

  // States as digits in node order, e.g. "322122".
  void setStates(const std::string& states) {
    for (int i = 0; i < kNodes; ++i) {
      tree.SetItemState(items[i], INDEXTOSTATEIMAGEMASK(states[i] - '0'), TVIS_STATEIMAGEMASK);
    }
  }
  std::string states() const {
    std::string out;
    for (HTREEITEM item : items) out += static_cast<char>('0' + tree.itemCheck(item));
    return out;
  }
  RECT label(int node) const {
    RECT rect{};
    TreeView_GetItemRect(tree.m_hWnd, items[node], &rect, TRUE);
    return rect;
  }
  POINT onBox(int node) const {
    const RECT rect = label(node);
    const int y = (rect.top + rect.bottom) / 2;
    return POINT{firstXWithHit(tree, y, TVHT_ONITEMSTATEICON, true) + 2, y};
  }
  void tapBox(int node) {
    shim::ui::advanceClock(2000);  // separate taps, not a double tap
    shim::ui::tap(tree, onBox(node));
    shim::ui::pumpUntilIdle();
  }

  TestTree tree;
  std::array<HTREEITEM, kNodes> items{};
};

TEST_F(TriStateTreeTest, NewItemsReadCheckedAndStateImagesAreBuiltAtTheCheckBoxSize) {
  for (HTREEITEM item : items) EXPECT_EQ(tree.itemCheck(item), 1u);
  CBitmap checked;
  ASSERT_TRUE(kfUiUtils::checkMarkBitmap(checked, 0x400));
  const SIZE size = kfUiUtils::detail::bitmapSize(checked);
  auto images = reinterpret_cast<HIMAGELIST>(tree.SendMessage(TVM_GETIMAGELIST, TVSIL_STATE));
  ASSERT_NE(images, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(images), 4);
  int cx = 0;
  int cy = 0;
  ImageList_GetIconSize(images, &cx, &cy);
  EXPECT_EQ(cx, size.cx);
  EXPECT_EQ(cy, size.cy);
  EXPECT_EQ(tree.stateImageWidth(), size.cx);
  EXPECT_EQ(newChecks(), 0);

  // The mixed item's box shows the mixed bitmap fitted to the box's size,
  // the key colour around the box showing the tree's background.
  setStates("311111");
  tree.UpdateWindow();
  CBitmap mixed;
  ASSERT_TRUE(kfUiUtils::loadBitmapResource(mixed, 15752));
  ASSERT_TRUE(kfUiUtils::fitBitmapToWidth(mixed, size.cx, size.cy));
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(memory, mixed);
  HDC window = ::GetDC(tree);
  const RECT row = label(A);
  const int left = firstXWithHit(tree, (row.top + row.bottom) / 2, TVHT_ONITEMSTATEICON, true);
  const int top = (row.top + row.bottom - size.cy) / 2;
  const auto key = pixelOf(memory, 0, 0);
  int same = 0;
  for (int y = 0; y < size.cy; ++y) {
    for (int x = 0; x < size.cx; ++x) {
      const auto shown = pixelOf(window, left + x, top + y);
      const auto drawn = pixelOf(memory, x, y);
      same += (drawn == key ? shown != key : shown == drawn) ? 1 : 0;
    }
  }
  ::ReleaseDC(tree, window);
  SelectObject(memory, old);
  DeleteDC(memory);
  EXPECT_GE(same, size.cx * size.cy * 9 / 10);
}

struct Step {
  enum Kind { Tap, Space, Set } kind;
  int node;
  UINT state = 0;  // for Set
};

struct Scenario {
  const char* name;
  const char* start;
  std::vector<Step> steps;
  std::set<int> notChangeable;
  std::set<int> forced;
  std::map<LPARAM, LRESULT> answers;
  LRESULT answerAll;
  const char* expected;
  std::vector<std::pair<WPARAM, LPARAM>> posts;
};

TEST_F(TriStateTreeTest, TapsSpaceAndSetItemCheckSpreadTheState) {
  const Scenario scenarios[] = {
      {"tap on an unchecked leaf, sibling unchecked",
       "222222",
       {{Step::Tap, b1}},
       {},
       {},
       {},
       0,
       "331222",
       {{1, b1}}},
      {"tap on an unchecked leaf, everything else checked",
       "332111",
       {{Step::Tap, b1}},
       {},
       {},
       {},
       0,
       "111111",
       {{1, b1}}},
      {"tap on a checked group unchecks its subtree",
       "311122",
       {{Step::Tap, B}},
       {},
       {},
       {},
       0,
       "222222",
       {{2, B}}},
      {"tap on a checked group beside a checked one",
       "111111",
       {{Step::Tap, B}},
       {},
       {},
       {},
       0,
       "322211",
       {{2, B}}},
      {"tap on a mixed group checks it",
       "331222",
       {{Step::Tap, B}},
       {},
       {},
       {},
       0,
       "311122",
       {{1, B}}},
      {"owner keeps one child unchecked",
       "222222",
       {{Step::Tap, B}},
       {},
       {},
       {{b2, 2}},
       0,
       "331222",
       {{1, B}}},
      {"a checked child that may not change keeps its state",
       "311122",
       {{Step::Tap, B}},
       {b2},
       {},
       {},
       0,
       "332122",
       {{2, B}}},
      {"a forced unchecked leaf stays unchecked",
       "222222",
       {{Step::Tap, b1}},
       {b1},
       {b1},
       {},
       0,
       "222222",
       {{2, b1}}},
      {"a group over a forced unchecked leaf: mixed, unchecked, mixed",
       "222222",
       {{Step::Tap, B}, {Step::Tap, B}, {Step::Tap, B}},
       {b1},
       {b1},
       {},
       0,
       "332122",
       {{1, B}, {2, B}, {1, B}}},
      {"an owner answering 2 for everything",
       "222222",
       {{Step::Tap, B}, {Step::Tap, c1}},
       {},
       {},
       {},
       2,
       "222222",
       {{2, B}, {2, c1}}},
      {"space on the caret item",
       "222222",
       {{Step::Space, b1}},
       {},
       {},
       {},
       0,
       "331222",
       {{1, b1}}},
      {"setItemCheck on a forced unchecked item sets 2 and nothing else",
       "111111",
       {{Step::Set, b1, 1}},
       {},
       {b1},
       {},
       0,
       "112111",
       {}},
      {"setItemCheck on an item that may not change",
       "111111",
       {{Step::Set, B, 2}},
       {B},
       {},
       {},
       0,
       "111111",
       {}},
      {"setItemCheck sets and spreads", "222222", {{Step::Set, B, 1}}, {}, {}, {}, 0, "311122", {}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    setStates(scenario.start);
    tree.notChangeable = scenario.notChangeable;
    tree.forced = scenario.forced;
    owner.answers = scenario.answers;
    owner.answerAll = scenario.answerAll;
    owner.changes.clear();
    for (const Step& step : scenario.steps) {
      switch (step.kind) {
        case Step::Tap:
          tapBox(step.node);
          break;
        case Step::Space:
          tree.SelectItem(items[step.node]);
          tree.SetFocus();
          shim::ui::keyPress(VK_SPACE);
          shim::ui::pumpUntilIdle();
          break;
        case Step::Set:
          tree.setItemCheck(items[step.node], step.state);
          shim::ui::pumpUntilIdle();
          break;
      }
    }
    EXPECT_EQ(states(), scenario.expected);
    EXPECT_EQ(owner.changes, scenario.posts);
  }
  EXPECT_EQ(newChecks(), 0);
}

TEST_F(TriStateTreeTest, HooksThatCallBackLeaveConsistentStatesInsideOneBeginAndEnd) {
  setStates("222222");
  // While b2 is asked about, the owner's side checks c1.
  tree.onQuery = [this](TestTree& self, int node) {
    if (node == b2) self.setItemCheck(items[c1], 1);
  };
  tree.log.clear();
  tapBox(B);
  EXPECT_EQ(states(), "111111");
  ASSERT_FALSE(tree.log.empty());
  EXPECT_EQ(tree.log.front(), "begin");
  EXPECT_EQ(tree.log.back(), "end");
  EXPECT_EQ(std::count(tree.log.begin(), tree.log.end(), "begin"), 1);
  EXPECT_EQ(std::count(tree.log.begin(), tree.log.end(), "end"), 1);
}

TEST_F(TriStateTreeTest, DoubleTapsNeitherExpandNorCollapse) {
  const RECT rect = label(B);
  const POINT onLabel{rect.left + 4, (rect.top + rect.bottom) / 2};
  shim::ui::doubleTap(tree, onLabel);
  shim::ui::pumpUntilIdle();
  EXPECT_NE(tree.GetItemState(items[B], TVIS_EXPANDED) & TVIS_EXPANDED, 0u);
}

TEST_F(TriStateTreeTest, CustomDrawColoursAndTheDisabledErase) {
  struct Case {
    DWORD stage;
    UINT itemState;
    bool enabled;
    LRESULT result;
    int text;
    int background;
  } cases[] = {
      {CDDS_PREPAINT, 0, true, CDRF_NOTIFYITEMDRAW, -1, -1},
      {CDDS_ITEMPREPAINT, 0, true, CDRF_NEWFONT, 3, 2},
      {CDDS_ITEMPREPAINT, CDIS_SELECTED, true, CDRF_NEWFONT, 12, 11},
      {CDDS_ITEMPREPAINT, CDIS_SELECTED, false, CDRF_NEWFONT, 30, 0},
      {CDDS_ITEMPOSTPAINT, 0, true, 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    tree.EnableWindow(c.enabled);
    NMTVCUSTOMDRAW draw{};
    draw.nmcd.hdr = {tree.m_hWnd, kTreeId, NM_CUSTOMDRAW};
    draw.nmcd.dwDrawStage = c.stage;
    draw.nmcd.uItemState = c.itemState;
    draw.clrText = draw.clrTextBk = 0x123456;
    EXPECT_EQ(owner.SendMessage(WM_NOTIFY, kTreeId, reinterpret_cast<LPARAM>(&draw)), c.result);
    EXPECT_EQ(draw.clrText, c.text < 0 ? 0x123456 : schemeColour(c.text));
    EXPECT_EQ(draw.clrTextBk, c.background < 0 ? 0x123456 : schemeColour(c.background));
  }
  // Disabled: the empty area below the items in colour 0.
  tree.EnableWindow(false);
  tree.Invalidate();
  tree.UpdateWindow();
  RECT client{};
  tree.GetClientRect(&client);
  HDC dc = ::GetDC(tree);
  EXPECT_EQ(pixelOf(dc, client.right / 2, client.bottom - 6), schemeColour(0));
  ::ReleaseDC(tree, dc);
}

// The labels stand on the tree's own background in every scheme, also in the
// dark one whose colour 2 differs from the system's window colour; the
// selected label on the selection colour.
TEST_F(TriStateTreeTest, LabelsStandOnTheTreesBackgroundInEveryScheme) {
  tree.SelectItem(items[b1]);
  for (int scheme : {0, 3}) {
    SCOPED_TRACE(scheme);
    kfUiUtils::setColourScheme(scheme);
    tree.Invalidate();
    shim::ui::pumpUntilIdle();
    RECT client{};
    tree.GetClientRect(&client);
    const RECT plain = label(b2);
    const RECT selected = label(b1);
    HDC dc = ::GetDC(tree);
    const COLORREF empty = pixelOf(dc, client.right / 2, client.bottom - 6);
    EXPECT_EQ(empty, schemeColour(2));
    // Corners of the label boxes, where no glyph reaches.
    EXPECT_EQ(pixelOf(dc, plain.left, plain.top), empty);
    EXPECT_EQ(pixelOf(dc, plain.right - 1, plain.bottom - 1), empty);
    EXPECT_EQ(pixelOf(dc, selected.left, selected.top), schemeColour(11));
    ::ReleaseDC(tree, dc);
  }
  saveSnapshot(owner, "tristate-tree-dark-scheme.png");
  kfUiUtils::setColourScheme(3);
}

TEST_F(TriStateTreeTest, SnapshotsOfAnEnabledAndADisabledTree) {
  setStates("331222");
  tree.SelectItem(items[b1]);
  shim::ui::pumpUntilIdle();
  RECT client{};
  tree.GetClientRect(&client);
  HDC dc = ::GetDC(tree);
  const COLORREF enabledEmpty = pixelOf(dc, client.right / 2, client.bottom - 6);
  ::ReleaseDC(tree, dc);
  EXPECT_NE(enabledEmpty, schemeColour(0));
  saveSnapshot(owner, "tristate-tree.png");

  tree.EnableWindow(false);
  tree.Invalidate();
  shim::ui::pumpUntilIdle();
  saveSnapshot(owner, "tristate-tree-disabled.png");
  const auto enabled = shim::gdi::readPng(snapshotFile("tristate-tree.png"));
  const auto disabled = shim::gdi::readPng(snapshotFile("tristate-tree-disabled.png"));
  ASSERT_TRUE(enabled.has_value() && disabled.has_value());
  EXPECT_EQ(enabled->width(), 320);
  EXPECT_EQ(enabled->height(), 240);
  EXPECT_GT(changedPixels(*enabled, *disabled), 1000);
}

// At another screen class the mixed bitmap is missing: reported, the tree
// keeps the control's own boxes, and a tap still checks and spreads.
class TriStateTreeOtherScreenTest : public TriStateTreeTest {
 protected:
  void SetUp() override {
    shim::ui::setScreen(480, 640, 144);
    TriStateTreeTest::SetUp();
  }
};

TEST_F(TriStateTreeOtherScreenTest, TheQvgaMarksStandInForTheClassesMissingOnes) {
  // The resources keep the QVGA marks only: they show, in the tree's order,
  // at the screen's scale (a portrait VGA screen at 144 dpi): 13 pixels at
  // 150 %.
  EXPECT_EQ(newChecks(), 0);
  EXPECT_EQ(tree.stateImageWidth(), 20);
  auto images = reinterpret_cast<HIMAGELIST>(tree.SendMessage(TVM_GETIMAGELIST, TVSIL_STATE));
  EXPECT_EQ(ImageList_GetImageCount(images), 4);
  setStates("222222");
  tapBox(B);
  EXPECT_EQ(states(), "311122");
  EXPECT_EQ(owner.changes, (std::vector<std::pair<WPARAM, LPARAM>>{{1, B}}));
}

TEST_F(TriStateTreeTest, FramedListBoxDrawsTheFrame) {
  kfUiUtils::CFramedListBox list;
  RECT rect{240, 30, 310, 120};
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LBS_NOTIFY, rect, &owner, 2002));
  list.AddString(u"one");
  shim::ui::pumpUntilIdle();
  HDC dc = ::GetWindowDC(list);
  EXPECT_EQ(pixelOf(dc, 0, 40), schemeColour(29)) << "outer left edge";
  EXPECT_EQ(pixelOf(dc, 69, 40), schemeColour(27)) << "outer right edge";
  ::ReleaseDC(list, dc);
}

}  // namespace
}  // namespace ownertest
