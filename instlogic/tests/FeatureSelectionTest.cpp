/*
 * Tests feature selection on an InstallerController and the two free functions that compare
 * features and copy their attributes. The fixture builds a small tree below the controller's root
 * before each selection test, which then selects, deselects or looks up features by name on that
 * one controller. Selected features are read back as a set of names, so their order plays no part.
 * The later tests need no controller: they build loose features with versioned(), change single
 * attributes and check the decision of featureNeedsUpdate or the result of copyFeatureAttributes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/model/Feature.h"
#include "core/values/Platforms.h"
#include "instlogic/wizard/InstallerController.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/TextConversion.h"

namespace instlogic {
namespace {

using testsupport::utf8;
using zelutils::CowString;

// The offer as a tree made in code: A needs B (shown) and C (hidden), D
// needs C, E and F need each other.
class FeatureSelectionTest : public testsupport::ControllerTest {
 protected:
  FeatureSelectionTest() {
    add(u"A", {u"Feature/B", u"Feature/C"});
    add(u"B", {});
    add(u"C", {})->setMode(core::FeatureModeNotVisible);
    add(u"D", {u"Feature/C"});
    add(u"E", {u"Feature/F"});
    // The lower-case spelling still has to lead to E: with an exact match of names E and F would
    // form no cycle.
    add(u"F", {u"feature/e"});
  }

  // Components are given as full names from the root ("Feature/B"), the feature's own name without
  // it. The new feature hangs directly below the root.
  std::shared_ptr<core::Feature> add(const char16_t* name,
                                     const std::vector<const char16_t*>& components) {
    auto feature = std::make_shared<core::Feature>();
    feature->setName(name);
    for (const char16_t* component : components) feature->addComponentFeature(component);
    EXPECT_TRUE(controller().getFeatureRoot()->addSubFeature(feature));
    return feature;
  }
  std::shared_ptr<core::Feature> feature(const char16_t* name) {
    return controller().getFeatureRoot()->findSubFeature(name);
  }
  // A feature listed twice by the controller would show once here, so these tests do not notice
  // duplicates.
  std::set<std::string> selected() {
    std::set<std::string> names;
    for (const auto& f : controller().getSelectedFeatures()) names.insert(utf8(f->name()));
    return names;
  }
};

TEST_F(FeatureSelectionTest, ComponentsComeAndHiddenOnesGo) {
  EXPECT_TRUE(controller().selectFeature(feature(u"A")));
  // Selecting A again changes nothing, and the return value says so; the selection stays as the
  // first call left it.
  EXPECT_FALSE(controller().selectFeature(feature(u"A")));
  EXPECT_EQ(selected(), (std::set<std::string>{"A", "B", "C"}));
  // C goes with A because it is hidden and nothing selected needs it any more. B stays: it is a
  // shown feature that can stand selected by itself.
  controller().deselectFeature(feature(u"A"));
  EXPECT_EQ(selected(), (std::set<std::string>{"B"}));

  // C stays while D needs it.
  controller().selectFeature(feature(u"A"));
  // C is already selected through A, so D adds itself and becomes a second reason to keep C.
  controller().selectFeature(feature(u"D"));
  controller().deselectFeature(feature(u"A"));
  EXPECT_EQ(selected(), (std::set<std::string>{"B", "C", "D"}));

  // The flag passed here is expected back from getWipeOldInstallation, apart from emptying the
  // selection.
  controller().clearSelection(true);
  EXPECT_TRUE(controller().getSelectedFeatures().empty());
  EXPECT_TRUE(controller().getWipeOldInstallation());
}

TEST_F(FeatureSelectionTest, ACycleOfComponentsEnds) {
  // Following the components leads from E to F and back to E, so the walk has to stop at a feature
  // it has already taken.
  controller().selectFeature(feature(u"E"));
  EXPECT_EQ(selected(), (std::set<std::string>{"E", "F"}));
  // Hidden only now, after both were selected, so that deselecting E has to drop F as well,
  // although F's own component points back to E.
  feature(u"E")->setMode(core::FeatureModeNotVisible);
  feature(u"F")->setMode(core::FeatureModeNotVisible);
  controller().deselectFeature(feature(u"E"));
  EXPECT_TRUE(selected().empty());
}

TEST_F(FeatureSelectionTest, HiddenFeaturesAndTheirSubFeaturesAreNotShown) {
  auto child = std::make_shared<core::Feature>();
  child->setName(u"Child");
  // The child keeps its default mode, so it is C's hidden state that must keep it from being
  // shown.
  feature(u"C")->addSubFeature(child);
  // A feature for some platforms only is judged by its parent.
  auto hiddenForOnePlatform = std::make_shared<core::Feature>();
  hiddenForOnePlatform->setName(u"OnePlatform");
  hiddenForOnePlatform->setMode(core::FeatureModeNotVisible);
  // The platform mask makes the difference: C has the same mode without a mask set here and is not
  // shown, while this feature follows B, which is.
  hiddenForOnePlatform->setPlatforms(core::platformMask(core::PlatformWin32));
  feature(u"B")->addSubFeature(hiddenForOnePlatform);

  EXPECT_TRUE(controller().isFeatureShown(feature(u"B")));
  EXPECT_FALSE(controller().isFeatureShown(feature(u"C")));
  EXPECT_FALSE(controller().isFeatureShown(child));
  EXPECT_TRUE(controller().isFeatureShown(hiddenForOnePlatform));
}

TEST_F(FeatureSelectionTest, FindOrCreateBuildsTheMissingChain) {
  // Neither "New" nor "Sub" exists yet, so one call has to create both levels below the root.
  const auto sub = controller().findOrCreateFeature(u"Feature/New/Sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(utf8(sub->fullName()), "Feature/New/Sub");
  // A lookup through the install data proves that the new chain is attached to the offer's tree
  // and not just returned.
  EXPECT_EQ(controller().getInstallData().findElement(u"Feature/New/Sub"), sub);

  // Empty parts are skipped; known names are found without regard to case.
  EXPECT_EQ(controller().findOrCreateFeature(u"Feature//new///SUB/"), sub);
  EXPECT_EQ(controller().findOrCreateFeature(u"feature/a"), feature(u"A"));
  // The first part of a path names the root itself, so "Feature" alone gives the root and creates
  // nothing below it.
  EXPECT_EQ(controller().findOrCreateFeature(u"Feature"), controller().getFeatureRoot());
  // The oddly spelled lookup above must have found "Sub"; had it created a second one, the count
  // would be 2.
  EXPECT_EQ(feature(u"New")->subFeatureCount(), 1u);
}

// ---- comparing and copying features

std::shared_ptr<core::Feature> versioned(const char16_t* version, const char16_t* digest,
                                         std::int64_t seconds) {
  auto feature = std::make_shared<core::Feature>();
  feature->setName(u"X");
  feature->setVersion(version);
  feature->setDigest(digest);
  feature->setTimestamp(zelutils::TimeValue::fromSeconds(seconds));
  return feature;
}

// Each row is compared with an installed feature of digest "d" and time 100. The rows pin the
// order of the rules: the failed one matches in version, digest and time, so the flag alone forces
// the update, and "offer without version" is refused although its digest differs and its time is
// newer.
TEST(FeatureNeedsUpdateTest, DecidesInItsOrder) {
  struct Case {
    const char* name;
    std::int32_t mode;
    bool installedFailed;
    const char16_t* installedVersion;
    const char16_t* offeredVersion;
    // A mark on the offer stops an update only once the versions agree: "versions differ in case"
    // is marked and still expects true, "marked offer" has equal versions and expects false.
    bool offeredMarked;
    const char16_t* offeredDigest;
    std::int64_t offeredSeconds;
    bool expected;
  };
  const Case cases[] = {
      {"failed", FeatureCompareSameVersion, true, u"1.0", u"1.0", false, u"d", 100, true},
      {"offer without version", FeatureCompareSameVersion, false, u"1.0", u"", false, u"x", 200,
       false},
      {"installed without version", FeatureCompareSameVersion, false, u"", u"1.0", false, u"d", 100,
       true},
      {"versions differ in case", FeatureCompareSameVersion, false, u"1.0a", u"1.0A", true, u"d",
       100, true},
      {"marked offer", FeatureCompareSameVersion, false, u"1.0", u"1.0", true, u"x", 200, false},
      {"same digest", FeatureCompareOtherVersion, false, u"1.0", u"1.0", false, u"d", 200, false},
      {"digest case counts", FeatureCompareSameVersion, false, u"1.0", u"1.0", false, u"D", 200,
       true},
      {"same time", FeatureCompareUpdateCheck, false, u"1.0", u"1.0", false, u"x", 100, false},
      {"same time, downgrade", FeatureCompareDowngrade, false, u"1.0", u"1.0", false, u"x", 100,
       true},
      {"offer older", FeatureCompareSameVersion, false, u"1.0", u"1.0", false, u"x", 50, false},
      {"offer newer", FeatureCompareSameVersion, false, u"1.0", u"1.0", false, u"x", 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto installed = versioned(c.installedVersion, u"d", 100);
    installed->setFailed(c.installedFailed);
    const auto offered = versioned(c.offeredVersion, c.offeredDigest, c.offeredSeconds);
    offered->setMarked(c.offeredMarked);
    EXPECT_EQ(featureNeedsUpdate(c.mode, *installed, *offered), c.expected);
  }
}

TEST(CopyFeatureAttributesTest, TakesTheAttributesAndKeepsTheTree) {
  auto source = versioned(u"2.0", u"digest", 1234);
  source->setPrompt(u"Prompt");
  source->setPresel(core::FeaturePreselRequired);
  source->setMode(core::FeatureModeNotVisible);
  source->setSkippable(true);
  source->setInstallAsAdmin(true);
  source->setPlatforms(0x30);
  source->setLocaleId(1031);
  source->setReqSpace(4096);
  source->setCompressedSize(512);
  source->setUrl(u"http://host/x.lzma");
  source->addComponentFeature(u"Feature/B");

  auto destination = versioned(u"1.0", u"old", 1);
  // Replaces the "X" that versioned() gives to both features; otherwise a wrongly copied name
  // would go unnoticed.
  destination->setName(u"Kept");
  destination->setDesc(u"Kept description");
  destination->addComponentFeature(u"Feature/Old");
  auto sub = std::make_shared<core::Feature>();
  sub->setName(u"Sub");
  destination->addSubFeature(sub);

  copyFeatureAttributes(*destination, *source);
  EXPECT_EQ(utf8(destination->name()), "Kept");
  EXPECT_EQ(utf8(destination->desc()), "Kept description");
  EXPECT_EQ(destination->subFeature(0), sub);
  EXPECT_EQ(utf8(destination->prompt()), "Prompt");
  EXPECT_EQ(destination->presel(), core::FeaturePreselRequired);
  EXPECT_EQ(destination->mode(), core::FeatureModeNotVisible);
  EXPECT_TRUE(destination->isSkippable());
  EXPECT_TRUE(destination->installAsAdmin());
  EXPECT_EQ(destination->platforms(), 0x30);
  EXPECT_EQ(destination->localeId(), 1031);
  EXPECT_EQ(destination->reqSpace(), 4096);
  EXPECT_EQ(destination->compressedSize(), 512);
  EXPECT_EQ(utf8(destination->url()), "http://host/x.lzma");
  EXPECT_EQ(utf8(destination->digest()), "digest");
  EXPECT_EQ(destination->timestamp().seconds(), 1234);
  EXPECT_EQ(utf8(destination->version()), "2.0");
  // The component list is replaced, not extended: "Feature/Old" is gone. ASSERT guards the read of
  // index 0 that follows.
  ASSERT_EQ(destination->componentFeatureCount(), 1u);
  EXPECT_EQ(utf8(destination->componentFeature(0)), "Feature/B");

  // The first copy left the description alone because the source had none. With one set, the same
  // call overwrites it.
  source->setDesc(u"New description");
  copyFeatureAttributes(*destination, *source);
  EXPECT_EQ(utf8(destination->desc()), "New description");
}

}  // namespace
}  // namespace instlogic
