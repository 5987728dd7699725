// The welcome and end pages' logic over a real controller on the test
// device.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/values/Platforms.h"
#include "instlogic/backup/BackupInfo.h"
#include "instlogic/backup/FullBackupRestore.h"
#include "instlogic/tests/SevenZipTestSupport.h"
#include "instlogic/wizard/FinishListener.h"
#include "instlogic/wizard/PageEndInstallLogic.h"
#include "instlogic/wizard/PageSequence.h"
#include "instlogic/wizard/PageWelcomeLogic.h"
#include "platform/PathText.h"
#include "shim/kernel/Registry.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/RecordingPlatformAccess.h"
#include "testsupport/RecordingUserQuestions.h"

namespace instlogic {
namespace {

using zelutils::CowString;

class PageWelcomeEndTest : public testsupport::ControllerTest {
 protected:
  // The questions object is made once and handed to each controller that prepare() makes, so its
  // messages pile up over several calls until a test clears them.
  PageWelcomeEndTest() {
    questions_ = std::make_shared<testsupport::RecordingUserQuestions>();
    prepare({});
  }

  // A fresh controller with the options, the project (ProgramVersion 2.4.1)
  // and a full installer of this kind on the PC or the controller.
  void prepare(const InstallerOptions& options,
               std::int32_t installerKind = core::InstallerKindFull,
               std::int32_t installerPlatform = core::InstallerPlatformPC) {
    makeController(options);
    testsupport::InstallDataSpec spec;
    spec.programVersion = "2.4.1";
    spec.settings = {{"AllowRestoreFromBackup", "Yes"}};
    // A fatal assertion needs a function returning void, which is why this setup is not written in
    // the constructor itself. A failure here ends prepare() but not its caller.
    ASSERT_TRUE(loadInstallData(spec));
    ASSERT_TRUE(loadInstallerInfo(
        testsupport::installerInfoBytes(installerKind, installerPlatform, core::PlatformWin32)));
    controller().setMessageSink(questions_);
  }

