/*
 * Exercises the Windows CE access class against an emulated device whose root is a host folder.
 * Tests prepare that folder or the device profile, call the class with device paths, and check
 * both the returned values and what is left on the host. The path and storage test walks through
 * several device kinds, each with a device folder of its own; the remaining tests use the
 * fixture's single device. Handles for files, registry keys and processes belong to the caller, so
 * the tests close what they open.
 */
#include "platform/WinCePlatformAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/DeviceKind.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Device.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/kernel/VersionInfo.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/DeviceProfiles.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// getFileSize writes this value when it finds nothing, so the size table also uses it to mark
// entries that must fail.
constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};
// 2024-03-01 12:00:00 UTC as a file time.
constexpr std::uint64_t kNoon = 133537680000000000ull;

class WinCePlatformAccessTest : public testsupport::DeviceTest {
 protected:
  void writeDeviceFile(const fs::path& relative, const std::string& content) {
    const fs::path host = deviceFsRoot() / relative;
    fs::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << content;
  }

  // Makes the current device one of that kind with three root folders
  // besides the program's "\Storage Card": a card, the network folder and a
  // plain folder.
  static void useKindWithStorages(std::int32_t kind) {
    // The sections are added to the kind's usual profile text, so its other settings stay in
    // force. Neither the Network nor the Data folder appears in the storages expected below, which
    // shows that a folder in the root does not count as a card by itself.
    testsupport::writeDeviceProfile(shim::deviceFolder(), testsupport::deviceProfileText(kind) +
                                                              "[Storage SD Card]\n"
                                                              "[Storage Network]\n"
                                                              "[Storage Data]\nTemporary=no\n");
  }

