/*
 * Exercises an in-memory registry tree in which roots hold keys, keys hold subkeys and values, and
 * nodes point back to their parent. Trees are built with the helpers, written to XML bytes and
 * read back, and then compared as text or searched by path. Further tests cover malformed input,
 * nesting depth, copying, and back pointers once a key is gone. The last one maps root numbers to
 * platform handles, which are compared as constants, so the machine's own registry is not touched.
 */
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "core/model/RegistryModel.h"
#include "core/model/RegistryRootHandles.h"
#include "zelutils/formats/ByteStream.h"
#include "zelutils/tests/StringPrinters.h"

namespace {

using namespace core;
using zelutils::CowString;

using Bytes = std::vector<std::uint8_t>;

Bytes toBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string toText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The stream fills the local vector, so the writer has to be finished before the vector is
// returned. A failed finish marks the test as failed but still returns the bytes, which lets the
// caller's comparison show how far the output got.
Bytes write(const RegistryRoots& roots) {
  Bytes bytes;
  zelutils::MemoryByteStream stream(bytes);
  zelutils::XmlWriter writer;
  writer.begin(stream, false);
  roots.writeXml(writer);
  EXPECT_TRUE(writer.finish());
  return bytes;
}

// The returned pointer shares the node with the tree, so a test can go on building below it. A
// refused insertion is recorded without stopping the test, and the key comes back detached.
std::shared_ptr<RegistryKey> addKey(RegistryKey& parent, const char16_t* name,
                                    std::int32_t flag = RegistryKeyAutomatic) {
  auto key = std::make_shared<RegistryKey>(name, flag);
  EXPECT_TRUE(parent.addChild(key));
  return key;
}

// The parent must accept values; a key flagged RegistryKeySystemReadOnly refuses them and would
// fail the expectation here.
void addValue(RegistryKey& parent, const char16_t* name, std::int32_t format,
              const char16_t* data) {
  EXPECT_TRUE(parent.addChild(std::make_shared<RegistryValue>(name, format, data)));
}

// The exact text matters, since the round trip compares bytes: one space of indentation per level,
// childless keys closed in place, the default value as an attribute of its key, and angle brackets
// in data escaped.
constexpr std::string_view kFragment =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Registry>\n"
    " <HKEY_CURRENT_USER>\n"
    "  <Key Name=\"Empty\" Flag=\"Automatic\"/>\n"
    " </HKEY_CURRENT_USER>\n"
    " <HKEY_LOCAL_MACHINE>\n"
    "  <Key Name=\"Software\" Flag=\"SystemReadOnly\">\n"
    "   <Key Name=\"App\" Flag=\"Persistent\" DefaultValue=\"&lt;TARGETDIR&gt;\">\n"
    "    <Value Name=\"Path\" Format=\"String\" Data=\"\\Program Files\\App\"/>\n"
    "    <Value Name=\"Count\" Format=\"Dword\" Data=\"7\"/>\n"
    "    <Value Name=\"Home\" Format=\"Expand\" Data=\"%HOME%\"/>\n"
    "   </Key>\n"
    "   <Key Name=\"Blank\" Flag=\"Automatic\"/>\n"
    "  </Key>\n"
    " </HKEY_LOCAL_MACHINE>\n"
    "</Registry>\n";

TEST(RegistryModel, FragmentRoundTripsByteForByte) {
  RegistryRoots built;
  addKey(*built.root(RegistryRootCurrentUser), u"Empty");
  auto software =
      addKey(*built.root(RegistryRootLocalMachine), u"Software", RegistryKeySystemReadOnly);
  auto app = addKey(*software, u"App", RegistryKeyPersistent);
  app->setDefaultValue(u"<TARGETDIR>");
  addValue(*app, u"Path", RegistryFormatString, u"\\Program Files\\App");
  addValue(*app, u"Count", RegistryFormatDword, u"7");
  addValue(*app, u"Home", RegistryFormatExpand, u"%HOME%");
  addKey(*software, u"Blank");
  // Building and reading are checked separately against the same constant, so an error that the
  // writer and the reader share cannot cancel itself out.
  EXPECT_EQ(toText(write(built)), kFragment);

  RegistryRoots read;
  ASSERT_TRUE(read.readXml(toBytes(kFragment)));
  EXPECT_EQ(toText(write(read)), kFragment);

  // findKey returns the base node type because a path may also end at a value. The dynamic cast
  // gives null for a value as well as for a missing node, and the assertion below catches both.
  auto readApp = std::dynamic_pointer_cast<RegistryKey>(
      read.findKey(RegistryRootLocalMachine, u"Software\\App"));
  ASSERT_NE(readApp, nullptr);
  EXPECT_EQ(readApp->flag(), RegistryKeyPersistent);
  EXPECT_EQ(readApp->childCount(), 3u);  // the default value is not a child
  ASSERT_NE(readApp->defaultValue(), nullptr);
  EXPECT_EQ(readApp->defaultValue()->data(), u"<TARGETDIR>");
  EXPECT_EQ(readApp->defaultValue()->format(), RegistryFormatString);
  // The default value is kept apart from the children but still points back to its key.
  EXPECT_EQ(readApp->defaultValue()->parent(), readApp.get());
  EXPECT_EQ(readApp->path(), u"Software\\App");
}

TEST(RegistryModel, EmptyDefaultValueReadsBackAsNone) {
  // Stored installed logs have this shape; the reader keeps its meaning.
  RegistryRoots roots;
  // An empty default value is written as an attribute with no text, and the reader takes that as
  // having no default. Empty and absent are therefore distinct in memory but merge after one round
  // trip.
  addKey(*roots.root(RegistryRootUserDependent), u"k")->setDefaultValue(u"");
  const Bytes bytes = write(roots);
  EXPECT_NE(toText(bytes).find("<Key Name=\"k\" Flag=\"Automatic\" DefaultValue=\"\"/>"),
            std::string::npos);

  RegistryRoots read;
  ASSERT_TRUE(read.readXml(bytes));
  auto key = std::dynamic_pointer_cast<RegistryKey>(read.findKey(RegistryRootUserDependent, u"k"));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->defaultValue(), nullptr);
}

