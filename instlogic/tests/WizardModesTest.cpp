/*
 * Checks which pages the wizard shows in each mode, in what order, and where it stands in them. A
 * fixture builds a controller with chosen options, features and settings; the tests add custom
 * pages or a target platform, then call setMode and compare the list of page kinds with plain
 * numbers. setMode reads all that state when it builds the list, so the state has to be in place
 * before the call. Later tests move through the finished list and check the index, the step text
 * and the next shown page.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/CustomPageLayout.h"
#include "core/model/Feature.h"
#include "core/values/Platforms.h"
#include "instlogic/wizard/PageSequence.h"
#include "instlogic/wizard/PageSwitching.h"
#include "testsupport/ControllerFixture.h"

namespace instlogic {
namespace {

using Kinds = std::vector<std::int32_t>;

// A logic that lets every page go on and back.
class PassingLogic : public PageLogic {
 public:
  using PageLogic::PageLogic;
  bool onNext() override { return true; }
  bool onBack() override { return true; }
};

class WizardModesTest : public testsupport::ControllerTest {
 protected:
  // The factory has to be in place before a test makes its controller and moves to a page. It
  // ignores the page kind, so every page gets the same logic and next() and back() are never held
  // up by a real page's checks.
  WizardModesTest() {
    setPageLogicFactoryForTesting([](InstallerController& controller, std::int32_t) {
      return std::make_unique<PassingLogic>(controller);
    });
  }
  // The controller goes first, while the factory its pages came from is still set. Clearing the
  // factory afterwards keeps the replacement from reaching tests of other fixtures in the same
  // process.
  ~WizardModesTest() override {
    destroyController();
    setPageLogicFactoryForTesting(nullptr);
  }

  PageSequence& sequence() { return controller().getPageSequence(); }

  // A controller whose install data has the features and settings given.
  void prepare(bool useConfig, std::vector<std::string> features,
               std::vector<std::pair<std::string, std::string>> settings = {},
               std::int32_t updateMode = UpdateModeNone) {
    // Each call makes a new controller, so a table row or a second call within a test starts
    // without the mode, pages and choices of the one before. Pointers such as the feature root
    // must be fetched again afterwards.
    InstallerOptions options;
    if (useConfig) options.configurationMode = ConfigurationModeUse;
    options.updateMode = updateMode;
    makeController(options);
    testsupport::InstallDataSpec spec;
    spec.features = std::move(features);
    spec.settings = std::move(settings);
    ASSERT_TRUE(loadInstallData(spec));
  }

  // A custom page shown in every mode on every platform, named under the
  // section text's names.
  std::shared_ptr<core::CustomPage> addCustomPage(const std::string& name, std::int32_t modes = 255,
                                                  std::int32_t platforms = -1) {
    // The defaults filter nothing out: 255 sets the low eight mode bits and -1 sets every platform
    // bit. The page goes into the current install data, so prepare() has to run first. Adding a
    // page does not place it; only the sequence text does that.
    auto page = std::make_shared<core::CustomPage>();
    page->setName(zelutils::CowString(name.c_str(), CP_UTF8));
    page->setSupportedModes(modes);
    page->setTargetPlatMask(platforms);
    controller().getInstallData().addCustomPage(page);
    return page;
  }
  void setCustomPagesSequence(const char16_t* text) {
    controller().getInstallData().setCustomPagesSequence(text);
  }
  Kinds customKinds() {
    Kinds kinds;
    // Keeps the list's own order, so a test can check the custom pages without spelling out the
    // built-in ones around them.
    for (const std::int32_t kind : sequence().getKinds()) {
      if (kind >= PageKindFirstCustom) kinds.push_back(kind);
    }
    return kinds;
  }
};

// One row of ModeTable: the state before setMode and the result after it. The mode is a bare
// number so that a row can also hold one without a meaning, such as 12, which must give an empty
// list.
struct ModeCase {
  const char* name;
  std::int32_t mode;
  bool useConfig;
  bool selectableFeatures;
  std::int32_t target;
  const char* whichUsers;  // AskForWhichUsers; null: the default ("Prompt")
  Kinds expected;
  std::optional<bool> forAllUsers;  // the choice afterwards, started at the opposite
  std::int32_t updateMode = UpdateModeNone;
};

constexpr std::int32_t kDevice = core::PlatformWm6;
constexpr std::int32_t kWin32 = core::PlatformWin32;
constexpr std::int32_t kNone = InstallerController::kNoTargetPlatform;

TEST_F(WizardModesTest, ModeTable) {
  const std::vector<ModeCase> cases = {
      {"prerequisites", 1, false, true, kDevice, nullptr, {1, 2}, {}},
      {"prerequisites use_config", 1, true, true, kDevice, nullptr, {2}, {}},
      {"install use_config", 2, true, true, kWin32, "For Current", {2, 11, 12}, {}},
      {"bare device install", 2, false, false, kDevice, nullptr, {1, 2, 4, 7, 11, 12}, {}},
      {"no target chosen", 2, false, false, kNone, nullptr, {1, 2, 4, 7, 11, 12}, {}},
      {"device install with features",
       2,
       false,
       true,
       kDevice,
       nullptr,
       {1, 2, 4, 7, 9, 11, 12},
       {}},
      {"desktop for current", 2, false, false, kWin32, "For Current", {1, 2, 4, 8, 11, 12}, false},
      {"desktop for everyone",
       2,
       false,
       true,
       core::PlatformWin64,
       "For Everyone",
       {1, 2, 4, 8, 9, 11, 12},
       true},
      {"desktop asks", 2, false, false, kWin32, "Prompt", {1, 2, 4, 6, 8, 11, 12}, {}},
      {"update features", 3, false, true, kDevice, nullptr, {2, 4, 11, 12}, {}},
      {"modify features", 4, false, false, kDevice, nullptr, {4, 9, 11, 12}, {}},
      {"uninstall", 5, false, true, kDevice, nullptr, {4, 11, 12}, {}},
      {"change", 6, false, true, kWin32, nullptr, {1, 2, 4, 9, 11, 12}, {}},
      {"change without features", 6, false, false, kWin32, nullptr, {1, 2, 4, 11, 12}, {}},
      {"change use_config", 6, true, true, kWin32, nullptr, {2, 11, 12}, {}},
      {"previous generation desktop", 7, false, true, kWin32, nullptr, {1, 2, 4, 8, 9, 11, 12}, {}},
      {"previous generation device", 7, false, false, kDevice, nullptr, {1, 2, 4, 7, 11, 12}, {}},
      {"new version download",
       8,
       false,
       true,
       kDevice,
       nullptr,
       {2, 11, 12},
       {},
       UpdateModeNewVersion},
      {"new version page", 8, false, true, kDevice, nullptr, {3, 11, 12}, {}},
      {"repair broken", 9, false, true, kDevice, nullptr, {2, 4, 11, 12}, {}},
      {"repair", 10, false, true, kDevice, nullptr, {2, 4, 11, 12}, {}},
      {"full backup", 11, false, true, kDevice, nullptr, {11, 12}, {}},
      {"unknown mode", 12, false, true, kDevice, nullptr, {}, {}},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> settings;
    if (c.whichUsers != nullptr) settings.emplace_back("AskForWhichUsers", c.whichUsers);
    prepare(c.useConfig, {"Main"}, settings, c.updateMode);
    if (!c.selectableFeatures) {
      // The only feature becomes required, which leaves nothing to select and so drops kind 9.
      // Compare the two device installs in mode 2: {1, 2, 4, 7, 11, 12} with this step and {1, 2,
      // 4, 7, 9, 11, 12} without it.
      controller().getFeatureRoot()->subFeature(0)->setPresel(core::FeaturePreselRequired);
    }
    controller().setTargetPlatform(c.target);
    // Starting from the opposite value proves that setMode wrote the choice. For "For Current" the
    // choice starts as true and must end as false; had it started as false, a setMode that did
    // nothing would pass too.
    if (c.forAllUsers) controller().setForAllUsers(!*c.forAllUsers);

    // Comes last because the page list is built here, from the features, platform and settings set
    // above.
    sequence().setMode(c.mode);
    EXPECT_EQ(sequence().getMode(), c.mode);
    EXPECT_EQ(sequence().getKinds(), c.expected);
    if (c.forAllUsers) {
      EXPECT_EQ(controller().getForAllUsers(), *c.forAllUsers);
    } else {
      // Rows without an expected choice must keep the initial true. "install use_config" shows the
      // difference: its setting is "For Current", yet with a configuration in use the setting is
      // not applied and the choice stays true.
      EXPECT_TRUE(controller().getForAllUsers());
    }
    EXPECT_EQ(controller().getPageLogic(), nullptr) << "setMode shows nothing";
  }
}

TEST_F(WizardModesTest, SelectableFeaturesAreTopLevelFeaturesNeitherRequiredNorHidden) {
  // With no features at all there is nothing to select, so the empty case must give false as well.
  prepare(false, {});
  EXPECT_FALSE(controller().hasSelectableFeatures());

  prepare(false, {"Required", "Hidden"});
  const auto root = controller().getFeatureRoot();
  // Each feature is ruled out for a different reason, one by its preselection and one by its mode,
  // so the check fails if either rule is lost.
  root->subFeature(0)->setPresel(core::FeaturePreselRequired);
  root->subFeature(1)->setMode(core::FeatureModeNotVisible);
  EXPECT_FALSE(controller().hasSelectableFeatures());
  // Only this mode changes between the two checks. A collapsed feature is still visible and
  // therefore counts, so one such feature is enough to turn the answer to true.
  root->subFeature(1)->setMode(core::FeatureModeCollapsed);
  EXPECT_TRUE(controller().hasSelectableFeatures());
}

TEST_F(WizardModesTest, CustomPagesFollowThePageTheyAreNamedUnder) {
  // No features are loaded, so kind 9 is absent and the built-in list is {1, 2, 4, 7, 11, 12}.
  prepare(false, {});
  controller().setTargetPlatform(kDevice);
  const auto a = addCustomPage("A");
  const auto b = addCustomPage("B");
  const auto c = addCustomPage("C");
  const auto d = addCustomPage("D");
  const auto e = addCustomPage("E");
  // The licence page is not in the list: C lands before the next built-in
  // page above it. The destination section is that of both destination
  // pages; a name without a page is passed over.
  setCustomPagesSequence(
      u"[Installation page]D;[Welcome page]A,Missing,b;[License page]C;"
      u"[Destination page]E;");

  sequence().setMode(WizardModeInstall);
  // Custom kinds are numbered from 13 by their place in the wizard, not by their place in the
  // text. D stands first in the text but under the installation page, so it gets 17, after A, B, C
  // and E. The name "b" finds page B, so case does not matter, and "Missing" uses up no number.
  EXPECT_EQ(sequence().getKinds(), (Kinds{1, 2, 4, 13, 14, 15, 7, 16, 11, 17, 12}));
  EXPECT_EQ(sequence().getCustomPage(13), a);
  EXPECT_EQ(sequence().getCustomPage(14), b);
  EXPECT_EQ(sequence().getCustomPage(15), c);
  EXPECT_EQ(sequence().getCustomPage(16), e);
  EXPECT_EQ(sequence().getCustomPage(17), d);
  // Five pages were placed as 13 to 17, so 18 is the first number without one and gives null.
  EXPECT_EQ(sequence().getCustomPage(18), nullptr);

  // Modes without custom pages empty the map too.
  sequence().setMode(WizardModePrerequisites);
  EXPECT_EQ(sequence().getKinds(), (Kinds{1, 2}));
  EXPECT_EQ(sequence().getCustomPage(13), nullptr);
  sequence().setMode(WizardModeFullBackup);
  EXPECT_EQ(sequence().getKinds(), (Kinds{11, 12}));
}

TEST_F(WizardModesTest, CustomPagesNeedTheModeBitAndThePlatform) {
  // A PC installer: the platform of the custom pages is Win32.
  prepare(false, {});
  const auto everywhere = addCustomPage("Everywhere");
  addCustomPage("UninstallOnly", core::CustomPageModeUninstall);
  addCustomPage("DeviceOnly", 255, core::platformMask(kDevice));
  const auto desktop = addCustomPage("Desktop", core::CustomPageModeInstall,
                                     core::platformMask(kWin32) | core::platformMask(kDevice));
  setCustomPagesSequence(u"[Welcome page]UninstallOnly,DeviceOnly,Desktop,Everywhere;");

  sequence().setMode(WizardModeInstall);
  // Numbers go only to pages that pass both filters, in the order of the text: Desktop is 13
  // although Everywhere was added first. UninstallOnly lacks the install bit and DeviceOnly lacks
  // the Win32 bit.
  EXPECT_EQ(customKinds(), (Kinds{13, 14}));
  EXPECT_EQ(sequence().getCustomPage(13), desktop);
  EXPECT_EQ(sequence().getCustomPage(14), everywhere);

  sequence().setMode(WizardModeUninstall);
  // The same text gives other pages in another mode. Desktop has only the install bit and drops
  // out, UninstallOnly comes in as 13, and Everywhere stays 14.
  EXPECT_EQ(sequence().getKinds(), (Kinds{4, 13, 14, 11, 12}));
  EXPECT_EQ(sequence().getCustomPage(13)->name(), u"UninstallOnly");
}

TEST_F(WizardModesTest, TheEleventhCustomPageAndAllLaterOnesAreDropped) {
  prepare(false, {});
  std::u16string welcome = u"[Welcome page]";
  for (int i = 1; i <= 12; ++i) {
    const std::string name = "P" + std::to_string(i);
    addCustomPage(name);
    if (i > 1) welcome += u",";
    // Widening char by char is correct here because the names are plain ASCII.
    welcome += std::u16string(name.begin(), name.end());
  }
  addCustomPage("Late");
  const std::u16string text = u"[Prerequisites page]Late;" + welcome + u";[End install page]Late;";
  setCustomPagesSequence(text.c_str());

  sequence().setMode(WizardModeUninstall);
  // Late comes first (under the prerequisites page) and takes kind 13.
  EXPECT_EQ(sequence().getKinds(), (Kinds{13, 4, 14, 15, 16, 17, 18, 19, 20, 21, 22, 11, 12}));
  EXPECT_EQ(sequence().getCustomPage(13)->name(), u"Late");
  EXPECT_EQ(sequence().getCustomPage(22)->name(), u"P9");
}

TEST_F(WizardModesTest, ModeChangeKeepsThePageOnScreen) {
  prepare(false, {});
  controller().setTargetPlatform(kDevice);
  sequence().setMode(WizardModePrerequisites);
  sequence().jumpToKind(PageKindPrerequisites);
  ASSERT_EQ(sequence().getIndex(), 1);

  sequence().setMode(WizardModeInstall);
  EXPECT_EQ(sequence().getKinds(), (Kinds{1, 2, 4, 7, 11, 12}));
  // The index is found again from the kind on screen. Kind 2 happens to stand at 1 in both lists,
  // so the kind is checked as well.
  EXPECT_EQ(sequence().getIndex(), 1);
  EXPECT_EQ(sequence().getCurrentKind(), PageKindPrerequisites);
  ASSERT_TRUE(controller().back());
  EXPECT_EQ(sequence().getCurrentKind(), PageKindTethering);

  // The same mode again changes nothing, not even a changed list.
  sequence().jumpToKind(PageKindDestination);
  // Removing a page by hand leaves a mark on the list. If setMode rebuilt it for an unchanged
  // mode, kind 12 would be back in the next check.
  sequence().removeKind(PageKindEndInstall);
  sequence().setMode(WizardModeInstall);
  EXPECT_EQ(sequence().getKinds(), (Kinds{1, 2, 4, 7, 11}));
  EXPECT_EQ(sequence().getIndex(), 3);

  // A mode without the page on screen puts the index at the start.
  sequence().setMode(WizardModeFullBackup);
  // The destination page, kind 7, is not in {11, 12}. From index 0, next() leads to index 1, the
  // end page.
  EXPECT_EQ(sequence().getIndex(), 0);
  ASSERT_TRUE(controller().next());
  EXPECT_EQ(sequence().getCurrentKind(), PageKindEndInstall);
}

// The steps count the kinds the wizard shows as pages: here all but the
// tethering and redistributables kinds, which pass unseen.
TEST_F(WizardModesTest, StepTextsAndTheNextShownKind) {
  const PageSequence::ShownKindTest shown = [](std::int32_t kind) {
    return kind != PageKindTethering && kind != PageKindRedistributables;
  };
  prepare(false, {"Main"});
  controller().setTargetPlatform(kDevice);
  EXPECT_TRUE(sequence().getStepText(shown).isEmpty()) << "empty list";

  sequence().setMode(WizardModeInstall);  // 1, 2, 4, 7, 9, 11, 12
  ASSERT_EQ(sequence().getKinds().size(), 7u);
  EXPECT_TRUE(sequence().getStepText(shown).isEmpty()) << "tethering page";
  sequence().jumpToKind(PageKindPrerequisites);
  EXPECT_TRUE(sequence().getStepText(shown).isEmpty()) << "prerequisites page";
  sequence().jumpToKind(PageKindDestination);
  // Of the seven kinds only the tethering page is unseen, which leaves 2, 4, 7, 9, 11 and 12. The
  // destination page, kind 7, is the third of these six.
  EXPECT_EQ(sequence().getStepText(shown), u"3/6");

  // A kind that passes unseen changes neither the count nor the next page.
  sequence().jumpToKind(PageKindFeatureSelection);
  sequence().insertAfterCurrent(PageKindRedistributables);
  // The list now has eight kinds, but the inserted one is unseen, so feature selection is still
  // the fourth of six. getNextKind() returns the inserted kind, while getNextShownKind() looks
  // past it.
  EXPECT_EQ(sequence().getStepText(shown), u"4/6");
  EXPECT_EQ(sequence().getNextShownKind(shown), PageKindInstallation);
  EXPECT_EQ(sequence().getNextKind(), PageKindRedistributables);
  sequence().jumpToKind(PageKindEndInstall);
  EXPECT_EQ(sequence().getStepText(shown), u"6/6");
  // On the last page there is nothing further to show, so the current kind itself is returned.
  EXPECT_EQ(sequence().getNextShownKind(shown), PageKindEndInstall);

  sequence().setMode(WizardModeModifyFeatures);  // 4, 9, 11, 12
  sequence().jumpToKind(PageKindInstallation);
  // Installation is the third of {4, 9, 11, 12}. In this mode the text gives the step alone,
  // without the total that an install shows.
  EXPECT_EQ(sequence().getStepText(shown), u"3");

  sequence().setMode(WizardModeNewVersion);  // 3, 11, 12
  // The installation page stays on screen over the mode change and moves from index 2 to index 1.
  EXPECT_EQ(sequence().getIndex(), 1);
  EXPECT_TRUE(sequence().getStepText(shown).isEmpty()) << "new-version download";

  sequence().setMode(12);  // no pages: the index is left outside the list
  EXPECT_TRUE(sequence().getStepText(shown).isEmpty());
}

}  // namespace
}  // namespace instlogic
