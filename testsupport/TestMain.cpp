// GoogleTest main shared by every test executable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testsupport/DeviceFixture.h"

int main(int argc, char** argv) {
  // Death tests fork; the thread-safe style re-executes the binary, which is
  // what the sanitizers and our worker threads need.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::testing::InitGoogleTest(&argc, argv);
  // No test may ever reach the user's own device: until a fixture gives a test
  // its own folder, the whole process points at a throw-away one.
  testsupport::ScratchDevice processDevice;
  return RUN_ALL_TESTS();
}
