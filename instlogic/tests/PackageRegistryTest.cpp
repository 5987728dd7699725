/*
 * Checks the registry that remembers from where each package can be fetched. An element's names,
 * version and digest form a key, and under that key the registry keeps source records made of
 * priority, location and size. Tests add or remove records for an element and then read its list
 * back, which comes sorted by priority. As the key is derived from the element on each call,
 * changing an element between calls changes which records it reaches.
 */
#include "instlogic/engine/PackageRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/model/Feature.h"
#include "core/model/Scriptable.h"

namespace instlogic {
namespace {

using zelutils::CowString;

// With the default version and digest, the features of a test differ in their names alone, so the
// name decides whether two keys are equal.
std::shared_ptr<core::Feature> feature(const char16_t* name, const char16_t* version = u"1.2",
                                       const char16_t* digest = u"D") {
  auto made = std::make_shared<core::Feature>();
  made->setName(name);
  made->setVersion(version);
  made->setDigest(digest);
  return made;
}

// Text for failure messages, for example "4:Tools:10 " for one record.
std::string describe(const std::vector<PackageSource>& sources) {
  std::string text;
  for (const PackageSource& source : sources) {
    text += std::to_string(source.priority) + ":";
    // Cutting each character down to one byte is enough for the ASCII locations used here.
    for (char16_t c : source.location.view()) text += static_cast<char>(c);
    text += ":" + std::to_string(source.size) + " ";
  }
  return text;
}

TEST(PackageRegistryTest, KeysAreFullPackageNames) {
  auto root = feature(u"Feature");
  auto program = feature(u"Program");
  auto tools = feature(u"Tools");
  ASSERT_TRUE(root->addSubFeature(program));
  ASSERT_TRUE(program->addSubFeature(tools));
  // The names from the root down are joined with "_", followed by the version, the digest and the
  // extension.
  EXPECT_EQ(PackageRegistry::keyOf(*tools), u"Feature_Program_Tools_1.2_D.lzma");

  core::Redistributable runtime;
  runtime.setName(u"Runtime");
  runtime.setVersion(u"3.5");
  runtime.setDigest(u"AB12");
  // The element has no parent here, so the "ExtraData_Redist" prefix comes from its type.
  EXPECT_EQ(PackageRegistry::keyOf(runtime), u"ExtraData_Redist_Runtime_3.5_AB12.lzma");

  PackageRegistry registry;
  // The location is independent of the key: it is returned as given, without version, digest or
  // extension.
  registry.addSource(runtime, PackageSourcePayloadEntry, u"ExtraData_Redist_Runtime", 300);
  std::vector<PackageSource> sources;
  ASSERT_TRUE(registry.getSources(runtime, sources));
  EXPECT_EQ(
      sources,
      (std::vector<PackageSource>{{PackageSourcePayloadEntry, u"ExtraData_Redist_Runtime", 300}}));
}

TEST(PackageRegistryTest, RecordsPerKey) {
  // Each case fills a new registry and reads the sources of "tools".
  struct Elements {
    // Every case gets its own elements, because one of them changes the version of "tools".
    std::shared_ptr<core::Feature> tools = feature(u"Tools");
    std::shared_ptr<core::Feature> toolsInOtherCase = feature(u"TOOLS");
    std::shared_ptr<core::Feature> help = feature(u"Help");
  };
  struct Case {
    const char* name;
    std::function<void(PackageRegistry&, Elements&)> fill;
    // An empty list also means that both getSources and hasSource must return false.
    std::vector<PackageSource> expected;
  };
  const Case cases[] = {
      {"nothing registered", [](PackageRegistry&, Elements&) {}, {}},
      {"one record as it is",
       [](PackageRegistry& r, Elements& e) { r.addSource(*e.tools, 2, u"http://s/t", 7); },
       {{2, u"http://s/t", 7}}},
      {"the same source twice is one record",
       [](PackageRegistry& r, Elements& e) {
         r.addSource(*e.tools, 4, u"Tools", 10);
         r.addSource(*e.tools, 4, u"Tools", 10);
       },
       {{4, u"Tools", 10}}},
      {"another size is another record",
       [](PackageRegistry& r, Elements& e) {
         // Priority and location are equal, so the size alone keeps these from being merged.
         r.addSource(*e.tools, 4, u"Tools", 10);
         r.addSource(*e.tools, 4, u"Tools", 11);
       },
       {{4, u"Tools", 10}, {4, u"Tools", 11}}},
      {"locations compare exactly",
       [](PackageRegistry& r, Elements& e) {
         r.addSource(*e.tools, 3, u"\\p\\a.lzma", 0);
         r.addSource(*e.tools, 3, u"\\P\\A.lzma", 0);
       },
       {{3, u"\\p\\a.lzma", 0}, {3, u"\\P\\A.lzma", 0}}},
      {"greatest priority first, equal ones in insertion order",
       [](PackageRegistry& r, Elements& e) {
         // The sizes 1 to 6 number the order of insertion. Priorities go in as 2, 4, 3, 2, 5, 2
         // and come out as 5, 4, 3, 2, 2, 2, with sizes 1, 4 and 6 still in that order among the
         // last three.
         r.addSource(*e.tools, 2, u"first server", 1);
         r.addSource(*e.tools, 4, u"entry", 2);
         r.addSource(*e.tools, 3, u"file", 3);
         r.addSource(*e.tools, 2, u"second server", 4);
         r.addSource(*e.tools, 5, u"folder", 5);
         r.addSource(*e.tools, 2, u"third server", 6);
       },
       {{5, u"folder", 5},
        {4, u"entry", 2},
        {3, u"file", 3},
        {2, u"first server", 1},
        {2, u"second server", 4},
        {2, u"third server", 6}}},
      {"names differing in case are different keys",
       [](PackageRegistry& r, Elements& e) { r.addSource(*e.toolsInOtherCase, 4, u"T", 1); },
       {}},
      {"a changed version is a new key; the old key keeps its sources",
       [](PackageRegistry& r, Elements& e) {
         r.addSource(*e.tools, 4, u"old", 1);
         // From here the element has another key, so "new" is filed apart from "old".
         e.tools->setVersion(u"1.3");
         r.addSource(*e.tools, 4, u"new", 2);
         // The version is set back so that the lookup after the case uses the first key again and
         // finds "old" alone.
         e.tools->setVersion(u"1.2");
       },
       {{4, u"old", 1}}},
      {"removing another key leaves this one's",
       [](PackageRegistry& r, Elements& e) {
         r.addSource(*e.tools, 4, u"tools", 1);
         r.addSource(*e.help, 4, u"help", 1);
         r.removeSources(*e.help);
       },
       {{4, u"tools", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Elements elements;
    PackageRegistry registry;
    c.fill(registry, elements);
    // The list starts with a leftover entry, so the comparison fails unless getSources replaces
    // the content, even when it finds nothing.
    std::vector<PackageSource> sources{{9, u"stale", 9}};
    EXPECT_EQ(registry.getSources(*elements.tools, sources), !c.expected.empty());
    EXPECT_EQ(registry.hasSource(*elements.tools), !c.expected.empty());
    EXPECT_EQ(sources, c.expected) << describe(sources);
  }
}

TEST(PackageRegistryTest, RemovingAKeyRemovesOnlyItsRecords) {
  auto tools = feature(u"Tools");
  auto other = feature(u"Other");
  PackageRegistry registry;
  registry.addSource(*tools, 4, u"a", 1);
  // A second record with another priority under the same key: one removal has to take both.
  registry.addSource(*tools, 2, u"b", 1);
  registry.addSource(*other, 4, u"c", 1);
  registry.removeSources(*tools);
  std::vector<PackageSource> sources;
  EXPECT_FALSE(registry.getSources(*tools, sources));
  EXPECT_TRUE(sources.empty());
  // This feature has the same version and digest as the removed one, so only its name protects its
  // record.
  EXPECT_TRUE(registry.hasSource(*other));
}

}  // namespace
}  // namespace instlogic
