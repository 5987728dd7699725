/*
 * Checks the page on which the user picks features, from two text helpers called directly up to
 * the page inside a running wizard. The wizard tests first build a feature model, then let the
 * page open on it; start() does both for the tests that share one product. Taps and checks are
 * queued in the order written and play when runWizard() runs the wizard, so a step sees what
 * earlier steps changed. The checks often compare two views of one state: the tree's boxes and the
 * controller's selection.
 */
#include "installer/pages/FeatureSelectionPage.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "installer/tests/PageTestSupport.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/wizard/PageSequence.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "shim/user/Harness.h"
#include "testsupport/TextConversion.h"
#include "testsupport/WizardFixture.h"

namespace installer {
namespace {

using FeaturePtr = std::shared_ptr<core::Feature>;
using testsupport::text;
using testsupport::utf8;

// The sizes are 1.5 and 20 times 1024 * 1024 bytes, shown with one decimal. The two spaces after
// the prefix's colon are part of the expected text.
TEST(FeatureSpaceTextTest, PlainOnQvgaAndPrefixedOnTheWideClasses) {
  const std::uint64_t mib = 1024 * 1024;
  struct Case {
    std::int32_t screenClass;
    const char* expected;
  } cases[] = {
      {kfUiUtils::ScreenClassQvga, "1.5 MB of 20.0 MB"},
      {kfUiUtils::ScreenClassPpc, "1.5 MB of 20.0 MB"},
      {kfUiUtils::ScreenClassPpcWide, "Space required:  1.5 MB of 20.0 MB"},
      {kfUiUtils::ScreenClassIc, "Space required:  1.5 MB of 20.0 MB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8(featureSpaceText(mib + mib / 2, 20 * mib, c.screenClass)), c.expected)
        << c.screenClass;
  }
}

// Each condition hides those after it: with all three set, the administrative notice alone shows,
// and a downloadable feature that is also unavailable still asks for the Internet. The second row
// repeats the first row's result with the other two flags off, so they do not change it.
TEST(FeatureNoticeTest, AdminRightsThenInternetThenUnreachableServer) {
  using Icons = std::array<UINT, 3>;
  struct Case {
    bool needsAdmin;
    bool downloadable;
    bool unavailable;
    const char16_t* text;  // null: none
    Icons icons;
  } cases[] = {
      {true, true, true, u"Requires administrative rights.", {239, 240, 228}},
      {true, false, false, u"Requires administrative rights.", {239, 240, 228}},
      {false, true, true, u"Requires Internet connection", {225, 227, 226}},
      {false, false, true, u"Update server is unreachable", {232, 233, 231}},
      {false, false, false, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.needsAdmin << c.downloadable << c.unavailable);
    const FeatureNotice notice = featureNotice(c.needsAdmin, c.downloadable, c.unavailable);
    // Null becomes "none" on both sides, because a std::u16string must not be built from a null
    // pointer.
    EXPECT_EQ(notice.text == nullptr ? std::u16string(u"none") : std::u16string(notice.text),
              c.text == nullptr ? std::u16string(u"none") : std::u16string(c.text));
    if (c.text != nullptr) {
      EXPECT_EQ(notice.icons, c.icons);
    }
  }
}

// A product of Base (required); Tools (default) with Viewer and Converter
// (no package source: unavailable); Web (from the update server); Extras
// with Zeta {Gamma, Alpha} and Beta; Link, which needs Beta.
class FeatureSelectionPageTest : public testsupport::WizardTest {
 protected:
  // Puts the whole model in place before the page opens, because the page fills its tree from it.
  // Call it within ASSERT_NO_FATAL_FAILURE: if the controller does not start, it returns early and
  // the features stay null.
  void start() {
    product().features = {"Base"};
    product().presel = {{"Base", "Required"}};
    ASSERT_NO_FATAL_FAILURE(startController());
    base = controller().getFeatureRoot()->subFeature(0);
    tools = addFeature(nullptr, u"Tools", core::FeaturePreselDefault, false);
    viewer = addFeature(tools, u"Viewer", core::FeaturePreselDefault);
    converter = addFeature(tools, u"Converter", core::FeaturePreselNotPreselected, false);
    // Converter has a size but no source to get it from; the groups Tools, Extras and Zeta are
    // given neither.
    converter->setCompressedSize(100);
    web = addFeature(nullptr, u"Web", core::FeaturePreselNotPreselected, false);
    web->setCompressedSize(100);
    controller().getPackageRegistry()->addSource(*web, instlogic::PackageSourceServer,
                                                 u"http://updates.example/web", 100);
    extras = addFeature(nullptr, u"Extras", core::FeaturePreselNotPreselected, false);
    zeta = addFeature(extras, u"Zeta", core::FeaturePreselNotPreselected, false);
    gamma = addFeature(zeta, u"Gamma", core::FeaturePreselNotPreselected);
    alpha = addFeature(zeta, u"Alpha", core::FeaturePreselNotPreselected);
    beta = addFeature(extras, u"Beta", core::FeaturePreselNotPreselected);
    link = addFeature(nullptr, u"Link", core::FeaturePreselNotPreselected);
    // The dependency is a path from the root, so it holds only while Beta sits below Extras and
    // both keep these names.
    link->addComponentFeature(u"Feature/Extras/Beta");
    setSequence({instlogic::PageKindFeatureSelection, instlogic::PageKindEndInstall});
    waitForPage(instlogic::PageKindFeatureSelection);
  }

  // Adds a feature under the parent, or under the root when parent is null. With sourced set it
  // gets a size of 100 and a payload entry under its own name; otherwise the caller adds size and
  // source, or leaves the feature without a package.
  FeaturePtr addFeature(const FeaturePtr& parent, const char16_t* name, std::int32_t presel,
                        bool sourced = true) {
    auto feature = std::make_shared<core::Feature>();
    feature->setName(name);
    feature->setPresel(presel);
    feature->setMode(core::FeatureModeExpanded);
    (parent ? parent : controller().getFeatureRoot())->addSubFeature(feature);
    if (sourced) {
      feature->setCompressedSize(100);
      controller().getPackageRegistry()->addSource(*feature, instlogic::PackageSourcePayloadEntry,
                                                   feature->name(), 100);
    }
    return feature;
  }

  // Looks the page up at each call, so it belongs in steps queued after the page has opened;
  // before that the cast gives null.
  FeatureSelectionPage& page() const {
    auto* page = dynamic_cast<FeatureSelectionPage*>(frame()->currentPage());
    EXPECT_NE(page, nullptr);
    return *page;
  }
  HTREEITEM item(const FeaturePtr& feature) const { return page().itemOf(feature.get()); }
  // 1 is checked, 2 unchecked and 3 mixed; shownTree() prints the same numbers.
  UINT state(const FeaturePtr& feature) const { return page().tree().itemCheck(item(feature)); }

  // The items as "Name:state" in display order, children after parents.
  std::vector<std::string> shownTree() const {
    std::vector<std::string> out;
    FeatureTreeCtrl& tree = page().tree();
    // A std::function, so that the lambda can call itself. Each level adds one space: Gamma, below
    // Zeta and Extras, is indented by two.
    std::function<void(HTREEITEM, const std::string&)> walk = [&](HTREEITEM first,
                                                                  const std::string& indent) {
      for (HTREEITEM at = first; at != nullptr; at = tree.GetNextSiblingItem(at)) {
        out.push_back(indent + utf8(tree.featureOf(at)->name()) + ":" +
                      std::to_string(tree.itemCheck(at)));
        walk(tree.GetChildItem(at), indent + " ");
      }
    };
    walk(tree.GetRootItem(), "");
    return out;
  }

  // Every leaf shows its feature's selection (a group's box sums up its
  // children).
  void expectTreeMatchesSelection() {
    for (const FeaturePtr& feature :
         {base, tools, viewer, converter, web, extras, zeta, gamma, alpha, beta, link}) {
      // A group can be mixed, which has no counterpart in a yes-or-no selection.
      if (feature->subFeatureCount() != 0) continue;
      const UINT shown = state(feature);
      EXPECT_EQ(shown == FeatureTreeCtrl::kChecked, controller().isFeatureSelected(feature))
          << utf8(feature->name());
    }
  }

  // Queues the tap. The item is looked up when the step runs, since the tree has no items until
  // the page is open, and the feature is captured by value to last until then.
  void tapBox(const FeaturePtr& feature) {
    then([this, feature] {
      EXPECT_TRUE(pagetest::tapCheckBox(page().tree(), item(feature))) << utf8(feature->name());
    });
  }

  // Comes last before runWizard(), which returns IDCANCEL once the cancel question is answered
  // with Yes. That question counts among the boxes shown.
  void endWizard() {
    tapCancel();
    answerBox(u"Yes");
  }

  // Set by start(). The tests that build their own product leave Tools and those after it null, so
  // they must not call expectTreeMatchesSelection(), which reads through each one.
  FeaturePtr base, tools, viewer, converter, web, extras, zeta, gamma, alpha, beta, link;
};

// Tools shows 3 because Viewer is checked and Converter cannot be; Extras and Zeta show 2 because
// none of their children is checked. The part that empties the tree has to stay last, as the
// checks before it need the items.
TEST_F(FeatureSelectionPageTest, TheTreeShowsNamesStatesAndOrderAndKeepsForcedStates) {
  ASSERT_NO_FATAL_FAILURE(start());
  then([this] {
    // Top-level items' children sorted, grandchildren in their order.
    EXPECT_EQ(shownTree(),
              (std::vector<std::string>{"Base:1", "Tools:3", " Converter:2", " Viewer:1", "Web:2",
                                        "Extras:2", " Beta:2", " Zeta:2", "  Gamma:2", "  Alpha:2",
                                        "Link:2"}));
    EXPECT_TRUE(page().isReady());
    expectTreeMatchesSelection();
    saveSnapshot("feature-selection-page.png");
  });
  // A required item cannot be unchecked, an unavailable one not checked.
  tapBox(base);
  tapBox(converter);
  then([this] {
    EXPECT_EQ(state(base), FeatureTreeCtrl::kChecked);
    EXPECT_EQ(state(converter), FeatureTreeCtrl::kUnchecked);
    EXPECT_TRUE(controller().isFeatureSelected(base));
    EXPECT_FALSE(controller().isFeatureSelected(converter));
    // While the logic refills, the tree's notices ask and change nothing,
    // even for an item already back in the tree.
    page().clearTree();
    // Link is the telling choice: outside a refill, checking it asks about Beta, and accepting
    // selects both.
    page().addFeature(nullptr, link, false);
    for (const UINT code : {kFeatureTreeQuery, kFeatureTreeChanged}) {
      NMFEATURETREE notice{};
      // Built by hand as the tree would send it, asking to check Link. The result 0 alone does not
      // prove that nothing happened; the empty list of boxes and the unchanged selection do.
      notice.hdr = {page().tree().m_hWnd, 1017, code};
      notice.feature = link.get();
      notice.checking = TRUE;
      EXPECT_EQ(page().SendMessage(WM_NOTIFY, 1017, reinterpret_cast<LPARAM>(&notice)), 0) << code;
    }
    EXPECT_TRUE(boxes().shown().empty());
    EXPECT_FALSE(controller().isFeatureSelected(link));
    EXPECT_FALSE(controller().isFeatureSelected(beta));
  });
  endWizard();
  EXPECT_EQ(runWizard(), IDCANCEL);
  EXPECT_TRUE(boxes().shown().size() == 1u) << "only the cancel question";
}

// Boxes and selection carry over from tap to tap, so the count of boxes grows: 1 after the
// refusal, 2 after the acceptance, 3 after Beta, and still 3 after the group and the leaf. Each
// answer is set up just before the tap that uses it.
TEST_F(FeatureSelectionPageTest, OneDependencyQuestionPerTapAndNoChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Checking Link selects Beta with it: asked, refused.
  answerBox(u"No");
  tapBox(link);
  then([this] {
    ASSERT_EQ(boxes().shown().size(), 1u);
    EXPECT_EQ(boxes().shown()[0].text,
              u"In order to install this feature the following dependent features will also be "
              u"selected:\n\nBeta\n\nDo you want to continue?");
    EXPECT_EQ(state(link), FeatureTreeCtrl::kUnchecked);
    EXPECT_EQ(state(beta), FeatureTreeCtrl::kUnchecked);
    EXPECT_FALSE(controller().isFeatureSelected(link));
    expectTreeMatchesSelection();
  });
  // Asked again, accepted: both checked, one question.
  answerBox(u"Yes");
  tapBox(link);
  then([this] {
    EXPECT_EQ(boxes().shown().size(), 2u);
    EXPECT_EQ(state(link), FeatureTreeCtrl::kChecked);
    EXPECT_EQ(state(beta), FeatureTreeCtrl::kChecked);
    // Beta is checked while Zeta's two leaves are not.
    EXPECT_EQ(state(extras), FeatureTreeCtrl::kMixed);
    EXPECT_TRUE(controller().isFeatureSelected(beta));
    expectTreeMatchesSelection();
  });
  // Unchecking Beta would take Link along ("the the" is the text's own).
  answerBox(u"No");
  tapBox(beta);
  then([this] {
    ASSERT_EQ(boxes().shown().size(), 3u);
    EXPECT_EQ(boxes().shown()[2].text,
              u"This feature is needed by the the following features:\n\nLink\n\nDo you want to "
              u"continue and deselect also those features?");
    EXPECT_EQ(state(beta), FeatureTreeCtrl::kChecked);
    EXPECT_TRUE(controller().isFeatureSelected(link));
    expectTreeMatchesSelection();
  });
  // A mixed group: no question; the logic's cascade passes over the
  // sub-group Zeta, which has no package, and the tree shows what it chose.
  tapBox(extras);
  then([this] {
    EXPECT_EQ(boxes().shown().size(), 3u);
    // The tap leaves the states as they were: Beta was checked already and Zeta's leaves are not
    // reached, so Extras is mixed before and after.
    EXPECT_EQ(state(beta), FeatureTreeCtrl::kChecked);
    EXPECT_EQ(state(gamma), FeatureTreeCtrl::kUnchecked);
    EXPECT_EQ(state(extras), FeatureTreeCtrl::kMixed);
    expectTreeMatchesSelection();
  });
  // A leaf of it: checked by itself.
  tapBox(gamma);
  then([this] {
    EXPECT_EQ(state(gamma), FeatureTreeCtrl::kChecked);
    // Alpha is still unchecked, so Zeta goes from 2 to 3 and not to 1.
    EXPECT_EQ(state(zeta), FeatureTreeCtrl::kMixed);
    expectTreeMatchesSelection();
  });
  endWizard();
  EXPECT_EQ(runWizard(), IDCANCEL);
}

// Features whose installation failed last time come back preselected, and
// the page says so when it opens.
// Among the languages of a "SelLanguageOnly" template the page checks the
// run's language only, whatever the others' preselection; a language the
// user taps joins it.
TEST_F(FeatureSelectionPageTest, OnlyTheRunsLanguageOfASelLanguageOnlyTemplateIsChecked) {
  product().features = {"Base"};
  product().presel = {{"Base", "Required"}};
  ASSERT_NO_FATAL_FAILURE(startController());
  base = controller().getFeatureRoot()->subFeature(0);
  const FeaturePtr languages = addFeature(nullptr, u"Languages", core::FeaturePreselDefault);
  const FeaturePtr english = addFeature(languages, u"English", core::FeaturePreselDefault);
  const FeaturePtr french = addFeature(languages, u"French", core::FeaturePreselDefault);
  const FeaturePtr german = addFeature(languages, u"German", core::FeaturePreselNotPreselected);
  english->setLocaleId(1033);
  french->setLocaleId(1036);
  german->setLocaleId(1031);
  auto languageTemplate = std::make_shared<core::LanguageTemplate>();
  languageTemplate->setFeature(u"Languages");
  languageTemplate->setMode(core::LanguageSelLanguageOnly);
  controller().getInstallData().addLanguageTemplate(languageTemplate);
  // The list is built here because the template joined the install data after the controller had
  // started. This and the language come before the page opens, so that its first states follow
  // both.
  controller().buildLanguageTemplateList();
  controller().setLanguage(1036, u"Fran\u00E7ais");
  setSequence({instlogic::PageKindFeatureSelection, instlogic::PageKindEndInstall});
  waitForPage(instlogic::PageKindFeatureSelection);
  then([this] {
    // English is preselected and still shows 2, French shows 1, and German was not preselected, so
    // their group is mixed.
    EXPECT_EQ(shownTree(), (std::vector<std::string>{"Base:1", "Languages:3", " English:2",
                                                     " French:1", " German:2"}));
    saveSnapshot("feature-selection-languages.png");
  });
  tapBox(german);
  then([this, english, french, german] {
    // The rule limits what the page checks at first, not what the user may add.
    EXPECT_TRUE(controller().isFeatureSelected(german));
    EXPECT_TRUE(controller().isFeatureSelected(french));
    EXPECT_FALSE(controller().isFeatureSelected(english));
    EXPECT_EQ(state(german), FeatureTreeCtrl::kChecked);
  });
  endWizard();
  EXPECT_EQ(runWizard(), IDCANCEL);
}

TEST_F(FeatureSelectionPageTest, FeaturesThatFailedLastTimeAreAnnounced) {
  product().features = {"Base", "Tools"};
  ASSERT_NO_FATAL_FAILURE(startController());
  // The log of an earlier installation: both features are in it, and the mark on Tools alone makes
  // the failed count 1 below.
  const std::string log =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<data>\n"
      " <InstalledProgramName>Test Program</InstalledProgramName>\n"
      " <InstalledProgramVersion>1.0.0</InstalledProgramVersion>\n"
      " <Features>\n"
      "  <Feature Name=\"Feature/Base\" ReqSpace=\"10\" Presel=\"Default\"/>\n"
      "  <Feature Name=\"Feature/Tools\" ReqSpace=\"10\" Presel=\"Default\" Failed=\"yes\"/>\n"
      " </Features>\n</data>\n";
  ASSERT_TRUE(controller().getInstalledLog()->parse({log.begin(), log.end()}));
  // Has to follow the parse, so that the index is built with the log's failure mark in place.
  controller().buildFeatureIndex();
  ASSERT_EQ(controller().getFailedFeatureCount(), 1);
  // Set before the page opens, since the message comes up with the opening and no tap calls for
  // it.
  answerBox(u"Close");
  setSequence({instlogic::PageKindFeatureSelection, instlogic::PageKindEndInstall});
  waitForPage(instlogic::PageKindFeatureSelection);
  then([this] {
    ASSERT_EQ(boxes().shown().size(), 1u);
    EXPECT_EQ(boxes().shown()[0].text,
              u"Some features that previously were skipped due to an install/download failure "
              u"are now preselected to be reinstalled.");
    EXPECT_TRUE(page().isReady());
  });
  endWizard();
  EXPECT_EQ(runWizard(), IDCANCEL);
}

TEST_F(FeatureSelectionPageTest, TheSelectedFeaturesNoticeAndDescription) {
  ASSERT_NO_FATAL_FAILURE(start());
  struct Case {
    FeaturePtr feature;
    const char16_t* notice;  // null: none
    UINT icon;
  };
  then([this] {
    // The device's installer always has administrative rights: the admin
    // notice shows through featureNotice alone.
    const Case cases[] = {
        {converter, u"Update server is unreachable", 232},
        {web, u"Requires Internet connection", 225},
        {beta, nullptr, 0},
    };
    HWND description = GetDlgItem(page().m_hWnd, 1093);
    // Taken before a case is selected, as the description's full height. This counts on the page
    // opening without a notice.
    RECT full{};
    GetWindowRect(description, &full);
    for (const Case& c : cases) {
      const FeaturePtr& feature = c.feature;
      SCOPED_TRACE(utf8(feature->name()));
      feature->setDesc(feature->name() + u" does things");
      // No messages are pumped before the checks, so the page must have updated its controls by
      // the time SelectItem() returns.
      page().tree().SelectItem(item(feature));
      HWND notice = GetDlgItem(page().m_hWnd, 1094);
      HWND icon = GetDlgItem(page().m_hWnd, 1072);
      EXPECT_EQ(IsWindowVisible(notice) != FALSE, c.notice != nullptr);
      EXPECT_EQ(IsWindowVisible(icon) != FALSE, c.notice != nullptr);
      RECT now{};
      GetWindowRect(description, &now);
      if (c.notice != nullptr) {
        EXPECT_EQ(pagetest::textOf(page(), 1094), utf8(zelutils::CowString(c.notice)));
        // The expected icon is the first of the three that featureNotice() gives for the text: 232
        // for the unreachable server, 225 for the Internet.
        EXPECT_TRUE(pagetest::showsBitmap(icon, c.icon));
        RECT noticeRect{};
        GetWindowRect(notice, &noticeRect);
        EXPECT_EQ(now.bottom, noticeRect.top) << "the description ends above the notice";
      } else {
        // Beta comes after two cases with a notice, so this also shows that the description grows
        // back when the notice goes.
        EXPECT_EQ(now.bottom, full.bottom);
      }
      if (c.notice != nullptr && feature == web) saveSnapshot("feature-selection-notice.png");
    }
  });
  endWizard();
  EXPECT_EQ(runWizard(), IDCANCEL);
}

}  // namespace
}  // namespace installer
