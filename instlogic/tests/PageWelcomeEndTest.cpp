// The welcome and end pages' logic over a real controller on the test
// device.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Platforms.h"
#include "instlogic/backup/BackupInfo.h"
#include "instlogic/backup/FullBackupRestore.h"
#include "instlogic/tests/SevenZipTestSupport.h"
#include "instlogic/wizard/PageSequence.h"
#include "instlogic/wizard/PageWelcomeLogic.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/RecordingUserQuestions.h"

namespace instlogic {
namespace {

using zelutils::CowString;

class PageWelcomeEndTest : public testsupport::ControllerTest {
 protected:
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
    ASSERT_TRUE(loadInstallData(spec));
    ASSERT_TRUE(loadInstallerInfo(
        testsupport::installerInfoBytes(installerKind, installerPlatform, core::PlatformWin32)));
    controller().setMessageSink(questions_);
  }

  std::shared_ptr<testsupport::RecordingUserQuestions> questions_;
};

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
  PageWelcomeLogic logic(controller(), 0);
  EXPECT_EQ(logic.getChosenMode(), 6);
  EXPECT_TRUE(logic.onBack());
  EXPECT_TRUE(logic.isRestoreFromBackupAllowed());

  // Restore chosen without a path: Next is refused until a path is given.
  logic.setRestoreFromBackup(true);
  EXPECT_TRUE(controller().getRestoreFromBackup());
  EXPECT_FALSE(logic.onNext());
  EXPECT_FALSE(logic.onAutoNext());
  logic.setBackupPath(u"\\Backup\\b.7z");
  EXPECT_EQ(controller().getBackupPath(), u"\\Backup\\b.7z");
  EXPECT_TRUE(logic.onNext());
  logic.setRestoreFromBackup(false);
  logic.setBackupPath(u"");
  EXPECT_TRUE(logic.onNext());

  logic.chooseMode(10);
  EXPECT_EQ(controller().getPageSequence().getMode(), 10);
  EXPECT_EQ(logic.getChosenMode(), 10);

  controller().getSelectedFeatures().insert(std::make_shared<core::Feature>());
  logic.chooseUninstall(true);
  EXPECT_EQ(controller().getPageSequence().getMode(), 5);
  EXPECT_TRUE(controller().getWipeOldInstallation());
  EXPECT_TRUE(controller().getSelectedFeatures().empty());
  EXPECT_FALSE(logic.onBack());
  EXPECT_FALSE(logic.isChangeOffered());
}

TEST_F(PageWelcomeEndTest, MissingFilesTextListsTheFirstHundred) {
  std::vector<CowString> missing;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "\\Data\\file" + std::to_string(i);
    missing.push_back(CowString(std::u16string(name.begin(), name.end()).c_str()));
  }
  controller().setInstalledStateForTesting(0, false, true, true, missing);
  PageWelcomeLogic logic(controller(), 9);
  const std::u16string text(logic.getMissingFilesText().view());
  std::u16string expected;
  for (int i = 0; i < 100; ++i) {
    if (i != 0) expected += u"\r\n";
    expected += missing[i].view();
  }
  EXPECT_EQ(text, expected);

  controller().setInstalledStateForTesting(0, false, false, true, {});
  EXPECT_TRUE(logic.getMissingFilesText().isEmpty());
}

TEST_F(PageWelcomeEndTest, FullBackupIsValidatedBeforeTheRestore) {
  using testing::textBytes;
  const testing::Bytes settings =
      textBytes("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Backup>\n</Backup>\n");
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
  EXPECT_TRUE(logic.validateFullBackup());
  logic.setRestoreFromBackup(true);
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    questions_->messages.clear();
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
      ASSERT_EQ(questions_->messages.size(), 1u);
      EXPECT_EQ(questions_->messages[0].text, c.message);
    }
  }
}

}  // namespace
}  // namespace instlogic
