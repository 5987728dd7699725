/*
 * Checks how the wizard picks a target storage, weighs free space against the space needed and
 * works out which features are selected. The fixture sets a controller over a simulated device; a
 * test shapes the storages, free bytes and features, drives a page logic object, then reads the
 * outcome from the controller, from recorded listener calls or from the hook runs logged on the
 * device. The chosen storage is static and outlives the logic objects, so the fixture resets it
 * around each test. The space scan reports to its listener while the test goes on, so it has to be
 * stopped before the reports are read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/model/CustomAction.h"
#include "core/values/Platforms.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/redist/RedistributableInstaller.h"
#include "instlogic/wizard/PageDestinationLogic.h"
#include "instlogic/wizard/PageFeatureSelectionLogic.h"
#include "instlogic/wizard/PageSequence.h"
#include "platform/PathText.h"
#include "platform/StorageNames.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/RecordingPlatformAccess.h"
#include "testsupport/RecordingUserQuestions.h"
#include "testsupport/TextConversion.h"

namespace instlogic {
namespace {

using zelutils::CowString;
using FeaturePtr = std::shared_ptr<core::Feature>;

// A device side whose storage list the test sets (an empty one included).
class StoragePlatform : public testsupport::RecordingPlatformAccess {
 public:
  using RecordingPlatformAccess::RecordingPlatformAccess;
  // While the list is unset the recording base answers. Once set, even to an empty list, it
  // replaces that answer, which is why it is optional and not a plain vector. The result is the
  // number of cards.
  std::int32_t getStorageCards(std::vector<CowString>& cards) override {
    if (!listed) return RecordingPlatformAccess::getStorageCards(cards);
    cards = *listed;
    return static_cast<std::int32_t>(cards.size());
  }
  std::optional<std::vector<CowString>> listed;
};

class RecordingScanListener : public DestinationScanListener {
 public:
  void reportFreeSpace(bool done, std::uint64_t available) override {
    // Reports can come from the scan's thread. The tests read the list without this lock, so they
    // must first stop the scan, which joins it.
    std::lock_guard lock(mutex);
    reports.emplace_back(done, available);
  }
  std::mutex mutex;
  std::vector<std::pair<bool, std::uint64_t>> reports;
};

// Writes each call as one line of text, so that a test can compare the whole order of calls at
// once. A null parent shows as "-": "add ->Group on" is Group, directly below the root and ticked.
class RecordingTreeListener : public FeatureTreeListener {
 public:
  void clearTree() override { calls.push_back("clear"); }
  void addFeature(const FeaturePtr& parent, const FeaturePtr& feature, bool checked) override {
    calls.push_back("add " + name(parent) + ">" + name(feature) + (checked ? " on" : " off"));
  }
  void expandFeature(const FeaturePtr& feature, bool expanded) override {
    calls.push_back("expand " + name(feature) + (expanded ? " yes" : " no"));
  }
  void endFill() override { calls.push_back("end"); }
  void setFeatureChecked(const FeaturePtr& feature, bool checked) override {
    calls.push_back("check " + name(feature) + (checked ? " on" : " off"));
  }
  static std::string name(const FeaturePtr& feature) {
    return feature ? testsupport::utf8(feature->name()) : "-";
  }
  std::vector<std::string> calls;
};

class DestinationAndFeatureSelectionTest : public testsupport::ControllerTest {
 protected:
  DestinationAndFeatureSelectionTest() {
    // The choice is static, so one left by an earlier test would otherwise count as already made
    // here.
    PageDestinationLogic::resetSelectedStorageForTesting();
    prepare();
  }
  ~DestinationAndFeatureSelectionTest() override {
    // The controller goes first and the reset comes last, so nothing done while it shuts down can
    // leave a choice behind for the next test.
    destroyController();
    PageDestinationLogic::resetSelectedStorageForTesting();
  }

  // The constructor calls this with the defaults, and a test may call it again for other settings
  // or options. Each call replaces the platform, the controller and the question recorder, so
  // storages, features and hooks have to be set up after it. If the install data fails to load, it
  // returns early and the recorder is not renewed.
  void prepare(std::vector<std::pair<std::string, std::string>> settings = {},
               std::vector<std::string> features = {}, const InstallerOptions& options = {}) {
    sides_ = std::make_shared<StoragePlatform>(platform());
    makeController(options, sides_);
    testsupport::InstallDataSpec spec;
    spec.settings = std::move(settings);
    spec.features = std::move(features);
    ASSERT_TRUE(loadInstallData(spec));
    controller().setTargetPlatform(core::PlatformWin32);
    controller().getPageSequence().setMode(WizardModeInstall);
    questions_ = std::make_shared<testsupport::RecordingUserQuestions>();
    // The recorder is tied to one controller, so a new controller needs a new recorder.
    questions_->setController(&controller());
    controller().setMessageSink(questions_);
  }

  // A feature below the parent (the "Feature" category when null).
  FeaturePtr addFeature(const FeaturePtr& parent, const char16_t* name, std::int32_t presel,
                        std::int32_t mode = core::FeatureModeExpanded, bool sourced = true) {
    auto feature = std::make_shared<core::Feature>();
    feature->setName(name);
    feature->setPresel(presel);
    feature->setMode(mode);
    // With 100 bytes to fetch, a feature that has no source counts as unavailable. Tests that want
    // a pure group set the size back to 0.
    feature->setCompressedSize(100);
    (parent ? parent : controller().getFeatureRoot())->addSubFeature(feature);
    if (sourced) {
      controller().getPackageRegistry()->addSource(*feature, PackageSourcePayloadEntry,
                                                   feature->name(), 100);
    }
    return feature;
  }

  // Each run of the hook appends its name to "\ran.txt".
  std::size_t hookRuns(const std::string& hook) const {
    const std::string all = hookRunsText();
    std::size_t count = 0;
    // The semicolon ends each logged name, so a shorter name does not match the start of a longer
    // one. "FEATSEL-ENTER;FEATSEL-ENTER;" gives 2.
    for (std::size_t at = all.find(hook + ";"); at != std::string::npos;
         at = all.find(hook + ";", at + 1)) {
      ++count;
    }
    return count;
  }

  bool selected(const FeaturePtr& feature) { return controller().isFeatureSelected(feature); }
  CowString target() { return controller().getPathResolver()->baseFolder(); }

  std::shared_ptr<StoragePlatform> sides_;
  std::shared_ptr<testsupport::RecordingUserQuestions> questions_;
};

// ---- storages

TEST_F(DestinationAndFeatureSelectionTest, StoragesAndTheDefaultOfTheDeviceKind) {
  struct Case {
    std::int32_t kind;
    const char16_t* expected;
  };
  // Kind 5 defaults to a storage that is listed, at index 1. The defaults of kinds 20 and 8 are
  // not in the list: the selection keeps their path, while the index falls back to 0.
  const std::vector<Case> cases = {
      {5, u"SystemCF"}, {20, u"/HardDisk"}, {8, u"/Extended Storage"}, {11, u"/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Each round ends with storage 2 chosen, and a choice made stays, so without the reset the
    // next kind would never show its default.
    PageDestinationLogic::resetSelectedStorageForTesting();
    sides_->listed = {u"/", u"SystemCF", u"SD Card"};
    sides_->forceDeviceKind(c.kind);
    PageDestinationLogic logic(controller(), sides_);
    logic.fillStorages();
    EXPECT_EQ(PageDestinationLogic::getSelectedStorage(), c.expected);
    EXPECT_EQ(logic.selectedStorageIndex(), c.kind == 5 ? 1 : 0);
    ASSERT_EQ(logic.getStorageCount(), 3);
    EXPECT_EQ(logic.getStorageName(0), platform::rootStorageDisplayName(*sides_->listed));
    EXPECT_NE(logic.getStorageName(0), u"/");
    EXPECT_EQ(logic.getStorageName(2), u"SD Card");
    // A choice made stays for the next visit.
    logic.applyStorage(2);
    logic.fillStorages();
    EXPECT_EQ(logic.selectedStorageIndex(), 2);
  }
}

TEST_F(DestinationAndFeatureSelectionTest, TheTargetFolderLiesOnTheAppliedStorage) {
  struct Case {
    const char* installFolder;
    const char16_t* name;
  };
  // Blanks and tabs around the configured folder are dropped, and an empty setting falls back to
  // the program's name.
  for (const Case& c :
       std::vector<Case>{{"  Tools\\Viewer \t", u"Tools\\Viewer"}, {"", u"Test Program"}}) {
    SCOPED_TRACE(c.installFolder);
    prepare({{"InstallFolderMobile", c.installFolder}});
    // Set after prepare, which has just made a new platform object.
    sides_->listed = {u"/", u"SD Card"};
    PageDestinationLogic logic(controller(), sides_);
    logic.fillStorages();
    for (std::int32_t index : {0, 1}) {
      const CowString storage = (*sides_->listed)[static_cast<std::size_t>(index)];
      CowString programFolder;
      ASSERT_TRUE(sides_->getProgramPath(programFolder, storage));
      logic.applyStorage(index);
      // The expected path is built from the platform's own program folder for that storage. The
      // target folder comes back with backslashes, so the slashes are replaced before comparing.
      CowString expected = platform::joinPath(programFolder, c.name);
      expected.replaceChar(u'/', u'\\');
      EXPECT_EQ(target(), expected);
      // "/" is applied as it is listed, not under its display name.
      EXPECT_EQ(PageDestinationLogic::getSelectedStorage(), storage);
    }
    // An unattended run takes the first storage and no wipe.
    controller().setWipeOldInstallation(true);
    EXPECT_TRUE(logic.onAutoNext());
    EXPECT_EQ(PageDestinationLogic::getSelectedStorage(), u"/");
    EXPECT_FALSE(controller().getWipeOldInstallation());
  }
}

TEST_F(DestinationAndFeatureSelectionTest, AnEmptyStorageListChangesNothing) {
  sides_->listed = std::vector<CowString>{};
  sides_->forceDeviceKind(5);
  // A marker: if a call below set a target folder of its own, this value would be gone.
  controller().getPathResolver()->setBaseFolder(u"\\Before");
  PageDestinationLogic logic(controller(), sides_);
  logic.fillStorages();
  // With no storages even index 0 is out of range, and it must be ignored just as -1 is.
  logic.applyStorage(0);
  logic.applyStorage(-1);
  EXPECT_EQ(target(), u"\\Before");
  EXPECT_FALSE(logic.isSelectedStorageWritable());
  EXPECT_EQ(logic.getStorageName(0), u"");
  EXPECT_FALSE(logic.onAutoNext());
  EXPECT_EQ(target(), u"\\Before");
}

TEST_F(DestinationAndFeatureSelectionTest, StorageChoiceByDeviceKind) {
  PageDestinationLogic logic(controller(), sides_);
  for (std::int32_t kind : {3, 4, 7, 15, 16, 17}) {
    sides_->forceDeviceKind(kind);
    EXPECT_FALSE(logic.allowsStorageChoice()) << kind;
  }
  for (std::int32_t kind : {1, 5, 8, 20}) {
    sides_->forceDeviceKind(kind);
    EXPECT_TRUE(logic.allowsStorageChoice()) << kind;
  }
  sides_->forceDeviceKind(8);
  // The chosen storage stays the same for both checks, so the change from true to false comes from
  // the device kind alone.
  PageDestinationLogic::setSelectedStorage(u"Extended Storage");
  EXPECT_TRUE(logic.isExtendedStorageChosen());
  sides_->forceDeviceKind(5);
  EXPECT_FALSE(logic.isExtendedStorageChosen());
}

// ---- space

TEST_F(DestinationAndFeatureSelectionTest, SpaceIsFreeBytesPlusWipeAndEqualIsNotEnough) {
  const FeaturePtr feature = addFeature(nullptr, u"Main", core::FeaturePreselRequired);
  feature->setReqSpace(5000);
  controller().selectFeature(feature);
  controller().getPathResolver()->setBaseFolder(u"\\Program Files\\Test Program");
  PageDestinationLogic logic(controller(), sides_);
  const std::uint64_t required = controller().computeSpaceNeeded(true);
  // The figure is the required space set above, not the compressed size of 100 that addFeature
  // gives.
  ASSERT_EQ(required, 5000u);

  // 4000 free plus 1000 from the wipe is exactly the 5000 required. The check wants more than
  // that, so it fails although no byte is reported as missing.
  sides_->setFreeSpace(4000, 1u << 20);
  controller().setWipeSize(1000);
  EXPECT_EQ(logic.availableSpace(), 5000u);
  EXPECT_FALSE(logic.hasEnoughSpace());
  EXPECT_EQ(logic.missingSpace(), 0u);
  EXPECT_FALSE(logic.checkSpaceOrWarn());

  // One byte more, 5001 against 5000, is enough.
  sides_->setFreeSpace(4001, 1u << 20);
  EXPECT_TRUE(logic.hasEnoughSpace());
  EXPECT_TRUE(logic.checkSpaceOrWarn());

  // 1000 + 1000 leaves 3000 of the 5000 missing, which the message shows as 3000 / 1024 = 2.93 kB.
  sides_->setFreeSpace(1000, 1u << 20);
  EXPECT_EQ(logic.missingSpace(), 3000u);
  // Drops what the earlier calls recorded, so the count below covers this warning alone.
  questions_->messages.clear();
  EXPECT_FALSE(logic.checkSpaceOrWarn());
  ASSERT_EQ(questions_->messages.size(), 1u);
  EXPECT_EQ(questions_->messages[0].text,
            u"Cannot install Test Program. There is not enough free disk space.\n\n"
            u"Please free at least an additional 2.93 kB of disk space on " +
                std::u16string(logic.targetStorageName().view()) + u" to continue.");

  // The sum stops at the largest value.
  sides_->setFreeSpace(~std::uint64_t{0} - 10, ~std::uint64_t{0});
  EXPECT_EQ(logic.availableSpace(), ~std::uint64_t{0});
}

TEST_F(DestinationAndFeatureSelectionTest, ScanAddsTheWipeSizeWithoutTheExceptions) {
  // Files with the extension "keep" survive the wipe, so the 700 bytes of b.keep free nothing and
  // the 300 of a.dat do: 10000 + 300 = 10300.
  prepare({{"WipeExceptions", "keep"}});
  const std::filesystem::path folder = deviceFsRoot() / "Program Files" / "Test Program";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "a.dat") << std::string(300, 'a');
  std::ofstream(folder / "b.keep") << std::string(700, 'b');
  sides_->listed = {u"/"};
  sides_->setFreeSpace(10000, 1u << 20);
  controller().getPathResolver()->setBaseFolder(u"\\Program Files\\Test Program");

  RecordingScanListener listener;
  PageDestinationLogic logic(controller(), sides_);
  logic.setListener(&listener);
  logic.fillStorages();
  logic.setWipeOldInstallation(true);
  logic.startSpaceScan();
  logic.stopSpaceScan();  // joins; the scan may have ended before the stop
  // The scan was joined just before, so nothing can append while the list is cleared without its
  // lock.
  listener.reports.clear();
  // The same logic object scans again after a stop. This time the test waits for the end, then
  // stops once more to join the thread before it reads the reports.
  logic.startSpaceScan();
  while (logic.getScanState() != PageDestinationLogic::ScanDone) std::this_thread::yield();
  logic.stopSpaceScan();
  // A full scan reports twice: at the start with no figure, then as done with the sum.
  const std::vector<std::pair<bool, std::uint64_t>> expected = {{false, 0}, {true, 10300}};
  EXPECT_EQ(listener.reports, expected);
  EXPECT_EQ(controller().getWipeSize(), 300u);
}

TEST_F(DestinationAndFeatureSelectionTest, AStoppedScanNeverReportsAPartialFigure) {
  const std::filesystem::path folder = deviceFsRoot() / "Program Files" / "Test Program";
  std::filesystem::create_directories(folder);
  // Twenty files of 10 bytes make 200, so the one complete figure is 1000 + 200 = 1200.
  for (int i = 0; i < 20; ++i) std::ofstream(folder / std::to_string(i)) << std::string(10, 'x');
  sides_->listed = {u"/"};
  sides_->setFreeSpace(1000, 1u << 20);
  controller().getPathResolver()->setBaseFolder(u"\\Program Files\\Test Program");
  // Declared outside the block so that it outlives the logic, whose last scan may report until the
  // destructor has stopped it.
  RecordingScanListener listener;
  {
    PageDestinationLogic logic(controller(), sides_);
    logic.setListener(&listener);
    logic.fillStorages();
    logic.setWipeOldInstallation(true);
    // Many short rounds let the stop meet the scan at different points, before, during or after
    // the count.
    for (int i = 0; i < 50; ++i) {
      logic.startSpaceScan();
      logic.stopSpaceScan();
      logic.applyStorage(0);  // the user-interface thread rewrites the choice
    }
    logic.startSpaceScan();  // the destructor stops this one
  }
  // A stopped scan may have sent no final report at all; one that it did send must hold the full
  // sum.
  for (const auto& [done, available] : listener.reports) {
    if (done) {
      EXPECT_EQ(available, 1200u);
    }
  }
}

TEST_F(DestinationAndFeatureSelectionTest, AStorageThatCannotBeQueriedGivesNothing) {
  controller().getPathResolver()->setBaseFolder(u"\\No Such Card\\Test Program");
  sides_->listed = {u"No Such Card"};
  PageDestinationLogic::setSelectedStorage(u"No Such Card");
  PageDestinationLogic logic(controller(), sides_);
  // A storage whose space cannot be read counts as 0 bytes, not as an error.
  EXPECT_EQ(logic.availableSpace(), 0u);
  EXPECT_FALSE(logic.hasFreeSpace());
  RecordingScanListener listener;
  logic.setListener(&listener);
  logic.startSpaceScan();
  logic.stopSpaceScan();
  // The stop may come before any report, so an empty list passes. A report that did arrive must be
  // final and zero.
  for (const auto& report : listener.reports)
    EXPECT_EQ(report, std::make_pair(true, std::uint64_t{0}));
}

// ---- the selection made up front

TEST_F(DestinationAndFeatureSelectionTest, PrecomputedSelectionWithoutSelectableFeatures) {
  recordHook(u"FEATSEL-ENTER");
  const FeaturePtr required = addFeature(nullptr, u"Main", core::FeaturePreselRequired);
  PageSequence& pages = controller().getPageSequence();
  // The page is put in by hand so that its removal can be seen.
  pages.insertAfterCurrent(PageKindRedistributables);
  {
    PageDestinationLogic logic(controller(), sides_);
    EXPECT_TRUE(logic.isPrecomputed());
  }
  EXPECT_EQ(hookRuns("FEATSEL-ENTER"), 1u);
  EXPECT_TRUE(selected(required));
  // No redistributable is missing: the page goes.
  const auto& kinds = pages.getKinds();
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), PageKindRedistributables), 0);

  // With a feature to choose nothing runs.
  addFeature(nullptr, u"Optional", core::FeaturePreselNotPreselected);
  PageDestinationLogic logic(controller(), sides_);
  EXPECT_FALSE(logic.isPrecomputed());
  EXPECT_EQ(hookRuns("FEATSEL-ENTER"), 1u);
}

// ---- the feature tree

class FeatureTreeTest : public DestinationAndFeatureSelectionTest {
 protected:
  // Group (required) holding Companion (Win32 only), Sourced and Unsourced;
  // Default; Hidden (required, not visible); AdditionalLanguages holding the
  // current language's Current and Other; A and B naming each other; Self
  // naming itself.
  void buildTree() {
    group = addFeature(nullptr, u"Group", core::FeaturePreselRequired);
    companion = addFeature(group, u"Companion", core::FeaturePreselNotPreselected);
    // The limit to one platform is what sets Companion apart from Sourced. It keeps the feature
    // out of the tree and makes it follow its group.
    companion->setPlatforms(core::platformMask(core::PlatformWin32));
    sourced = addFeature(group, u"Sourced", core::FeaturePreselNotPreselected);
    // Without a source it is not selected along with its group, and its collapsed mode shows in
    // the log as "expand Unsourced no".
    unsourced = addFeature(group, u"Unsourced", core::FeaturePreselNotPreselected,
                           core::FeatureModeCollapsed, false);
    preset = addFeature(nullptr, u"Default", core::FeaturePreselDefault);
    hidden =
        addFeature(nullptr, u"Hidden", core::FeaturePreselRequired, core::FeatureModeNotVisible);
    languages = addFeature(nullptr, u"AdditionalLanguages", core::FeaturePreselNotPreselected);
    current = addFeature(languages, u"Current", core::FeaturePreselNotPreselected);
    current->setLocaleId(controller().getLanguageId());
    other = addFeature(languages, u"Other", core::FeaturePreselNotPreselected);
    other->setLocaleId(0x409);
    // Other must differ from the current language, whatever language the tests run in.
    if (controller().getLanguageId() == 0x409) other->setLocaleId(0x407);
    a = addFeature(nullptr, u"A", core::FeaturePreselNotPreselected);
    b = addFeature(nullptr, u"B", core::FeaturePreselNotPreselected);
    self = addFeature(nullptr, u"Self", core::FeaturePreselNotPreselected);
    // A link names its target by path, beginning with the "Feature" category that holds the
    // top-level features.
    a->addComponentFeature(u"Feature/B");
    b->addComponentFeature(u"Feature/A");
    self->addComponentFeature(u"Feature/Self");
    recordHook(u"FEATSEL-CHANGE");
  }

  FeaturePtr group, companion, sourced, unsourced, preset, hidden, languages, current, other, a, b,
      self;
};

TEST_F(FeatureTreeTest, RefreshSelectsWhatIsSelectedOnItsOwnAndFillsTheTree) {
  buildTree();
  // The second mode is not a new installation: required features are still selected there, but the
  // Default ones are not.
  for (std::int32_t mode : {std::int32_t{WizardModeInstall}, std::int32_t{3}}) {
    SCOPED_TRACE(mode);
    // The rounds share one controller and one log, so the selection and the hook file are both
    // cleared before each.
    controller().clearSelection(false);
    controller().getPageSequence().setMode(mode);
    std::filesystem::remove(deviceFsRoot() / "ran.txt");
    PageFeatureSelectionLogic logic(controller());
    RecordingTreeListener tree;
    logic.setTreeListener(&tree);
    logic.refreshSelection();
    const bool defaults = mode == WizardModeInstall;
    // Sub-features are logged between the "add" and the "expand" of their parent, so "expand Group
    // yes" follows both children. Sourced is ticked because its group is and it has a source.
    // Companion, Hidden and the current language's feature are not listed.
    const std::vector<std::string> expected = {
        "clear",
        "add ->Group on",
        "add Group>Sourced on",
        "expand Sourced yes",
        "add Group>Unsourced off",
        "expand Unsourced no",
        "expand Group yes",
        std::string("add ->Default ") + (defaults ? "on" : "off"),
        "expand Default yes",
        "add ->AdditionalLanguages off",
        "add AdditionalLanguages>Other off",
        "expand Other yes",
        "expand AdditionalLanguages yes",
        "add ->A off",
        "expand A yes",
        "add ->B off",
        "expand B yes",
        "add ->Self off",
        "expand Self yes",
        "end"};
    EXPECT_EQ(tree.calls, expected);
    EXPECT_TRUE(selected(group));
    EXPECT_TRUE(selected(sourced));
    EXPECT_FALSE(selected(unsourced));
    EXPECT_TRUE(selected(hidden));
    EXPECT_EQ(selected(preset), defaults);
    // The companion is not shown, and follows its group.
    EXPECT_EQ(logic.getDeferredFeatures().size(), 1u);
    EXPECT_TRUE(selected(companion));
    // Group, Companion, Hidden and (in a new installation) Default each ran
    // the hook.
    EXPECT_EQ(hookRuns("FEATSEL-CHANGE"), defaults ? 4u : 3u);
  }
}

// The page is made again whenever the user comes back to it: the Default
// features come once, and what the user unticked stays so. A selection
// emptied since starts from them again.
TEST_F(FeatureTreeTest, DefaultsAreTakenOnceSoAnUntickedFeatureStaysUnticked) {
  buildTree();
  controller().getPageSequence().setMode(WizardModeInstall);
  {
    // Each visit makes a new logic object on the same controller, so the fact that the defaults
    // were already taken has to be kept outside the page logic.
    PageFeatureSelectionLogic logic(controller());
    logic.refreshSelection();
    ASSERT_TRUE(selected(preset));
    logic.onFeatureChecked(preset, false);
  }
  {
    PageFeatureSelectionLogic logic(controller());
    RecordingTreeListener tree;
    logic.setTreeListener(&tree);
    logic.refreshSelection();
    EXPECT_FALSE(selected(preset));
    EXPECT_NE(std::find(tree.calls.begin(), tree.calls.end(), "add ->Default off"),
              tree.calls.end());
    EXPECT_TRUE(selected(group));
  }
  // Emptying the selection also ends that memory: the next refresh takes the Default features
  // again.
  controller().clearSelection(false);
  PageFeatureSelectionLogic logic(controller());
  logic.refreshSelection();
  EXPECT_TRUE(selected(preset));
}

TEST_F(FeatureTreeTest, CascadesFollowSubFeaturesCompanionsAndLinks) {
  buildTree();
  PageFeatureSelectionLogic logic(controller());
  RecordingTreeListener tree;
  logic.setTreeListener(&tree);
  logic.refreshSelection();

  // Unchecking a group clears all below it; checking takes only what has a
  // source.
  logic.onFeatureChecked(group, false);
  EXPECT_FALSE(selected(group) || selected(companion) || selected(sourced));
  logic.onFeatureChecked(group, true);
  EXPECT_TRUE(selected(group) && selected(companion) && selected(sourced));
  EXPECT_FALSE(selected(unsourced));

  // The current language's feature is never touched by a cascade.
  controller().selectFeature(current);
  logic.onFeatureChecked(languages, false);
  EXPECT_TRUE(selected(current));
  EXPECT_FALSE(selected(other));
  controller().deselectFeature(current);
  logic.onFeatureChecked(languages, true);
  EXPECT_FALSE(selected(current));
  EXPECT_TRUE(selected(other));

  // A cycle ends, both members following; so does a feature naming itself.
  PageFeatureSelectionLogic::FeatureList changes;
  // The preview lists the other features that would change, without the one named, and changes
  // nothing itself: B is still off afterwards, so ticking A below reports it.
  logic.previewChange(a, true, changes);
  EXPECT_EQ(changes, PageFeatureSelectionLogic::FeatureList{b});
  tree.calls.clear();
  logic.onFeatureChecked(a, true);
  EXPECT_TRUE(selected(a) && selected(b));
  // The listener hears about B alone; the feature that the user ticked is not reported back.
  EXPECT_EQ(tree.calls, std::vector<std::string>{"check B on"});
  // The list still holds B from the first preview. It comes back empty, so the call clears it
  // first, and with both selected nothing is left to change.
  logic.previewChange(a, true, changes);
  EXPECT_TRUE(changes.empty());
  // Each names the other, so unticking either one clears both.
  logic.onFeatureChecked(b, false);
  EXPECT_FALSE(selected(a) || selected(b));
  logic.onFeatureChecked(self, true);
  EXPECT_TRUE(selected(self));
  logic.previewChange(self, false, changes);
  EXPECT_TRUE(changes.empty());
  logic.onFeatureChecked(self, false);
  EXPECT_FALSE(selected(self));
}

TEST_F(DestinationAndFeatureSelectionTest, UnattendedUninstallFeatureTakesItsDependantsAlong) {
  InstallerOptions options;
  options.uninstallFeature = u"Feature/Base";
  // The option is handed over when the controller is made, so the one from the constructor has to
  // be replaced.
  prepare({}, {}, options);
  const FeaturePtr base = addFeature(nullptr, u"Base", core::FeaturePreselDefault);
  const FeaturePtr user = addFeature(nullptr, u"User", core::FeaturePreselDefault);
  const FeaturePtr other = addFeature(nullptr, u"Other", core::FeaturePreselDefault);
  // User names Base as a component, so it cannot stay when Base goes. Other has no link and keeps
  // its place.
  user->addComponentFeature(u"Feature/Base");
  PageFeatureSelectionLogic logic(controller());
  // The test selects nothing itself: the unattended step has to take in the Default features as
  // well as remove the named one.
  EXPECT_TRUE(logic.onAutoNext());
  EXPECT_FALSE(selected(base));
  EXPECT_FALSE(selected(user));
  EXPECT_TRUE(selected(other));
}

TEST_F(DestinationAndFeatureSelectionTest, FeatureInformation) {
  const FeaturePtr local = addFeature(nullptr, u"Local", 0);
  local->setDesc(u"Local files");
  // It has 100 bytes to fetch and no source, which makes it unavailable.
  const FeaturePtr missing = addFeature(nullptr, u"Missing", 0, 0, false);
  const FeaturePtr web = addFeature(nullptr, u"Web", 0, 0, false);
  controller().getPackageRegistry()->addSource(*web, PackageSourceServer, u"http://x/web", 1);
  const FeaturePtr emptyGroup = addFeature(nullptr, u"EmptyGroup", 0, 0, false);
  // A group with no bytes of its own and no children has nothing to fetch, so it is not
  // unavailable even without a source.
  emptyGroup->setCompressedSize(0);
  const FeaturePtr webGroup = addFeature(nullptr, u"WebGroup", 0, 0, false);
  // With no bytes of their own, this group and DeadGroup take their state from their child: one
  // child can be downloaded, the other has no source.
  webGroup->setCompressedSize(0);
  const FeaturePtr webChild = addFeature(webGroup, u"WebChild", 0, 0, false);
  controller().getPackageRegistry()->addSource(*webChild, PackageSourceServer, u"http://x/c", 1);
  const FeaturePtr deadGroup = addFeature(nullptr, u"DeadGroup", 0, 0, false);
  deadGroup->setCompressedSize(0);
  addFeature(deadGroup, u"DeadChild", 0, 0, false);
  // Marked as needing an administrator, yet the query must still say no, because the target is a
  // device.
  local->setInstallAsAdmin(true);

  struct Case {
    FeaturePtr feature;
    bool downloadable;
    bool unavailable;
  };
  PageFeatureSelectionLogic logic(controller());
  for (const Case& c : std::vector<Case>{{local, false, false},
                                         {missing, false, true},
                                         {web, true, false},
                                         {emptyGroup, false, false},
                                         {webGroup, true, false},
                                         {deadGroup, false, true}}) {
    SCOPED_TRACE(testsupport::utf8(c.feature->name()));
    CowString description;
    bool downloadable = false;
    bool unavailable = false;
    // Starts at the opposite of the expected value, so a call that left it unwritten would fail.
    bool needsAdmin = true;
    // The device knows no privilege levels.
    EXPECT_FALSE(
        logic.getFeatureInfo(c.feature, description, downloadable, unavailable, needsAdmin));
    EXPECT_FALSE(needsAdmin);
    EXPECT_EQ(description, c.feature->desc());
    EXPECT_EQ(downloadable, c.downloadable);
    EXPECT_EQ(unavailable, c.unavailable);
  }
  // Ties the comparison in the loop to a known text and shows that the queries left the feature's
  // own description as it was.
  EXPECT_EQ(local->desc(), u"Local files");
}

}  // namespace
}  // namespace instlogic
