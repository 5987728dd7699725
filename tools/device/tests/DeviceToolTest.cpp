/*
 * Runs the commands of runCommand in-process and checks their exit codes and text. The tests
 * prepare files under deviceFsRoot(), registry values through device_ and programs through
 * DeviceProgram, so the tool's answers are compared with a state made without the tool. All calls
 * go through run(), which gives each command fresh streams. The init test alone points
 * KORVAN_DEVICE at another folder for a while.
 */
#include "tools/device/DeviceTool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/DeviceFixture.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/DeviceProgram.h"

namespace devicetool {
namespace {

namespace fs = std::filesystem;

struct Answer {
  int code;
  std::string out, err;
};

Answer run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = runCommand(args, out, err);
  return {code, out.str(), err.str()};
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DeviceToolTest : public testsupport::DeviceTest {
 protected:
  // An ofstream creates no folders, so the parents come first. The case used in `relative` is the
  // case the file gets on disk.
  void writeDeviceFile(const fs::path& relative, const std::string& content) {
    fs::create_directories((deviceFsRoot() / relative).parent_path());
    std::ofstream(deviceFsRoot() / relative, std::ios::binary) << content;
  }
  testsupport::DevicePlatformAccess device_;
};

TEST_F(DeviceToolTest, TreeCatAndHostShowTheDevicesFiles) {
  writeDeviceFile("App/bin/a.txt", "abc");
  // The argument's case differs from the folder's on disk: the lookup ignores case, and the
  // listing starts with the path as it was given.
  const Answer tree = run({"tree", "\\app"});
  ASSERT_EQ(tree.code, 0) << tree.err;
  // SHA-1 of "abc".
  EXPECT_EQ(tree.out,
            "\\app\\bin\\\tfolder\n"
            "\\app\\bin\\a.txt\tsize 3 sha1 A9993E364706816ABA3E25717850C26C9CD0D89D\n");
  const Answer cat = run({"cat", "/App/BIN/a.txt"});
  EXPECT_EQ(cat.code, 0);
  EXPECT_EQ(cat.out, "abc");
  const Answer host = run({"host", "\\App\\bin\\a.txt"});
  EXPECT_EQ(host.code, 0);
  EXPECT_EQ(host.out, (deviceFsRoot() / "App/bin/a.txt").string() + "\n");

  // Well-formed commands whose subject cannot be shown answer 1 and complain; that includes cat on
  // a folder and reg on an unknown root key.
  for (const std::vector<std::string>& missing : {std::vector<std::string>{"tree", "\\nothing"},
                                                  {"cat", "\\App\\none.txt"},
                                                  {"cat", "\\App"},
                                                  {"reg", "HKEY_LOCAL_MACHINE\\Software\\None"},
                                                  {"reg", "HKLM2\\x"}}) {
    const Answer answer = run(missing);
    EXPECT_EQ(answer.code, 1) << missing[1];
    EXPECT_FALSE(answer.err.empty());
  }
  // An unknown command or a missing argument answers 2, which tells wrong usage from a failed
  // command.
  EXPECT_EQ(run({"frobnicate"}).code, 2);
  EXPECT_EQ(run({"tree"}).code, 2);
}

TEST_F(DeviceToolTest, RegListsKeysAndValuesBelowTheKey) {
  ASSERT_TRUE(device_.setRegistryString(HKEY_LOCAL_MACHINE, u"Software\\Tool\\Sub",
                                        platform::RegistryViewDefault, u"Name", u"A", false));
  const Answer reg = run({"reg", "HKEY_LOCAL_MACHINE\\Software\\Tool"});
  ASSERT_EQ(reg.code, 0) << reg.err;
  // The data is the UTF-16LE text with its terminator: "A" is 41 00 and the closing null 00 00,
  // hence 41000000.
  EXPECT_EQ(reg.out,
            "HKEY_LOCAL_MACHINE\\Software\\Tool\\Sub\tkey\n"
            "HKEY_LOCAL_MACHINE\\Software\\Tool\\Sub : Name\ttype 1 data 41000000\n");
}

TEST_F(DeviceToolTest, RunPassesTheProgramsExitStatusOn) {
  testsupport::DeviceProgram program(u"\\Windows\\tool.exe");
  program.exitsWith(7).place();
  // The 7 is the program's own status, distinct from the tool's 1 and 2. "two words" must arrive
  // as one argument, not be split at its space.
  EXPECT_EQ(run({"run", "\\Windows\\tool.exe", "one", "two words"}).code, 7);
  ASSERT_EQ(program.recordedStarts().size(), 1u);
  EXPECT_EQ(program.recordedStarts()[0], (std::vector<std::string>{"one", "two words"}));
  EXPECT_EQ(run({"run", "\\Windows\\missing.exe"}).code, 1);
}

TEST_F(DeviceToolTest, SnapshotsCompareLikeWithLike) {
  writeDeviceFile("App/a.txt", "abc");
  const fs::path first = deviceFolder() / "first.txt";
  const fs::path second = deviceFolder() / "second.txt";
  ASSERT_EQ(run({"snapshot", first.string()}).code, 0);
  ASSERT_EQ(run({"snapshot", second.string()}).code, 0);
  // Nothing on the device changed in between, so the text must match exactly; a time of writing or
  // the first snapshot's own file in the listing would break this.
  EXPECT_EQ(readText(first), readText(second));
  EXPECT_NE(readText(first).find("\\App\\a.txt\tsize 3 sha1 "), std::string::npos);

  ASSERT_TRUE(device_.setRegistryString(HKEY_CURRENT_USER, u"Software\\Tool",
                                        platform::RegistryViewDefault, u"V", u"x", false));
  ASSERT_EQ(run({"snapshot", second.string()}).code, 0);
  EXPECT_NE(readText(first), readText(second));
  EXPECT_NE(readText(second).find("HKEY_CURRENT_USER\\Software\\Tool : V\ttype 1"),
            std::string::npos);
}

TEST_F(DeviceToolTest, InitMakesANewDeviceOnlyInAnEmptyFolder) {
  const fs::path profile = deviceFolder() / "profile-source.ini";
  std::ofstream(profile) << "[Device]\n";
  // Copied into a string before setenv, which may invalidate the pointer that getenv returned.
  const std::string saved = std::getenv("KORVAN_DEVICE");
  const fs::path fresh = deviceFolder() / "fresh";
  ::setenv("KORVAN_DEVICE", fresh.c_str(), 1);
  const Answer made = run({"init", profile.string()});
  // The first call has filled the folder by now, so the same command must be refused.
  const Answer again = run({"init", profile.string()});
  ::setenv("KORVAN_DEVICE", saved.c_str(), 1);
  EXPECT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(readText(fresh / "profile.ini"), "[Device]\n");
  EXPECT_TRUE(fs::is_directory(fresh / "fs"));
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("not empty"), std::string::npos);
}

}  // namespace
}  // namespace devicetool
