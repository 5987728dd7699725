/*
 * Drives the feature tree control without the page or the wizard: a plain dialog owns it, and a
 * real selection logic over a small feature model stands behind it. The tests set item states
 * quietly, then tap, press a key or send a drawing notice, and compare the states, written as
 * digits, and the notices the owner recorded. Nothing is queued here: the helpers act at once and
 * pump messages until idle. openTree() has to run before the tree is touched, since it makes the
 * window and its items.
 */
#include "installer/dialogs/FeatureTreeCtrl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "installer/resources/AppResources.h"
#include "installer/resources/DialogTemplates.h"
#include "installer/tests/PageTestSupport.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/wizard/PageFeatureSelectionLogic.h"
#include "kfUiUtils/ToolkitTesting.h"
#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/dialogs/DlgBase.h"
#include "shim/user/Harness.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/TextConversion.h"
#include "testsupport/UiTest.h"

namespace installer {
namespace {

using FeaturePtr = std::shared_ptr<core::Feature>;
using kfUiUtils::schemeColour;

constexpr int kTreeId = 1017;

// The tree's owner: records the tree's notices as "300 Name 1" and answers
// the queries through `answer` (0 when unset).
class OwnerDlg : public kfUiUtils::CDlgBase {
 public:
  // Borrows the message-box templates to have a dialog at all; openTree() hides the controls they
  // bring.
  OwnerDlg()
      : CDlgBase(kfUiUtils::TemplateIdSet{{1, resources::kMessageBoxTemplatePpc},
                                          {1, resources::kMessageBoxTemplatePpcWide},
                                          {1, resources::kMessageBoxTemplate},
                                          {1, resources::kMessageBoxTemplateIc}},
                 nullptr, true) {}

  std::vector<std::string> notices;
  std::function<LRESULT(const core::Feature&, bool)> answer;

  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (message == WM_NOTIFY && lParam != 0) {
      const auto* notice = reinterpret_cast<const NMFEATURETREE*>(lParam);
      // A WM_NOTIFY structure starts with the common header, so hdr.code can be read first; the
      // feature and checking fields are there for these two codes.
      if (notice->hdr.code == kFeatureTreeQuery || notice->hdr.code == kFeatureTreeChanged) {
        notices.push_back(std::to_string(notice->hdr.code) + " " +
                          testsupport::utf8(notice->feature->name()) + " " +
                          (notice->checking ? "1" : "0"));
        // A query takes its result from answer: 0 lets the change go on, kFeatureChangeRefused
        // stops it. A report of a change made gets 0.
        result = notice->hdr.code == kFeatureTreeQuery && answer
                     ? answer(*notice->feature, notice->checking != FALSE)
                     : 0;
        return true;
      }
    }
    // Other notices must reach the base class: the drawing test sends NM_CUSTOMDRAW to the owner
    // and expects the tree's colours and result back.
    return CDlgBase::onMessage(message, wParam, lParam, result);
  }
};

// A real feature-selection logic over a fresh device's controller:
// Base (required); Tools (default) with Viewer and Converter (no package
// source: unavailable); Extras with Guide and Samples.
class FeatureTreeCtrlTest : public testsupport::UiTest {
 protected:
  // Process-wide state is cleared before anything is built, and resources are unregistered before
  // they are registered, so that nothing left by an earlier test shows through.
  FeatureTreeCtrlTest() {
    testsupport::resetInstallerProcessState();
    kfUiUtils::resetToolkitStateForTesting();
    shim::unregisterResources(nullptr);
    EXPECT_TRUE(resources::registerAppResources());
    auto device = std::make_shared<testsupport::DevicePlatformAccess>();
    controller_ = std::make_unique<instlogic::InstallerController>(instlogic::InstallerOptions{},
                                                                   device, device);
    EXPECT_TRUE(controller_->getInstallData().parse([] {
      const std::string xml = testsupport::installDataXml({});
      return testsupport::Bytes(xml.begin(), xml.end());
    }()));
    base = addFeature(nullptr, u"Base", core::FeaturePreselRequired);
    tools = addFeature(nullptr, u"Tools", core::FeaturePreselDefault);
    viewer = addFeature(tools, u"Viewer", core::FeaturePreselDefault);
    // Preselected but without a source, so being unavailable has to win over the preselection.
    converter = addFeature(tools, u"Converter", core::FeaturePreselDefault, false);
    extras = addFeature(nullptr, u"Extras", core::FeaturePreselNotPreselected);
    guide = addFeature(extras, u"Guide", core::FeaturePreselNotPreselected);
    samples = addFeature(extras, u"Samples", core::FeaturePreselNotPreselected);
    logic_ = std::make_unique<instlogic::PageFeatureSelectionLogic>(*controller_);
  }
  // The window goes first, because the tree was given a bare pointer to the logic; then the logic,
  // which was built on the controller; then the controller. The handle is null when openTree()
  // made no window.
  ~FeatureTreeCtrlTest() override {
    if (owner.m_hWnd != nullptr) owner.DestroyWindow();
    logic_.reset();
    controller_.reset();
    kfUiUtils::resetToolkitStateForTesting();
    shim::unregisterResources(nullptr);
    testsupport::resetInstallerProcessState();
  }