TEST(RegistryModel, WritesOnlyRootsWithContent) {
  RegistryRoots roots;
  EXPECT_FALSE(roots.hasContent());
  // With no content the writer leaves out even the Registry element, so the output is just the XML
  // declaration.
  EXPECT_EQ(toText(write(roots)), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");

  addKey(*roots.root(RegistryRootLocalMachine), u"K");
  // 9 is not a known format; the writer gives it the name "Dword", as the expected text below
  // shows.
  auto v = std::make_shared<RegistryValue>(u"odd", 9, u"1");
  roots.root(RegistryRootLocalMachine)->child(0)->addChild(v);
  EXPECT_TRUE(roots.hasContent());
  EXPECT_TRUE(roots.rootHasContent(RegistryRootLocalMachine));
  EXPECT_FALSE(roots.rootHasContent(RegistryRootUserDependent));
  EXPECT_EQ(toText(write(roots)),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<Registry>\n"
            " <HKEY_LOCAL_MACHINE>\n"
            "  <Key Name=\"K\" Flag=\"Automatic\">\n"
            "   <Value Name=\"odd\" Format=\"Dword\" Data=\"1\"/>\n"
            "  </Key>\n"
            " </HKEY_LOCAL_MACHINE>\n"
            "</Registry>\n");
}

// Tells apart the input that the reader tolerates from the input that makes it fail. Unknown text
// in Format or Flag is tolerated, and so are unknown elements. A missing or an extra attribute
// fails the read, as do keys or values outside a root and one root inside another. A value
// directly under a root is dropped without failing.
TEST(RegistryModel, ReaderRefusals) {
  struct Case {
    const char* body;
    bool result;
  };
  const Case cases[] = {
      {"<HKEY_USER_DEP><Key Name=\"a\" Flag=\"x\"><Value Name=\"v\" Format=\"Bogus\" "
       "Data=\"1\"/></Key></HKEY_USER_DEP>",
       true},
      {"<HKEY_USER_DEP><Key Name=\"a\" Flag=\"x\"><Value Name=\"v\" Data=\"1\"/></Key>"
       "</HKEY_USER_DEP>",
       false},
      {"<HKEY_USER_DEP><Key Name=\"a\" Flag=\"x\"><Value Name=\"v\" Format=\"String\" "
       "Data=\"1\" X=\"\"/></Key></HKEY_USER_DEP>",
       false},
      {"<HKEY_USER_DEP><Key Name=\"a\"/></HKEY_USER_DEP>", false},
      {"<Key Name=\"a\" Flag=\"Automatic\"/>", false},
      {"<Value Name=\"v\" Format=\"String\" Data=\"1\"/>", false},
      {"<HKEY_CLASSES_ROOT><HKEY_CURRENT_USER></HKEY_CURRENT_USER></HKEY_CLASSES_ROOT>", false},
      {"<HKEY_CLASSES_ROOT><Value Name=\"v\" Format=\"String\" Data=\"1\"/></HKEY_CLASSES_ROOT>",
       true},
      {"<Other><Registry/></Other>", true},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    RegistryRoots roots;
    // The old key makes clearing visible: a read of a non-empty body removes the earlier content
    // even when it then returns false, so callers cannot count on keeping the previous tree.
    addKey(*roots.root(RegistryRootCurrentUser), u"old");
    EXPECT_EQ(roots.readXml(toBytes(c.body)), c.result);
    // The empty body is left out of this check, which therefore says nothing about the old key in
    // that case.
    if (*c.body != 0) {
      EXPECT_FALSE(roots.rootHasContent(RegistryRootCurrentUser));
    }
    EXPECT_FALSE(roots.rootHasContent(RegistryRootClassesRoot));  // values under roots dropped
  }

  RegistryRoots roots;
  ASSERT_TRUE(roots.readXml(toBytes(cases[0].body)));
  auto value =
      std::dynamic_pointer_cast<RegistryValue>(roots.findKey(RegistryRootUserDependent, u"a\\v"));
  ASSERT_NE(value, nullptr);
  // Reads the first row again to see what tolerated text turns into: "Bogus" becomes Dword and the
  // flag "x" becomes Automatic.
  EXPECT_EQ(value->format(), RegistryFormatDword);
  EXPECT_EQ(value->parent()->flag(), RegistryKeyAutomatic);
}

TEST(RegistryModel, KeysDeeperThanThePlatformAllowsAreRefused) {
  // Tests both sides of the limit. The root element does not count, so 512 nested keys below it
  // are read and one more makes the whole read fail.
  for (const int depth : {512, 513}) {
    std::string body = "<HKEY_CURRENT_USER>";
    for (int i = 0; i < depth; ++i) body += "<Key Name=\"k\" Flag=\"Automatic\">";
    for (int i = 0; i < depth; ++i) body += "</Key>";
    body += "</HKEY_CURRENT_USER>";
    RegistryRoots roots;
    EXPECT_EQ(roots.readXml(toBytes(body)), depth == 512) << depth;
  }
}

// Paths are matched exactly and with regard to case, so "A" finds nothing, nor does an empty path
// or a trailing separator. A value can end a path but not continue it: "a\\v" is found, "a\\v\\x"
// is not.
TEST(RegistryModel, FindKeyAndPaths) {
  RegistryRoots roots;
  auto a = addKey(*roots.root(RegistryRootClassesRoot), u"a");
  addValue(*a, u"v", RegistryFormatString, u"");
  auto b = addKey(*a, u"b");
  addValue(*a, u"b", RegistryFormatString, u"");  // same name as a key

  struct Case {
    std::int32_t root;
    const char16_t* path;
    // Raw pointers suffice because the tree and the locals keep the nodes alive; the comparison
    // asks for the same node, not for an equal one.
    const RegistryNode* expected;
  };
  const Case cases[] = {
      {RegistryRootClassesRoot, u"a", a.get()},
      {RegistryRootClassesRoot, u"a\\b", b.get()},
      {RegistryRootClassesRoot, u"a\\v", a->child(0).get()},
      {RegistryRootClassesRoot, u"a\\v\\x", nullptr},
      {RegistryRootClassesRoot, u"A", nullptr},
      {RegistryRootClassesRoot, u"", nullptr},
      {RegistryRootClassesRoot, u"a\\", nullptr},
      {RegistryRootCurrentUser, u"a", nullptr},
      {7, u"a", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CowString(c.path)));
    EXPECT_EQ(roots.findKey(c.root, c.path).get(), c.expected);
  }

  // The children of a are the value v, the key b and the value b, in that order, so index 2 is the
  // value. Asked for either kind, the search returns the key, which was added earlier.
  EXPECT_EQ(a->findChild(u"b", RegistryKindValue).get(), a->child(2).get());
  EXPECT_EQ(a->findChild(u"b", RegistryKindKey), b);
  EXPECT_EQ(a->findChild(u"b", RegistryKindAny), b);
  // A root adds nothing to a path, so the paths below begin with the first key's name.
  EXPECT_EQ(roots.root(RegistryRootClassesRoot)->path(), u"");
  EXPECT_EQ(a->path(), u"a");
  EXPECT_EQ(b->path(), u"a\\b");
  EXPECT_EQ(roots.root(4), nullptr);
}

