/*
 * Checks the feature tree and what a feature carries: sibling names, parent links, the choice of a
 * sub-feature by locale, content, archive names, copies and defaults. FeatureTree builds a small
 * hierarchy under an unnamed root, and tests rename, remove or clone parts of it. PlainElement
 * stands in where a rule belongs to the base class and the kind matters. Features share ownership
 * of their children and give the parent as a raw pointer, so the removal test drops the owners of
 * a feature to see the links to it cleared.
 */
#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <vector>

#include "core/model/Feature.h"
#include "zelutils/tests/StringPrinters.h"
#include "zelutils/zeltext/TextUtils.h"

namespace {

using namespace core;
using zelutils::CowString;

// The new feature has no parent, so its name cannot clash with a sibling's here. A clash shows up
// later, as a false from addSubFeature.
std::shared_ptr<Feature> feature(const char16_t* name, std::uint16_t localeId = 0) {
  auto made = std::make_shared<Feature>();
  EXPECT_TRUE(made->setName(name));
  made->setLocaleId(localeId);
  return made;
}

// An element of any kind, for the rules that Element itself owns.
class PlainElement final : public Element {
 public:
  // The kind is chosen by the test because archive names depend on it: a redistributable gets a
  // prefix that a feature does not.
  explicit PlainElement(ElementKind kind) : kind_(kind) {}
  ElementKind kind() const override { return kind_; }

 private:
  ElementKind kind_;
};

// Handed to archiveEntryPath, which leaves the joining of folder and name to its caller.
CowString joinWithSlash(const CowString& folder, const CowString& name) {
  return folder + u"/" + name;
}

// The unnamed document root, the category "Feature", then Program and Tools.
struct FeatureTree {
  std::shared_ptr<Feature> root = std::make_shared<Feature>();
  std::shared_ptr<Feature> category = feature(u"Feature");
  std::shared_ptr<Feature> program = feature(u"Program");
  std::shared_ptr<Feature> tools = feature(u"Tools");
  std::shared_ptr<Feature> help = feature(u"Help");

