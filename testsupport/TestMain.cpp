// GoogleTest main shared by every test executable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testsupport/DeviceFixture.h"
#include "testsupport/ScratchDevice.h"
#include "zelutils/Logger.h"
#include "zelutils/fs/AppPaths.h"

int main(int argc, char** argv) {
  // Death tests fork; the thread-safe style re-executes the binary, which is
  // what the sanitizers and our worker threads need.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::testing::InitGoogleTest(&argc, argv);
  // A test that starts the program never opens the live screen's window.
  setenv("KORVAN_SCREEN", "none", 1);
  // Nor does it take a walk of the developer's shell.
  unsetenv("KORVAN_WALK");
  // No test may ever reach the user's own device: until a fixture gives a test
  // its own folder, the whole process points at a throw-away one. Being
  // static, it is removed at exit, after the process log has written its last
  // line into it. The fixtures' folders are made inside it, and so are those
  // of a death test's child, which runs this program again and mostly dies
  // without its destructors: they go with it.
  static testsupport::ScratchDevice processDevice;
  if (std::getenv(testsupport::kTestProgramDeviceVariable) == nullptr)
    setenv(testsupport::kTestProgramDeviceVariable, processDevice.folder().c_str(), 1);
  // The process log goes into that device, never beside the test program; it
  // is opened now, before any fixture points the process at another device.
  zelutils::AppPaths::instance().setDataFolder(u"\\Logs");
  zelutils::flushLog();
  return RUN_ALL_TESTS();
}