TEST(RegistryModel, KeyChildrenAndValueLeaves) {
  RegistryKey key(u"k", RegistryKeyAutomatic);
  auto value = std::make_shared<RegistryValue>();
  EXPECT_EQ(value->format(), RegistryFormatDword);
  EXPECT_TRUE(key.addChild(value));
  EXPECT_TRUE(key.addChild(std::make_shared<RegistryValue>()));  // duplicates allowed
  // Two children sit at indexes 0 and 1. An index past the end throws and does not return null.
  EXPECT_THROW(key.child(2), std::exception);
  key.setDefaultValue(u"d");
  EXPECT_TRUE(key.isDefaultValue(key.defaultValue().get()));
  EXPECT_FALSE(key.isDefaultValue(value.get()));
  EXPECT_EQ(key.defaultValue()->name(), u"(Default)");
  // Clearing the children leaves the default value in place; it has its own call for removal.
  key.clearChildren();
  EXPECT_EQ(key.childCount(), 0u);
  EXPECT_NE(key.defaultValue(), nullptr);
  key.clearDefaultValue();
  EXPECT_EQ(key.defaultValue(), nullptr);

  RegistryKey readOnly(u"r", RegistryKeySystemReadOnly);
  // The read-only flag blocks values but not subkeys, and the refusal is a false result, not an
  // exception.
  EXPECT_FALSE(readOnly.addChild(value));
  EXPECT_TRUE(readOnly.addChild(std::make_shared<RegistryKey>()));

  EXPECT_EQ(value->childCount(), 0u);
  // A value can be asked for its child count, but the other child operations throw, so code
  // walking mixed nodes has to check the count or the kind first.
  EXPECT_THROW(value->findChild(u"x", RegistryKindAny), std::exception);
  EXPECT_THROW(value->addChild(value), std::exception);
  EXPECT_THROW(value->removeChild(value), std::exception);
  EXPECT_THROW(value->clearChildren(), std::exception);
  EXPECT_THROW(value->child(0), std::exception);
}

