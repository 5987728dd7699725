// The prerequisites page over the real controller and logic: the check rows
// as the checks run, a damaged payload, and the pure tables beside the page.
#include "installer/pages/PrerequisitesPage.h"

#include <gtest/gtest.h>

#include <set>

#include "installer/pages/PrerequisitesTexts.h"
#include "installer/tests/StartPageFixture.h"
#include "instlogic/wizard/PageSequence.h"
#include "shim/user/Harness.h"

namespace installer {
namespace {

using Page = PrerequisitesPage;
using instlogic::PagePrerequisitesLogic;

class PrerequisitesPageTest : public tests::StartPageTest {
 protected:
  PagePrerequisitesLogic* checks() const {
    return dynamic_cast<PagePrerequisitesLogic*>(frame()->currentPage()->logic());
  }
  // The page starts its checks on a timer once it is shown.
  void startChecks() {
    waitForPage(instlogic::PageKindPrerequisites);
    then([] { shim::ui::advanceClock(Page::kStartDelayMs); });
  }
  bool checksEnded() const {
    PagePrerequisitesLogic* logic = checks();
    return logic != nullptr && logic->isFinished();
  }
};

TEST_F(PrerequisitesPageTest, AGoodPayloadPassesWithTheOfflineRowsHidden) {
  ASSERT_NO_FATAL_FAILURE(startController());
  std::set<std::u16string> integrityTexts;
  startChecks();
  waitUntil([&] {
    integrityTexts.insert(text(Page::kIntegrityText));
    return checksEnded();
  });
  then([&] {
    EXPECT_EQ(text(kPageTitleId), u"Prerequisites");
    EXPECT_EQ(text(Page::kIntegrityText), u"Installer data validated");
    EXPECT_TRUE(showsBitmap(Page::kIntegrityIcon, 221));
    EXPECT_TRUE(visible(Page::kIntegrityIcon));
    EXPECT_EQ(text(Page::kPlatformText), u"Generic Windows Mobile 6 device found");
    EXPECT_TRUE(showsBitmap(Page::kPlatformIcon, 221));
    EXPECT_TRUE(visible(Page::kPlatformIcon));
    for (int id : {Page::kInternetIcon, Page::kInternetText, Page::kUpdateIcon, Page::kUpdateText,
                   Page::kRetryButton, Page::kProgressBar}) {
      EXPECT_FALSE(visible(id)) << id;
    }
    EXPECT_FALSE(visible(kPageBackId));
    EXPECT_TRUE(enabled(kPageNextId));
    EXPECT_EQ(text(kPageNextId), u"Next");
    saveSnapshot("prerequisites_page_passed.png");
  });
  tapCancel();
  answerBox(u"Yes");
  EXPECT_EQ(runWizard(), IDCANCEL);
  EXPECT_TRUE(integrityTexts.count(u"Checking data integrity...") == 1 ||
              integrityTexts.size() > 1);
}

TEST_F(PrerequisitesPageTest, ADamagedPayloadOffersFinishWhichEndsTheWizard) {
  ASSERT_NO_FATAL_FAILURE(startController());
  ASSERT_NO_FATAL_FAILURE(damagePayload());
  startChecks();
  waitUntil([&] {
    PagePrerequisitesLogic* logic = checks();
    return logic != nullptr && logic->getState() == PagePrerequisitesLogic::StateFailed &&
           text(kPageNextId) == u"Finish";
  });
  then([&] {
    EXPECT_EQ(text(Page::kIntegrityText), u"Installer data is corrupted");
    EXPECT_TRUE(showsBitmap(Page::kIntegrityIcon, 220));
    EXPECT_TRUE(enabled(kPageNextId));
    EXPECT_EQ(text(Page::kPlatformText), u"Checking target platform...");
    EXPECT_FALSE(enabled(Page::kPlatformText));
    saveSnapshot("prerequisites_page_corrupted.png");
  });
  tapControl(kPageNextId);
  EXPECT_EQ(runWizard(), 2);
}

// ---- The tables beside the page --------------------------------------------------------------

TEST(PrerequisitesTextsTest, UpdateRowFollowsTheCheckResultAndTheBulletin) {
  struct Case {
    std::int32_t code;
    std::int32_t bulletinStatus;
    bool awaitedInstallerMissing;
    bool updateRequired;
    std::int32_t status;
    RowIcon icon;
  };
  const Case cases[] = {
      {0, 0, false, false, 5, RowIcon::Success},  // completed
      {0, 1, false, false, 6, RowIcon::Warning},  // partial
      {0, 2, false, true, 7, RowIcon::Warning},   // rejected
      {0, 0, true, false, 2, RowIcon::Warning},   // waited for an installer, none offered
      {0, 0, true, true, 2, RowIcon::Failure},
      {1, 0, false, false, 1, RowIcon::Warning},  // unreachable
      {1, 0, false, true, 1, RowIcon::Failure},
      {3, 0, false, false, 3, RowIcon::Warning},  // corrupted
      {5, 0, false, true, 4, RowIcon::Failure},   // cancelled
      {4, 0, false, false, 0, RowIcon::Warning},  // other codes leave the status
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " bulletin " << c.bulletinStatus);
    const UpdateRow row =
        updateRowFor(c.code, 0, c.bulletinStatus, c.awaitedInstallerMissing, c.updateRequired);
    EXPECT_EQ(row.status, c.status);
    EXPECT_EQ(row.icon, c.icon);
  }
  EXPECT_EQ(updateRowFor(9, 5, 0, false, true).status, 5);
  EXPECT_EQ(updateRowFor(9, 5, 0, false, true).icon, RowIcon::Success);
}

TEST(PrerequisitesTextsTest, PlatformTextByCodeThenByDeviceKind) {
  struct Case {
    std::int32_t code;
    const char16_t* reported;
    std::int32_t kind;
    const char16_t* text;
  };
  const Case cases[] = {
      {0, u"", 0, u"Checking target platform..."},
      {2, u"", 0, u"Some required components are missing"},
      {2, u"Needs the runtime", 0, u"Needs the runtime"},
      {3, u"", 0, u"Device access error. Controller factory reset may help"},
      {8, u"", 0, u"The application may be installed only on 32bit OS"},
      {9, u"", 0, u"The application may be installed only on 64bit OS"},
      {10, u"", 0, u"Your Windows OS version is unsupported"},
      {10, u"Windows CE 6.0", 0, u"Windows CE 6.0 or later is required"},
      {1, u"", 3, u"Altrune RX-1 device found"},
      {1, u"", 16, u"Altrune/Dovrel total station found"},
      {1, u"", 22, u"Found a compatible Windows OS version"},
      {1, u"", 21, u"Running on a valid device"},
      {1, u"", 99, u"Running on a valid device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " kind " << c.kind);
    EXPECT_EQ(std::u16string(platformText(c.code, c.reported, c.kind).c_str()), c.text);
  }
  EXPECT_EQ(platformIcon(1, 2), RowIcon::Success);
  EXPECT_EQ(platformIcon(1, 1), RowIcon::Failure);
  EXPECT_EQ(platformIcon(2, 5), RowIcon::Failure);
}

TEST(PrerequisitesTextsTest, DownloadPercentNeverPassesAHundredNorMovesWithoutATotal) {
  EXPECT_EQ(downloadPercent(0, 0), -1);
  EXPECT_EQ(downloadPercent(50, 0), -1);
  EXPECT_EQ(downloadPercent(0, 200), 0);
  EXPECT_EQ(downloadPercent(199, 200), 99);
  EXPECT_EQ(downloadPercent(200, 200), 100);
  EXPECT_EQ(downloadPercent(5000, 200), 100);
  EXPECT_EQ(downloadPercent(UINT64_MAX - 1, UINT64_MAX), 99);
}

}  // namespace
}  // namespace installer