  FeatureTree() {
    // Linked from the top down. Tools goes in before Help, and the clone test relies on that order
    // when it expects Help at index 1.
    EXPECT_TRUE(root->addSubFeature(category));
    EXPECT_TRUE(category->addSubFeature(program));
    EXPECT_TRUE(program->addSubFeature(tools));
    EXPECT_TRUE(program->addSubFeature(help));
  }
};

TEST(FeatureTest, NamesAreUniqueAmongSiblingsWithoutRegardToCase) {
  FeatureTree tree;
  // The full name joins the names from the top with slashes and passes over the unnamed root, so
  // the category gives just its own name.
  EXPECT_EQ(tree.tools->fullName(), CowString(u"Feature/Program/Tools"));
  EXPECT_EQ(tree.category->fullName(), CowString(u"Feature"));
  EXPECT_EQ(tree.root->fullName(), CowString());
  EXPECT_EQ(tree.program->findSubFeature(u"tOOLS"), tree.tools);
  EXPECT_EQ(tree.program->findSubFeature(u"Missing"), nullptr);

  EXPECT_FALSE(tree.program->addSubFeature(feature(u"TOOLS")));
  EXPECT_FALSE(tree.program->addSubFeature(std::make_shared<Feature>()));
  EXPECT_FALSE(tree.program->addSubFeature(nullptr));
  // A feature cannot hold itself or an ancestor.
  EXPECT_FALSE(tree.tools->addSubFeature(tree.tools));
  // The category is two levels above Tools. Accepting it would close a ring: the shared pointers
  // would keep each other alive for good, and a walk up the parents would not end.
  EXPECT_FALSE(tree.tools->addSubFeature(tree.category));
  EXPECT_EQ(tree.program->subFeatureCount(), 2u);

  // Renaming: the own name in another case changes nothing; a sibling's name
  // in any case is refused; the empty name is refused.
  EXPECT_TRUE(tree.tools->setName(u"TOOLS"));
  // So a true result does not tell the caller that the new spelling was stored.
  EXPECT_EQ(tree.tools->name(), CowString(u"Tools"));
  EXPECT_FALSE(tree.tools->setName(u"help"));
  EXPECT_FALSE(tree.tools->setName(u""));
  EXPECT_TRUE(tree.tools->setName(u"Utilities"));
  EXPECT_EQ(tree.tools->fullName(), CowString(u"Feature/Program/Utilities"));
}

TEST(FeatureTest, RemovalKeepsParentWhileItLivesAndClearsItAfter) {
  FeatureTree tree;
  // Sub-features of the unnamed root are never removed this way.
  EXPECT_FALSE(tree.root->removeSubFeature(tree.category));
  // Tools lies two levels below the category, and only direct children can be removed.
  EXPECT_FALSE(tree.category->removeSubFeature(tree.tools));

  EXPECT_TRUE(tree.program->removeSubFeature(tree.tools));
  EXPECT_FALSE(tree.program->removeSubFeature(tree.tools));
  EXPECT_EQ(tree.program->subFeatureCount(), 1u);
  // The link is left in place on removal, so a parent that is not null does not prove that the
  // feature is still listed there.
  EXPECT_EQ(tree.tools->parent(), tree.program.get());

  // Local references keep both features alive when Program goes.
  std::shared_ptr<Feature> help = tree.help;
  std::shared_ptr<Feature> tools = tree.tools;
  // Program has two owners, the category's list and tree.program. Both have to let go before it is
  // destroyed, which happens at the reset below.
  tree.category->clearSubFeatures();
  tree.program.reset();
  // help was still a child when Program died, tools had been removed before. Both links must be
  // cleared, or they would point to a destroyed object.
  EXPECT_EQ(help->parent(), nullptr);
  EXPECT_EQ(tools->parent(), nullptr);
  // With no parent left, the full name shrinks to the feature's own name.
  EXPECT_EQ(tools->fullName(), CowString(u"Tools"));
}

TEST(FeatureTest, BestSubFeatureForLocale) {
  struct Case {
    std::uint16_t wanted;
    std::vector<std::uint16_t> children;
    int expectedIndex;  // -1: null
  };
  // A Windows language id has the primary language in its low ten bits and the sublanguage above
  // them. 1031 is 0x0407, 2055 is 0x0807 and 3079 is 0x0C07, so all three are language 7, with
  // sublanguages 1, 2 and 3.
  const Case cases[] = {
      {1031, {1033, 2055, 0}, 1},  // same primary language beats English
      {1031, {1033, 0}, 0},        // English beats neutral
      {1031, {0, 1036}, 0},        // neutral beats another language
      {1031, {3079, 1031}, 1},     // the exact id wins over an earlier match
      {2055, {3079, 1031}, 1},     // sublanguage 1 first among the same language
      {1031, {1036, 1040}, 0},     // equal scores: the first
      {1031, {}, -1},
  };
  for (const Case& c : cases) {
    auto parent = feature(u"Help");
    std::vector<std::shared_ptr<Feature>> children;
    for (std::uint16_t id : c.children) {
      // The id goes into the name, L1033 for instance, because siblings need different names and
      // no row repeats an id.
      children.push_back(feature((u"L" + zelutils::formatUInt(id)).c_str(), id));
      ASSERT_TRUE(parent->addSubFeature(children.back()));
    }
    const auto best = parent->bestSubFeatureForLocale(c.wanted);
    // -1 cannot serve as an index, so the row without children is checked apart.
    if (c.expectedIndex < 0) {
      EXPECT_EQ(best, nullptr);
    } else {
      EXPECT_EQ(best, children[c.expectedIndex]) << "wanted " << c.wanted;
    }
  }
  // All three candidates share language 7 with the wanted id: the same id scores 6, the bare
  // language 7 without a sublanguage scores 5, and sublanguage 2 scores 4.
  EXPECT_EQ(localeMatchScore(1031, 1031), 6);
  EXPECT_EQ(localeMatchScore(1031, 7), 5);
  EXPECT_EQ(localeMatchScore(1031, 2055), 4);
}

TEST(FeatureTest, HasContent) {
  auto fresh = std::make_shared<Feature>();
  EXPECT_FALSE(fresh->hasContent());
  // A new feature already holds an empty <TARGETDIR> folder, so a folder count above zero does not
  // mean that there is content.
  EXPECT_EQ(fresh->folderCount(), 1u);
  EXPECT_EQ(fresh->folder(0)->name(), CowString(u"<TARGETDIR>"));
  EXPECT_THROW(fresh->folder(1), std::exception);

  auto otherTop = std::make_shared<Feature>();
  // Another top folder counts as content even while it is empty.
  otherTop->addFolder(std::make_shared<FolderNode>(u"<WINDOWS>"));
  EXPECT_TRUE(otherTop->hasContent());

  auto emptyRoot = std::make_shared<Feature>();
  emptyRoot->clearFolders();
  EXPECT_FALSE(emptyRoot->hasContent());

  // A target folder counts once it has a child.
  auto withChild = std::make_shared<Feature>();
  auto target = std::static_pointer_cast<FolderNode>(withChild->folder(0));
  target->addChild(std::make_shared<FolderNode>(u"bin"));
  EXPECT_TRUE(withChild->hasContent());
  // A folder is enough for content but is no file, so true above and a file count of zero go
  // together.
  EXPECT_EQ(withChild->fileCount(), 0u);

  auto emptyInstallDir = std::make_shared<Feature>();
  emptyInstallDir->clearFolders();
  // installdir is treated like the target folder: it does not count while it is empty.
  emptyInstallDir->addFolder(std::make_shared<FolderNode>(u"installdir"));
  EXPECT_FALSE(emptyInstallDir->hasContent());

  auto reset = std::make_shared<Feature>();
  std::shared_ptr<FileNode> deep;
  // The call builds the path in the feature's content and hands back the file node at its end.
  ASSERT_TRUE(reset->resetToPath(u"<TARGETDIR>/bin/x.dll", u"x.dll", deep));
  EXPECT_EQ(reset->findFolder(u"<TARGETDIR>"), 0);
  // Folder names are compared with case here, although sub-feature names are not.
  EXPECT_EQ(reset->findFolder(u"<targetdir>"), -1);
  deep->setFlags(ContentFlagSelfRegister);
  EXPECT_TRUE(reset->hasContent());
  EXPECT_EQ(reset->fileCount(), 1u);

  auto withRegistry = std::make_shared<Feature>();
  // The folder of this feature is still the empty default one, so the result rests on the registry
  // key alone. The script case below works the same way.
  withRegistry->registry()
      ->root(RegistryRootLocalMachine)
      ->addChild(std::make_shared<RegistryKey>(u"Software", RegistryKeyAutomatic));
  EXPECT_TRUE(withRegistry->hasContent());

  auto withScript = std::make_shared<Feature>();
  EXPECT_TRUE(withScript->addFeatureScript(std::make_shared<FeatureScript>()));
  EXPECT_TRUE(withScript->hasContent());
}

TEST(FeatureTest, ArchiveEntryNames) {
  FeatureTree tree;
  tree.tools->setVersion(u"1.2");
  tree.tools->setDigest(u"D");
  // Name, version and digest are joined by underscores, and the slashes of the full name become
  // underscores too. With false only the feature's own name is used.
  EXPECT_EQ(tree.tools->archiveEntryName(true), CowString(u"Feature_Program_Tools_1.2_D.lzma"));
  EXPECT_EQ(tree.tools->archiveEntryName(false), CowString(u"Tools_1.2_D.lzma"));

  PlainElement redist(ElementKindRedistributable);
  redist.setName(u"VC/Runtime");
  redist.setVersion(u"14");
  // The digest was never set, but its underscore stays, which gives "14_" before the extension.
  EXPECT_EQ(redist.archiveEntryName(true), CowString(u"ExtraData_Redist_VC_Runtime_14_.lzma"));

  // Names and versions of downloaded documents never make a path.
  auto hostile = feature(u"..\\..\\Windows");
  // The colon, the backslash and the slash each become an underscore, so C:\x/.. turns into
  // C__x_... The dots stay, because two dots step up only when they are a whole path segment.
  hostile->setVersion(u"C:\\x/..");
  EXPECT_EQ(hostile->archiveEntryName(false), CowString(u".._.._Windows_C__x_.._.lzma"));
  EXPECT_EQ(hostile->archiveEntryPath(u"\\Packages", false, joinWithSlash),
            CowString(u"\\Packages/.._.._Windows_C__x_.._.lzma"));
  // A folder that itself contains a step up is refused with an empty path, so a caller has to test
  // for that before opening anything.
  EXPECT_EQ(tree.tools->archiveEntryPath(u"\\Packages\\..", true, joinWithSlash), CowString());
}

TEST(FeatureTest, CloneCopiesStoredFieldsAndSharesIisContent) {
  FeatureTree tree;
  // Program has both a parent and children, so the copy can show that the first is dropped and the
  // second depend on the argument.
  Feature& source = *tree.program;
  source.setPrompt(u"The program");
  source.setPlatforms(48);
  source.setReqSpace(5000);
  source.setDigest(u"abc");
  source.setTimestamp(zelutils::TimeValue::fromSeconds(1700000000));
  source.setDesc(u"Main files");
  source.setPresel(FeaturePreselRequired);
  source.setMode(FeatureModeNotVisible);
  source.setSkippable(true);
  source.setStoreFileTimes(false);
  source.setFailed(true);
  source.setInstallAsAdmin(true);
  source.setLocaleId(1031);
  source.setSelectionState(2);
  source.setMarked(true);
  source.setTotalFiles(12);
  source.setEqReqSpace(99);
  // Names are kept sorted and distinct, with case, and an empty one is dropped. From b, B, a, b
  // and the empty name remain B, a, b, since 'B' is 0x42 and 'a' is 0x61.
  source.addComponentFeature(u"b");
  source.addComponentFeature(u"B");
  source.addComponentFeature(u"a");
  source.addComponentFeature(u"b");
  source.addComponentFeature(u"");
  EXPECT_TRUE(source.addRequiredRedist(u"VC"));
  // A repeated name still returns true but is stored once, as the count of 1 on the copy shows.
  EXPECT_TRUE(source.addRequiredRedist(u"VC"));
  EXPECT_FALSE(source.addRequiredRedist(u""));
  auto shortcut = std::make_shared<Shortcut>();
  // A shortcut is refused as long as it has no name.
  EXPECT_FALSE(source.addShortcut(shortcut));
  ASSERT_TRUE(shortcut->setName(u"App"));
  EXPECT_TRUE(source.addShortcut(shortcut));
  auto pool = std::make_shared<AppPool>();
  source.iisContent().addAppPool(pool);
  auto key = std::make_shared<RegistryKey>(u"Software", RegistryKeyAutomatic);
  source.registry()->root(RegistryRootLocalMachine)->addChild(key);

  // A copy belongs to no parent, whether it is shallow or deep.
  const auto shallow = source.clone(false);
  EXPECT_EQ(shallow->subFeatureCount(), 0u);
  EXPECT_EQ(shallow->parent(), nullptr);

  const auto copy = source.clone(true);
  EXPECT_EQ(copy->name(), CowString(u"Program"));
  EXPECT_EQ(copy->prompt(), CowString(u"The program"));
  EXPECT_EQ(copy->platforms(), 48);
  EXPECT_EQ(copy->reqSpace(), 5000);
  EXPECT_EQ(copy->digest(), CowString(u"abc"));
  EXPECT_EQ(copy->timestamp().seconds(), 1700000000);
  EXPECT_EQ(copy->desc(), CowString(u"Main files"));
  EXPECT_EQ(copy->presel(), FeaturePreselRequired);
  EXPECT_EQ(copy->mode(), FeatureModeNotVisible);
  EXPECT_TRUE(copy->isSkippable());
  EXPECT_FALSE(copy->storeFileTimes());
  EXPECT_TRUE(copy->isFailed());
  EXPECT_TRUE(copy->installAsAdmin());
  EXPECT_EQ(copy->localeId(), 1031);
  // Run-time fields and the two counts are not copied.
  EXPECT_EQ(copy->selectionState(), 0);
  EXPECT_FALSE(copy->isMarked());
  EXPECT_EQ(copy->totalFiles(), 0);
  EXPECT_EQ(copy->eqReqSpace(), 0);
  ASSERT_EQ(copy->componentFeatureCount(), 3u);
  EXPECT_EQ(copy->componentFeature(0), CowString(u"B"));
  EXPECT_EQ(copy->componentFeature(2), CowString(u"b"));
  EXPECT_THROW(copy->componentFeature(3), std::out_of_range);
  EXPECT_EQ(copy->requiredRedistCount(), 1u);

  // Sub-features are cloned below the clone.
  ASSERT_EQ(copy->subFeatureCount(), 2u);
  EXPECT_NE(copy->subFeature(0), tree.tools);
  EXPECT_EQ(copy->subFeature(0)->parent(), copy.get());
  EXPECT_EQ(copy->subFeature(1)->name(), CowString(u"Help"));

  // Shortcuts and the registry are copies; the IIS pools are shared.
  ASSERT_EQ(copy->shortcutCount(), 1u);
  EXPECT_NE(copy->shortcut(0), shortcut);
  EXPECT_EQ(copy->shortcut(0)->name(), CowString(u"App"));
  // Emptying the copy's key must leave the source's in place. With a shared registry both would be
  // empty.
  copy->registry()->root(RegistryRootLocalMachine)->clearChildren();
  EXPECT_TRUE(source.hasRegistryContent());
  // This is the very same object, so a change to a pool made through the copy is seen in the
  // source as well.
  EXPECT_EQ(copy->iisContent().appPool(0), pool);

  // The content tree is a copy too.
  std::static_pointer_cast<FolderNode>(copy->folder(0))
      ->addChild(std::make_shared<FileNode>(u"new.txt"));
  EXPECT_EQ(source.fileCount(), 0u);
}

TEST(FeatureTest, DefaultsOfANewFeature) {
  Feature fresh;
  EXPECT_EQ(fresh.kind(), ElementKindFeature);
  EXPECT_EQ(fresh.platforms(), -1);
  EXPECT_TRUE(fresh.fullInst());
  // This holds for a feature made in code. One read from XML without a Mode attribute becomes
  // Expanded instead.
  EXPECT_EQ(fresh.mode(), FeatureModeCollapsed);
  EXPECT_EQ(fresh.presel(), FeaturePreselNotPreselected);
  EXPECT_TRUE(fresh.storeFileTimes());
  EXPECT_FALSE(fresh.hasLocaleId());
  EXPECT_NE(fresh.registry(), nullptr);
  // The display name is the prompt if there is one, otherwise the name. The steps below go from
  // neither to the name alone and then to both.
  EXPECT_EQ(fresh.displayName(), CowString());
  fresh.setName(u"Tools");
  EXPECT_EQ(fresh.displayName(), CowString(u"Tools"));
  fresh.setPrompt(u"Useful tools");
  EXPECT_EQ(fresh.displayName(), CowString(u"Useful tools"));
}

}  // namespace