TEST(RegistryModel, CloneAndAssignAreIndependent) {
  RegistryRoots source;
  auto key = addKey(*source.root(RegistryRootLocalMachine), u"k", RegistryKeyPersistent);
  key->setDefaultValue(u"d");
  addValue(*key, u"v", RegistryFormatExpand, u"x");
  addKey(*key, u"sub");

  // Even a shallow clone gets its own default value object, which points to the clone. Sharing it
  // with the source would let an edit on one side show up on the other.
  auto shallow = std::static_pointer_cast<RegistryKey>(key->clone(false));
  EXPECT_EQ(shallow->childCount(), 0u);
  EXPECT_EQ(shallow->flag(), RegistryKeyPersistent);
  ASSERT_NE(shallow->defaultValue(), nullptr);
  EXPECT_NE(shallow->defaultValue(), key->defaultValue());
  EXPECT_EQ(shallow->defaultValue()->parent(), shallow.get());

  auto deep = std::static_pointer_cast<RegistryKey>(key->clone(true));
  ASSERT_EQ(deep->childCount(), 2u);
  EXPECT_EQ(deep->child(0)->parent(), deep.get());
  EXPECT_EQ(std::static_pointer_cast<RegistryValue>(deep->child(0))->format(),
            RegistryFormatExpand);

  RegistryRoots copy;
  addKey(*copy.root(RegistryRootClassesRoot), u"gone");
  auto under = source.root(RegistryRootCurrentUser);
  under->setFlag(RegistryKeyAutomatic);  // lets a value sit under a root
  addValue(*under, u"dropped", RegistryFormatString, u"");
  // The target's earlier content is replaced, not merged, and values lying directly under a root
  // are not carried over.
  copy.assign(source);
  EXPECT_FALSE(copy.rootHasContent(RegistryRootClassesRoot));
  EXPECT_FALSE(copy.rootHasContent(RegistryRootCurrentUser));
  // The copy lacks this value, so it has to leave the source before the two texts can match.
  under->clearChildren();
  EXPECT_EQ(toText(write(copy)), toText(write(source)));

  auto copied = std::static_pointer_cast<RegistryKey>(copy.findKey(RegistryRootLocalMachine, u"k"));
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, key);
  // Changes the default value, a child and the child list of the copy; the source must show none
  // of it.
  copied->setDefaultValue(u"changed");
  std::static_pointer_cast<RegistryValue>(copied->child(0))->setData(u"changed");
  copied->clearChildren();
  EXPECT_EQ(key->defaultValue()->data(), u"d");
  EXPECT_EQ(key->childCount(), 2u);
  EXPECT_EQ(std::static_pointer_cast<RegistryValue>(key->child(0))->data(), u"x");

  // Assigning to itself has to keep the tree, which clearing the target before copying would
  // destroy.
  copy.assign(copy);
  EXPECT_TRUE(copy.rootHasContent(RegistryRootLocalMachine));
}

