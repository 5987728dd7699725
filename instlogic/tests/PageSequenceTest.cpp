/*
 * Checks how the wizard's page sequence moves between page kinds and in which order page logics
 * are made, told of leaving and deleted. A replaced logic factory hands out logics that write
 * these steps into one event list, which the tests compare with the expected order. Most tests
 * fill the sequence through start() and then drive it either through the controller, where the
 * live logic can refuse, or directly through the sequence. The event list must outlive the logics,
 * so the controller is destroyed first at teardown.
 */
#include "instlogic/wizard/PageSequence.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "instlogic/wizard/PageSwitching.h"
#include "testsupport/ControllerFixture.h"
#include "zelutils/tests/AssertionRecorder.h"

namespace instlogic {
namespace {

using Events = std::vector<std::string>;

// Records its construction, destruction and leaving; answers Next and Back
// as told.
class RecordingLogic : public PageLogic {
 public:
  RecordingLogic(InstallerController& controller, std::int32_t kind, Events& events, bool allow)
      : PageLogic(controller), kind_(kind), events_(events), allow_(allow) {
    events_.push_back("new " + std::to_string(kind_));
  }
  ~RecordingLogic() override { events_.push_back("delete " + std::to_string(kind_)); }

  bool onNext() override { return allow_; }
  bool onBack() override { return allow_; }
  void onLeave(std::int32_t nextKind) override {
    events_.push_back("leave " + std::to_string(kind_) + " for " + std::to_string(nextKind));
  }

  std::int32_t kind() const { return kind_; }

 private:
  std::int32_t kind_;
  // Refers to the fixture's list, so every logic must be gone before the fixture's members are.
  Events& events_;
  bool allow_;
};

class PageSequenceTest : public testsupport::ControllerTest {
 protected:
  PageSequenceTest() {
    // Kind 20 has no logic, like a kind whose class does not exist yet; the
    // logic of kind 3 refuses Next and Back.
    setPageLogicFactoryForTesting(
        [this](InstallerController& controller, std::int32_t kind) -> std::unique_ptr<PageLogic> {
          if (kind == 20) return nullptr;
          return std::make_unique<RecordingLogic>(controller, kind, events_, kind != 3);
        });
  }
  // The controller goes first because deleting it makes the live logic write "leave" and "delete"
  // into events_. Left to the base class destructor, that would happen after events_ is destroyed.
  // The factory captures this, so it must not stay installed either.
  ~PageSequenceTest() override {
    destroyController();
    setPageLogicFactoryForTesting(nullptr);
  }

  PageSequence& sequence() { return controller().getPageSequence(); }
  // Zero stands for no live logic: dynamic_cast of a null pointer gives null.
  std::int32_t liveKind() {
    auto* logic = dynamic_cast<RecordingLogic*>(controller().getPageLogic());
    return logic == nullptr ? 0 : logic->kind();
  }
  // Shows kinds[0] and puts the rest behind it.
  void start(const std::vector<std::int32_t>& kinds) {
    sequence().replaceAll(kinds.front());
    // Walks backwards because each insertion lands directly behind the current page: for {2, 4,
    // 11} it inserts 11, then 4, which gives 2, 4, 11. The loop stops before the front element,
    // already shown. The list must not be empty, and a repeated kind would be dropped by
    // insertAfterCurrent.
    for (auto kind = kinds.rbegin(); kind + 1 != kinds.rend(); ++kind) {
      sequence().insertAfterCurrent(*kind);
    }
    events_.clear();
  }

