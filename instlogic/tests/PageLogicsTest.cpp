/*
 * Checks the logic behind the users, destination and custom wizard pages, both called directly and
 * driven through the controller's page sequence. Install settings are loaded first, then a page
 * logic is built on the controller, and its steps are judged by what they leave there: base
 * folder, wipe choice and for whom to install. Attended steps (onNext, onBack) and the unattended
 * one (onAutoNext) differ in what they change, and several tests turn on that difference. Some
 * choices live in static storage that outlasts a page and its controller, so they are reset around
 * tests or rounds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/CustomPageLayout.h"
#include "core/values/Platforms.h"
#include "instlogic/engine/AdministrativeData.h"
#include "instlogic/script/InstallerScriptHost.h"
#include "instlogic/wizard/PageCustomLogic.h"
#include "instlogic/wizard/PageDesktopDestinationLogic.h"
#include "instlogic/wizard/PageDestinationLogic.h"
#include "instlogic/wizard/PageSequence.h"
#include "instlogic/wizard/PageUsersLogic.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/TextConversion.h"

namespace instlogic {
namespace {

// The accepted desktop folder is remembered statically and would leak from one test into the next,
// so it is cleared on both sides of each test.
class PageLogicsTest : public testsupport::ControllerTest {
 protected:
  PageLogicsTest() { PageDesktopDestinationLogic::resetRememberedFolderForTesting(); }
  ~PageLogicsTest() override {
    // The controller goes first, so that no page it still owns is alive when the remembered folder
    // is cleared.
    destroyController();
    PageDesktopDestinationLogic::resetRememberedFolderForTesting();
  }

  // A failed ASSERT_TRUE leaves only this helper; the calling test goes on.
  void loadSettings(std::vector<std::pair<std::string, std::string>> settings) {
    testsupport::InstallDataSpec spec;
    spec.settings = std::move(settings);
    ASSERT_TRUE(loadInstallData(spec));
  }
  PageSequence& sequence() { return controller().getPageSequence(); }
};

// The proposal is base plus folder with blanks trimmed, slashes turned into backslashes and one
// closing backslash: "\Apps/" and "Tools/Viewer/" give "\Apps\Tools\Viewer\". Without a base it
// starts at "\Program Files".
TEST_F(PageLogicsTest, DesktopDefaultDestination) {
  struct Case {
    const char* base;    // InstallFolderBaseWindows; null: not set
    const char* folder;  // InstallFolderWindows
    const char16_t* expected;
  };
  const std::vector<Case> cases = {
      {nullptr, "Tools/Viewer", u"\\Program Files\\Tools\\Viewer\\"},
      {"", " \tTools\\Viewer  ", u"\\Program Files\\Tools\\Viewer\\"},
      {"\\Apps", "", u"\\Apps\\Test Program\\"},
      {"\\Apps/", "Tools/Viewer/", u"\\Apps\\Tools\\Viewer\\"},
      // A base that cannot be expanded proposes nothing.
      {"<NO_SUCH_FOLDER>", "Tools", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    std::vector<std::pair<std::string, std::string>> settings = {
        {"InstallFolderWindows", c.folder}};
    // A null base leaves the setting out altogether, which is a different input from a setting
    // with an empty value.
    if (c.base != nullptr) settings.emplace_back("InstallFolderBaseWindows", c.base);
    loadSettings(settings);
    PageDesktopDestinationLogic logic(controller(), controller().getHalOut());
    EXPECT_EQ(logic.getProposedFolder(), c.expected);
    // A proposal is not yet a choice; the chosen folder stays empty until a step or the user sets
    // it.
    EXPECT_TRUE(logic.getChosenFolder().isEmpty());
  }
}

TEST_F(PageLogicsTest, DesktopDestinationRemembersTheAcceptedFolder) {
  loadSettings({{"InstallFolderWindows", "Tools/Viewer"}});
  {
    // The block ends the first page before the second is built, so the folder can reach the second
    // only through the static memory. Back must not store it; Next must.
    PageDesktopDestinationLogic first(controller(), controller().getHalOut());
    first.setChosenFolder(u"\\Data\\Viewer\\");
    EXPECT_TRUE(first.onBack());
    EXPECT_TRUE(PageDesktopDestinationLogic::getRememberedFolder().isEmpty());
    EXPECT_TRUE(first.onNext());
  }
  // The remembered folder beats the settings, which would propose "\Program Files\Tools\Viewer\",
  // and it counts as already chosen.
  PageDesktopDestinationLogic second(controller(), controller().getHalOut());
  EXPECT_EQ(second.getProposedFolder(), u"\\Data\\Viewer\\");
  EXPECT_EQ(second.getChosenFolder(), u"\\Data\\Viewer\\");
}

// The unattended step makes the proposal the choice and passes it to the path resolver as base
// folder, but unlike onNext() it does not remember it for later pages.
TEST_F(PageLogicsTest, UnattendedDesktopDestinationTakesTheProposedFolder) {
  loadSettings({{"InstallFolderWindows", "Tools/Viewer"}});
  PageDesktopDestinationLogic logic(controller(), controller().getHalOut());
  EXPECT_TRUE(logic.onAutoNext());
  EXPECT_EQ(logic.getChosenFolder(), u"\\Program Files\\Tools\\Viewer\\");
  EXPECT_EQ(controller().getPathResolver()->baseFolder(), u"\\Program Files\\Tools\\Viewer\\");
  EXPECT_TRUE(PageDesktopDestinationLogic::getRememberedFolder().isEmpty());
}

// Next and Back leave the controller's initial "all users" value alone; only the unattended step
// switches it to the current user.
TEST_F(PageLogicsTest, UnattendedUsersPageInstallsForTheCurrentUser) {
  PageUsersLogic logic(controller(), controller().getHalIn());
  EXPECT_TRUE(logic.onNext());
  EXPECT_TRUE(logic.onBack());
  EXPECT_TRUE(controller().getForAllUsers());
  EXPECT_TRUE(logic.onAutoNext());
  EXPECT_FALSE(controller().getForAllUsers());
}

// A destination that the administrative settings applied is the run's
// choice: the unattended steps of the users and both destination pages keep
// it (folder, wipe choice, for whom); without one they take their own.
TEST_F(PageLogicsTest, UnattendedPagesKeepTheDestinationOfTheSettings) {
  for (const bool fromSettings : {false, true}) {
    SCOPED_TRACE(fromSettings);
    // The device page's storage selection is static too, and would carry over from the first round
    // to the second.
    PageDestinationLogic::resetSelectedStorageForTesting();
    InstallerOptions options;
    options.configurationMode = ConfigurationModeUse;
    // Each round gets a new controller, because the options, the destination flag and the wipe
    // choice belong to it.
    makeController(options);
    loadSettings({{"InstallFolderWindows", "Tools/Viewer"}, {"InstallFolderMobile", "Viewer"}});
    if (fromSettings) {
      AdministrativeData& data = *controller().getAdministrativeData();
      data.setTargetDir(u"\\Stored\\Viewer");
      data.setHasDestination(true);
      data.setWipeOldInstallation(true);
      data.setForAnyone(true);
    } else {
      // Starts from true so that the final check can tell that the unattended steps cleared the
      // wipe choice.
      controller().setWipeOldInstallation(true);
    }
    // Must follow the filling of the administrative data, as this call carries the stored
    // destination over to the controller.
    controller().applyAdministrativeSelection();
    EXPECT_EQ(controller().hasDestinationFromSettings(), fromSettings);
    // Kept as a reference on purpose: the checks below read the base folder anew after each page
    // has changed it.
    const CowString& folder = controller().getPathResolver()->baseFolder();

    PageUsersLogic users(controller(), controller().getHalIn());
    EXPECT_TRUE(users.onAutoNext());
    EXPECT_EQ(controller().getForAllUsers(), fromSettings);

    PageDesktopDestinationLogic desktop(controller(), controller().getHalOut());
    EXPECT_TRUE(desktop.onAutoNext());
    // Without stored settings the users page has just chosen the current user, so the proposal
    // starts at "\Application Data" rather than "\Program Files". The pages must therefore run in
    // this order.
    EXPECT_EQ(testsupport::utf8(folder),
              fromSettings ? "\\Stored\\Viewer" : "\\Application Data\\Tools\\Viewer\\");
    EXPECT_EQ(desktop.getChosenFolder(), folder);

    // Writes the same base folder as the desktop page, this time from InstallFolderMobile and
    // without a closing backslash.
    PageDestinationLogic device(controller(), controller().getHalOut());
    EXPECT_TRUE(device.onAutoNext());
    EXPECT_EQ(testsupport::utf8(folder),
              fromSettings ? "\\Stored\\Viewer" : "\\Program Files\\Viewer");
    EXPECT_EQ(controller().getWipeOldInstallation(), fromSettings);
  }
}

TEST_F(PageLogicsTest, SwitchingThroughUsersDestinationAndCustomPages) {
  loadSettings({{"AskForWhichUsers", "Prompt"}, {"InstallFolderWindows", "Viewer"}});
  auto extra = std::make_shared<core::CustomPage>();
  extra->setName(u"Extra");
  controller().getInstallData().addCustomPage(extra);
  // The bracketed name is the anchor: Extra is placed directly behind the destination page.
  controller().getInstallData().setCustomPagesSequence(u"[Destination page]Extra;");
  controller().setTargetPlatform(core::PlatformWin32);
  sequence().setMode(WizardModeInstall);
  // Custom page 13 stands right after 8, the desktop destination, and before 11 and 12: the order
  // comes from the sequence, not from the numbers.
  ASSERT_EQ(sequence().getKinds(), (std::vector<std::int32_t>{1, 2, 4, 6, 8, 13, 11, 12}));

  // The live logic after each step, and the kind the sequence is on.
  const auto expectLive = [this](std::int32_t kind) {
    // Fetched anew on each call, since every step replaces the live logic and an older pointer
    // would dangle.
    PageLogic* live = controller().getPageLogic();
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(sequence().getCurrentKind(), kind);
    EXPECT_EQ(dynamic_cast<PageUsersLogic*>(live) != nullptr, kind == PageKindUsers);
    EXPECT_EQ(dynamic_cast<PageDesktopDestinationLogic*>(live) != nullptr,
              kind == PageKindDesktopDestination);
    auto* custom = dynamic_cast<PageCustomLogic*>(live);
    // Custom pages have no fixed kind of their own; any number from PageKindFirstCustom upwards is
    // one.
    EXPECT_EQ(custom != nullptr, kind >= PageKindFirstCustom);
  };
  sequence().jumpToKind(PageKindUsers);
  expectLive(PageKindUsers);
  ASSERT_TRUE(controller().next());
  expectLive(PageKindDesktopDestination);
  ASSERT_TRUE(controller().next());
  expectLive(13);
  EXPECT_EQ(dynamic_cast<PageCustomLogic*>(controller().getPageLogic())->getPage(), extra);
  // Only answers whether the page may be left. The sequence stays on 13, as the following back()
  // reaches the destination page.
  EXPECT_TRUE(controller().getPageLogic()->onAutoNext());
  ASSERT_TRUE(controller().back());
  expectLive(PageKindDesktopDestination);
  ASSERT_TRUE(controller().back());
  expectLive(PageKindUsers);
}

// Counts the script hosts a custom page makes.
class CountingCustomLogic : public PageCustomLogic {
 public:
  using PageCustomLogic::PageCustomLogic;
  int hostsMade = 0;

 protected:
  // Counts before handing over to the real factory, so the scripts still run in a genuine host.
  std::unique_ptr<InstallerScriptHost> createScriptHost() override {
    ++hostsMade;
    return PageCustomLogic::createScriptHost();
  }
};

// A script must define exec() or execEx(). exec() succeeds unless it raises an error; execEx()
// returns a code and a message, and only a code that reads as zero succeeds. So ' 0' passes and
// its message is replaced by "Ok", while '3' fails and keeps "Disk full". Errors while loading and
// errors while running give different messages.
TEST_F(PageLogicsTest, CustomPageScriptAnswers) {
  struct Case {
    const char* script;
    bool result;
    const char16_t* message;  // null: not looked at
  };
  const std::vector<Case> cases = {
      {"function exec() end", true, nullptr},
      // "exec" wins over "execEx".
      {"function exec() end\nfunction execEx() return '5', 'no' end", true, nullptr},
      {"function exec() error('boom') end", false, u"Script not executed"},
      {"function execEx() return '0', '' end", true, u"Ok"},
      {"function execEx() return ' 0', 'ignored' end", true, u"Ok"},
      {"function execEx() return '3', 'Disk full' end", false, u"Disk full"},
      {"function execEx() return '-1', 'Refused' end", false, u"Refused"},
      {"function execEx() return 0, 'Number' end", true, u"Ok"},
      // A code that is no number is no success.
      {"function execEx() return 'done', 'No code' end", false, u"No code"},
      {"function execEx() error('broken') end", false, u"Script not executed"},
      {"x = 1", false, u"Script not executed"},
      {"function exec( end", false, u"Script not loaded"},
      {"error('at load')", false, u"Script not loaded"},
  };
  PageCustomLogic logic(controller(), nullptr);
  // One logic serves all cases, yet no script sees the functions of an earlier one: "x = 1" fails
  // although exec() was defined before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Prefilled so that a message left untouched shows up as a mismatch.
    zelutils::CowString message(u"stale");
    EXPECT_EQ(logic.runScript(testsupport::text(c.script), message), c.result);
    if (c.message != nullptr) {
      EXPECT_EQ(message, c.message);
    }
  }
}

// Each page event has its own script, and an event without one is allowed.
TEST_F(PageLogicsTest, CustomPageRunsItsOwnScriptsOnly) {
  auto page = std::make_shared<core::CustomPage>();
  page->setTitle(u"Survey options");
  page->setOnActivationScript(u"function exec() end");
  page->setOnBackScript(u"function execEx() return '2', 'Stay' end");
  CountingCustomLogic logic(controller(), page);
  EXPECT_EQ(logic.getTitle(), u"Survey options");

  // No OnNextScript: Next is allowed without starting Lua.
  EXPECT_TRUE(logic.runNextScript());
  EXPECT_EQ(logic.hostsMade, 0);
  EXPECT_TRUE(logic.runActivationScript());
  EXPECT_FALSE(logic.runBackScript());
  // One host for each script that ran, activation and Back; the refusal with code 2 needed a host
  // as well.
  EXPECT_EQ(logic.hostsMade, 2);

  // Without a definition there is nothing to run.
  CountingCustomLogic bare(controller(), nullptr);
  EXPECT_TRUE(bare.runActivationScript());
  EXPECT_TRUE(bare.runNextScript());
  EXPECT_TRUE(bare.runBackScript());
  EXPECT_TRUE(bare.getTitle().isEmpty());
  EXPECT_EQ(bare.hostsMade, 0);
}

}  // namespace
}  // namespace instlogic
