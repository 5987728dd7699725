/*
 * Creates and removes program shortcuts on a simulated device and compares the files that appear
 * and vanish with those expected for the device kind. A test first calls useKind, which sets the
 * kind and makes the usual target folders, then hands a platform access to the shortcut functions
 * and reads the host file system directly. Table tests give each case its own scratch device, so
 * leftovers of one case cannot satisfy the next. Later tests cover what removal answers, names
 * that climb out of their folder, and failing writes.
 */
#include "platform/DeviceShortcuts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/model/InstallItems.h"
#include "platform/DeviceKind.h"
#include "platform/WinCePlatformAccess.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Device.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/DeviceProfiles.h"
#include "testsupport/RecordingPlatformAccess.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kTarget = u"\\Program Files\\App\\app.exe";  // 26 characters
constexpr std::int32_t kDesktop = 0;
constexpr std::int32_t kPrograms = 1;

class DeviceShortcutsTest : public testsupport::DeviceTest {
 protected:
  // Makes the current device one of that kind whose desktop, menu and
  // launcher folders exist, as they do on every real device.
  void useKind(std::int32_t kind) {
    testsupport::useDeviceProfile(shim::deviceFolder(), kind);
    // A link cannot be written into a missing folder, so these have to exist beforehand. The
    // cold-boot folders are not made here: createDeviceShortcut must create them itself.
    fs::create_directories(shim::deviceFsRoot() / "Windows/Desktop");
    fs::create_directories(shim::deviceFsRoot() / "Windows/Start Menu/Programs");
    fs::create_directories(shim::deviceFsRoot() / "ROMDisk2/INI");
  }

  std::string contentOf(const fs::path& relative) {
    std::ifstream file(shim::deviceFsRoot() / relative, std::ios::binary);
    if (!file) return "<missing>";
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }

  // Every file of the device below its root, as "a/b.lnk", sorted.
  std::vector<std::string> deviceFiles() {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(shim::deviceFsRoot())) {
      if (entry.is_regular_file()) {
        files.push_back(fs::relative(entry.path(), shim::deviceFsRoot()).generic_string());
      }
    }
    // A directory walk has no fixed order. Expected lists must be written sorted too, such as
    // SystemCF before Windows.
    std::sort(files.begin(), files.end());
    return files;
  }

  WinCePlatformAccess device_;
};