  FeaturePtr addFeature(const FeaturePtr& parent, const char16_t* name, std::int32_t presel,
                        bool sourced = true) {
    auto feature = std::make_shared<core::Feature>();
    feature->setName(name);
    feature->setPresel(presel);
    // Features without a source get a size too, so Converter has one but nowhere to come from.
    feature->setCompressedSize(100);
    (parent ? parent : controller_->getFeatureRoot())->addSubFeature(feature);
    if (sourced) {
      controller_->getPackageRegistry()->addSource(*feature, instlogic::PackageSourcePayloadEntry,
                                                   feature->name(), 100);
    }
    return feature;
  }

  // The owner with the tree over the whole client area below its top, the
  // features inserted as the feature page inserts them: each item's state
  // set quietly after it.
  void openTree(const std::map<const core::Feature*, bool>& checked) {
    ASSERT_TRUE(owner.Create(resources::kMessageBoxTemplate));
    for (HWND child = ::GetWindow(owner.m_hWnd, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
      ::ShowWindow(child, SW_HIDE);
    }
    owner.ShowWindow(SW_SHOW);
    RECT rect{4, 24, 200, 200};
    ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_CHECKBOXES | TVS_HASBUTTONS |
                                TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                            rect, &owner, kTreeId));
    // Set before the first item goes in, so that the logic is there when setCheckQuietly() settles
    // required and unavailable items.
    tree.setLogic(logic_.get());
    for (const FeaturePtr& feature : {base, tools, viewer, converter, extras, guide, samples}) {
      const core::Feature* parent = feature->parent();
      // Works because the list names parents before their children. A top-level feature's parent
      // is the root, which has no item, so the feature goes under TVI_ROOT.
      const auto found = items.find(parent);
      HTREEITEM item =
          tree.InsertItem(feature->name().c_str(), found != items.end() ? found->second : TVI_ROOT);
      // A bare pointer: the fixture's shared pointers keep the feature alive. It is set before the
      // state, so that the item is tied to its feature by then.
      tree.SetItemData(item, reinterpret_cast<DWORD_PTR>(feature.get()));
      items[feature.get()] = item;
      // A feature missing from the map counts as unchecked, so an empty map asks for 2 throughout;
      // Base, being required, still shows 1.
      const auto state = checked.find(feature.get());
      tree.setCheckQuietly(item, state != checked.end() && state->second ? 1 : 2);
    }
    // Comes after the insertions, as an item without children has nothing to expand.
    for (const FeaturePtr& group : {tools, extras}) tree.Expand(items[group.get()], TVE_EXPAND);
    shim::ui::pumpUntilIdle();
  }

  // States as digits in the order Base, Tools, Viewer, Converter, Extras,
  // Guide, Samples.
  std::string states() {
    std::string out;
    for (const FeaturePtr& feature : {base, tools, viewer, converter, extras, guide, samples}) {
      // States run from 1 to 3, so each takes one digit: "1312321" is Base checked, Tools mixed,
      // Viewer checked, Converter unchecked, Extras mixed, Guide unchecked, Samples checked.
      out += static_cast<char>('0' + tree.itemCheck(items[feature.get()]));
    }
    return out;
  }