  std::shared_ptr<testsupport::RecordingUserQuestions> questions_;
};

// Each row sets up one installed state and wizard mode and lists the page's four answers. The
// variant follows the mode in these rows: 1 gives 0, 7 gives 2, 3 and 4 give 3, 9 gives 4, and 5,
// 6 and 10 give 1. Offering a repair and being able to repair are separate answers: the update row
// can repair but doesn't offer it, and the row that is broken and not repairable is the other way
// round.
TEST_F(PageWelcomeEndTest, WelcomeVariantsAndOffers) {
  struct Case {
    const char* what;
    std::int32_t kind;
    std::int32_t platform;
    bool uninstallMode;
    std::int32_t mode;
    std::int32_t relation;
    bool olderFormat;
    bool broken;
    bool repairable;
    std::int32_t variant;
    bool change;
    bool repairOffered;
    bool canRepair;
  };
  // In mode 9 a repair is possible just in the row that is both broken and repairable. In mode 6
  // an unbroken installation can be repaired too, unless the installer format is older.
  const Case cases[] = {
      {"first installation", core::InstallerKindFull, core::InstallerPlatformPC, false, 1, 0, false,
       false, true, 0, true, true, true},
      {"maintenance", core::InstallerKindFull, core::InstallerPlatformPC, false, 6, 0, false, false,
       true, 1, true, true, true},
      {"previous generation", core::InstallerKindFull, core::InstallerPlatformPC, false, 7, -1,
       false, false, true, 2, true, false, true},
      {"update", core::InstallerKindFull, core::InstallerPlatformPC, false, 3, 1, false, false,
       true, 3, true, false, true},
      {"add/remove features", core::InstallerKindFull, core::InstallerPlatformPC, false, 4, 0,
       false, false, true, 3, true, true, true},
      {"repair", core::InstallerKindFull, core::InstallerPlatformPC, false, 10, 0, false, false,
       true, 1, true, true, true},
      {"broken and repairable", core::InstallerKindFull, core::InstallerPlatformPC, false, 9, 0,
       false, true, true, 4, true, true, true},
      // Only Uninstall is left.
      {"broken, not repairable", core::InstallerKindFull, core::InstallerPlatformPC, false, 9, 0,
       false, true, false, 4, true, true, false},
      {"repair mode 9 over an unbroken one", core::InstallerKindFull, core::InstallerPlatformPC,
       false, 9, 0, false, false, true, 4, true, true, false},
      {"older installer format", core::InstallerKindFull, core::InstallerPlatformPC, false, 6, 0,
       true, false, true, 1, true, false, false},
      {"device installer", core::InstallerKindFull, core::InstallerPlatformController, false, 6, 0,
       false, false, true, 1, true, false, true},
      // No update source answers: a web installer offers no change.
      {"web installer", core::InstallerKindWeb, core::InstallerPlatformPC, false, 6, 0, false,
       false, true, 1, false, true, true},
      {"uninstall chosen", core::InstallerKindFull, core::InstallerPlatformPC, false, 5, 0, false,
       false, true, 1, false, true, true},
      {"uninstall_mode", core::InstallerKindFull, core::InstallerPlatformPC, true, 6, 0, false,
       false, true, 1, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallerOptions options;
    options.uninstallMode = c.uninstallMode;
    prepare(options, c.kind, c.platform);
    controller().setInstalledStateForTesting(c.relation, c.olderFormat, c.broken, c.repairable, {});
    // Must come after prepare(), which replaces the controller and with it the sequence, the
    // installed state and the mode of the row before.
    controller().getPageSequence().setMode(c.mode);
    PageWelcomeLogic logic(controller(), controller().getPageSequence().getMode());
    EXPECT_EQ(logic.getWelcomeVariant(), c.variant);
    EXPECT_EQ(logic.isChangeOffered(), c.change);
    EXPECT_EQ(logic.isRepairOffered(), c.repairOffered);
    EXPECT_EQ(logic.canRepair(), c.canRepair);
  }
}

TEST_F(PageWelcomeEndTest, WelcomeChoices) {
  controller().getPageSequence().setMode(6);
  // The mode passed here is 0 while the sequence holds 6, so the 6 expected below can't come from
  // the constructor argument.
  PageWelcomeLogic logic(controller(), 0);
  EXPECT_EQ(logic.getChosenMode(), 6);
  EXPECT_TRUE(logic.onBack());
  EXPECT_TRUE(logic.isRestoreFromBackupAllowed());

  // Restore chosen without a path: Next is refused until a path is given.
  logic.setRestoreFromBackup(true);
  // The choice and the path are kept in the controller, so they can be read there as soon as the
  // page sets them.
  EXPECT_TRUE(controller().getRestoreFromBackup());
  EXPECT_FALSE(logic.onNext());
  EXPECT_FALSE(logic.onAutoNext());
  logic.setBackupPath(u"\\Backup\\b.7z");
  EXPECT_EQ(controller().getBackupPath(), u"\\Backup\\b.7z");
  EXPECT_TRUE(logic.onNext());
  // With the restore switched off an empty path no longer blocks Next, so the path matters just
  // while a restore is chosen.
  logic.setRestoreFromBackup(false);
  logic.setBackupPath(u"");
  EXPECT_TRUE(logic.onNext());

  logic.chooseMode(10);
  EXPECT_EQ(controller().getPageSequence().getMode(), 10);
  EXPECT_EQ(logic.getChosenMode(), 10);

  // Puts something into the selection, as the check that choosing uninstall empties it would
  // otherwise prove nothing.
  controller().getSelectedFeatures().insert(std::make_shared<core::Feature>());
  // The argument asks for the old installation to be wiped and ends up in the controller. The call
  // also sets mode 5, and in that mode Back is refused and no change is offered, whereas Back was
  // accepted in mode 6 above.
  logic.chooseUninstall(true);
  EXPECT_EQ(controller().getPageSequence().getMode(), 5);
  EXPECT_TRUE(controller().getWipeOldInstallation());
  EXPECT_TRUE(controller().getSelectedFeatures().empty());
  EXPECT_FALSE(logic.onBack());
  EXPECT_FALSE(logic.isChangeOffered());
}

// The list shows device paths as the device spells them, with "\\", also
// for names recorded with "/".
TEST_F(PageWelcomeEndTest, MissingFilesTextListsTheFirstHundred) {
  std::vector<CowString> missing;
  std::u16string expected;
  for (int i = 0; i < 150; ++i) {
    const std::string number = std::to_string(i);
    // Even numbers are recorded with "\" and odd ones with "/". Entry 1, "/Data/file1", is
    // therefore expected as "\Data\file1" in the text.
    const std::string name = (i % 2 == 0 ? "\\Data\\file" : "/Data/file") + number;
    missing.push_back(CowString(std::u16string(name.begin(), name.end()).c_str()));
    // Entries 100 to 149 are recorded as missing but not expected in the text, so the cut falls
    // after file99.
    if (i >= 100) continue;
    // The line break goes between entries, so the text has none at its start or end.
    if (i != 0) expected += u"\r\n";
    expected += u"\\Data\\file" + std::u16string(number.begin(), number.end());
  }
  controller().setInstalledStateForTesting(0, false, true, true, missing);
  PageWelcomeLogic logic(controller(), 9);
  EXPECT_EQ(std::u16string(logic.getMissingFilesText().view()), expected);

  // The same logic object is asked again after the controller's state changed, so the text has to
  // be built from the current state and not from a copy taken at construction.
  controller().setInstalledStateForTesting(0, false, false, true, {});
  EXPECT_TRUE(logic.getMissingFilesText().isEmpty());
}

TEST_F(PageWelcomeEndTest, FullBackupIsValidatedBeforeTheRestore) {
  using testing::textBytes;
  const testing::Bytes settings =
      textBytes("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Backup>\n</Backup>\n");
  // Builds an info.xml with the given backup format version and program version. Against the
  // project's 2.4.1, program version 3.0 counts as a future one. EXPECT_TRUE is used because a
  // fatal assertion can't stand in a lambda that returns a value.
  const auto info = [](std::int32_t backupVersion, const char16_t* programVersion) {
    BackupInfo backupInfo;
    backupInfo.backupVersion = backupVersion;
    backupInfo.programVersion = core::VersionNumber(CowString(programVersion));
    testing::Bytes bytes;
    EXPECT_TRUE(writeBackupInfo(backupInfo, bytes));
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<testing::SourceFile> files;  // empty: not an archive
    std::u16string message;                  // empty: none
  };
  // Every refused row but the first is a readable archive with a single fault, so each message can
  // be tied to one check. The two version rows carry a valid settings.xml for that reason.
  const std::vector<Case> cases = {
      {"not a backup", {}, u"The selected full backup is not valid."},
      {"no settings.xml",
       {{u"info.xml", info(1, u"2.4.1")}},
       u"The selected full backup doesn't contain required configuration files.\nPlease "
       u"regenerate the backup."},
      {"a broken settings.xml",
       {{u"settings.xml", textBytes("<Backup><Item")}, {u"info.xml", info(1, u"2.4.1")}},
       u"The selected full backup contains invalid configuration files.\nPlease regenerate the "
       u"backup."},
      {"version 2",
       {{u"settings.xml", settings}, {u"info.xml", info(2, u"2.4.1")}},
       u"The selected full backup is not compatible with this installer version.\nPlease "
       u"regenerate the backup."},
      {"a future program version",
       {{u"settings.xml", settings}, {u"info.xml", info(1, u"3.0")}},
       u"The selected full backup is made for a future program version. It cannot be used for "
       u"this program version."},
      {"a valid backup", {{u"settings.xml", settings}, {u"info.xml", info(1, u"2.4.1")}}, u""},
  };
  PageWelcomeLogic logic(controller(), 1);
  // Nothing is checked while no restore is chosen.
  logic.setBackupPath(u"\\Backup\\missing.7z");
  // The path names a file that was not put on the device, and the answer is still true.
  EXPECT_TRUE(logic.validateFullBackup());
  logic.setRestoreFromBackup(true);
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The questions object is shared by all rows; without clearing, the count of one message would
    // fail from the second refused row on.
    questions_->messages.clear();
    // Gives each row its own file, b0.7z to b5.7z for the six rows. The number is a single
    // character counted up from '0', so this works for at most ten rows.
    const std::u16string path = u"\\Backup\\b" + std::u16string(1, u'0' + index++) + u".7z";
    if (c.files.empty()) {
      testing::putDeviceFile(path, textBytes("not an archive"));
    } else {
      ASSERT_TRUE(testing::writeArchive(platform(), path, c.files));
    }
    logic.setBackupPath(CowString(path.c_str()));
    EXPECT_EQ(logic.validateFullBackup(), c.message.empty());
    if (c.message.empty()) {
      EXPECT_TRUE(questions_->messages.empty());
    } else {
      // Fatal, because the next line reads element 0 and must not run on an empty list.
      ASSERT_EQ(questions_->messages.size(), 1u);
      EXPECT_EQ(questions_->messages[0].text, c.message);
    }
  }
}

// The end page over a device of a forced kind; the installer side is given
// separately, so the two can differ.
class PageEndInstallTest : public testsupport::ControllerTest {
 protected:
  // Answers the reboot question as told and records that it was asked.
  class RebootQuestions : public testsupport::RecordingUserQuestions {
   public:
    bool askReboot() override {
      ++asked;
      return answer;
    }
    bool answer = true;
    int asked = 0;
  };

