/*
 * Exercises the folder and file nodes of a content tree: ordering, lookup, cloning, paths,
 * rebuilding from a pattern and visiting. Small builders make detached nodes, and SmallTree links
 * four of them into one chain that several tests then take apart. A folder shares ownership of its
 * children while a child gives its parent as a raw pointer, so many checks turn on which object is
 * still alive.
 */
#include <gtest/gtest.h>

#include <exception>
#include <vector>

#include "core/model/ContentTree.h"
#include "zelutils/tests/StringPrinters.h"

namespace {

using namespace core;
using zelutils::CowString;

std::shared_ptr<FolderNode> folder(const char16_t* name) {
  return std::make_shared<FolderNode>(name);
}
std::shared_ptr<FileNode> file(const char16_t* name) { return std::make_shared<FileNode>(name); }

// Reads the names by position, so comparing with an expected list checks order and count together.
std::vector<CowString> childNames(const ContentNode& node) {
  std::vector<CowString> names;
  for (unsigned i = 0; i < node.childCount(); ++i) names.push_back(node.child(i)->name());
  return names;
}

// "Folders" / "<TARGETDIR>" / "bin" / "a.txt".
struct SmallTree {
  std::shared_ptr<FolderNode> root = folder(u"Folders");
  std::shared_ptr<FolderNode> target = folder(u"<TARGETDIR>");
  std::shared_ptr<FolderNode> bin = folder(u"bin");
  std::shared_ptr<FileNode> a = file(u"a.txt");
  SmallTree() {
    // Every member keeps its own reference to its node, so a node taken out of its folder lives on
    // as long as the tree object does.
    root->addChild(target);
    target->addChild(bin);
    bin->addChild(a);
  }
};

TEST(ContentTree, SortPutsFoldersFirstAndIgnoresCaseRecursively) {
  auto root = folder(u"Folders");
  auto inner = folder(u"b");
  // The element type is spelled out because the list mixes file and folder pointers, from which no
  // common type can be deduced.
  for (const auto& node : std::vector<std::shared_ptr<ContentNode>>{file(u"c.txt"), inner,
                                                                    file(u"B.txt"), folder(u"A")}) {
    root->addChild(node);
  }
  // Only root is sorted below, so the order of these three shows that the sort descends. Folder Z
  // must come before file X although X is the smaller name.
  inner->addChild(file(u"y"));
  inner->addChild(folder(u"Z"));
  inner->addChild(file(u"X"));

  root->sortChildren();
  EXPECT_EQ(childNames(*root), (std::vector<CowString>{u"A", u"b", u"B.txt", u"c.txt"}));
  EXPECT_EQ(childNames(*inner), (std::vector<CowString>{u"Z", u"X", u"y"}));
}

TEST(ContentTree, SortKeepsTheOrderOfEqualNames) {
  // Enough nodes that an unstable sort would not fall back to insertion sort.
  const char16_t* const spellings[] = {u"bin", u"Bin", u"BIN", u"bIn"};
  auto root = folder(u"Folders");
  for (std::uint32_t i = 0; i < 64; ++i) {
    // Even i adds a file z, odd i a file a, each followed by a folder, so files and folders start
    // out interleaved and the sort has to separate them.
    root->addChild(file(i % 2 ? u"a" : u"z"));
    auto node = folder(spellings[i % 4]);
    node->setFlags(i);  // insertion order
    root->addChild(node);
  }
  root->sortChildren();
  // The second pass must leave the already sorted nodes alone, or the flags would no longer match
  // the positions.
  root->sortChildren();
  // The 64 folders fill positions 0 to 63. Their names are equal without regard to case, so flags
  // equal to the index proves that insertion order was kept.
  for (unsigned i = 0; i < 64; ++i) {
    ASSERT_FALSE(root->child(i)->isFile());
    EXPECT_EQ(root->child(i)->flags(), i);
  }
  // The files follow at 64 to 127, 32 named a and then 32 named z, so the two ends are enough to
  // check.
  EXPECT_EQ(root->child(64)->name(), u"a");
  EXPECT_EQ(root->child(127)->name(), u"z");
}

TEST(ContentTree, FindAddRemoveAndLeafOperations) {
  SmallTree tree;
  tree.bin->addChild(file(u"a.txt"));
  EXPECT_EQ(tree.bin->childCount(), 2u);  // duplicates are kept
  EXPECT_EQ(tree.target->findChild(u"bin"), 0);
  // The lookup compares with case, unlike the sort, and gives an index or -1.
  EXPECT_EQ(tree.target->findChild(u"Bin"), -1);
  EXPECT_EQ(tree.a->parent(), tree.bin.get());

  tree.bin->removeChild(file(u"a.txt"));  // another object with that name
  EXPECT_EQ(tree.bin->childCount(), 2u);
  tree.bin->removeChild(tree.a);
  EXPECT_EQ(tree.bin->childCount(), 1u);
  // The survivor is the duplicate added at the top of this test: removal goes by object, not by
  // name.
  EXPECT_NE(tree.bin->child(0), tree.a);
  EXPECT_EQ(tree.a->parent(), tree.bin.get());  // left as it was

  // One child is left, so index 1 is the first one out of range.
  EXPECT_THROW(tree.bin->child(1), std::exception);
  EXPECT_EQ(tree.a->childCount(), 0u);
  // A file answers childCount with zero, but looking up, adding, removing, clearing and indexing
  // children all throw.
  EXPECT_THROW(tree.a->findChild(u"x"), std::exception);
  EXPECT_THROW(tree.a->addChild(file(u"x")), std::exception);
  EXPECT_THROW(tree.a->removeChild(tree.a), std::exception);
  EXPECT_THROW(tree.a->clearChildren(), std::exception);
  EXPECT_THROW(tree.a->child(0), std::exception);
  // Needs no expectation: an exception leaving the test body would fail the test.
  tree.a->sortChildren();
}

TEST(ContentTree, CloneCopiesEverythingAndOwnsItsOptions) {
  auto source = folder(u"lib");
  // 4 | 16 is 20, the value expected of the copy.
  source->setFlags(4 | 16);
  source->options(true)->filterInclude = u"*.dll";
  auto f = file(u"x.dll");
  f->setFlags(8);
  // This value and the version below have bits set in both 32-bit halves, so a copy that passed
  // through a narrower field would show.
  f->setFileTime(0x01D0000012345678ull);
  f->setSourcePath(u"C:\\build\\x.dll");
  f->setFileVersion(0x0001000200030004ull);
  source->addChild(f);
  source->addChild(folder(u"sub"));

  auto copy = std::static_pointer_cast<FolderNode>(source->clone());
  EXPECT_EQ(copy->name(), u"lib");
  EXPECT_EQ(copy->flags(), 20u);
  EXPECT_EQ(copy->parent(), nullptr);
  // The child order is copied as it stands. A sorted copy would have put the folder sub before
  // x.dll.
  ASSERT_EQ(childNames(*copy), (std::vector<CowString>{u"x.dll", u"sub"}));
  auto fileCopy = std::static_pointer_cast<FileNode>(copy->child(0));
  EXPECT_NE(fileCopy, f);
  EXPECT_EQ(fileCopy->parent(), copy.get());
  EXPECT_EQ(copy->child(1)->parent(), copy.get());
  EXPECT_EQ(fileCopy->flags(), 8u);
  EXPECT_EQ(fileCopy->fileTime(), 0x01D0000012345678ull);
  EXPECT_EQ(fileCopy->sourcePath(), u"C:\\build\\x.dll");
  EXPECT_EQ(fileCopy->fileVersion(), 0x0001000200030004ull);

  ASSERT_NE(copy->existingOptions(), nullptr);
  // The options must be two objects: writing *.exe through the copy has to leave *.dll in the
  // source.
  EXPECT_NE(copy->existingOptions(), source->existingOptions());
  copy->options(true)->filterInclude = u"*.exe";
  EXPECT_EQ(source->existingOptions()->filterInclude, u"*.dll");
  EXPECT_EQ(source->existingOptions()->includeSubFolders, 1);
  EXPECT_EQ(source->existingOptions()->selfRegister, 0);
  // options(false) drops the copy's options, so it comes after the checks that use them. The
  // source's options must survive it.
  EXPECT_EQ(copy->options(false), nullptr);
  EXPECT_EQ(copy->existingOptions(), nullptr);
  EXPECT_NE(source->existingOptions(), nullptr);
}

TEST(ContentTree, PathsAndTopFolders) {
  SmallTree tree;
  auto loose = file(u"loose.txt");
  struct Case {
    const ContentNode* node;
    const char16_t* path;
    const char16_t* top;
    const char16_t* rest;
  };
  // A path leaves out the tree's root: a.txt below Folders, <TARGETDIR> and bin gives
  // <TARGETDIR>/bin/a.txt. The root itself and a file in no folder give their own name as path,
  // yet <TARGETDIR> with an empty rest when split.
  const Case cases[] = {
      {tree.a.get(), u"<TARGETDIR>/bin/a.txt", u"<TARGETDIR>", u"bin/a.txt"},
      {tree.bin.get(), u"<TARGETDIR>/bin", u"<TARGETDIR>", u"bin"},
      {tree.target.get(), u"<TARGETDIR>", u"<TARGETDIR>", u""},
      {tree.root.get(), u"Folders", u"<TARGETDIR>", u""},
      {loose.get(), u"loose.txt", u"<TARGETDIR>", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.node->name()));
    EXPECT_EQ(c.node->path(), c.path);
    // rest starts with a stale value, so an empty result proves that the call overwrote it.
    CowString top, rest = u"stale";
    c.node->splitTopFolder(top, rest);
    EXPECT_EQ(top, c.top);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(ContentTree, SplitFirstSegment) {
  struct Case {
    const char16_t* path;
    const char16_t* first;
    const char16_t* rest;
  };
  // The first slash or backslash divides the path and is dropped, so "/a" has an empty first part
  // and "a/" an empty rest. With no separator rest is not written at all, hence "unchanged"; an
  // empty path still yields <TARGETDIR> as its first part.
  const Case cases[] = {
      {u"<TARGETDIR>/bin/a.txt", u"<TARGETDIR>", u"bin/a.txt"},
      {u"<WINDOWS>\\x\\y", u"<WINDOWS>", u"x\\y"},
      {u"/a", u"", u"a"},
      {u"a/", u"a", u""},
      {u"alone", u"alone", u"unchanged"},
      {u"", u"<TARGETDIR>", u"unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CowString(c.path)));
    CowString first, rest = u"unchanged";
    splitFirstSegment(c.path, first, rest);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(ContentTree, ResetToPath) {
  struct Case {
    const char16_t* pattern;
    const char16_t* fileName;
    bool result;
    const char16_t* filePath;  // null: no file handed back
  };
  // The file name replaces the last segment of the pattern: Lang/app.lng with de.lng becomes
  // Lang/de.lng. A pattern of one segment is refused, folders in the file name are cut off
  // (x\y/fr.lng gives fr.lng), and an empty file name builds the folders without a file.
  const Case cases[] = {
      {u"<TARGETDIR>", u"de.lng", false, nullptr},
      {u"<TARGETDIR>/Lang/app.lng", u"de.lng", true, u"<TARGETDIR>/Lang/de.lng"},
      {u"<TARGETDIR>\\Lang\\app.lng", u"x\\y/fr.lng", true, u"<TARGETDIR>/Lang/fr.lng"},
      {u"a//b/x", u"f", true, u"a//b/f"},
      {u"<TARGETDIR>/app.lng", u"", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CowString(c.pattern)));
    SmallTree tree;
    // Keeps the old folder alive once the root lets go of it, so its parent can still be asked
    // for.
    auto held = tree.target;
    tree.target.reset();
    // Starts non-null, so the null rows prove that the call clears it, on refusal too.
    auto out = file(u"stale");
    EXPECT_EQ(resetContentToPath(*tree.root, c.pattern, c.fileName, out), c.result);
    EXPECT_EQ(held->parent(), tree.root.get());  // removed, parent left
    if (!c.result) {
      // A refused pattern still empties the root: the old content is gone either way.
      EXPECT_EQ(tree.root->childCount(), 0u);
    } else {
      EXPECT_EQ(tree.root->childCount(), 1u);
    }
    if (c.filePath == nullptr) {
      EXPECT_EQ(out, nullptr);
    } else {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(out->path(), c.filePath);
      const ContentNode* deepest = out->parent();
      EXPECT_EQ(deepest->childCount(), 1u);
    }
  }
}

TEST(ContentTree, NodesOutlivingTheirFolderHaveNoParent) {
  std::shared_ptr<FileNode> kept = file(u"kept.txt");
  std::shared_ptr<FileNode> removed = file(u"removed.txt");
  std::shared_ptr<FolderNode> cleared = folder(u"cleared");
  {
    // The tree dies with this block while the three nodes declared outside live on. Each parts
    // from its folder differently: kept is still a child at the end, removed was taken out singly,
    // cleared went with clearChildren.
    SmallTree tree;
    tree.bin->addChild(kept);
    tree.bin->addChild(removed);
    tree.bin->removeChild(removed);
    tree.target->addChild(cleared);
    // This takes bin out of the target as well, but tree.bin still owns it, so removed has a live
    // parent to report below.
    tree.target->clearChildren();
    EXPECT_EQ(removed->parent(), tree.bin.get());
    EXPECT_EQ(cleared->parent(), tree.target.get());
  }
  for (const ContentNode* node :
       {static_cast<const ContentNode*>(kept.get()), static_cast<const ContentNode*>(removed.get()),
        static_cast<const ContentNode*>(cleared.get())}) {
    // The parent must read as null rather than as a pointer to a destroyed folder. The path then
    // has nothing to climb and equals the name.
    EXPECT_EQ(node->parent(), nullptr);
    EXPECT_EQ(node->path(), node->name());
  }
}

TEST(ContentTree, VisitorsDispatchWithoutDescending) {
  struct Recorder : ContentVisitor {
    std::vector<CowString> seen;
    void visitFile(FileNode& f) override { seen.push_back(u"file " + f.name()); }
    void visitFolder(FolderNode& f) override { seen.push_back(u"folder " + f.name()); }
  };
  SmallTree tree;
  Recorder recorder;
  // The target has bin below it, yet only the target is recorded. A visitor that wants the
  // children has to go to them itself.
  tree.target->accept(recorder);
  tree.a->accept(recorder);
  EXPECT_EQ(recorder.seen, (std::vector<CowString>{u"folder <TARGETDIR>", u"file a.txt"}));

  ContentPresenceVisitor presence;
  // An empty <TARGETDIR> does not count as content, while bin does.
  auto empty = folder(u"<TARGETDIR>");
  empty->accept(presence);
  EXPECT_FALSE(presence.found());
  tree.bin->accept(presence);
  EXPECT_TRUE(presence.found());
  // Without this reset the last expectation would prove nothing, since bin had already been found.
  presence.clear();
  EXPECT_FALSE(presence.found());
  tree.a->accept(presence);
  EXPECT_TRUE(presence.found());
}

}  // namespace
