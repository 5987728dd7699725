/*
 * Checks how profile text becomes a DeviceProfile and how the current device's profile reaches the
 * file calls. The first tests give text straight to the parser, which reports bad entries in a
 * list of problems and keeps the defaults for them. The later ones write profile.ini into the
 * device folder and ask for the current profile again, with no reload in between. The default
 * width of 320 serves throughout as the sign that no file's value is in force.
 */
#include "shim/kernel/DeviceProfile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "shim/kernel/Files.h"
#include "testsupport/DeviceFixture.h"

namespace {

using shim::DeviceProfile;
using shim::parseDeviceProfile;

// Empty text is a valid profile: it gives the defaults and no problem.
TEST(DeviceProfile, DefaultsMakeAPlainDevice) {
  const DeviceProfile profile = parseDeviceProfile("");
  EXPECT_EQ(profile.osMajor, 5u);
  EXPECT_EQ(profile.osMinor, 2u);
  EXPECT_EQ(profile.platformType, u"PocketPC");
  EXPECT_EQ(profile.screenWidth, 320);
  EXPECT_EQ(profile.screenHeight, 240);
  EXPECT_EQ(profile.languageId, 0x0409);
  EXPECT_TRUE(profile.storages.empty());
  EXPECT_FALSE(profile.jsapiI2CRegister.has_value());
  EXPECT_TRUE(profile.problems.empty());
}

TEST(DeviceProfile, ReadsEverySection) {
  // The text mixes what the parser must accept: a byte order mark, both kinds of line end, a
  // section name in lower case, blanks around a value, and decimal and hex numbers.
  const DeviceProfile profile = parseDeviceProfile(
      "\xEF\xBB\xBF; a full profile\r\n"
      "[Version]\r\nMajor=6\r\nMinor=0\r\nBuild=3122\r\n"
      "[system]\nPlatformType = CEDevice \nOemInfo=Altrune QN6\nLanguageId=0x0407\n"
      "[Screen]\nWidth=800\nHeight=480\nDpi=192\n"
      "[Storage SD Card]\nTemporary=no\n"
      "[Storage /Card2]\nHostFolder=/tmp/card2\n"
      "[FreeSpace]\n\\=1048576\n\\SD Card=0,4096\n"
      "[Files]\n\\Windows\\VornCE.dll\nWindows/Mesa_Resources.dll=\n"
      "[Folders]\n\\ROMDisk\n"
      "[JSAPI]\nI2CRegister=0x47\n"
      "[Registry HKCU\\Software\\Test]\n@=expand_sz:%TEMP%\nFlag=dword:1\n");
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(profile.problems.empty()) << profile.problems.front();
  EXPECT_EQ(profile.osMajor, 6u);
  EXPECT_EQ(profile.osMinor, 0u);
  EXPECT_EQ(profile.osBuild, 3122u);
  EXPECT_EQ(profile.platformType, u"CEDevice");
  EXPECT_EQ(profile.oemInfo, u"Altrune QN6");
  EXPECT_EQ(profile.languageId, 0x0407);
  EXPECT_EQ(profile.screenWidth, 800);
  EXPECT_EQ(profile.screenHeight, 480);
  EXPECT_EQ(profile.screenDpi, 192);
  ASSERT_EQ(profile.storages.size(), 2u);
  EXPECT_EQ(profile.storages[0].name, u"SD Card");
  EXPECT_FALSE(profile.storages[0].temporary);
  EXPECT_TRUE(profile.storages[0].hostFolder.empty());
  // The slash before the name in the section heading is dropped.
  EXPECT_EQ(profile.storages[1].name, u"Card2");
  EXPECT_EQ(profile.storages[1].hostFolder, "/tmp/card2");
  ASSERT_EQ(profile.freeSpace.size(), 2u);
  EXPECT_EQ(profile.freeSpace[0].devicePath, u"\\");
  EXPECT_EQ(profile.freeSpace[0].freeBytes, 1048576u);
  // A single number is the free space; a second one after a comma is the total, so "0,4096" means
  // 0 free of 4096.
  EXPECT_FALSE(profile.freeSpace[0].totalBytes.has_value());
  EXPECT_EQ(profile.freeSpace[1].devicePath, u"\\SD Card");
  EXPECT_EQ(profile.freeSpace[1].totalBytes, 4096u);
  // A marker may be written with or without "=". Slashes are turned and the leading backslash is
  // added, so both entries end in the same form.
  EXPECT_EQ(profile.markerFiles, (std::vector<std::u16string>{u"\\Windows\\VornCE.dll",
                                                              u"\\Windows\\Mesa_Resources.dll"}));
  EXPECT_EQ(profile.markerFolders, std::vector<std::u16string>{u"\\ROMDisk"});
  EXPECT_EQ(profile.jsapiI2CRegister, 0x47);
  ASSERT_EQ(profile.registrySeeds.size(), 2u);
  // This is the value of HKEY_CURRENT_USER, which the profile spells HKCU.
  EXPECT_EQ(profile.registrySeeds[0].root, 0x80000001u);
  EXPECT_EQ(profile.registrySeeds[0].subKey, u"Software\\Test");
  // "@" stands for the key's default value, whose name is empty.
  EXPECT_EQ(profile.registrySeeds[0].valueName, u"");
  EXPECT_EQ(profile.registrySeeds[0].type, 2u);
  // The data is held as the registry stores a DWORD, four bytes with the lowest first.
  EXPECT_EQ(profile.registrySeeds[1].data, (std::vector<BYTE>{1, 0, 0, 0}));
}

TEST(DeviceProfile, BadEntriesKeepTheirDefaults) {
  struct Case {
    const char* text;
    const char* problem;
  };
  // Each text must give exactly one problem. A broken or unknown heading therefore takes the
  // entries below it along in silence: "[Screen" reports the missing bracket, but not "Width=640"
  // as well. Numbers out of range get the message for text that is no number: 4294967296 is one
  // more than 32 bits hold.
  const Case cases[] = {
      {"Major=6\n", "outside any section"},
      {"[Version]\nMajor=4294967296\n", "not a number"},
      {"[Version]\nMajor=-1\n", "not a number"},
      {"[Screen]\nWidth=0x\n", "not a number"},
      {"[Screen]\nWidth=99999\n", "not a number"},
      {"[Screen\nWidth=640\n", "without \"]\""},
      {"[Storage a\\b]\n", "one folder"},
      {"[Storage ..]\n", "one folder"},
      {"[Storage a:b]\n", "one folder"},
      {"[Storage x]\nHostFolder=relative/path\n", "absolute"},
      {"[JSAPI]\nI2CRegister=256\n", "not a byte"},
      {"[Registry HKEY_NOWHERE\\x]\n", "unknown registry root"},
      {"[Registry HKLM\\x]\nA=dword:0x100000000\n", "bad registry value"},
      {"[Registry HKLM\\x]\nA=multi_sz:\"open\n", "bad registry value"},
      {"[Registry HKLM\\x]\nA=hex:1,,2\n", "bad registry value"},
      {"[Registry HKLM\\x]\nA=text\n", "bad registry value"},
      {"[Colours]\nRed=1\n", "unknown section"},
      {"[Version]\nColour=1\n", "unknown entry"},
  };
  for (const Case& c : cases) {
    const DeviceProfile profile = parseDeviceProfile(c.text);
    ASSERT_EQ(profile.problems.size(), 1u) << c.text;
    EXPECT_NE(profile.problems[0].find(c.problem), std::string::npos) << profile.problems[0];
    // Whatever the bad entry was, the other settings stay at their defaults, and a refused value
    // is not taken over in part.
    EXPECT_EQ(profile.osMajor, 5u) << c.text;
    EXPECT_EQ(profile.screenWidth, 320) << c.text;
    EXPECT_FALSE(profile.jsapiI2CRegister.has_value());
    EXPECT_TRUE(profile.registrySeeds.empty());
  }
}

class CurrentDeviceProfile : public testsupport::DeviceTest {};

TEST_F(CurrentDeviceProfile, FollowsTheFileAndTheDevice) {
  EXPECT_EQ(shim::currentDeviceProfile()->screenWidth, 320);
  { std::ofstream(deviceFolder() / "profile.ini") << "[Screen]\nWidth=480\n"; }
  // The profile was already asked for when there was no file, so the file's first appearance must
  // be noticed too.
  EXPECT_EQ(shim::currentDeviceProfile()->screenWidth, 480);
  {
    // This becomes the current device for as long as it lives. It has no profile, hence the
    // default; at the end of the block the first device's profile is back.
    testsupport::ScratchDevice other;
    EXPECT_EQ(shim::currentDeviceProfile()->screenWidth, 320);
  }
  EXPECT_EQ(shim::currentDeviceProfile()->screenWidth, 480);
}

// However the file changes between two calls, the second sees it, even a
// rewrite that keeps the file's size and time of change.
TEST_F(CurrentDeviceProfile, SeesEveryChangeOfTheFileAtTheNextCall) {
  const std::filesystem::path file = deviceFolder() / "profile.ini";
  const std::filesystem::path elsewhere = deviceFolder() / "other" / "profile.ini";
  std::filesystem::create_directories(elsewhere.parent_path());
  // The stream is a temporary that closes at the end of the statement, so the text is complete in
  // the file before the next lookup.
  const auto write = [](const std::filesystem::path& to, int width) {
    std::ofstream(to) << "[Screen]\nWidth=" << width << "\n";
  };
  const auto width = [] { return shim::currentDeviceProfile()->screenWidth; };

  write(file, 480);
  EXPECT_EQ(width(), 480);
  const auto time = std::filesystem::last_write_time(file);
  // 480 and 320 have the same number of digits, so the size stays, and the next line puts the old
  // time back. A check of size and time alone would still answer 480.
  write(file, 320);
  std::filesystem::last_write_time(file, time);
  EXPECT_EQ(width(), 320);
  write(deviceFolder() / "profile.new", 640);
  // The rename puts a different file under the same name instead of rewriting the old one.
  std::filesystem::rename(deviceFolder() / "profile.new", file);
  EXPECT_EQ(width(), 640);
  std::filesystem::remove(file);
  EXPECT_EQ(width(), 320);
  // Through a link, and through another name of the same file.
  write(elsewhere, 800);
  std::filesystem::create_symlink(elsewhere, file);
  EXPECT_EQ(width(), 800);
  // Only the link's target changes here; the link itself stays as it was, so looking at the link
  // alone would miss it.
  write(elsewhere, 1024);
  EXPECT_EQ(width(), 1024);
  std::filesystem::remove(file);
  // Both names now lead to one file, and a write through the other name changes it in place.
  std::filesystem::create_hard_link(elsewhere, file);
  write(elsewhere, 96);
  EXPECT_EQ(width(), 96);
  write(elsewhere, 2048);
  EXPECT_EQ(width(), 2048);
}

TEST_F(CurrentDeviceProfile, StoragesMarkersAndFreeSpaceReachTheFileCalls) {
  // Not created here: the check below that it is a folder shows that naming it in the profile
  // makes it.
  const std::filesystem::path card = deviceFolder() / "card-on-host";
  std::ofstream(deviceFolder() / "profile.ini") << "[Storage SD Card]\n"
                                                   "[Storage Plain]\nTemporary=no\n"
                                                   "[Storage Card2]\nHostFolder="
                                                << card.string() << "\n"
                                                << "[FreeSpace]\n\\SD Card=1000,5000\n"
                                                   "[Files]\n\\Windows\\VornCE.dll\n"
                                                   "[Folders]\n\\ROMDisk\n";

  // A storage counts as temporary unless its section says "Temporary=no", as the one named Plain
  // does.
  constexpr DWORD kCard = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
  EXPECT_EQ(GetFileAttributesW(u"\\SD Card"), kCard);
  EXPECT_EQ(GetFileAttributesW(u"\\Card2"), kCard);
  EXPECT_TRUE(std::filesystem::is_directory(card));
  EXPECT_EQ(GetFileAttributesW(u"\\Plain"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(u"\\ROMDisk"), FILE_ATTRIBUTE_DIRECTORY);
  // A missing file would fail here as well, since INVALID_FILE_ATTRIBUTES has every bit set.
  EXPECT_EQ(GetFileAttributesW(u"\\windows\\vornce.dll") & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // On the host the marker keeps the spelling of the profile, though the call above asked in lower
  // case.
  EXPECT_TRUE(std::filesystem::is_regular_file(deviceFsRoot() / "Windows" / "VornCE.dll"));

  ULARGE_INTEGER available{};
  ULARGE_INTEGER total{};
  ULARGE_INTEGER totalFree{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\SD Card\\", &available, &total, &totalFree));
  EXPECT_EQ(available.QuadPart, 1000u);
  EXPECT_EQ(total.QuadPart, 5000u);
  EXPECT_EQ(totalFree.QuadPart, 1000u);
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\Plain", &available, &total, nullptr));
  EXPECT_NE(total.QuadPart, 5000u);  // the host's volume
}

TEST_F(CurrentDeviceProfile, NothingIsCreatedThroughALinkInTheDevice) {
  const std::filesystem::path outside = deviceFolder() / "outside";
  std::filesystem::create_directories(outside);
  // The links stand before the profile is written, so the folders it needs are already there as
  // links that lead outside.
  std::filesystem::create_directory_symlink(outside, shim::deviceFsRoot() / "Windows");
  std::filesystem::create_directory_symlink(outside, shim::deviceFsRoot() / "SD Card");
  std::ofstream(deviceFolder() / "profile.ini") << "[Storage SD Card]\n"
                                                   "[Files]\n\\Windows\\VornCE.dll\n"
                                                   "[Folders]\n\\Windows\\Sub\n";
  // The result is not needed; the call gives the profile's storage and markers their chance to be
  // created.
  shim::currentDeviceProfile();
  EXPECT_EQ(CreateFileW(u"\\SD Card\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);
  // This one check covers the marker file, the marker folder and the file asked for on the card.
  EXPECT_TRUE(std::filesystem::is_empty(outside));
}

}  // namespace