  // Knows the constructor's seven features and gives null for other names, so a name in a case
  // table has to be one of these.
  FeaturePtr named(const char* name) const {
    for (const FeaturePtr& feature : {base, tools, viewer, converter, extras, guide, samples}) {
      if (feature->name() == testsupport::text(name)) return feature;
    }
    return nullptr;
  }

  void tapBox(const FeaturePtr& feature) {
    EXPECT_TRUE(pagetest::tapCheckBox(tree, items[feature.get()]))
        << testsupport::utf8(feature->name());
    shim::ui::pumpUntilIdle();
  }

  // The picture goes to the device folder and, when the environment variable is set, also to the
  // folder it names. That folder must exist; a picture of the same name there is replaced.
  void saveSnapshot(const char* name) {
    const std::filesystem::path file = deviceFolder() / name;
    ASSERT_TRUE(shim::ui::snapshot(owner, file));
    if (const char* keep = std::getenv("KORVAN_SNAPSHOT_DIR")) {
      std::filesystem::copy_file(file, std::filesystem::path(keep) / name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }

  std::unique_ptr<instlogic::InstallerController> controller_;
  std::unique_ptr<instlogic::PageFeatureSelectionLogic> logic_;
  FeaturePtr base, tools, viewer, converter, extras, guide, samples;
  OwnerDlg owner;
  FeatureTreeCtrl tree;
  // Filled by openTree(). An item that a test inserts itself is neither in here nor in states().
  std::map<const core::Feature*, HTREEITEM> items;
};

TEST_F(FeatureTreeCtrlTest, ItemsSetByTheLogicTellNothingAndTheirGroupsFollow) {
  // Converter is unavailable: unchecked whatever the logic says, and Tools
  // shows mixed; Base is required and keeps the checked box of insertion.
  openTree({{base.get(), false},
            {tools.get(), true},
            {viewer.get(), true},
            {converter.get(), true},
            {samples.get(), true}});
  // Extras was set to 2 and turned 3 when Samples was checked after it: a child's state works its
  // way up to the group.
  EXPECT_EQ(states(), "1312321");
  // A required item below an unchecked group makes the group mixed.
  tree.setCheckQuietly(items[samples.get()], 2);
  EXPECT_EQ(tree.itemCheck(items[extras.get()]), 2u);
  const FeaturePtr manual = addFeature(extras, u"Manual", core::FeaturePreselRequired);
  HTREEITEM item = tree.InsertItem(manual->name().c_str(), items[extras.get()]);
  tree.SetItemData(item, reinterpret_cast<DWORD_PTR>(manual.get()));
  tree.setCheckQuietly(item, 1);
  EXPECT_EQ(tree.itemCheck(item), 1u);
  // Manual is checked while Guide and Samples are not, so the group goes from 2 to 3.
  EXPECT_EQ(tree.itemCheck(items[extras.get()]), 3u);
  EXPECT_TRUE(owner.notices.empty());
}

// The tree asks with 300 and, unless refused, follows with 301. A tap on a group makes one such
// pair and none for its children; an item with a forced state makes no notice, since there is
// nothing to ask.
TEST_F(FeatureTreeCtrlTest, OneQuestionPerTapAndARefusalChangesNothing) {
  struct Case {
    const char* name;
    std::vector<const char*> checked;  // the rest unchecked
    const char* tapped;
    bool space;
    LRESULT answer;
    const char* expected;
    std::vector<std::string> notices;
  };
  // Checking Viewer turns Tools to 3 and not 1, since Converter stays unchecked. So "1312222" is
  // the untouched starting state of the refused Viewer case.
  const Case cases[] = {
      {"an unchecked leaf", {}, "Guide", false, 0, "1222312", {"300 Guide 1", "301 Guide 1"}},
      {"an unchecked group: one question for it and its children",
       {},
       "Extras",
       false,
       0,
       "1222111",
       {"300 Extras 1", "301 Extras 1"}},
      {"a refused leaf", {}, "Guide", false, kFeatureChangeRefused, "1222222", {"300 Guide 1"}},
      {"a refused mixed group",
       {"Guide"},
       "Extras",
       false,
       kFeatureChangeRefused,
       "1222312",
       {"300 Extras 1"}},
      {"a refused checked leaf",
       {"Viewer"},
       "Viewer",
       false,
       kFeatureChangeRefused,
       "1312222",
       {"300 Viewer 0"}},
      {"a required item", {}, "Base", false, 0, "1222222", {}},
      {"an unavailable item", {}, "Converter", false, 0, "1222222", {}},
      {"space on a checked leaf",
       {"Viewer"},
       "Viewer",
       true,
       0,
       "1222222",
       {"300 Viewer 0", "301 Viewer 0"}},
  };
  // One tree serves the whole table, so each case first sets the states anew, then clears the
  // notices and sets its own answer.
  openTree({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Groups first: a group's state spreads to its children.
    for (const FeaturePtr& feature : {base, tools, extras, viewer, converter, guide, samples}) {
      bool on = feature == base;
      for (const char* name : c.checked) on |= feature->name() == testsupport::text(name);
      tree.setCheckQuietly(items[feature.get()], on ? 1 : 2);
    }
    owner.notices.clear();
    owner.answer = [&c](const core::Feature&, bool) { return c.answer; };
    const FeaturePtr tapped = named(c.tapped);
    if (c.space) {
      // The key goes to the focused window and acts on its selected item, so both are set first.
      tree.SelectItem(items[tapped.get()]);
      tree.SetFocus();
      shim::ui::keyPress(VK_SPACE);
      shim::ui::pumpUntilIdle();
    } else {
      tapBox(tapped);
    }
    EXPECT_EQ(states(), c.expected);
    EXPECT_EQ(owner.notices, c.notices);
  }
}

TEST_F(FeatureTreeCtrlTest, ItemsThatCannotBeInstalledAreDrawnInTheDisabledColours) {
  openTree({{base.get(), true}, {viewer.get(), true}});
  // The numbers in text and background are arguments for schemeColour(). Unselected, Converter
  // differs from Viewer in its text, 30 against 3; selected, both take 12 on 11. For Converter the
  // tree also asks to be called after painting, and that call leaves the colours alone.
  struct Case {
    const char* feature;
    DWORD stage;
    UINT itemState;
    LRESULT result;
    int text;  // -1: untouched
    int background;
  } cases[] = {
      {"Converter", CDDS_ITEMPREPAINT, 0, CDRF_NOTIFYPOSTPAINT, 30, 2},
      {"Converter", CDDS_ITEMPREPAINT, CDIS_SELECTED, CDRF_NOTIFYPOSTPAINT, 12, 11},
      {"Converter", CDDS_ITEMPOSTPAINT, 0, 0, -1, -1},
      {"Viewer", CDDS_ITEMPREPAINT, 0, CDRF_NEWFONT, 3, 2},
      {"Viewer", CDDS_ITEMPREPAINT, CDIS_SELECTED, CDRF_NEWFONT, 12, 11},
  };
  for (const Case& c : cases) {
    const FeaturePtr feature = named(c.feature);
    SCOPED_TRACE(testsupport::utf8(feature->name()) + " stage " + std::to_string(c.stage));
    NMTVCUSTOMDRAW draw{};
    draw.nmcd.hdr = {tree.m_hWnd, kTreeId, NM_CUSTOMDRAW};
    draw.nmcd.dwDrawStage = c.stage;
    draw.nmcd.dwItemSpec = reinterpret_cast<DWORD_PTR>(items[feature.get()]);
    draw.nmcd.lItemlParam = reinterpret_cast<LPARAM>(feature.get());
    draw.nmcd.uItemState = c.itemState;
    // A marker colour: it must survive where the table has -1 and be replaced elsewhere.
    draw.clrText = draw.clrTextBk = 0x123456;
    EXPECT_EQ(owner.SendMessage(WM_NOTIFY, kTreeId, reinterpret_cast<LPARAM>(&draw)), c.result);
    EXPECT_EQ(draw.clrText, c.text < 0 ? 0x123456 : schemeColour(c.text));
    EXPECT_EQ(draw.clrTextBk, c.background < 0 ? 0x123456 : schemeColour(c.background));
  }
  tree.SelectItem(items[viewer.get()]);
  shim::ui::pumpUntilIdle();
  saveSnapshot("feature-tree.png");
}

}  // namespace
}  // namespace installer
