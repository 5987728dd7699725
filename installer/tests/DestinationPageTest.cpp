#include "installer/pages/DestinationPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "installer/tests/PageTestSupport.h"
#include "instlogic/wizard/PageSequence.h"
#include "platform/DeviceKind.h"
#include "platform/StorageNames.h"
#include "shim/commctrl/StandardControls.h"
#include "testsupport/DeviceProfiles.h"
#include "testsupport/TextConversion.h"
#include "testsupport/WizardFixture.h"

namespace installer {
namespace {

using testsupport::utf8;

constexpr std::uint64_t kCardBytes = 3 * 1024 * 1024 + 1024 * 512;

class DestinationPageTest : public testsupport::WizardTest {
 protected:
  // A device with a storage card and its free space; the kind's profile
  // first when kind is not negative.
  void start(std::int32_t kind, std::uint64_t rootBytes,
             std::vector<std::pair<std::string, std::string>> settings = {},
             const std::string& moreStorages = {}) {
    std::string profile = kind >= 0 ? testsupport::deviceProfileText(kind) : std::string();
    profile += moreStorages + "[Storage SD Card]\n[FreeSpace]\n\\=" + std::to_string(rootBytes) +
               "\n\\SD Card=" + std::to_string(kCardBytes) + "\n";
    testsupport::writeDeviceProfile(deviceFolder(), profile);
    product().settings = std::move(settings);
    ASSERT_NO_FATAL_FAILURE(startController());
    setSequence({instlogic::PageKindDestination, instlogic::PageKindEndInstall});
    waitForPage(instlogic::PageKindDestination);
  }
  DestinationPage& page() const {
    auto* page = dynamic_cast<DestinationPage*>(frame()->currentPage());
    EXPECT_NE(page, nullptr);
    return *page;
  }
  std::string textOf(int id) const { return pagetest::textOf(page(), id); }
  bool visible(int id) const { return IsWindowVisible(GetDlgItem(page().m_hWnd, id)) != FALSE; }
  bool enabled(int id) const { return IsWindowEnabled(GetDlgItem(page().m_hWnd, id)) != FALSE; }
  std::vector<std::string> storageNames() const {
    std::vector<std::string> names;
    CComboBox& combo = page().storages();
    for (int i = 0; i < combo.GetCount(); ++i) {
      CString name;
      combo.GetLBText(i, name);
      names.push_back(utf8(zelutils::CowString(name.GetString())));
    }
    return names;
  }
  // Chooses the storage of that name as a tap in the list would.
  void choose(const std::string& name) {
    const std::vector<std::string> names = storageNames();
    const auto found = std::find(names.begin(), names.end(), name);
    ASSERT_NE(found, names.end()) << name;
    page().storages().SetCurSel(static_cast<int>(found - names.begin()));
    page().SendMessage(WM_COMMAND, MAKEWPARAM(1058, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(page().storages().m_hWnd));
  }
  // The scan's result has arrived.
  void waitForSpace() {
    waitUntil([this] {
      const std::string value = textOf(1065);
      return !value.empty() && value != "Computing..." && value != "stale";
    });
  }
  void endWizard() {
    tapCancel();
    answerBox(u"Yes");
  }
};

TEST_F(DestinationPageTest, StoragesByNameAndTheFreeSpaceOfTheChosenOne) {
  ASSERT_NO_FATAL_FAILURE(start(-1, 5000000));
  waitForSpace();
  then([this] {
    EXPECT_EQ(storageNames(),
              (std::vector<std::string>{"Internal Storage", "SD Card", "Storage Card"}));
    EXPECT_TRUE(enabled(1058));
    EXPECT_TRUE(visible(1059));
    EXPECT_FALSE(visible(1061)) << "no warning on a writable internal storage";
    EXPECT_EQ(textOf(1057), "Select folder where Test Program Installer will install files.");
    EXPECT_EQ(textOf(1065), utf8(platform::formatByteSize(5000000, 2, false)));
    EXPECT_TRUE(enabled(kPageNextId));
    saveSnapshot("destination-page.png");
    // The card: its own figure once its scan has reported.
    page().storages().SetCurSel(1);
    page().SendMessage(WM_COMMAND, MAKEWPARAM(1058, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(page().storages().m_hWnd));
  });
  waitUntil(
      [this] { return textOf(1065) == utf8(platform::formatByteSize(kCardBytes, 2, false)); });
  then([this] {
    EXPECT_EQ(textOf(1065), "3.50 MB");
    // The target on the card is spelt from the device's root, as a settings
    // file spells it.
    EXPECT_EQ(utf8(controller().getPathResolver()->baseFolder()),
              "\\SD Card\\Program Files\\Test Program");
  });
  endWizard();
  EXPECT_EQ(runWizard(), IDCANCEL);
}

TEST_F(DestinationPageTest, ADeviceWithoutStorageChoiceShowsTheInternalStorageOnly) {
  ASSERT_NO_FATAL_FAILURE(start(3, 5000000));
  waitForSpace();
  then([this] {
    EXPECT_FALSE(enabled(1058));
    EXPECT_FALSE(enabled(1060));
    EXPECT_EQ(page().storages().GetCurSel(), 0);
    EXPECT_FALSE(visible(1059));
    EXPECT_TRUE(visible(1061));
    EXPECT_TRUE(visible(1062));
    EXPECT_EQ(textOf(1061),
              "On this device you can install the program only on the internal storage "
              "location.");
    saveSnapshot("destination-page-internal-only.png");
  });
  endWizard();
  EXPECT_EQ(runWizard(), IDCANCEL);
}

// The scan's reports come from its worker: "Computing..." until it is
// done, then the figure.
TEST_F(DestinationPageTest, TheScanShowsComputingUntilItIsDone) {
  ASSERT_NO_FATAL_FAILURE(start(-1, 5000000));
  waitForSpace();
  then([this] {
    DestinationPage& shown = page();
    const auto reportAndHandle = [&shown](bool done, std::uint64_t bytes) {
      std::thread worker([&] { shown.reportFreeSpace(done, bytes); });
      worker.join();
      MSG message{};
      while (PeekMessageW(&message, shown.m_hWnd, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    };
    reportAndHandle(false, 1000);
    EXPECT_EQ(textOf(1065), "Computing...");
    reportAndHandle(true, std::uint64_t{6} << 30);
    EXPECT_EQ(textOf(1065), utf8(platform::formatByteSize(std::uint64_t{6} << 30, 2, false)));
  });
  endWizard();
  EXPECT_EQ(runWizard(), IDCANCEL);
}

// Without a feature page to follow, Next checks the room for the
// installation: too little keeps the page with a message, enough moves on.
TEST_F(DestinationPageTest, NextWithoutAFeaturePageChecksTheRoom) {
  struct Case {
    std::uint64_t required;
    bool leaves;
  } cases[] = {{6000000, false}, {1000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.required);
    const std::size_t boxesBefore = boxes().shown().size();
    product().presel = {{"Main", "Required"}};
    ASSERT_NO_FATAL_FAILURE(start(-1, 5000000));
    controller().getFeatureRoot()->subFeature(0)->setReqSpace(c.required);
    waitForSpace();
    if (!c.leaves) answerBox(u"Close");
    tapControl(kPageNextId);
    if (c.leaves) {
      waitForPage(instlogic::PageKindEndInstall);
      then([this] { frame()->EndDialog(IDCANCEL); });
    } else {
      waitUntil([&] { return boxes().shown().size() > boxesBefore; });
      then([&] {
        EXPECT_EQ(controller().getPageSequence().getCurrentKind(), instlogic::PageKindDestination);
        const std::u16string text = boxes().shown().back().text;
        EXPECT_EQ(
            text.rfind(u"Cannot install Test Program. There is not enough free disk space.", 0), 0u)
            << utf8(zelutils::CowString(text.c_str()));
      });
      endWizard();
    }
    EXPECT_EQ(runWizard(), IDCANCEL);
    EXPECT_EQ(boxes().shown().size() - boxesBefore, c.leaves ? 0u : 2u);
  }
}

TEST_F(DestinationPageTest, NoFreeBytesKeepNextDisabled) {
  ASSERT_NO_FATAL_FAILURE(start(-1, 0));
  waitForSpace();
  then([this] {
    EXPECT_EQ(textOf(1065), "0.00 kB");
    EXPECT_FALSE(enabled(kPageNextId));
  });
  endWizard();
  EXPECT_EQ(runWizard(), IDCANCEL);
}

TEST_F(DestinationPageTest, TheWipeBoxFollowsTheProjectsPermission) {
  struct Case {
    const char* allowWipe;
    bool shown;
    bool wipeAfterTap;
  } cases[] = {{"Yes", true, true}, {"No", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allowWipe);
    ASSERT_NO_FATAL_FAILURE(start(-1, 5000000, {{"AllowWipe", c.allowWipe}}));
    waitForSpace();
    then([this, c] {
      EXPECT_EQ(visible(1063), c.shown);
      HWND box = GetDlgItem(page().m_hWnd, 1063);
      page().SetDlgItemText(1065, u"stale");
      page().wipeBoxForTesting().setCheck(1);
      page().SendMessage(WM_COMMAND, MAKEWPARAM(1063, BN_CLICKED), reinterpret_cast<LPARAM>(box));
      auto* logic = dynamic_cast<instlogic::PageDestinationLogic*>(controller().getPageLogic());
      ASSERT_NE(logic, nullptr);
      EXPECT_EQ(logic->getWipeOldInstallation(), c.wipeAfterTap);
    });
    // Ticking restarts the scan (its figure then includes what wiping frees).
    if (c.wipeAfterTap) waitForSpace();
    endWizard();
    EXPECT_EQ(runWizard(), IDCANCEL);
  }
}

}  // namespace
}  // namespace installer

namespace installer {
namespace {

// The chosen storage's warning: a write-protected card, the Extended
// Storage of a device that empties it in suspend, none on the internal
// storage. The stand-in's storages have no write protection (and the tests
// run as root, whom file modes do not stop), so the card is one where the
// page's write probe cannot create its file: a folder holds its name.
TEST_F(DestinationPageTest, TheChosenStorageShowsItsWarning) {
  std::filesystem::create_directories(deviceFsRoot() / "SD Card" / "testInstaller");
  ASSERT_NO_FATAL_FAILURE(
      start(platform::DeviceKindRx4, 5000000, {}, "[Storage Extended Storage]\n"));
  waitForSpace();
  then([this] {
    struct Case {
      std::string storage;
      const char* warning;  // null: none
    };
    const Case cases[] = {
        {"SD Card", "The location you have selected seems to be read-only or write protected."},
        {"Extended Storage",
         "Remember to exit the application before suspending the device with Power button"},
        {storageNames().front(), nullptr},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.storage);
      choose(c.storage);
      EXPECT_EQ(visible(1061), c.warning != nullptr);
      EXPECT_EQ(visible(1062), c.warning != nullptr);
      if (c.warning == nullptr) continue;
      EXPECT_EQ(textOf(1061), c.warning);
      EXPECT_TRUE(pagetest::showsBitmap(GetDlgItem(page().m_hWnd, 1062), 223));
      if (c.storage == "SD Card") saveSnapshot("destination-page-read-only.png");
    }
  });
  endWizard();
  EXPECT_EQ(runWizard(), IDCANCEL);
}

}  // namespace
}  // namespace installer
