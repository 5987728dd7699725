// The real program as a child process: its 8-bit exit statuses and its lines
// on standard output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "testsupport/DeviceFixture.h"

namespace {

struct Outcome {
  int status = -1;
  std::string output;
};

Outcome runSetup(const std::string& arguments) {
  Outcome outcome;
  const std::string command = std::string(KORVAN_SETUP_PROGRAM) + " " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) outcome.output += buffer;
  const int result = pclose(pipe);
  if (WIFEXITED(result)) outcome.status = WEXITSTATUS(result);
  return outcome;
}

class SetupProgramTest : public testsupport::DeviceTest {};

TEST_F(SetupProgramTest, ExitStatuses) {
  const struct {
    const char* arguments;
    int status;
  } cases[] = {
      {"update_mode bad", 255},
      {"query_version_info silent_mode", 254},
      {"'\"quoted'", 255},
  };
  for (const auto& c : cases) {
    const Outcome outcome = runSetup(c.arguments);
    EXPECT_EQ(outcome.status, c.status) << c.arguments;
    EXPECT_EQ(outcome.output, "An error occurred during installation process.") << c.arguments;
  }
}

}  // namespace
