/*
 * Tests the emulated module calls, which know a few device libraries by name and never load a host
 * library. The core library can be found at any time, JSAPI only once the device's profile
 * describes it, and other names fail with ERROR_MOD_NOT_FOUND. Functions are then fetched by name
 * with GetProcAddress and called through a cast pointer.
 */
#include "shim/kernel/Modules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shim/kernel/Errors.h"
#include "testsupport/DeviceFixture.h"

namespace {

BOOL fakeDumpService(DWORD, DWORD, LPCWSTR) { return TRUE; }

class ModulesTest : public testsupport::DeviceTest {};

TEST_F(ModulesTest, CoreLibraryIsAlwaysThereAndItsDumpServiceOnlyWhenInstalled) {
  // The name may lack its extension, use any case or carry the Windows folder; another folder, as
  // tried below, is refused.
  for (const char16_t* name : {u"coredll.dll", u"COREDLL", u"\\Windows\\CoreDll.DLL"}) {
    EXPECT_NE(LoadLibraryW(name), nullptr) << GetLastError();
  }
  HMODULE core = GetModuleHandleW(u"coredll.dll");
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(LoadLibraryW(u"\\Program Files\\coredll.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  EXPECT_EQ(GetProcAddress(core, u"CaptureDumpFileOnDevice"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  shim::setCrashDumpService(fakeDumpService);
  auto service = reinterpret_cast<shim::CaptureDumpFileOnDeviceProc>(
      GetProcAddress(core, u"CaptureDumpFileOnDevice"));
  // Taken out before the assertion, so a failure there cannot leave the fake installed for other
  // tests. The pointer already fetched can still be called.
  shim::setCrashDumpService(nullptr);
  ASSERT_NE(service, nullptr);
  EXPECT_TRUE(service(0, 0, nullptr));
  // One call for each of the three loads above; even then the library remains.
  for (int i = 0; i < 3; ++i) FreeLibrary(core);
  EXPECT_NE(GetModuleHandleW(u"coredll"), nullptr);  // the core library stays
  EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
}

TEST_F(ModulesTest, DeviceLibraryComesFromTheProfile) {
  EXPECT_EQ(LoadLibraryW(u"\\Windows\\JSAPI.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // Written after the first failed load, so the next load has to look at the profile again.
  std::ofstream(deviceFolder() / "profile.ini") << "[JSAPI]\nI2CRegister=0x47\n";

  HMODULE jsapi = LoadLibraryW(u"\\Windows\\JSAPI.dll");
  ASSERT_NE(jsapi, nullptr);
  auto getRegister =
      reinterpret_cast<shim::JSGetI2CRegisterProc>(GetProcAddress(jsapi, u"JSGetI2CRegister"));
  ASSERT_NE(getRegister, nullptr);
  // The answer goes into the third byte, here 0x47 from the profile, so a buffer of two bytes is
  // refused.
  BYTE buffer[3] = {0x20, 0, 0};
  EXPECT_TRUE(getRegister(buffer, 3));
  EXPECT_EQ(buffer[2], 0x47);
  EXPECT_FALSE(getRegister(buffer, 2));
  EXPECT_EQ(GetProcAddress(jsapi, u"JSSetI2CRegister"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  EXPECT_TRUE(FreeLibrary(jsapi));
  // A single load was undone by a single free, so the library is gone and its old handle is
  // invalid.
  EXPECT_EQ(GetModuleHandleW(u"JSAPI.dll"), nullptr);
  EXPECT_EQ(GetProcAddress(jsapi, u"JSGetI2CRegister"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ModulesTest, HostLibrariesAreNeverLoaded) {
  // A file in the device is no library, and neither is a host library's name.
  std::filesystem::create_directories(deviceFsRoot() / "Windows");
  // The file exists under the very path tried below, so the refusal is not due to a missing file.
  std::ofstream(deviceFsRoot() / "Windows" / "Mesa_Resources.dll") << "x";
  for (const char16_t* name : {u"\\Windows\\Mesa_Resources.dll", u"libc.so.6", u"libsqlite3"}) {
    EXPECT_EQ(LoadLibraryW(name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  }
}

}  // namespace
