/*
 * Checks which device kind, and which model number for the user interface, detection derives from
 * simulated devices. A test writes a text profile of files, folders, registry values, version and
 * screen into a device folder and then calls the detection functions, which probe that simulated
 * device. Some probes keep their first answer for the whole process, so the order of writing,
 * detecting and resetting matters. The table tests therefore set up a ScratchDevice of its own for
 * each case.
 */
#include "platform/DeviceDetection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/DeviceKind.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/DeviceProfiles.h"

namespace platform {
namespace {

class DeviceDetectionTest : public testsupport::DeviceTest {
 protected:
  // Works on the fixture's own device, for tests that change one device step by step.
  void useProfile(const std::string& text) {
    testsupport::writeDeviceProfile(deviceFolder(), text);
  }
};

TEST_F(DeviceDetectionTest, EveryProducedKindHasAProfileThatDetectionRecognises) {
  for (std::int32_t kind = 0; kind < kDeviceKindCount; ++kind) {
    const std::string profile = testsupport::deviceProfileText(kind);
    // Kinds outside this list, such as 0, 2, 21 to 23 and 25, must have an empty profile text.
    // Giving another kind a profile means extending this condition too, or the assertion below
    // stops the test.
    const bool produced = kind == 1 || (kind >= 3 && kind <= 20) || kind == 24 || kind == 26;
    ASSERT_EQ(!profile.empty(), produced) << kind;
    if (!produced) continue;
    // Declared inside the loop, so one kind's files are gone before the next profile is written.
    testsupport::ScratchDevice device;
    testsupport::writeDeviceProfile(device.folder(), profile);
    EXPECT_EQ(detectDeviceKindChain(), kind) << "profile of kind " << kind;
  }
}

TEST_F(DeviceDetectionTest, EarlierProbesWinAndNearMissesFallThrough) {
  struct Case {
    const char* what;
    std::string profile;
    std::int32_t kind;
  };
  // Shared start of two cases that differ only in the appended screen width: 800 and 640 must lead
  // to two different kinds.
  const std::string windows7Romdisk = "[Version]\nMajor=7\nMinor=0\n[Folders]\n\\ROMDisk\n";
  // The near misses change one detail of a recognisable device and expect a later probe or the
  // generic kind to answer. The long platform name, for instance, begins like a valid one but has
  // 12 + 70 = 82 characters, more than its probe takes, so it must not match.
  const Case cases[] = {
      {"RX-5 library beats the NV-2 library",
       "[Files]\n\\Windows\\RX5Lib.dll\n\\Windows\\AKestrin.dll\n", DeviceKindRx5},
      {"A2 resources with another SDRDRV cab",
       "[Files]\n\\Windows\\A2_Resources.dll\n"
       "[Registry HKLM\\Drivers\\BuiltIn\\SDRDRV]\n01=sz:RX4.cab\n"
       "[Registry HKLM\\Software\\Microsoft\\ActiveSync]\nDeviceManufacturer=sz:Altrune\n",
       DeviceKindGenericWinMobile6},
      {"A2 resources on a device that is no Pocket PC",
       "[System]\nPlatformType=CEDevice\n[Files]\n\\Windows\\A2_Resources.dll\n",
       DeviceKindGenericWinMobile6},
      {"Mesa whose board gives another I2C answer",
       "[Files]\n\\Windows\\Mesa_Resources.dll\n[JSAPI]\nI2CRegister=0x20\n", DeviceKindMarlo},
      {"Mesa, RTK answer with other low bits",
       "[Files]\n\\Windows\\Mesa_Resources.dll\n[JSAPI]\nI2CRegister=0x5F\n", DeviceKindMarloRtk},
      {"C_Drive as a file", "[Files]\n\\C_Drive\n", DeviceKindJuniperMx},
      {"C_Drive as a folder", "[Folders]\n\\C_Drive\n", DeviceKindGenericWinMobile6},
      {"version 7.00, ROMDisk, 800 wide", windows7Romdisk + "[Screen]\nWidth=800\n",
       DeviceKindTsMorwen},
      {"version 7.00, ROMDisk, 640 wide", windows7Romdisk + "[Screen]\nWidth=640\n",
       DeviceKindTsKs300e},
      {"version 8.00 with ROMDisk", "[Version]\nMajor=8\nMinor=0\n[Folders]\n\\ROMDisk\n",
       DeviceKindGenericWinMobile6},
      {"RX-9 library on version 5", "[Files]\n\\Windows\\VornCE.dll\n",
       DeviceKindGenericWinMobile6},
      {"DH8 ident", "[Registry HKLM\\Ident]\nOrigName=sz:DH8\n", DeviceKindDh8},
      {"ident not beginning with DH8", "[Registry HKLM\\Ident]\nOrigName=sz:XDH8\n",
       DeviceKindGenericWinMobile6},
      {"QN6 OEM text in another case", "[System]\nOemInfo=ALTRUNE qn6\n", DeviceKindQn6},
      {"QT-1 maker through ActiveSync",
       "[Registry HKLM\\Software\\Microsoft\\ActiveSync]\nDeviceManufacturer=sz:Sovint\n",
       DeviceKindQt1},
      {"platform name longer than its probe buffer",
       "[Registry HKLM\\Platform]\nName=sz:RX6 Platform" + std::string(70, 'x') + "\n",
       DeviceKindGenericWinMobile6},
      {"Pocket PC of version 5.01", "[Version]\nMajor=5\nMinor=1\n", DeviceKindInvalid},
  };
  for (const Case& c : cases) {
    testsupport::ScratchDevice device;
    testsupport::writeDeviceProfile(device.folder(), c.profile);
    EXPECT_EQ(detectDeviceKindChain(), c.kind) << c.what;
  }
}

TEST_F(DeviceDetectionTest, KeptProbesKeepTheirAnswerUntilReset) {
  // The library probes keep their first answer: removing the file changes nothing.
  useProfile("[Files]\n\\Windows\\RX5Lib.dll\n");
  EXPECT_EQ(detectDeviceKindChain(), DeviceKindRx5);
  // The file is removed directly, without writing a new profile, so nothing tells the kept answer
  // that the device has changed.
  std::filesystem::remove(deviceFsRoot() / "Windows" / "RX5Lib.dll");
  EXPECT_EQ(detectDeviceKindChain(), DeviceKindRx5);
  DeviceProbeCache::instance().resetForTesting();
  // Only after the reset does detection look again and find the library gone.
  EXPECT_EQ(detectDeviceKindChain(), DeviceKindGenericWinMobile6);

  // The folder probes run every time.
  useProfile("[Version]\nMajor=6\nMinor=0\n[Folders]\n\\ROMDisk\n");
  EXPECT_EQ(detectDeviceKindChain(), DeviceKindTsOnboard);
  std::filesystem::remove(deviceFsRoot() / "ROMDisk");
  // No reset stands between the two calls, so the changed answer proves that the folder was probed
  // afresh.
  EXPECT_EQ(detectDeviceKindChain(), DeviceKindGenericWinMobile6);

  // So do the registry probes of the DH-8 step.
  useProfile("");
  EXPECT_EQ(detectDeviceKindChain(), DeviceKindGenericWinMobile6);
  testsupport::DevicePlatformAccess access;
  // The value is added after the chain has already run without it; a kept negative answer would
  // show up below as the generic kind.
  ASSERT_TRUE(access.setRegistryString(HKEY_LOCAL_MACHINE, u"Ident", RegistryViewDefault,
                                       u"OrigName", u"DH8 x", false));
  EXPECT_EQ(detectDeviceKindChain(), DeviceKindDh8);
}

TEST_F(DeviceDetectionTest, UiDeviceModel) {
  struct Case {
    std::string profile;
    std::int32_t model;
  };
  // Model numbers are a numbering separate from the device kinds, and -1 means that no model was
  // recognised. The two 1024-wide screens show that the height counts as well, and a folder named
  // Mesa_Resources.dll is enough for model 8.
  const Case cases[] = {
      {"[Registry HKLM\\Ident]\nOrigName=sz:KB20 controller\n", 10},
      {"[Registry HKLM\\Ident]\nOrigName=sz:RX-3 unit\n", 2},
      {"[Registry HKLM\\Ident]\nOrigName=sz:Archer2\n", 3},
      {"[JSAPI]\nI2CRegister=0x40\n[Files]\n\\Windows\\RX5Lib.dll\n", 9},
      {"[Folders]\n\\Windows\\Mesa_Resources.dll\n", 8},
      {"[Files]\n\\Windows\\KestrinLib.dll\n", 7},
      {"[Registry HKLM\\Platform]\nName=sz:RX6 Platform\n", 4},
      {"[Screen]\nWidth=1024\nHeight=600\n", 11},
      {"[Screen]\nWidth=1024\nHeight=768\n", -1},
      {"[Registry HKLM\\Platform]\nName=sz:Sovint\n", 15},
      {"", -1},
  };
  for (const Case& c : cases) {
    testsupport::ScratchDevice device;
    testsupport::writeDeviceProfile(device.folder(), c.profile);
    EXPECT_EQ(uiDeviceModel(), c.model) << c.profile;
  }
  // Kept for the process until reset.
  testsupport::ScratchDevice device;
  testsupport::writeDeviceProfile(device.folder(), "[Screen]\nWidth=1024\nHeight=600\n");
  EXPECT_EQ(uiDeviceModel(), 11);
  // Overwrites the profile on the same device. The answer has to go from 11 to -1, so writing a
  // profile must also drop the kept model.
  testsupport::writeDeviceProfile(device.folder(), "");
  EXPECT_EQ(uiDeviceModel(), -1);
}

TEST_F(DeviceDetectionTest, PrimitivesAndNames) {
  useProfile(
      "[Registry HKLM\\Platform]\nName=sz:0123456789\n[Files]\n\\Windows\\a.dll\n"
      "[Version]\nMajor=5\nMinor=2\n");
  CowString text;
  // The length includes the terminator, so ten digits need 11.
  EXPECT_TRUE(probeRegistryText(u"Platform", u"Name", 11, text));
  EXPECT_EQ(text, u"0123456789");
  EXPECT_FALSE(probeRegistryText(u"Platform", u"Name", 10, text));  // no room for the terminator
  // A failed probe must empty the text, which still held the ten digits from the successful call.
  EXPECT_TRUE(text.isEmpty());
  EXPECT_FALSE(probeRegistryText(u"Nowhere", u"Name", 64, text));
  // The profile names the file a.dll; finding it as A.DLL shows that case is ignored.
  EXPECT_TRUE(probeFile(u"\\Windows\\A.DLL"));
  // The file probe and the folder probe exclude each other: the same path must never satisfy both.
  EXPECT_FALSE(probeFolder(u"\\Windows\\a.dll"));
  EXPECT_TRUE(probeFolder(u"\\Windows"));
  EXPECT_FALSE(probeFile(u"\\Windows"));
  // The number is major times 100 plus minor: 5 * 100 + 2 = 502.
  EXPECT_EQ(probeVersionNumber(), 502);
  // The profile has no JSAPI section, so no board answers.
  EXPECT_FALSE(probeI2CBoard());
  EXPECT_EQ(getSystemMetrics(0), 320);  // the default screen is 320 x 240

  EXPECT_EQ(CowString(deviceKindName(DeviceKindNone)), u"NONE");
  EXPECT_EQ(CowString(deviceKindName(DeviceKindGenericWinMobile6)), u"GENERIC_WIN_MOBILE6");
  EXPECT_EQ(CowString(deviceKindName(DeviceKindQt1)), u"QT-1");
  // Numbers past the last kind and below zero must give a null pointer, so callers have to test
  // the name before using it.
  EXPECT_EQ(deviceKindName(27), nullptr);
  EXPECT_EQ(deviceKindName(-1), nullptr);
}

TEST_F(DeviceDetectionTest, DevicePlatformAccessReportsTheProfilesKind) {
  testsupport::useDeviceProfile(deviceFolder(), DeviceKindTsKs300e);
  testsupport::DevicePlatformAccess access;
  // 0 is not among the kinds that detection produces, so the expected value can only come from the
  // call.
  std::int32_t kind = 0;
  EXPECT_EQ(access.getDeviceType(kind, false), DeviceConnected);
  EXPECT_EQ(kind, DeviceKindTsKs300e);
}

}  // namespace
}  // namespace platform