  PageEndInstallTest() { prepare({}, 3); }

  // Builds everything anew: the target platform with its forced device kind, the controller, the
  // project and the questions. Mode 2 is the starting point, and tests that need another mode,
  // state or reboot flag must set it after this call, since the new controller doesn't carry it
  // over.
  void prepare(const InstallerOptions& options, std::int32_t targetKind) {
    target_ = std::make_shared<testsupport::RecordingPlatformAccess>(platform());
    target_->forceDeviceKind(targetKind);
    makeController(options, target_);
    testsupport::InstallDataSpec spec;
    spec.programName = "Field Tools";
    spec.programVersion = "2.4.1";
    ASSERT_TRUE(loadInstallData(spec));
    controller().setTargetPlatform(core::PlatformWin32);
    controller().getPageSequence().setMode(2);
    // A new object for each call, so asked starts at 0 and answer at true for each table row.
    questions_ = std::make_shared<RebootQuestions>();
    controller().setMessageSink(questions_);
  }

  // Registers a script action whose body is wrapped in a function exec(); an empty body gives a
  // script that does nothing. The action is returned so that a test can still change its type or
  // execution mask. The tests that run or offer such actions also name them in the custom actions
  // sequence.
  std::shared_ptr<core::CustomAction> addScript(const char16_t* name, std::int32_t postInstallMode,
                                                const std::string& body = "") {
    auto action = std::make_shared<core::CustomAction>();
    action->setName(name);
    action->setActionType(core::CustomActionRunScript);
    action->setPostInstallMode(postInstallMode);
    action->setPostInstallText(CowString(name) + u" caption");
    const std::string script = "function exec()\n" + body + "\nend\n";
    // Widens the script byte by byte, which is right for ASCII text; a multi-byte character in the
    // body would be split into several wrong ones.
    action->setCommand(CowString(std::u16string(script.begin(), script.end()).c_str()));
    controller().getInstallData().addCustomAction(action);
    return action;
  }