  // Takes a host path, not a device path. A file that cannot be opened reads as an empty string,
  // so a comparison with expected text fails instead of the test crashing.
  std::string readHostFile(const fs::path& host) {
    std::ifstream file(host, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }

  WinCePlatformAccess device_;
};

TEST_F(WinCePlatformAccessTest, PathsAndStoragesFollowTheDeviceKind) {
  struct Case {
    std::int32_t kind;
    const char16_t* installerPath;
    const char16_t* programPathOfRoot;
    const char16_t* programPathOfCard;
    std::vector<CowString> storages;
  };
  // The kinds fall into three groups. Rx9 and Qn6 keep the installer on a storage of their own and
  // do not list the root as a storage; Rx1 and the generic kind use the Windows folder and list
  // the root first; the Ts kinds use /Program and offer /ROMDisk alone, ignoring the cards. A
  // storage name without a leading separator gives a program path without one.
  const Case cases[] = {
      {DeviceKindRx9,
       u"/SystemCF/Installer/_AltruneSuperSetup",
       u"\\Program Files",
       u"Storage Card/Program Files",
       {u"Storage Card", u"SD Card"}},
      {DeviceKindQn6,
       u"/HardDisk/Installer/_AltruneSuperSetup",
       u"\\Program Files",
       u"Storage Card/Program Files",
       {u"Storage Card", u"SD Card"}},
      // The Windows folder ends in a separator: no second one.
      {DeviceKindRx1,
       u"\\Windows\\_AltruneSuperSetup",
       u"\\Program Files",
       u"Storage Card/Program Files",
       {u"/", u"Storage Card", u"SD Card"}},
      {DeviceKindGenericWinMobile6,
       u"\\Windows\\_AltruneSuperSetup",
       u"\\Program Files",
       u"Storage Card/Program Files",
       {u"/", u"Storage Card", u"SD Card"}},
      {DeviceKindTsOnboard,
       u"\\Windows\\_AltruneSuperSetup",
       u"/Program",
       u"Storage Card/Program",
       {u"/ROMDisk"}},
      {DeviceKindTsKs300e,
       u"\\Windows\\_AltruneSuperSetup",
       u"/Program",
       u"Storage Card/Program",
       {u"/ROMDisk"}},
      {DeviceKindTsMorwen,
       u"\\Windows\\_AltruneSuperSetup",
       u"/Program",
       u"Storage Card/Program",
       {u"/ROMDisk"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const testsupport::ScratchDevice scratch;
    useKindWithStorages(c.kind);
    // A local object, made after the profile is written, is used instead of device_, so that no
    // kind detected for an earlier case can answer for this one.
    WinCePlatformAccess device;
    std::int32_t kind = 0;
    ASSERT_EQ(device.getDeviceType(kind, false), DeviceConnected);
    ASSERT_EQ(kind, c.kind);

    CowString path;
    EXPECT_TRUE(device.getInstallerPath(path));
    EXPECT_EQ(path, c.installerPath);
    EXPECT_TRUE(device.getProgramPath(path, u"/"));
    EXPECT_EQ(path, c.programPathOfRoot);
    EXPECT_TRUE(device.getProgramPath(path, u"Storage Card"));
    EXPECT_EQ(path, c.programPathOfCard);
    CowString withOption;
    CowString withoutOption;
    EXPECT_TRUE(device.getPredefinedInstallPath(withOption, true));
    EXPECT_TRUE(device.getPredefinedInstallPath(withoutOption, false));
    EXPECT_EQ(withOption, c.programPathOfRoot);
    EXPECT_EQ(withoutOption, withOption);

    // The root ("/") comes first; the cards follow in the root's order.
    std::vector<CowString> storages{u"left over"};
    // The returned count must equal the length of the new list, which also means that the
    // left-over entry is gone.
    EXPECT_EQ(device.getStorageCards(storages), static_cast<std::int32_t>(c.storages.size()));
    ASSERT_FALSE(storages.empty());
    // Position is checked only for an entry that begins with a slash, the root or /ROMDisk. The
    // order of the cards depends on how the root folder is listed, so the rest is compared after
    // sorting both lists.
    if (c.storages.front()[0] == u'/') {
      EXPECT_EQ(storages.front(), c.storages.front());
    }
    std::vector<CowString> expected = c.storages;
    std::sort(storages.begin(), storages.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(storages, expected);
  }
}

TEST_F(WinCePlatformAccessTest, SystemTextsAndFolders) {
  testsupport::useDeviceProfile(deviceFolder(), DeviceKindRx9);
  std::uint32_t major = 9, minor = 9, build = 9;
  bool isServer = true;
  EXPECT_TRUE(device_.getOSVersion(major, minor, build, isServer));
  EXPECT_EQ(major, 6u);
  EXPECT_EQ(minor, 0u);
  EXPECT_EQ(build, 0u);
  EXPECT_FALSE(isServer);
  EXPECT_TRUE(device_.isWindowsCe());
  EXPECT_FALSE(device_.is64bitOS());

  CowString path;
  EXPECT_TRUE(device_.getSpecialFolderPath(CSIDL_PROGRAMS, path));
  EXPECT_EQ(path, u"\\Windows\\Start Menu\\Programs\\");
  // An id without a folder returns false and clears the path left by the call before.
  EXPECT_FALSE(device_.getSpecialFolderPath(0x7F, path));
  EXPECT_EQ(path, u"");
  EXPECT_TRUE(device_.getTempPath(path));
  EXPECT_EQ(path, u"\\Temp\\");

  std::uint64_t total = 0, free = 0;
  EXPECT_TRUE(device_.getStoreInformation(u"\\", total, free));
  EXPECT_GE(total, free);
  EXPECT_GT(total, 0u);

  bool active = true;
  EXPECT_FALSE(device_.checkProcessActive(u"app.exe", active));
  EXPECT_TRUE(active);  // not written
  EXPECT_TRUE(device_.reconnect());
  // Asking for the 64-bit view yields no flags, in line with is64bitOS being false: the system has
  // one registry view.
  EXPECT_EQ(device_.registryViewFlags(RegistryViewForce64, u"Software"), 0u);
}

TEST_F(WinCePlatformAccessTest, DeletingMissingFilesSucceeds) {
  writeDeviceFile("Folder/a.txt", "a");
  struct Case {
    const char16_t* path;
    bool deleted;
  };
  // The order of the cases matters. The first removes a.txt under a differently spelled name,
  // which turns the second into the deletion of a file that is already gone.
  const Case cases[] = {
      {u"\\Folder\\A.TXT", true},   // deleted without regard to case
      {u"\\Folder\\a.txt", true},   // no longer there
      {u"\\Missing\\a.txt", true},  // a missing folder
      {u"\\Folder", false},         // a folder is no file
  };
  for (const Case& c : cases) {
    EXPECT_EQ(device_.deleteFile(c.path), c.deleted) << shim::toUtf8(c.path);
  }
  // A missing file counts as deleted, so the return values alone would not show whether A.TXT was
  // matched to a.txt. Only the file's absence on the host tells that the first case really removed
  // it.
  EXPECT_FALSE(fs::exists(deviceFsRoot() / "Folder/a.txt"));
  EXPECT_TRUE(fs::is_directory(deviceFsRoot() / "Folder"));
}

TEST_F(WinCePlatformAccessTest, SizesExistenceAndFinds) {
  writeDeviceFile("Data/one.bin", std::string(1234, 'x'));
  writeDeviceFile("Data/two.bin", "22");
  fs::create_directories(deviceFsRoot() / "Data/Sub");
  fs::create_directories(deviceFsRoot() / "Empty");

  // A directory search: a pattern answers with its first match.
  const struct {
    const char16_t* path;
    std::uint64_t size;
  } sizes[] = {
      {u"/data/ONE.bin", 1234},        {u"\\Data\\t*.bin", 2},        {u"\\Data\\tw?.bin", 2},
      {u"\\Data\\*.bin", 1234},        {u"\\Data\\x*.bin", kAllOnes}, {u"\\Data\\t?.bin", kAllOnes},
      {u"\\Data\\none.bin", kAllOnes}, {u"\\None\\*.bin", kAllOnes},  {u"", kAllOnes},
  };
  // A question mark stands for exactly one character: tw?.bin finds two.bin, while t?.bin finds
  // nothing because two letters follow the t. For *.bin both files match, and the size 1234 shows
  // that one.bin comes first. The 7 must be overwritten even when the call fails.
  for (const auto& c : sizes) {
    std::uint64_t size = 7;
    EXPECT_EQ(device_.getFileSize(c.path, size), c.size != kAllOnes) << shim::toUtf8(c.path);
    EXPECT_EQ(size, c.size) << shim::toUtf8(c.path);
  }

  bool isFolder = true;
  EXPECT_TRUE(device_.exists(u"\\Data\\two.bin", &isFolder));
  EXPECT_FALSE(isFolder);
  EXPECT_TRUE(device_.exists(u"\\Data\\Sub", &isFolder));
  EXPECT_TRUE(isFolder);
  // The flag is still true from the folder before, so a missing path has to reset it.
  EXPECT_FALSE(device_.exists(u"\\Data\\three.bin", &isFolder));
  EXPECT_FALSE(isFolder);

  std::unique_ptr<FileFinder> finder;
  ASSERT_TRUE(device_.findFiles(u"\\Data", finder));
  ASSERT_TRUE(finder);
  std::vector<std::string> entries;
  do {
    CowString name;
    finder->name(name);
    entries.push_back(shim::toUtf8(name.view()) + (finder->isFolder() ? "/" : "") + ":" +
                      std::to_string(finder->size()));
  } while (finder->next());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"Sub/:0", "one.bin:1234", "two.bin:2"}));
  // A pattern lists the names it matches without regard to case.
  ASSERT_TRUE(device_.findMatchingFiles(u"\\Data", u"T*.BIN", finder));
  CowString name;
  finder->name(name);
  EXPECT_EQ(name, u"two.bin");
  EXPECT_EQ(finder->size(), 2u);
  EXPECT_FALSE(finder->next());
  // An empty folder leaves no finder behind, whatever the caller held, and
  // so does a pattern that matches nothing.
  EXPECT_FALSE(device_.findFiles(u"\\Empty", finder));
  EXPECT_FALSE(finder);
  // Fills the finder again, so that the failed pattern search has something to clear.
  ASSERT_TRUE(device_.findFiles(u"\\Data", finder));
  EXPECT_FALSE(device_.findMatchingFiles(u"\\Data", u"*.tmp", finder));
  EXPECT_FALSE(finder);
}

TEST_F(WinCePlatformAccessTest, FileTimesAreWholeSecondsAndAbsentTimesStay) {
  writeDeviceFile("t.txt", "time");
  // 12:00:00.7 is read back as 12:00:00.
  ASSERT_TRUE(device_.setFileTimes(u"\\t.txt", std::nullopt, kNoon, kNoon + 7000000));
  std::uint64_t lastAccess = 0, lastWrite = 0, creation = 0;
  ASSERT_TRUE(device_.getFileTimes(u"\\t.txt", &creation, &lastAccess, &lastWrite));
  EXPECT_EQ(lastWrite, kNoon);
  EXPECT_EQ(lastAccess, kNoon);
  // No creation time was set, so its value is unknown here; it only has to be a whole number of
  // seconds.
  EXPECT_EQ(creation % kFileTimeUnitsPerSecond, 0u);

  // Only the last-write time changes.
  ASSERT_TRUE(device_.setFileTimes(u"\\t.txt", std::nullopt, std::nullopt,
                                   kNoon + 3600 * kFileTimeUnitsPerSecond));
  ASSERT_TRUE(device_.getFileTimes(u"\\t.txt", nullptr, &lastAccess, &lastWrite));
  EXPECT_EQ(lastAccess, kNoon);
  EXPECT_EQ(lastWrite, kNoon + 3600 * kFileTimeUnitsPerSecond);

  EXPECT_FALSE(device_.getFileTimes(u"\\missing.txt", nullptr, nullptr, &lastWrite));
  EXPECT_FALSE(device_.setFileTimes(u"\\missing.txt", std::nullopt, std::nullopt, kNoon));
}

TEST_F(WinCePlatformAccessTest, FileVersionIsTheProductVersionOfTheResource) {
  // 64 bytes: 12 leading bytes, the 52-byte fixed version block of product
  // version 5.1.2600.17 (file version 1.2.3.4).
  VS_FIXEDFILEINFO info{};
  info.dwSignature = VS_FFI_SIGNATURE;
  info.dwStrucVersion = VS_FFI_STRUCVERSION;
  info.dwFileVersionMS = 0x00010002;
  info.dwFileVersionLS = 0x00030004;
  // Each 32-bit field packs two 16-bit parts, the higher one first: 0x00050001 gives 5 and 1, and
  // 2600 shifted up by 16 bits with 17 below gives 2600 and 17.
  info.dwProductVersionMS = 0x00050001;
  info.dwProductVersionLS = (2600u << 16) | 17u;
  // The leading bytes move the version block away from offset 0, so it has to be found inside the
  // file.
  std::string bytes(12, '\x01');
  bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
  ASSERT_EQ(bytes.size(), 64u);
  writeDeviceFile("Windows/app.exe", bytes);
  // Has the same 64 bytes in length but no signature, so the content and not the size makes it
  // fail.
  writeDeviceFile("Windows/plain.txt", std::string(64, 'p'));

  std::uint32_t major = 9, minor = 9, build = 9, revision = 9;
  EXPECT_TRUE(device_.getFileVersion(u"\\Windows\\app.exe", major, minor, build, revision));
  EXPECT_EQ((std::vector<std::uint32_t>{major, minor, build, revision}),
            (std::vector<std::uint32_t>{5, 1, 2600, 17}));
  for (const char16_t* path : {u"\\Windows\\plain.txt", u"\\Windows\\missing.exe"}) {
    major = minor = build = revision = 9;
    EXPECT_FALSE(device_.getFileVersion(path, major, minor, build, revision));
    EXPECT_EQ((std::vector<std::uint32_t>{major, minor, build, revision}),
              (std::vector<std::uint32_t>{0, 0, 0, 0}));
  }
}

TEST_F(WinCePlatformAccessTest, FilesAndFoldersThroughHandles) {
  ASSERT_TRUE(device_.createDirectory(u"\\Work"));
  EXPECT_FALSE(device_.createDirectory(u"\\Work"));
  EXPECT_EQ(device_.getLastError(), ERROR_ALREADY_EXISTS);

  const std::int32_t file = device_.openFileForWrite(u"\\Work\\a.bin");
  ASSERT_NE(file, kNoFile);
  EXPECT_EQ(device_.writeFile(file, "abcdef", 6), 6);
  std::uint64_t position = 0;
  // Writing left the position at 6. Ending up at 2 shows that the third argument, 0, makes the
  // offset count from the start of the file.
  EXPECT_TRUE(device_.seekFile(file, 2, 0, &position));
  EXPECT_EQ(position, 2u);
  std::uint64_t size = 0;
  EXPECT_TRUE(device_.getOpenFileSize(file, size));
  EXPECT_EQ(size, 6u);
  EXPECT_TRUE(device_.closeFile(file));
  EXPECT_FALSE(device_.seekFile(kNoFile, 0, 0, nullptr));
  EXPECT_FALSE(device_.getOpenFileSize(kNoFile, size));

  EXPECT_TRUE(device_.copyFile(u"\\Work\\a.bin", u"\\Work\\b.bin", true));
  // With true as the last argument an existing target is not overwritten, so repeating the same
  // copy fails.
  EXPECT_FALSE(device_.copyFile(u"\\Work\\a.bin", u"\\Work\\b.bin", true));
  EXPECT_TRUE(device_.moveFileEx(u"\\Work\\b.bin", u"\\Work\\c.bin", 0x7FFF));
  const std::int32_t read = device_.openFileForRead(u"\\work\\C.BIN");
  ASSERT_NE(read, kNoFile);
  char buffer[8] = {};
  // Eight bytes are asked for and six exist. The end of the file is then reported as 0 bytes.
  EXPECT_EQ(device_.readFile(read, buffer, 8), 6);
  EXPECT_EQ(device_.readFile(read, buffer, 8), 0);
  EXPECT_TRUE(device_.closeFile(read));
  EXPECT_EQ(device_.openFileForRead(u"\\Work\\b.bin"), kNoFile);

  EXPECT_FALSE(device_.removeDirectory(u"\\Work"));
  EXPECT_TRUE(device_.deleteFile(u"\\Work\\a.bin"));
  EXPECT_TRUE(device_.deleteFile(u"\\Work\\c.bin"));
  EXPECT_TRUE(device_.removeDirectory(u"\\Work"));
  // Succeeds although nothing was created under this path, so the result does not tell whether the
  // file exists.
  EXPECT_TRUE(device_.setFileForEveryone(u"\\anything", 0));
}

TEST_F(WinCePlatformAccessTest, RegistryKeysAndValues) {
  HKEY key = nullptr;
  ASSERT_TRUE(device_.regCreateKey(HKEY_LOCAL_MACHINE, u"Software/Korvan/Test", 0, key));
  // The enumeration below must return this name whole, all 300 characters, so a fixed buffer of
  // 256 would not be enough for it.
  const std::u16string longName(300, u'n');
  const std::uint32_t one = 1;
  EXPECT_TRUE(device_.regSetValue(key, u"Short", REG_DWORD, &one, 4));
  EXPECT_TRUE(device_.regSetValue(key, longName.c_str(), REG_DWORD, &one, 4));
  EXPECT_TRUE(device_.regCloseKey(key));

  bool empty = true;
  EXPECT_TRUE(device_.regKeyIsEmpty(HKEY_LOCAL_MACHINE, u"Software\\Korvan\\Test", 0, empty));
  EXPECT_FALSE(empty);
  // The parent key holds no value, only a sub-key, and that is enough for it not to be empty.
  EXPECT_TRUE(device_.regKeyIsEmpty(HKEY_LOCAL_MACHINE, u"Software/Korvan", 0, empty));
  EXPECT_FALSE(empty);
  EXPECT_FALSE(device_.regKeyIsEmpty(HKEY_LOCAL_MACHINE, u"Software/Missing", 0, empty));

  // The key was created with view flags of 0 and is opened through the 32-bit view. Finding the
  // same values shows that both lead to one key.
  ASSERT_TRUE(device_.regOpenKey(HKEY_LOCAL_MACHINE, u"Software/Korvan/Test", RegistryViewForce32,
                                 kRegistryAccessReadWrite, key));
  std::vector<std::u16string> names;
  CowString name;
  std::uint32_t type = 0;
  // Indices start at 0 and the first false ends the list. Nothing is deleted inside the loop,
  // since that could shift the later indices and skip a value.
  for (std::uint32_t index = 0; device_.regEnumValue(key, index, name, type); ++index) {
    EXPECT_EQ(type, REG_DWORD);
    names.emplace_back(name.view());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Short", longName}));
  std::uint32_t value = 0;
  std::uint32_t size = 4;
  EXPECT_TRUE(device_.regQueryValue(key, longName.c_str(), type, &value, size));
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(device_.regDeleteValue(key, u"Short"));
  EXPECT_FALSE(device_.regQueryValue(key, u"Short", type, &value, size));
  EXPECT_TRUE(device_.regCloseKey(key));

  ASSERT_TRUE(device_.regOpenKey(HKEY_LOCAL_MACHINE, u"Software/Korvan", 0, 0, key));
  CowString className;
  EXPECT_TRUE(device_.regEnumKey(key, 0, name, className));
  EXPECT_EQ(name, u"Test");
  EXPECT_FALSE(device_.regEnumKey(key, 1, name, className));
  EXPECT_TRUE(device_.regCloseKey(key));

  EXPECT_FALSE(device_.regDeleteKey(HKEY_LOCAL_MACHINE, u"Software/Korvan", 0));  // has a sub-key
  EXPECT_TRUE(device_.regDeleteKey(HKEY_LOCAL_MACHINE, u"Software/Korvan/Test", 0));
  EXPECT_TRUE(device_.regDeleteKey(HKEY_LOCAL_MACHINE, u"Software/Korvan", 0));
  EXPECT_FALSE(device_.regOpenKey(HKEY_LOCAL_MACHINE, u"Software/Korvan", 0, 0, key));
}

TEST_F(WinCePlatformAccessTest, ExecuteProcessReturnsTheProgramsExitCode) {
  // The script adds its number of arguments to 40, so a b gives 42. The offset also sets a real
  // exit code apart from the 0 in the variable.
  writeDeviceFile("Windows/tool.exe", "#!/bin/sh\nexit $(( 40 + $# ))\n");
  std::uint32_t exitCode = 0;
  EXPECT_TRUE(device_.executeProcess(u"\\Windows\\tool.exe", u"a b", 0, exitCode));
  EXPECT_EQ(exitCode, 42u);
  // Without a program path the command line names it.
  EXPECT_TRUE(device_.executeProcess(u"", u"tool.exe", 0, exitCode));
  // The program's own name on the command line is not passed as an argument, otherwise this would
  // be 41. The bare name was found in the Windows folder.
  EXPECT_EQ(exitCode, 40u);

  exitCode = 5;
  EXPECT_FALSE(device_.executeProcess(u"\\Windows\\missing.exe", u"", 0, exitCode));
  EXPECT_EQ(device_.getLastError(), ERROR_FILE_NOT_FOUND);
  // A program that could not be started leaves the caller's exit code as it was.
  EXPECT_EQ(exitCode, 5u);

  PROCESS_INFORMATION information{};
  ASSERT_TRUE(device_.createProcess(u"\\Windows\\tool.exe", u"", 0, information));
  EXPECT_NE(information.dwProcessId, 0u);
  // Unlike executeProcess, createProcess hands both handles to the caller, who waits on the
  // process handle and then has to close it and the thread handle.
  EXPECT_EQ(WaitForSingleObject(information.hProcess, INFINITE), WAIT_OBJECT_0);
  CloseHandle(information.hThread);
  CloseHandle(information.hProcess);
}

TEST_F(WinCePlatformAccessTest, RebootIsRecordedNeverPerformed) {
  EXPECT_TRUE(device_.reboot());
  // The request ends up as one line in a log in the device folder, outside the device's own files.
  // The whole log is compared, so a second request would fail the test.
  EXPECT_EQ(readHostFile(deviceFolder() / "requests.log"),
            "SetSystemPowerState name=- flags=0x00800000 options=0x00000000\n");
}

}  // namespace
}  // namespace platform