  Events events_;
};

// Kinds 7 and 8 share one name; 13 and 22 are checked as custom pages, and 0 and 23 have no name.
TEST(PageName, NamesEveryKind) {
  EXPECT_EQ(pageName(1), u"Tethering page");
  EXPECT_EQ(pageName(4), u"Welcome page");
  EXPECT_EQ(pageName(7), u"Destination page");
  EXPECT_EQ(pageName(8), u"Destination page");
  EXPECT_EQ(pageName(12), u"End install page");
  EXPECT_EQ(pageName(13), u"Custom page");
  EXPECT_EQ(pageName(22), u"Custom page");
  EXPECT_TRUE(pageName(0).isEmpty());
  EXPECT_TRUE(pageName(23).isEmpty());
}

TEST_F(PageSequenceTest, FreshSequenceIsEmptyInModeNone) {
  EXPECT_EQ(sequence().getMode(), WizardModeNone);
  EXPECT_TRUE(sequence().getKinds().empty());
  EXPECT_EQ(sequence().getIndex(), 0);
  EXPECT_EQ(controller().getPageLogic(), nullptr);
}

TEST_F(PageSequenceTest, NextLeavesTheOldPageBeforeTheNewOneIsMadeAndDeletesItAfter) {
  start({2, 4, 11});
  ASSERT_TRUE(controller().next());
  EXPECT_EQ(events_, (Events{"leave 2 for 4", "new 4", "delete 2"}));
  EXPECT_EQ(sequence().getIndex(), 1);
  EXPECT_EQ(liveKind(), 4);

  events_.clear();
  ASSERT_TRUE(controller().back());
  EXPECT_EQ(events_, (Events{"leave 4 for 2", "new 2", "delete 4"}));
  EXPECT_EQ(liveKind(), 2);
}

TEST_F(PageSequenceTest, RefusedNextOrBackMovesNothing) {
  start({4, 3, 11});
  ASSERT_TRUE(controller().next());
  // Kept to compare the pointer afterwards: a refusal must leave the same object live, not a new
  // logic of the same kind.
  PageLogic* refusing = controller().getPageLogic();
  events_.clear();

  EXPECT_FALSE(controller().next());
  EXPECT_FALSE(controller().back());
  EXPECT_EQ(sequence().getIndex(), 1);
  EXPECT_EQ(controller().getPageLogic(), refusing);
  EXPECT_TRUE(events_.empty());
}

TEST_F(PageSequenceTest, NextAndBackWithoutLiveLogicReportOnce) {
  zelutils::tests::AssertionRecorder reports;
  EXPECT_FALSE(controller().next());
  EXPECT_EQ(reports.count(), 1);
  EXPECT_FALSE(controller().back());
  EXPECT_EQ(reports.count(), 2);
}

TEST_F(PageSequenceTest, KindWithoutLogicLeavesTheLiveLogic) {
  start({4});
  PageLogic* live = controller().getPageLogic();
  // 0 and 23 are kinds without a page name, while 20 has the factory return null; all three must
  // end the same way.
  for (const std::int32_t kind : {0, 23, 20}) {
    zelutils::tests::AssertionRecorder reports;
    events_.clear();
    showPage(controller(), kind);
    EXPECT_EQ(reports.count(), 1) << kind;
    EXPECT_EQ(controller().getPageLogic(), live) << kind;
    // The live page is told it is being left although it stays, since onLeave runs before the new
    // logic is asked for. No "delete" follows.
    EXPECT_EQ(events_, Events{"leave 4 for " + std::to_string(kind)});
  }
}

TEST_F(PageSequenceTest, DestructionLeavesTheLivePage) {
  start({9});
  destroyController();
  EXPECT_EQ(events_, (Events{"leave 9 for 0", "delete 9"}));
}

TEST_F(PageSequenceTest, SteppingStopsAtTheEnds) {
  start({2, 4});
  sequence().back();
  EXPECT_EQ(sequence().getIndex(), 0);
  EXPECT_EQ(sequence().getNextKind(), 4);
  sequence().next();
  // On the last page the next kind is the page's own: index 1 of {2, 4} still answers 4.
  EXPECT_EQ(sequence().getNextKind(), 4);
  events_.clear();
  sequence().next();
  EXPECT_EQ(sequence().getIndex(), 1);
  EXPECT_TRUE(events_.empty());
}

TEST_F(PageSequenceTest, ListOperations) {
  start({2, 4, 11, 12});
  sequence().insertAfterCurrent(11);  // present: nothing
  sequence().insertAfterCurrent(5);
  EXPECT_EQ(sequence().getKinds(), (std::vector<std::int32_t>{2, 5, 4, 11, 12}));
  sequence().removeKind(4);
  sequence().removeKind(9);  // absent: nothing
  EXPECT_EQ(sequence().getKinds(), (std::vector<std::int32_t>{2, 5, 11, 12}));
  EXPECT_TRUE(events_.empty());

  sequence().jumpToKind(7);  // absent: nothing
  EXPECT_EQ(sequence().getIndex(), 0);
  // After the edits the list is {2, 5, 11, 12}, so kind 11 sits at index 2.
  sequence().jumpToKind(11);
  EXPECT_EQ(sequence().getIndex(), 2);
  EXPECT_EQ(liveKind(), 11);

  sequence().replaceAll(12);
  EXPECT_EQ(sequence().getKinds(), std::vector<std::int32_t>{12});
  EXPECT_EQ(sequence().getIndex(), 0);
  EXPECT_EQ(liveKind(), 12);
}

TEST_F(PageSequenceTest, IndexOutsideTheListAnswersZeroWithAReport) {
  zelutils::tests::AssertionRecorder reports;
  // Nothing has been shown yet, so index 0 already lies outside the empty list, and each of the
  // two calls adds one report.
  EXPECT_EQ(sequence().getCurrentKind(), 0);
  EXPECT_EQ(sequence().getNextKind(), 0);
  EXPECT_EQ(reports.count(), 2);

  // removeKind shrinks the list under the index.
  start({2, 4});
  sequence().jumpToKind(4);
  // The list becomes {4} while the index stays 1, so the current kind can't be answered although
  // page 4 is live.
  sequence().removeKind(2);
  EXPECT_EQ(sequence().getCurrentKind(), 0);
  EXPECT_EQ(reports.count(), 3);
  sequence().removeKind(4);
  sequence().back();  // index 0, still outside the empty list: nothing shown
  EXPECT_EQ(reports.count(), 4);
  EXPECT_EQ(sequence().getIndex(), 0);
  // Removing a kind from the list doesn't touch its live logic.
  EXPECT_EQ(liveKind(), 4);
  sequence().insertAfterCurrent(4);  // index outside: appended
  sequence().insertAfterCurrent(9);
  EXPECT_EQ(sequence().getKinds(), (std::vector<std::int32_t>{4, 9}));
  EXPECT_EQ(sequence().getCurrentKind(), 4);
}

}  // namespace
}  // namespace instlogic