// The block ends the life of the tree while three pointers outside it keep single nodes alive.
// Each node loses its parent in a different way: its key is destroyed, it is removed, or the
// default value is cleared. A back pointer that was not reset would dangle here.
TEST(RegistryModel, NodesOutlivingTheirKeyHaveNoParent) {
  std::shared_ptr<RegistryNode> child, removed;
  std::shared_ptr<RegistryValue> defaultValue;
  {
    auto roots = std::make_shared<RegistryRoots>();
    auto key = addKey(*roots->root(RegistryRootLocalMachine), u"k");
    child = addKey(*key, u"child");
    removed = addKey(*key, u"removed");
    key->removeChild(removed);
    key->setDefaultValue(u"d");
    defaultValue = key->defaultValue();
    key->clearDefaultValue();
    EXPECT_EQ(std::static_pointer_cast<RegistryKey>(child)->path(), u"k\\child");
  }
  EXPECT_EQ(child->parent(), nullptr);
  EXPECT_EQ(removed->parent(), nullptr);
  EXPECT_EQ(defaultValue->parent(), nullptr);
  // Without a parent the path is empty, not the node's own name.
  EXPECT_EQ(std::static_pointer_cast<RegistryKey>(child)->path(), u"");
}

TEST(RegistryRootHandles, MapsModelRootsToPlatformRoots) {
  struct Case {
    std::int32_t index;
    bool allUsers;
    HKEY handle;
  };
  const Case toHandle[] = {
      {0, false, HKEY_CLASSES_ROOT}, {1, true, HKEY_CURRENT_USER},  {2, false, HKEY_LOCAL_MACHINE},
      {3, true, HKEY_LOCAL_MACHINE}, {3, false, HKEY_CURRENT_USER}, {4, true, nullptr},
      {7, false, nullptr},           {-1, false, nullptr},
  };
  // Index 3 is the one that depends on allUsers: true gives HKEY_LOCAL_MACHINE, false
  // HKEY_CURRENT_USER. Numbers outside 0 to 3 give null.
  for (const Case& c : toHandle) {
    EXPECT_EQ(registryRootHandle(c.index, c.allUsers), c.handle) << c.index << c.allUsers;
  }

  EXPECT_EQ(registryRootIndex(HKEY_CLASSES_ROOT), 0);
  EXPECT_EQ(registryRootIndex(HKEY_CURRENT_USER), 1);
  // The way back cannot restore index 3: its two handles read as 1 and 2. Handles without a model
  // root, including null, give 5.
  EXPECT_EQ(registryRootIndex(HKEY_LOCAL_MACHINE), 2);
  EXPECT_EQ(registryRootIndex(HKEY_USERS), 5);
  EXPECT_EQ(registryRootIndex(nullptr), 5);
}

}  // namespace