TEST_F(DeviceShortcutsTest, LinksGoToThePlacesOfTheDeviceKind) {
  // The number counts the target plus its two quotes: 26 + 2 = 28. The target is ASCII, so
  // characters and bytes agree.
  const std::string link = "28#\"\\Program Files\\App\\app.exe\"";
  struct Case {
    std::int32_t kind;
    std::int32_t linkPos;
    std::vector<std::string> files;
  };
  // The kind can override the requested place: Rx1 puts a desktop link in the programs menu, and
  // Nv2 uses the start menu itself for both positions. Rx9 and Qn6 write two copies. The folder
  // name "Tools" enters one path here, that of the Qn6 programs copy.
  const Case cases[] = {
      {DeviceKindGenericWinMobile6, kPrograms, {"Windows/Start Menu/Programs/My App.lnk"}},
      {DeviceKindRx1, kDesktop, {"Windows/Start Menu/Programs/My App.lnk"}},
      {DeviceKindNv2, kPrograms, {"Windows/Start Menu/My App.lnk"}},
      {DeviceKindNv2, kDesktop, {"Windows/Start Menu/My App.lnk"}},
      // The cold-boot copies, their folders created on the way.
      {DeviceKindRx9,
       kDesktop,
       {"SystemCF/QQStartup/ColdBootCopy/Windows/Desktop/My App.lnk",
        "Windows/Desktop/My App.lnk"}},
      {DeviceKindRx9,
       kPrograms,
       {"SystemCF/QQStartup/ColdBootCopy/Windows/Programs/My App.lnk",
        "Windows/Start Menu/My App.lnk"}},
      {DeviceKindQn6,
       kPrograms,
       {"HARDDISK/Windows/BOOT/Programs/Tools/My App.lnk", "Windows/Start Menu/My App.lnk"}},
      {DeviceKindQn6,
       kDesktop,
       {"HARDDISK/Windows/BOOT/DESKTOP/My App.lnk", "Windows/Desktop/My App.lnk"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", position " << c.linkPos);
    const testsupport::ScratchDevice scratch;
    useKind(c.kind);
    WinCePlatformAccess device;
    const ShortcutSpec shortcut{u"My App", c.linkPos, u"Tools"};
    EXPECT_TRUE(createDeviceShortcut(device, shortcut, kTarget));
    std::vector<std::string> links;
    for (const std::string& file : deviceFiles()) {
      if (file.ends_with(".lnk")) links.push_back(file);
    }
    EXPECT_EQ(links, c.files);
    for (const std::string& file : links) EXPECT_EQ(contentOf(file), link) << file;

    // The Nv2 answers for a programs-menu link it never writes (below).
    EXPECT_EQ(removeDeviceShortcut(device, shortcut), c.kind != DeviceKindNv2);
    // The links must be gone on the Nv2 as well, where the removal just answered false: false does
    // not mean that nothing was deleted.
    for (const std::string& file : links)
      EXPECT_FALSE(fs::exists(shim::deviceFsRoot() / file)) << file;
    // Already gone: a failed removal.
    EXPECT_FALSE(removeDeviceShortcut(device, shortcut));
  }
}

TEST_F(DeviceShortcutsTest, LinkTextCountsAnsiBytes) {
  useKind(DeviceKindGenericWinMobile6);
  fs::create_directories(shim::deviceFsRoot() / "Links");
  // "é" is one ANSI byte (two in UTF-8): 14 bytes + 2.
  ASSERT_TRUE(writeLinkFile(device_, u"\\Links", u"Caf\u00e9", u"\\Caf\u00e9\\caf\u00e9.exe"));
  // The same letter takes two forms: the UTF-8 bytes c3 a9 in the host file name, the single byte
  // e9 in the link's text.
  EXPECT_EQ(contentOf("Links/Caf\xc3\xa9.lnk"), "16#\"\\Caf\xe9\\caf\xe9.exe\"");
  EXPECT_TRUE(deleteLinkFile(device_, u"\\Links", u"Caf\u00e9"));
  EXPECT_FALSE(deleteLinkFile(device_, u"\\Links", u"Caf\u00e9"));
  EXPECT_FALSE(deleteLinkFile(device_, u"\\Links", u""));
  // No folder to write into.
  EXPECT_FALSE(writeLinkFile(device_, u"\\Missing", u"x", kTarget));
}

TEST_F(DeviceShortcutsTest, LauncherEntriesOnTheTotalStations) {
  struct Case {
    std::int32_t kind;
    const char* endNotification;
  };
  const Case cases[] = {
      {DeviceKindTsOnboard, "OFF"},
      {DeviceKindTsKs300e, "OFF"},
      {DeviceKindTsMorwen, "ON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const testsupport::ScratchDevice scratch;
    useKind(c.kind);
    WinCePlatformAccess device;
    // The place does not matter to the launcher.
    for (const std::int32_t linkPos : {kDesktop, kPrograms}) {
      const ShortcutSpec shortcut{u"My App", linkPos, CowString()};
      ASSERT_TRUE(createDeviceShortcut(device, shortcut, kTarget));
      // The space of the name becomes an underscore in the file name but stays in view_name. The
      // whole text is compared, down to the CRLF line ends and the spaces in the display_order
      // line.
      EXPECT_EQ(contentOf("ROMDisk2/INI/My_App.ini"),
                std::string("[Launcher]\r\n"
                            "view_name=My App\r\n"
                            "exe_path=\\Program Files\\App\\app.exe\r\n"
                            "end_notification=") +
                    c.endNotification +
                    "\r\n"
                    "display_order = 2\r\n"
                    "full_screen=ON\r\n");
      EXPECT_TRUE(removeDeviceShortcut(device, shortcut));
      EXPECT_FALSE(fs::exists(shim::deviceFsRoot() / "ROMDisk2/INI/My_App.ini"));
      EXPECT_FALSE(removeDeviceShortcut(device, shortcut));
    }
  }
}

// On this kind, removal deletes the start menu link yet returns the outcome for the programs menu
// below it. At first that menu is empty, so the answer is false although the link is gone; then it
// holds the sole link and the answer is true.
TEST_F(DeviceShortcutsTest, RemovalOnTheNv2AnswersForTheProgramsMenu) {
  useKind(DeviceKindNv2);
  const ShortcutSpec shortcut{u"My App", kPrograms, CowString()};
  ASSERT_TRUE(createDeviceShortcut(device_, shortcut, kTarget));
  EXPECT_FALSE(removeDeviceShortcut(device_, shortcut));
  EXPECT_FALSE(fs::exists(shim::deviceFsRoot() / "Windows/Start Menu/My App.lnk"));

  // A link in the programs menu is removed, and that counts.
  ASSERT_TRUE(writeLinkFile(device_, u"\\Windows\\Start Menu\\Programs", u"My App", kTarget));
  EXPECT_TRUE(removeDeviceShortcut(device_, shortcut));
}

TEST_F(DeviceShortcutsTest, OneMissingCopyFailsTheRemoval) {
  useKind(DeviceKindRx9);
  const ShortcutSpec shortcut{u"My App", kDesktop, CowString()};
  ASSERT_TRUE(createDeviceShortcut(device_, shortcut, kTarget));
  // With the cold-boot copy gone, removal must still delete the desktop link. It answers false
  // because one of two deletions failed, but giving up at that failure would leave a link behind.
  fs::remove(shim::deviceFsRoot() / "SystemCF/QQStartup/ColdBootCopy/Windows/Desktop/My App.lnk");
  EXPECT_FALSE(removeDeviceShortcut(device_, shortcut));
  EXPECT_FALSE(fs::exists(shim::deviceFsRoot() / "Windows/Desktop/My App.lnk"));
}

TEST_F(DeviceShortcutsTest, NamesThatLeaveTheirFolderAreRefused) {
  struct Case {
    std::int32_t kind;
    const char16_t* name;
    const char16_t* folderName;
  };
  // A name may hold neither a separator nor a parent step. The folder name is tried on the Qn6
  // with the programs position because there it becomes part of a path: four steps up from
  // HARDDISK/Windows/BOOT/Programs would reach the device root.
  const Case cases[] = {
      {DeviceKindGenericWinMobile6, u"..\\..\\Evil", u""},
      {DeviceKindGenericWinMobile6, u"a/b", u""},
      {DeviceKindGenericWinMobile6, u"..", u""},
      {DeviceKindTsKs300e, u"..\\..\\Windows\\Evil", u""},
      {DeviceKindQn6, u"My App", u"..\\..\\..\\..\\Evil"},
      {DeviceKindQn6, u"My App", u"Tools/../../Evil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shim::toUtf8(std::u16string(c.name) + u" in " + c.folderName));
    const testsupport::ScratchDevice scratch;
    useKind(c.kind);
    // A file the removal must not reach.
    std::ofstream(shim::deviceFsRoot() / "Evil.lnk") << "keep";
    std::ofstream(shim::deviceFsRoot() / "Evil.ini") << "keep";
    // Taken after the setup, so the comparison shows just what create and remove do. A refused
    // folder name must stop the start menu link too, though that link's path does not contain it.
    const std::vector<std::string> before = deviceFiles();
    WinCePlatformAccess device;
    const ShortcutSpec shortcut{c.name, kPrograms, c.folderName};
    EXPECT_FALSE(createDeviceShortcut(device, shortcut, kTarget));
    EXPECT_FALSE(removeDeviceShortcut(device, shortcut));
    EXPECT_EQ(deviceFiles(), before);
  }
}

TEST_F(DeviceShortcutsTest, AFailedWriteIsAFailedShortcut) {
  useKind(DeviceKindGenericWinMobile6);
  testsupport::RecordingPlatformAccess recorder(std::make_shared<WinCePlatformAccess>());
  // Makes the first write fail. The link file is already open by then, so writeLinkFile has to
  // delete what it began.
  recorder.failWrite(1);
  EXPECT_FALSE(writeLinkFile(recorder, u"\\Windows\\Desktop", u"My App", kTarget));
  EXPECT_FALSE(fs::exists(shim::deviceFsRoot() / "Windows/Desktop/My App.lnk"));

  // The recorder now reports another kind while the disk stays as it is; this works because
  // useKind makes the launcher folder for any kind.
  recorder.forceDeviceKind(DeviceKindTsMorwen);
  recorder.failWrite(4);  // the fourth of six lines
  EXPECT_FALSE(createDeviceShortcut(recorder, {u"My App", kPrograms, CowString()}, kTarget));
  // Three lines were written before the failure; a launcher entry is kept complete or not at all.
  EXPECT_FALSE(fs::exists(shim::deviceFsRoot() / "ROMDisk2/INI/My_App.ini"));
}

// Enters through the platform access, with an item of the install model in place of a
// ShortcutSpec. The same underscore rule applies: "Field Book" becomes Field_Book.ini.
TEST_F(DeviceShortcutsTest, ThePlatformAccessWritesTheShortcutItem) {
  useKind(DeviceKindTsKs300e);
  core::Shortcut shortcut;
  ASSERT_TRUE(shortcut.setName(u"Field Book"));
  shortcut.setLinkPos(core::ShortcutMenuPrograms);
  EXPECT_TRUE(device_.createShortcut(shortcut, true, u"\\ROMDisk\\Program\\fb.exe"));
  EXPECT_EQ(launcherEntryPath(shortcut.name()), u"/ROMDisk2/INI/Field_Book.ini");
  EXPECT_TRUE(fs::exists(shim::deviceFsRoot() / "ROMDisk2/INI/Field_Book.ini"));
  EXPECT_TRUE(device_.removeShortcut(shortcut, false));
  EXPECT_FALSE(fs::exists(shim::deviceFsRoot() / "ROMDisk2/INI/Field_Book.ini"));
}

}  // namespace
}  // namespace platform
