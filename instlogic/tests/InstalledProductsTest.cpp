/*
 * Exercises the table that maps product ids to installation logs and hands out numeric handles for
 * them, reached through the fixture's controller. Tests write a log into a folder named after the
 * id, call load, and read the log, the id or the queued actions back through the handle. Handles
 * start at one and zero reports a refused id or a malformed log, so the numbers that a test
 * expects depend on the order of its successful loads.
 */
#include "instlogic/uninstall/InstalledProducts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "testsupport/ControllerFixture.h"

namespace {

using instlogic::InstalledProducts;
using instlogic::QueuedAction;
using zelutils::CowString;

std::vector<std::uint8_t> fixtureLog() {
  std::ifstream in(std::filesystem::path(KORVAN_SOURCE_DIR) / "instlogic" / "tests" / "data" /
                       "InstalledLog.xml",
                   std::ios::binary);
  // A file that cannot be opened gives an empty vector here, not an error.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class InstalledProductsTest : public testsupport::ControllerTest {
 protected:
  InstalledProducts& table() { return *controller().getInstalledProducts(); }

  // Writes the bytes as the product's "InstalledLog.xml".
  void writeLog(const CowString& id, const std::vector<std::uint8_t>& bytes) {
    CowString installer;
    // A fatal assertion leaves only this helper; the calling test carries on.
    ASSERT_TRUE(platform()->getInstallerPath(installer));
    const CowString folder = platform::joinPath(installer, id);
    ASSERT_TRUE(platform::createDirectories(*platform(), folder));
    ASSERT_TRUE(platform::writeWholeFile(*platform(), bytes,
                                         platform::joinPath(folder, u"InstalledLog.xml")));
  }
};

TEST_F(InstalledProductsTest, LoadsEachProductOnceAndHandsOutHandlesFromOne) {
  writeLog(u"{A}", fixtureLog());
  const std::uint32_t first = table().load(u"{A}");
  ASSERT_EQ(first, 1u);
  ASSERT_NE(table().getLog(first), nullptr);
  EXPECT_EQ(table().getLog(first)->getCapabilities(), 1);
  EXPECT_NE(table().getLog(first)->findFeature(u"main"), nullptr);
  EXPECT_EQ(table().getId(first), CowString(u"{A}"));

  // A second load reads nothing: a broken file in its place changes nothing.
  writeLog(u"{A}", {'<', 'x'});
  EXPECT_EQ(table().load(u"{A}"), first);
  EXPECT_NE(table().getLog(first), nullptr);

  // A product without a log gets a handle without one.
  const std::uint32_t missing = table().load(u"{B}");
  EXPECT_EQ(missing, 2u);
  EXPECT_EQ(table().getLog(missing), nullptr);
  EXPECT_EQ(table().getId(missing), CowString(u"{B}"));

  // Handles 0 and above the count give empty results.
  for (const std::uint32_t handle : {0u, 3u, 0xFFFFFFFFu}) {
    // Two records exist by now, so 3 is the first handle past the end.
    EXPECT_EQ(table().getLog(handle), nullptr);
    EXPECT_TRUE(table().getId(handle).isEmpty());
  }
}

TEST_F(InstalledProductsTest, AMalformedLogAddsNothingAndIsReadAgainNextTime) {
  writeLog(u"{C}", {'<', 'd', 'a', 't', 'a', '>'});
  // The tag is never closed. Unlike a missing log, which still gets a record, this one takes no
  // handle, so the next good load below receives 1.
  EXPECT_EQ(table().load(u"{C}"), 0u);
  EXPECT_TRUE(table().getId(1).isEmpty());
  writeLog(u"{C}", fixtureLog());
  EXPECT_EQ(table().load(u"{C}"), 1u);
  EXPECT_NE(table().getLog(1), nullptr);
}

TEST_F(InstalledProductsTest, RefusesIdsThatAreNotOneFolderName) {
  writeLog(u"{A}", fixtureLog());
  // Empty and dot names, both separators, a drive colon, a wildcard and a control character must
  // each give 0.
  for (const CowString& id :
       {CowString(u""), CowString(u"."), CowString(u".."), CowString(u"a\\b"), CowString(u"a/b"),
        CowString(u"..\\{A}"), CowString(u"c:"), CowString(u"a*"), CowString(u"a\nb")}) {
    EXPECT_EQ(table().load(id), 0u);
  }
  // Handle 1 is still unused, so none of the refused ids left a record behind.
  EXPECT_TRUE(table().getId(1).isEmpty());
}

TEST_F(InstalledProductsTest, ActionsComeBackInQueueOrderPerProduct) {
  const std::uint32_t a = table().load(u"{A}");
  const std::uint32_t b = table().load(u"{B}");
  // The stale 99 shows that the call empties its output even when it returns false.
  std::vector<std::uint32_t> handles{99};
  EXPECT_FALSE(table().handlesWithActions(handles));
  EXPECT_TRUE(handles.empty());

  table().queueAction(b, QueuedAction::kRemove, u"first");
  // Neither 0 nor 7 names one of the two records, so both actions are dropped. Product b is listed
  // once although it has two actions.
  table().queueAction(0, QueuedAction::kRemove, u"ignored");
  table().queueAction(7, QueuedAction::kRemove, u"ignored");
  table().queueAction(b, QueuedAction::kRemove, u"second");
  ASSERT_TRUE(table().handlesWithActions(handles));
  EXPECT_EQ(handles, std::vector<std::uint32_t>{b});

  InstalledProducts::ActionIterator actions(table(), b);
  std::uint32_t kind = 0;
  CowString argument;
  ASSERT_TRUE(actions.next(kind, argument));
  EXPECT_EQ(kind, QueuedAction::kRemove);
  EXPECT_EQ(argument, CowString(u"first"));
  table().load(u"{C}");  // the iterator keeps its record across loads
  ASSERT_TRUE(actions.next(kind, argument));
  EXPECT_EQ(argument, CowString(u"second"));
  EXPECT_FALSE(actions.next(kind, argument));

  // Product a has a record without actions and handle 0 has no record; both iterations end at the
  // first call.
  InstalledProducts::ActionIterator none(table(), a);
  EXPECT_FALSE(none.next(kind, argument));
  InstalledProducts::ActionIterator invalid(table(), 0);
  EXPECT_FALSE(invalid.next(kind, argument));
}

TEST_F(InstalledProductsTest, ConcurrentLoadsOfOneIdEndWithOneRecord) {
  writeLog(u"{A}", fixtureLog());
  // Each thread writes its own element, and the test reads them only after both joins.
  std::uint32_t handles[2] = {};
  std::thread first([&] { handles[0] = table().load(u"{A}"); });
  std::thread second([&] { handles[1] = table().load(u"{A}"); });
  first.join();
  second.join();
  EXPECT_EQ(handles[0], 1u);
  EXPECT_EQ(handles[1], 1u);
  // An empty id for handle 2 shows that the thread that lost the race added no second record.
  EXPECT_TRUE(table().getId(2).isEmpty());
}

}  // namespace
