/*
 * Checks that libraries are loaded once and shared: ModuleRef objects naming the same library get
 * one handle, and the library goes when the last of them does. loadModule and unloadModule are
 * also driven directly, for failures and for handles that are no longer registered. A test must
 * call giveBoardLibrary before loading the board library; one that skips it gets the failure path,
 * which is read from the log and the recorded messages.
 */
#include "zelutils/ModuleLoader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "shim/kernel/Errors.h"
#include "testsupport/DeviceFixture.h"
#include "zelutils/tests/LogCapture.h"
#include "zelutils/tests/RecordingMessageDisplay.h"

namespace zelutils {
namespace {

const CowString kBoardLibrary(u"\\Windows\\JSAPI.dll");

class ModuleLoaderTest : public testsupport::DeviceTest {
 protected:
  // The device's board library is present.
  void giveBoardLibrary() {
    // The temporary stream is destroyed at the end of the statement, so the profile is written out
    // before the test goes on. The register value 0x47 is what the last test reads back.
    std::ofstream(deviceFolder() / "profile.ini") << "[JSAPI]\nI2CRegister=0x47\n";
  }
  // GetModuleHandleW does not add a reference, so asking does not keep the library loaded.
  static bool boardLibraryLoaded() { return GetModuleHandleW(u"JSAPI.dll") != nullptr; }
};

TEST_F(ModuleLoaderTest, LoadsOncePerNameAndFreesWithTheLastUser) {
  giveBoardLibrary();
  tests::LogCapture log;
  {
    // Held by pointer so that the first user can be ended while the second is still in scope.
    auto first = std::make_unique<ModuleRef>(kBoardLibrary);
    ModuleRef second(kBoardLibrary);
    ASSERT_TRUE(first->isLoaded());
    EXPECT_EQ(first->handle(), second.handle());
    EXPECT_EQ(log.count("load \\Windows\\JSAPI.dll  "), 1);
    first.reset();
    EXPECT_TRUE(boardLibraryLoaded());
    EXPECT_NE(resolveFunction(second.handle(), u"JSGetI2CRegister"), nullptr);
  }
  EXPECT_FALSE(boardLibraryLoaded());

  // A later load loads again, and another name of the same library joins it.
  ModuleRef again(kBoardLibrary);
  EXPECT_TRUE(boardLibraryLoaded());
  // The count runs over the whole capture, so 2 means exactly one more load after the full
  // release.
  EXPECT_EQ(log.count("load \\Windows\\JSAPI.dll  "), 2);
  {
    // The name lacks folder and extension yet gives the same handle, and the end of this scope
    // must not free the library that again still uses.
    ModuleRef shortName(u"jsapi", true);
    EXPECT_EQ(shortName.handle(), again.handle());
  }
  EXPECT_TRUE(boardLibraryLoaded());
  // unloadModule clears the variable it is given, so it gets a copy; again still returns the old
  // value afterwards.
  HMODULE handle = again.handle();
  unloadModule(handle, false);  // a freed library never stays registered
  EXPECT_EQ(handle, nullptr);
  EXPECT_FALSE(boardLibraryLoaded());
  HMODULE stale = again.handle();
  unloadModule(stale, true);  // no longer registered: left alone
  EXPECT_EQ(stale, again.handle());
}

TEST_F(ModuleLoaderTest, FailureIsLoggedAndReportedWithAdviceByError) {
  tests::LogCapture log;
  tests::RecordingMessageDisplay display;
  EXPECT_EQ(loadModule(kBoardLibrary, false), nullptr);
  // The error code must still be readable after the call has logged the failure and shown its
  // message.
  EXPECT_EQ(GetLastError(), 126u);
  ASSERT_EQ(display.shown.size(), 1u);
  EXPECT_EQ(display.shown[0],
            "warning: Could not load module \\Windows\\JSAPI.dll.\r\n\r\nApplication reinstall may "
            "be needed. If the problem persists, collect application log files and contact "
            "support.");
  EXPECT_TRUE(log.contains("Could not load library \\Windows\\JSAPI.dll err code = 126"));
  EXPECT_TRUE(log.contains("Total Memory: "));

  EXPECT_EQ(loadModule(u"\\Windows\\gone.dll", true), nullptr);  // quiet: logged, not shown
  EXPECT_EQ(display.shown.size(), 1u);
  EXPECT_EQ(log.count("Could not load library "), 2);

  // Any other error (an empty name is an invalid parameter) asks the user to
  // save the work.
  EXPECT_EQ(loadModule(u"", false), nullptr);
  EXPECT_TRUE(log.contains("Could not load library  err code = 87"));
  ASSERT_EQ(display.shown.size(), 2u);
  EXPECT_NE(display.shown[1].find(".\r\n\r\nSave your work and quit application. Restarting "
                                  "device may be needed as well. If the problem persists"),
            std::string::npos);
}

TEST_F(ModuleLoaderTest, MissingFunctionGivesNullAndALogLine) {
  giveBoardLibrary();
  tests::LogCapture log;
  // The library loads but lacks this function, so an object comes back with a null function;
  // callers must test that member, not the returned pointer.
  const auto missing = makeFunctionHandle(u"JSSetI2CRegister", kBoardLibrary);
  EXPECT_TRUE(missing->module->isLoaded());
  EXPECT_EQ(missing->function, nullptr);
  EXPECT_TRUE(
      log.contains("Missing function 'JSSetI2CRegister' in \\Windows\\JSAPI.dll. Error code: 127"));

  const auto present = makeFunctionHandle(u"JSGetI2CRegister", kBoardLibrary);
  const auto getRegister = present->as<shim::JSGetI2CRegisterProc>();
  ASSERT_NE(getRegister, nullptr);
  BYTE buffer[3] = {0x20, 0, 0};
  EXPECT_TRUE(getRegister(buffer, sizeof buffer));
  // The answer arrives in the third byte of the same buffer that carries the request in its first.
  EXPECT_EQ(buffer[2], 0x47);
}

}  // namespace
}  // namespace zelutils