  // Looks for the exact text anywhere in the list, so other messages before or after it don't
  // matter.
  bool hasMessage(const std::u16string& text) const {
    for (const auto& message : questions_->messages) {
      if (message.text == text) return true;
    }
    return false;
  }

  std::shared_ptr<testsupport::RecordingPlatformAccess> target_;
  std::shared_ptr<RebootQuestions> questions_;
};

TEST_F(PageEndInstallTest, RebootDecision) {
  struct Case {
    const char* what;
    std::int32_t kind;
    bool createBackup;
    std::int32_t updateMode;
    bool noWelcome;
    std::int32_t state;
    bool rebootRequired;
    bool answer;
    bool result;
    bool asked;
  };
  // Kinds 15 to 17 reboot without a question, even with no reboot required or, for kind 16, with
  // state 1. For kind 17 the create_backup option or a new version update turns this off. Kind 3
  // asks just when a reboot is required, the welcome page is not suppressed and the state is not
  // 2, and then follows the answer.
  const Case cases[] = {
      {"kind 15", 15, false, UpdateModeNone, false, 0, true, false, true, false},
      {"kind 16", 16, false, UpdateModeNone, false, 1, false, false, true, false},
      {"kind 17", 17, false, UpdateModeNone, false, 0, false, false, true, false},
      {"kind 17, create_backup", 17, true, UpdateModeNone, false, 0, false, false, false, false},
      {"kind 17, newversion", 17, false, UpdateModeNewVersion, false, 0, false, false, false,
       false},
      {"reboot required, yes", 3, false, UpdateModeNone, false, 0, true, true, true, true},
      {"reboot required, no", 3, false, UpdateModeNone, false, 0, true, false, false, true},
      {"no_welcome", 3, false, UpdateModeNone, true, 0, true, true, false, false},
      {"no changes", 3, false, UpdateModeNone, false, 2, true, true, false, false},
      {"no reboot required", 3, false, UpdateModeNone, false, 0, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallerOptions options;
    options.createBackup = c.createBackup;
    options.updateMode = c.updateMode;
    options.noWelcome = c.noWelcome;
    prepare(options, c.kind);
    controller().setInstallState(c.state);
    controller().setRebootRequired(c.rebootRequired);
    questions_->answer = c.answer;
    PageEndInstallLogic logic(controller(), controller().getHalIn());
    // Starts as the opposite of the expected value, so the check below fails if finish() leaves
    // the output untouched.
    bool reboot = !c.result;
    EXPECT_EQ(logic.finish(true, reboot), c.result);
    EXPECT_EQ(reboot, c.result);
    EXPECT_EQ(questions_->asked, c.asked ? 1 : 0);
    EXPECT_TRUE(questions_->messages.empty());
  }

  // A failed finish action is reported, and the decision goes on.
  prepare({}, 3);
  controller().setInstallState(0);
  controller().setRebootRequired(true);
  PageEndInstallLogic logic(controller(), controller().getHalIn());
  bool reboot = false;
  // The user's default answer is yes and a reboot is required, so the result is true although the
  // finish action is passed in as failed.
  EXPECT_TRUE(logic.finish(false, reboot));
  EXPECT_TRUE(reboot);
  EXPECT_TRUE(hasMessage(u"Error executing post installation routines."));
}

TEST_F(PageEndInstallTest, LaunchCaption) {
  // The launch program: LaunchApp in the target folder.
  const auto prepareLaunch = [&](std::int32_t mode, std::int32_t state) {
    controller().getPageSequence().setMode(mode);
    controller().setInstallState(state);
  };
  struct Case {
    const char* what;
    std::int32_t installerKind;
    std::int32_t mode;
    std::int32_t state;
    bool rebootRequired;
    bool expected;
  };
  // A caption needs state 0 in mode 2, while state 2 is enough in mode 6 and mode 11 accepts even
  // state 1. Mode 5, a pending reboot, or an installer side of kind 4 against the target's kind 3
  // each withhold it.
  const Case cases[] = {
      {"an installation", 3, 2, 0, false, true},
      {"without changes", 3, 6, 2, false, true},
      {"mode 11 whatever the state", 3, 11, 1, false, true},
      {"failed", 3, 2, 1, false, false},
      {"an uninstall", 3, 5, 0, false, false},
      {"another device kind", 4, 2, 0, false, false},
      {"a reboot pending", 3, 2, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prepare({}, 3);
    ASSERT_TRUE(controller().getInstallData().settings().set(core::PropertyLaunchApp,
                                                             u"\\Prog\\tools.exe"));
    // The program named by the setting is put on the device in every row, so a missing file can't
    // be the reason for a withheld caption.
    testing::putDeviceFile(u"\\Prog\\tools.exe", testing::textBytes("exe"));
    prepareLaunch(c.mode, c.state);
    controller().setRebootRequired(c.rebootRequired);
    // Wraps the same test device as the target but with its own forced kind, which lets the two
    // sides disagree.
    auto installerSide = std::make_shared<testsupport::RecordingPlatformAccess>(platform());
    installerSide->forceDeviceKind(c.installerKind);
    PageEndInstallLogic logic(controller(), installerSide);
    CowString text;
    EXPECT_EQ(logic.getLaunchCaption(text), c.expected);
    if (c.expected) {
      EXPECT_EQ(text, u"Field Tools");
    }
  }

  // The launch override's program is shown in place of the program name.
  controller().overrideLaunchProgram(u"\\Prog\\other.exe", u"");
  PageEndInstallLogic logic(controller(), target_);
  CowString text;
  controller().getPageSequence().setMode(2);
  controller().setInstallState(0);
  // The last table row left a reboot pending on this same controller, which would withhold the
  // caption. The logic was built before these three calls, so it has to read mode, state and
  // reboot flag when asked.
  controller().setRebootRequired(false);
  ASSERT_TRUE(logic.getLaunchCaption(text));
  EXPECT_EQ(text, u"\\Prog\\other.exe");
}

TEST_F(PageEndInstallTest, ActiveSetupEntries) {
  const auto valueOf = [&](const std::u16string& key, const char16_t* name) {
    std::uint32_t type = 0;
    char16_t buffer[260] = {};
    // The size is in bytes, not characters: 260 two-byte characters make 520.
    std::uint32_t size = sizeof(buffer);
    if (!platform()->queryRegistryValue(HKEY_LOCAL_MACHINE, CowString(key.c_str()), 0, name, type,
                                        buffer, size)) {
      return std::u16string(u"<none>");
    }
    // A DWORD arrives in the same buffer, so its low half is the first character on a
    // little-endian machine. A value of 1 becomes "dword:1"; just single digits come out readable.
    if (type == REG_DWORD) return u"dword:" + std::u16string(1, u'0' + buffer[0]);
    return std::u16string(buffer);
  };
  const std::u16string uuid = u"{0F8FAD5B-D9CB-469F-A165-70867728950E}";
  // Both entries end in the same id and differ in the base key, which keeps the finalize and the
  // validate command apart.
  const std::u16string finalizeKey = PageEndInstallLogic::kActiveSetupKey + uuid;
  const std::u16string validateKey = PageEndInstallLogic::kActiveSetupValidationKey + uuid;

  // Nothing without a required reboot, even with pending registrations.
  controller().getInstalledLog()->addPendingPath(u"\\Windows\\a.dll");
  {
    PageEndInstallLogic logic(controller(), controller().getHalIn());
    EXPECT_TRUE(logic.onAutoNext());
  }
  EXPECT_EQ(valueOf(finalizeKey, u"StubPath"), u"<none>");
  // Nothing without pending registrations.
  controller().setRebootRequired(true);
  // Takes away the path added above by its index, so a reboot is now required while the list of
  // pending registrations is empty.
  controller().getInstalledLog()->removePendingPath(0);
  {
    PageEndInstallLogic logic(controller(), controller().getHalIn());
    logic.registerActiveSetup();
  }
  EXPECT_EQ(valueOf(finalizeKey, u"StubPath"), u"<none>");

  // A packages folder with a blank ("merge projects") is quoted; one
  // without stays as it is, separators turned into "\".
  for (const bool merge : {false, true}) {
    SCOPED_TRACE(merge);
    ASSERT_TRUE(controller().getInstallData().settings().set(core::PropertyMergeProject,
                                                             merge ? u"Yes" : u"No"));
    // Needed for anything to be written, together with the required reboot set before the loop.
    controller().getInstalledLog()->addPendingPath(u"\\Windows\\a.dll");
    PageEndInstallLogic logic(controller(), controller().getHalIn());
    logic.registerActiveSetup();
    CowString setup = platform::joinPath(controller().getPackagesBaseFolder(), u"setup.exe");
    setup.replaceChar(u'/', u'\\');
    std::u16string setupPath(setup.view());
    // Guards the test's own setup: the merged project must yield a folder with a blank and the
    // other one must not, or the quoting below would not be exercised.
    EXPECT_EQ(setupPath.find(u' ') != std::u16string::npos, merge);
    if (merge) setupPath = u"\"" + setupPath + u"\"";
    EXPECT_EQ(valueOf(finalizeKey, u"StubPath"), setupPath + u" finalize_registrations");
    EXPECT_EQ(valueOf(validateKey, u"StubPath"), setupPath + u" validate_registrations");
  }
  EXPECT_EQ(valueOf(finalizeKey, u""), u"Field Tools - Component registrations");
  EXPECT_EQ(valueOf(finalizeKey, u"IsInstalled"), u"dword:1");
  // Active Setup separates the parts of a version with commas, so the project's 2.4.1 is stored as
  // 2,4,1.
  EXPECT_EQ(valueOf(finalizeKey, u"Version"), u"2,4,1");
  EXPECT_EQ(valueOf(validateKey, u""), u"Field Tools - Validation");
  EXPECT_EQ(valueOf(validateKey, u"IsInstalled"), u"dword:1");
  EXPECT_EQ(valueOf(validateKey, u"Version"), u"2,4,1");
}

TEST_F(PageEndInstallTest, PostExitActionAndFinishWorker) {
  struct Listener : FinishListener {
    void finishStarted() override { ++started; }
    // The results are kept in the order of the calls, which shows that the two workers did not
    // overlap or swap.
    void finishDone(bool result) override { results.push_back(result); }
    int started = 0;
    std::vector<bool> results;
  };
  // The first three actions must each be passed over for a different reason: this one for its
  // type, the next for an execution mask that doesn't fit the installation mode, the third because
  // it is not to be shown. "Offered" is then the first one left, and "Fails" behind it is not
  // returned.
  addScript(u"Feature", core::CustomActionShowChecked)
      ->setActionType(core::CustomActionFeatureScript);
  addScript(u"UninstallOnly", core::CustomActionShowChecked)->setExecutionMask(2);
  addScript(u"Hidden", core::CustomActionDontShow);
  addScript(u"Offered", core::CustomActionShowUnchecked,
            "local f = io.open('\\\\ran.txt', 'a') f:write('Offered;') f:close()");
  addScript(u"Fails", core::CustomActionShowChecked, "error('broken')");
  controller().getInstallData().setCustomActionsSequence(
      u"[POST-EXIT]Feature,UninstallOnly,Hidden,Offered,Fails;");

  // Declared outside the block so that it outlives the logic, whose worker still reports to it
  // while the logic is being destroyed.
  Listener listener;
  {
    PageEndInstallLogic logic(controller(), controller().getHalIn());
    CowString name;
    CowString caption;
    // Starts as true because the action is shown unchecked, so false must have been written by the
    // call.
    bool ticked = true;
    ASSERT_TRUE(logic.getPostExitAction(name, caption, ticked));
    EXPECT_EQ(name, u"Offered");
    EXPECT_EQ(caption, u"Offered caption");
    EXPECT_FALSE(ticked);
    EXPECT_FALSE(logic.queryRunningProgram(1));

    logic.setFinishListener(&listener);
    EXPECT_FALSE(logic.isFinishActionStarted());
    logic.startFinishAction({u"Offered"});
    EXPECT_TRUE(logic.isFinishActionStarted());
    // The second start waits for the first worker; the destructor for the
    // second.
    logic.startFinishAction({u"Fails"});
  }
  // Read after the block on purpose: the destructor has waited for the last worker by then, so the
  // plain counter and vector are no longer written by another thread.
  EXPECT_EQ(listener.started, 2);
  // The script that calls error() counts as a failed finish action, and the one before it keeps
  // its success.
  EXPECT_EQ(listener.results, (std::vector<bool>{true, false}));
  EXPECT_EQ(testing::readHostFile(deviceFsRoot() / "ran.txt"), testing::textBytes("Offered;"));
}

TEST_F(PageEndInstallTest, EnterHookAnswersAndResults) {
  const std::string append = "local f = io.open('\\\\ran.txt', 'a') f:write('";
  addScript(u"Enter", core::CustomActionDontShow, append + "Enter;') f:close()");
  addScript(u"Exit", core::CustomActionShowChecked, append + "Exit;') f:close()");
  controller().getInstallData().setCustomActionsSequence(u"[POST-ENTER]Enter;[POST-EXIT]Exit;");
  controller().getPageSequence().setMode(5);
  controller().setInstallState(3);
  controller().setRestoreIncomplete();
  controller().setSkipFailedFeatures(true);
  // A required reboot with a pending registration: leaving the page still
  // registers nothing.
  controller().setRebootRequired(true);
  // With these two conditions met registerActiveSetup() would write its entries, as
  // ActiveSetupEntries shows. Finding none at the end therefore means that neither Next nor
  // leaving the page calls it.
  controller().getInstalledLog()->addPendingPath(u"\\Windows\\a.dll");
  const std::u16string key = PageEndInstallLogic::kActiveSetupKey +
                             std::u16string(u"{0F8FAD5B-D9CB-469F-A165-70867728950E}");
  {
    PageEndInstallLogic logic(controller(), controller().getHalIn());
    // The enter hook has already run when the constructor returns, before any other call on the
    // logic.
    EXPECT_EQ(testing::readHostFile(deviceFsRoot() / "ran.txt"), testing::textBytes("Enter;"));
    EXPECT_TRUE(logic.onNext());
    EXPECT_FALSE(logic.onBack());
    logic.onLeave(PageKindNone);
    // Both start at -1, a value not set in this test, so the expected 5 and 3 must come from
    // getResult(). Its return value equals the install state here.
    std::int32_t mode = -1;
    std::int32_t state = -1;
    EXPECT_EQ(logic.getResult(mode, state), 3);
    EXPECT_EQ(mode, 5);
    EXPECT_EQ(state, 3);
    EXPECT_EQ(logic.getRestoreResult(), RestoreIncomplete);
    EXPECT_TRUE(logic.getSkipFailedFeatures());
    EXPECT_FALSE(logic.isFinishActionStarted());
  }
  // Still the one entry after the logic is gone: the exit action was not started, so neither
  // leaving the page nor the destructor runs it, and the enter hook did not run twice.
  EXPECT_EQ(testing::readHostFile(deviceFsRoot() / "ran.txt"), testing::textBytes("Enter;"));
  std::uint32_t type = 0;
  char16_t buffer[260] = {};
  std::uint32_t size = sizeof(buffer);
  EXPECT_FALSE(platform()->queryRegistryValue(HKEY_LOCAL_MACHINE, CowString(key.c_str()), 0,
                                              u"StubPath", type, buffer, size));
}

}  // namespace
}  // namespace instlogic
