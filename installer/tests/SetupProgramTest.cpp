// The real program as a child process: its 8-bit exit statuses and its lines
// on standard output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/ControllerFixture.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/PayloadBuilder.h"

namespace {

struct Outcome {
  int status = -1;
  std::string output;
};

Outcome runSetup(const std::string& arguments, const std::string& program = KORVAN_SETUP_PROGRAM) {
  Outcome outcome;
  const std::string command = program + " " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) outcome.output += buffer;
  const int result = pclose(pipe);
  if (WIFEXITED(result)) outcome.status = WEXITSTATUS(result);
  return outcome;
}

testsupport::Bytes smallPayload() {
  testsupport::PayloadBuilder payload;
  const std::string xml = testsupport::installDataXml({});
  payload.add(u"Data", testsupport::Bytes(xml.begin(), xml.end()));
  payload.add(u"InstallerInfo", testsupport::installerInfoBytes(0, 1, 0));
  return payload.build();
}

void writeHostFile(const std::filesystem::path& path, const testsupport::Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

class SetupProgramTest : public testsupport::DeviceTest {};

TEST_F(SetupProgramTest, ExitStatuses) {
  writeHostFile(deviceFsRoot() / "product.kires", smallPayload());
  // A query's answer is its exit status: it prints nothing.
  const std::string failed = "An error occurred during installation process.\n";
  const struct {
    const char* arguments;
    int status;
    std::string output;
  } cases[] = {
      {"update_mode bad", 255, failed},
      {"query_version_info silent_mode", 254, ""},
      {"'\"quoted'", 255, failed},
      {"use_full_installer \\\\product.kires query_min_ver_for_uninst x", 3, ""},
  };
  for (const auto& c : cases) {
    const Outcome outcome = runSetup(c.arguments);
    EXPECT_EQ(outcome.status, c.status) << c.arguments;
    EXPECT_EQ(outcome.output, c.output) << c.arguments;
  }
}

// The payload beside the program as "setup.kires". A program named "setup"
// without an installed log beside it is the maintenance copy of nothing: it
// ends quietly with a failure.
TEST_F(SetupProgramTest, ReadsThePayloadBesideIt) {
  const std::filesystem::path folder = deviceFolder() / "program";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(KORVAN_SETUP_PROGRAM, folder / "setup");
  writeHostFile(folder / "setup.kires", smallPayload());
  const std::string program = (folder / "setup").string();
  EXPECT_EQ(runSetup("query_min_ver_for_uninst x", program).status, 3);
  const Outcome quiet = runSetup("silent_mode", program);
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.output, "An error occurred during installation process.\n");
}

}  // namespace
