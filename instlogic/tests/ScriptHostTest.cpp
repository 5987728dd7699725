/*
 * Runs Lua snippets in the installer's script host and checks what the script sees and what
 * reaches the platform. The fixture gives a real controller one recording platform access for both
 * of its sides; run wraps statements in Main, loads them into a new host and calls it. A failed
 * Lua assert makes that call fail, which becomes a test failure, and further checks look at device
 * files, log lines, started processes and the controller. The controller lives as long as the
 * test, so its state passes from one run to the next, while Lua globals end with their host.
 */
#include "instlogic/script/InstallerScriptHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "instlogic/script/ScriptHostFunctions.h"
#include "instlogic/uninstall/InstalledProducts.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Power.h"
#include "shim/kernel/VersionInfo.h"
#include "shim/shell/ShellExecute.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/LogCapture.h"
#include "testsupport/RecordingPlatformAccess.h"
#include "testsupport/TextConversion.h"
#include "zelutils/MessageDisplay.h"

namespace instlogic {
namespace {

using zelutils::CowString;

using testsupport::text;
using testsupport::utf8;

// A real controller over a recording platform access on the test's device.
class ScriptHostTest : public testsupport::DeviceTest {
 protected:
  // The recording access forwards to the device access and is passed to the controller twice, so
  // both sides work on the same device tree. A file written through HalOut can therefore be read
  // through HalIn.
  ScriptHostTest()
      : device_(std::make_shared<testsupport::DevicePlatformAccess>()),
        recording_(std::make_shared<testsupport::RecordingPlatformAccess>(device_)),
        controller_(InstallerOptions(), recording_, recording_) {
    // Installer state that belongs to the process would otherwise leak in from an earlier test.
    testsupport::resetInstallerProcessState();
  }

  // Runs the Lua statements as the body of Main; true when no assertion
  // failed. The first result of Main, if any, goes to `result`.
  bool run(const std::string& body, std::string* result = nullptr) {
    InstallerScriptHost host(controller_);
    if (!host.loadScript(text("function Main()\n" + body + "\nend"))) {
      ADD_FAILURE() << utf8(host.errorText());
      return false;
    }
    CowString first;
    const bool called = host.callFunction(u"Main", 0, nullptr, 1, &first);
    // An expectation rather than an assertion, so that after a failed call the stack is still
    // checked and the result still handed over.
    EXPECT_TRUE(called) << utf8(host.errorText());
    if (result != nullptr) *result = utf8(first);
    // The Lua stack must be empty after success and failure alike; values left behind would pile
    // up over repeated calls.
    EXPECT_EQ(lua_gettop(host.state()), 0);
    return called;
  }

  // Takes a path relative to the device root, with forward slashes. A leading slash would make it
  // absolute, and joining would then drop the root. Binary mode keeps line ends and single bytes
  // as given, and the temporary stream closes at the end of its statement, so the content is on
  // disk when the method returns.
  void writeDeviceFile(const std::string& relative, const std::string& content) {
    const std::filesystem::path host = deviceFsRoot() / relative;
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << content;
  }

  // A file that cannot be opened reads as an empty string, so tests that need a file to be absent
  // ask the file system instead.
  std::string readDeviceFile(const std::string& relative) {
    std::ifstream file(deviceFsRoot() / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  static int dbgchkCount(const testsupport::LogCapture& log) {
    const auto lines = log.lines();
    // Searching backwards from position 0 can match only at the start, so lines that merely
    // contain the word are not counted.
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const auto& line) {
      return line.rfind(u"DBGCHK", 0) == 0;
    }));
  }

  // The order of these members matters: each is built from the one before it, and the controller
  // is destroyed first.
  std::shared_ptr<testsupport::DevicePlatformAccess> device_;
  std::shared_ptr<testsupport::RecordingPlatformAccess> recording_;
  InstallerController controller_;
};

// A colon call passes HalOut itself as the first argument and shifts the paths by one, so that
// copyFile returns false and creates no c.txt. Writing to a method name raises an error, while
// writing to an unknown field is dropped silently. An unknown folder name gives no results at all,
// which select('#') tells apart from a returned nil.
TEST_F(ScriptHostTest, HalObjectsTakeTheirMethodsWithADot) {
  writeDeviceFile("a.txt", "content");
  EXPECT_TRUE(run(R"(
    assert(HalOut.copyFile("\\a.txt", "\\b.txt", false) == true)
    assert(HalOut:copyFile("\\a.txt", "\\c.txt") == false)
    assert(tostring(HalOut):match("^Hal %(0x%x+%)$"), tostring(HalOut))
    assert(HalOut ~= HalOutBase and HalOut == HalOut)
    local ok, message = pcall(function() HalOut.copyFile = 1 end)
    assert(not ok and message == "Trying to set the method [copyFile] of class [Hal]", message)
    HalOut.foo = 1
    assert(HalOut.foo == nil)
    assert(Enumerators.REG_DWORD == 4 and Enumerators.FORCE_64 == 2)
    assert(Enumerators["QT-1"] == 26 and Enumerators.NONE == 0 and Enumerators.HKEY_USERS == 4)
    local path, found = HalOut.getSpecialFolderPath("CSIDL_WINDOWS")
    assert(found == true and path:match("[\\/]$"), path)
    assert(select('#', HalOut.getSpecialFolderPath("CSIDL_NOPE")) == 0)
    assert(select('#', HalIn.getSpecialFolderPath()) == 0)
  )"));
  EXPECT_EQ(readDeviceFile("b.txt"), "content");
  EXPECT_FALSE(std::filesystem::exists(deviceFsRoot() / "c.txt"));
}

// The count 4000000000 is above 2147483647, so it survives only if the value is kept unsigned; as
// a signed 32-bit number it would read back as -294967296. Names such as HKEY_LOCAL_MACHINE are
// looked up in the script's own Enumerators table on each call: after the script sets the entry to
// 99, or to the string "3", the calls return nothing.
TEST_F(ScriptHostTest, RegistryValuesMakeTheRoundTrip) {
  EXPECT_TRUE(run(R"(
    local E = Enumerators
    assert(HalOut.writeRegistryStringValue("HKEY_LOCAL_MACHINE", "Software\\Test", "DEFAULT",
                                           "Name", "caf\u{e9}"))
    assert(HalOut.writeRegistryDwordValue("HKEY_LOCAL_MACHINE", "Software\\Test", "DEFAULT",
                                          "Count", 4000000000))
    local value, ok = HalOut.readRegistryStringValue("HKEY_LOCAL_MACHINE", "Software\\Test",
                                                     "DEFAULT", "Name")
    assert(ok and value == "caf\u{e9}", value)
    local count, ok2 = HalOut.readRegistryDwordValue("HKEY_LOCAL_MACHINE", "Software\\Test",
                                                     "DEFAULT", "Count")
    assert(ok2 and count == 4000000000, count)
    local key, opened = HalOut.regOpenKey("HKEY_LOCAL_MACHINE", "Software\\Test", "DEFAULT",
                                          "READ_ONLY")
    assert(opened and type(key) == "userdata")
    local name, typeName, listed = HalOut.regEnumValues(key, 0)
    assert(listed and typeName == "REG_SZ" and name == "Name", tostring(name) .. typeName)
    assert(HalOut.regCloseKey(key))
    assert(select('#', HalOut.readRegistryStringValue("HKEY_NOWHERE", "Software\\Test",
                                                      "DEFAULT", "Name")) == 0)
    E.HKEY_LOCAL_MACHINE = 99
    assert(select('#', HalOut.readRegistryStringValue("HKEY_LOCAL_MACHINE", "Software\\Test",
                                                      "DEFAULT", "Name")) == 0)
    E.HKEY_LOCAL_MACHINE = "3"
    assert(select('#', HalOut.regDeleteKey("HKEY_LOCAL_MACHINE", "Software\\Test", "DEFAULT")) == 0)
    -- A key handle that is not one fails without harm.
    assert(HalOut.regCloseKey(InstallerController) == false)
    assert(select(3, HalOut.regEnumValues(HalOut, 0)) == false)
  )"));
}

// The second argument of openFile selects reading with true and writing with false, and leaving it
// out gives no result. Reading takes off the line feed but keeps the carriage return, so the first
// line is "a\r", and the end of the file reads as an empty string.
TEST_F(ScriptHostTest, TextFilesAreWrittenInAnsiAndReadByLine) {
  writeDeviceFile("lines.txt", "a\r\nb");
  EXPECT_TRUE(run(R"(
    local out = HalOut.openFile("\\out.txt", false)
    HalOut.writeTextFile(out, "\u{e9}")
    HalOut.closeFile(out)
    local file = HalOut.openFile("\\lines.txt", true)
    assert(HalOut.readTextFile(file) == "a\r")
    assert(HalOut.readTextFile(file) == "b")
    assert(HalOut.readTextFile(file) == "")
    HalOut.closeFile(file)
    assert(select('#', HalOut.readTextFile()) == 0)
    assert(HalOut.readTextFile(HalOut) == "")
    assert(select('#', HalOut.openFile("\\lines.txt")) == 0)
  )"));
  // The script passed the two UTF-8 bytes C3 A9, and the file holds the single byte E9, so the
  // text was converted and not copied.
  EXPECT_EQ(readDeviceFile("out.txt"), "\xE9");
}

TEST_F(ScriptHostTest, NothingAScriptGivesAHalObjectIsTrusted) {
  // This file is the witness: whatever a body tries to delete, it must still hold keep afterwards.
  writeDeviceFile("x", "keep");
  struct Case {
    const char* name;
    std::string body;
    int dbgchks;
  };
  // The number is the count of DBGCHK lines a misuse must log. In the case where the object
  // outlives its global, the method function alone has to keep it alive; two collections are run
  // because Lua finalises an object in one cycle and frees it in a later one. The case with the
  // replaced object takes upvalue 2 of a method function for its object and upvalue 1 for its
  // method name, and checks that a function taken from HalIn is unaffected.
  const Case cases[] = {
      {"the controller is no platform access",
       "assert(select('#', Hal(InstallerController).deleteFile('\\\\x')) == 0)", 1},
      {"nor is a registry key or nothing", "assert(select('#', Hal().exists('\\\\x')) == 0)", 1},
      {"a finaliser called twice",
       "local gc = getmetatable(HalOut).__gc gc(HalOut) gc(HalOut)\n"
       "assert(select('#', HalOut.deleteFile('\\\\x')) == 0)\n"
       "assert(tostring(1) and getmetatable(HalOut).__tostring(1) == 'Empty object')\n"
       "assert(not pcall(function() HalOut.x = 1 end))",
       1},
      {"a method function outlives its object",
       "local exists = HalOut.exists HalOut = nil collectgarbage() collectgarbage()\n"
       "assert(exists('\\\\x') == true)",
       0},
      {"a method function whose object was replaced",
       "local exists = HalOut.exists debug.setupvalue(exists, 2, io.stdout)\n"
       "assert(select('#', exists('\\\\x')) == 0)\n"
       "debug.setupvalue(exists, 1, 'copyFile')\n"
       "assert(select('#', HalIn.exists('\\\\x')) == 2)",
       1},
      {"a metamethod called on another value",
       "local mt = getmetatable(HalOut)\n"
       "assert(mt.__index(io.stdout, 'exists') == nil and mt.__eq(HalOut, io.stdout) == false)\n"
       "assert(mt.__tostring(io.stdout) == 'Empty object')\n"
       "mt.__gc(io.stdout) mt.__gc({})",
       0},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Made anew for each case so that counts start at zero. It outlives the host inside run, so
    // lines logged while the Lua state closes are counted too.
    testsupport::LogCapture log;
    EXPECT_TRUE(run(testCase.body));
    EXPECT_EQ(dbgchkCount(log), testCase.dbgchks);
    EXPECT_EQ(readDeviceFile("x"), "keep");
  }
}

// No Hal call empties or moves the device root or a storage card: an empty
// path (an undefined variable reads as one) names the root. Each call fails
// the script with its error, and nothing is deleted.
TEST_F(ScriptHostTest, TheRootAndTheStorageCardsAreNeverDeleted) {
  const testsupport::PrivateStorageCard card(deviceFolder());
  std::ofstream(card.folder() / "user.txt") << "the user's own file";
  writeDeviceFile("Windows/x.dll", "system");
  // Four backslashes here are two in the Lua text and one in the path. '/Windows/..' reaches the
  // root by a detour, and '\\storage card\\' differs from the card's name in case and by a
  // trailing separator, so comparing plain text would let both through. Moves are listed as well,
  // since moving the root would empty it just as a delete does.
  const char* const calls[] = {
      "HalOut.deleteTree('')",
      "HalOut.deleteTree(nil)",
      "HalOut.deleteTree(undefinedFolder)",
      "HalOut.deleteTree('\\\\')",
      "HalOut.deleteTree('/Windows/..')",
      "HalOut.deleteTree('\\\\Storage Card')",
      "HalIn.deleteTree('\\\\storage card\\\\')",
      "HalOut.removeDirectory('\\\\Storage Card')",
      "HalOut.deleteFile('')",
      "HalOut.moveFile('\\\\Storage Card', '\\\\Moved')",
      "HalOut.moveFileEx('\\\\', '\\\\Moved', 1)",
  };
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    // The helper run reports a failed call as a test failure, but here failure is the expected
    // outcome, so the host is driven directly.
    InstallerScriptHost host(controller_);
    ASSERT_TRUE(host.loadScript(text(std::string("function Main()\n") + call + "\nend")));
    EXPECT_FALSE(host.callFunction(u"Main", 0, nullptr, 0, nullptr));
    EXPECT_NE(utf8(host.errorText()).find("refused on the device root or a storage card"),
              std::string::npos)
        << utf8(host.errorText());
    // Checked after every call, so the trace names the call that did the damage.
    EXPECT_EQ(readDeviceFile("Windows/x.dll"), "system");
    EXPECT_TRUE(std::filesystem::exists(card.folder() / "user.txt"));
  }
  // A folder on the card is no card of its own.
  std::filesystem::create_directories(card.folder() / "Old" / "sub");
  EXPECT_TRUE(run("assert(HalOut.deleteTree('\\\\Storage Card\\\\Old'))"));
  EXPECT_FALSE(std::filesystem::exists(card.folder() / "Old" / "sub"));
  // Deleting Old must not reach its neighbours on the card.
  EXPECT_TRUE(std::filesystem::exists(card.folder() / "user.txt"));
}

TEST_F(ScriptHostTest, ExecuteProcessReturnsTheExitCodeAndLogsTheRun) {
  // Device programs can be shell scripts, which lets the test choose the exit code.
  writeDeviceFile("Windows/three.exe", "#!/bin/sh\nexit 3\n");
  testsupport::LogCapture log;
  std::string result;
  ASSERT_TRUE(run(R"(
    local code, ok = HalOut.executeProcess("\\Windows\\three.exe", "a b")
    assert(ok == true, "not run")
    return tostring(code)
  )",
                  &result));
  // A nonzero exit code still counts as a successful run: ok is true and the code is a separate
  // result. The text "3" also shows that the code is a Lua integer, as a float would print as 3.0.
  EXPECT_EQ(result, "3");
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      u"Execute process succeeded: \\Windows\\three.exe a b @@ exit_code=3"),
            lines.end());
  ASSERT_EQ(recording_->startedProcesses().size(), 1u);
}

TEST_F(ScriptHostTest, EveryLoadRegistersTheHostApiAnew) {
  InstallerScriptHost host(controller_);
  host.setAdministrative(true);
  // The assignments stand outside Main, so they clear the globals of this host. The second load
  // has to put both back, or its Main would fail on indexing a nil HalOut.
  ASSERT_TRUE(host.loadScript(u"HalOut = nil Enumerators = nil function Main() return 1 end"));
  CowString result;
  ASSERT_TRUE(host.loadScript(
      u"function Main() return HalOut.getTempPath(), Enumerators.CSIDL_WINDOWS end"));
  ASSERT_TRUE(host.callFunction(u"Main", 0, nullptr, 1, &result));
  EXPECT_FALSE(result.isEmpty());
}

TEST_F(ScriptHostTest, HostFunctionsAnswerWrongArgumentsWithTheirFailureValue) {
  // Both values are set beforehand so that a refused call that wrote anyway would show: the script
  // must still read 7, and the flag must still be true at the end although the script called
  // KI_EnableInstallOnFeatSel with 0 and with two arguments.
  controller_.setRedistLastError(7);
  controller_.setInstallOnFeatureSelection(true);
  // Wrong arguments never raise a Lua error here; each function answers in its own way, with -1,
  // 0, false, an empty string or no results. Where a second result ok is returned, it is false.
  // KI_InstalledProductLoad tells two cases apart: -1 for an argument that is absent or no string,
  // 0 for the string "..".
  EXPECT_TRUE(run(R"(
    assert(select('#', KI_SetRedistLastError("x", 1)) == 0)
    assert(select('#', KI_SetRedistLastError(true, 1.5)) == 0)
    assert(select('#', KI_SetRedistLastError(true)) == 0)
    assert(KI_GetRedistLastError() == 7)
    assert(KI_QueryProductState("anything") == false)
    for _, name in ipairs({"Create", "Delete", "Start", "Stop", "QueryStatus"}) do
      assert(_G["KI_Service" .. name]("x", 1) == -1)
    end
    KI_EnableInstallOnFeatSel(0)
    KI_EnableInstallOnFeatSel(true, false)
    KI_OverrideLaunchProgram("a")
    KI_OverrideLaunchProgram({}, "b")
    local code, ok = KI_CompareVersions("1")
    assert(code == -1 and ok == false)
    assert(KI_InstalledProductLoad() == -1 and KI_InstalledProductLoad({}) == -1)
    assert(KI_InstalledProductLoad("..") == 0)
    assert(KI_InstalledProductIsFeatureInstalled(1.5, "Main") == false)
    assert(KI_InstalledProductInstallerSupport("1", "Other") == false)
    assert(select('#', KI_InstalledProductSendActions(1, "remove")) == 0)
    assert(KI_GetCustomActionExecFolder() == "")
    assert(select('#', HalWrapper(1)) == 0 and select('#', HalWrapper(Hal(nil))) == 0)
    assert(select('#', HalWrapper(HalOut, HalIn)) == 0)
    code, ok = KI_CheckFileVersion("false", "\\a.exe", "1")
    assert(code == 0 and ok == false)
    code, ok = KI_IsOSNewerThan(false)
    assert(code == 0 and ok == false)
    code, ok = KI_IsOSEqualTo(false, "Windows 95")
    assert(code == 0 and ok == false)
    assert(KI_IsOSServer() == false and KI_GetOSServicePack(1) == 0)
    assert(KI_MessageBox() == -1 and KI_MessageBox({}, "MB_OK") == -1)
    assert(KI_ShellExecuteEx("open") == -1 and KI_ShellExecuteEx("open", {}) == -1)
    code, ok = KI_InstallMsi()
    assert(code == -1 and ok == false)
    code, ok = KI_InstallMsi("a.msi", 1)
    assert(code == -1 and ok == false)
    assert(KI_RegAsm("a", 16, 4) == false and KI_RegAsm("a", 32, 3) == false)
    assert(KI_RegAsm("a", 32) == false and KI_UnregAsm("a", 32.5, 4) == false)
    assert(KI_GetCustomLanguageFileName(1) == "")
  )"));
  // The refused MSI and assembly calls must stop before any process is started.
  EXPECT_TRUE(recording_->startedProcesses().empty());
  EXPECT_TRUE(controller_.getInstallOnFeatureSelection());
  std::vector<std::uint32_t> handles;
  // The one KI_InstalledProductSendActions call lacked its third argument, so nothing may be
  // queued.
  EXPECT_FALSE(controller_.getInstalledProducts()->handlesWithActions(handles));
  CowString program, arguments;
  controller_.getLaunchProgramOverride(program, arguments);
  // Neither a single argument nor a table in place of the program sets an override.
  EXPECT_TRUE(program.isEmpty());
}

TEST_F(ScriptHostTest, HostFunctionsReachTheController) {
  // Numbers are converted where they fit: the float 2.0 has a whole value and is stored as 2,
  // whereas 1.5 is refused in the test above, and the launch argument 5 arrives as the text "5".
  EXPECT_TRUE(run(R"(
    KI_SetRedistLastError(true, 2.0)
    assert(KI_GetRedistLastError() == 2)
    KI_EnableInstallOnFeatSel(false)
    KI_OverrideLaunchProgram("\\Program Files\\tool.exe", 5)
    assert(KI_HasMadeChanges() == false)
  )"));
  EXPECT_FALSE(controller_.getInstallOnFeatureSelection());
  CowString program, arguments;
  controller_.getLaunchProgramOverride(program, arguments);
  EXPECT_EQ(program, CowString(u"\\Program Files\\tool.exe"));
  EXPECT_EQ(arguments, CowString(u"5"));

  // The last error of the installer side.
  SetLastError(ERROR_FILE_NOT_FOUND);
  // With false, the controller is expected to hold the platform's last error and not the number
  // passed by the script.
  EXPECT_TRUE(run("KI_SetRedistLastError(false, 0)"));
  EXPECT_EQ(controller_.getRedistLastError(), recording_->getLastError());

  // Set on the controller, not in Lua, so the new host of the next run sees it, although the run
  // at the top of this test read false.
  controller_.setMadeChanges(true);
  EXPECT_TRUE(run("assert(KI_HasMadeChanges() == true)"));
  // A script's own light userdata in the global is never taken for the
  // controller.
  EXPECT_TRUE(run(R"(
    InstallerController = HalOut.regCreateKey("HKEY_LOCAL_MACHINE", "Software\\X", "DEFAULT")
    assert(type(InstallerController) == "userdata")
    assert(KI_HasMadeChanges() == false)
    KI_SetRedistLastError(true, 9)
    InstallerController = nil
    assert(KI_InstalledProductLoad("{A}") == -1)
  )"));
  // The functions find the controller through the global InstallerController. The made-changes
  // flag is still true here, so the script's false came from the replaced global, and for the same
  // reason the 9 was not stored.
  EXPECT_NE(controller_.getRedistLastError(), 9);
}

TEST_F(ScriptHostTest, CompareVersionsLogsTheComparison) {
  testsupport::LogCapture log;
  // Version parts compare as numbers: 2 is less than 10, so 1.2 is older than 1.10, though as text
  // it would sort after it. The float 2.0 becomes the text "2.0" and equals "2", so an absent part
  // counts as zero. The code -1 also comes with a failed comparison, so only ok tells "older" from
  // "not comparable".
  EXPECT_TRUE(run(R"(
    local code, ok = KI_CompareVersions("1.2", "1.10")
    assert(code == -1 and ok == true)
    code, ok = KI_CompareVersions("1.x", "1")
    assert(code == -1 and ok == false)
    code, ok = KI_CompareVersions(2.0, "2")
    assert(code == 0 and ok == true)
  )"));
  // Compares the whole log, so a run may add no other lines. A failed comparison is logged without
  // the two versions.
  EXPECT_EQ(log.lines(),
            (std::vector<std::u16string>{u"Comparing 1.2 with 1.10:-1", u"Failed comparing values",
                                         u"Comparing 2.0 with 2:0"}));
}

TEST_F(ScriptHostTest, CustomActionFolderIsReadByScripts) {
  setCustomActionExecFolder(u"\\Temp\\action");
  std::string folder;
  EXPECT_TRUE(run("return KI_GetCustomActionExecFolder()", &folder));
  // The folder is process-wide and not part of the controller, so it is cleared again before
  // anything else runs.
  setCustomActionExecFolder(CowString());
  EXPECT_EQ(folder, "\\Temp\\action");
}

TEST_F(ScriptHostTest, InstalledProductFunctionsUseTheTable) {
  // The sample log comes from the source tree and is copied to the folder {A} under the installer
  // path. No log is written for {B}, which makes it the product without one.
  std::ifstream golden(std::filesystem::path(KORVAN_SOURCE_DIR) / "instlogic" / "tests" / "data" /
                           "InstalledLog.xml",
                       std::ios::binary);
  const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(golden), {});
  CowString installer;
  ASSERT_TRUE(device_->getInstallerPath(installer));
  const CowString folder = platform::joinPath(installer, u"{A}");
  ASSERT_TRUE(platform::createDirectories(*device_, folder));
  ASSERT_TRUE(
      platform::writeWholeFile(*device_, bytes, platform::joinPath(folder, u"InstalledLog.xml")));

  // Loading {A} twice gives handle 1 both times. {B} still gets handle 2, but its queries answer
  // false and actions sent to it are dropped. Action names match in either case, so REMOVE and
  // remove are both queued, while install is ignored.
  EXPECT_TRUE(run(R"(
    local a = KI_InstalledProductLoad("{A}")
    assert(a == 1 and KI_InstalledProductLoad("{A}") == 1)
    local b = KI_InstalledProductLoad("{B}")
    assert(b == 2)
    assert(KI_InstalledProductIsFeatureInstalled(a, "HELP") == true)
    assert(KI_InstalledProductIsFeatureInstalled(a, "Nope") == false)
    assert(KI_InstalledProductIsFeatureInstalled(b, "Main") == false)
    assert(KI_InstalledProductInstallerSupport(a, "RoboActions") == true)
    assert(KI_InstalledProductInstallerSupport(a, "Other") == true)
    assert(KI_InstalledProductInstallerSupport(0, "Other") == false)
    assert(KI_InstalledProductInstallerSupport(b, "Other") == false)
    KI_InstalledProductSendActions(a, "REMOVE", "first")
    KI_InstalledProductSendActions(a, "install", "ignored")
    KI_InstalledProductSendActions(b, "remove", "no log")
    KI_InstalledProductSendActions(a, "remove", "second")
  )"));
  InstalledProducts& table = *controller_.getInstalledProducts();
  std::vector<std::uint32_t> handles;
  ASSERT_TRUE(table.handlesWithActions(handles));
  EXPECT_EQ(handles, std::vector<std::uint32_t>{1});
  // Walks the queue of handle 1 in the order of sending. The end after "second" proves that
  // "ignored" was never queued.
  InstalledProducts::ActionIterator actions(table, 1);
  std::uint32_t kind = 0;
  CowString argument;
  ASSERT_TRUE(actions.next(kind, argument));
  EXPECT_EQ(kind, QueuedAction::kRemove);
  EXPECT_EQ(argument, CowString(u"first"));
  ASSERT_TRUE(actions.next(kind, argument));
  EXPECT_EQ(argument, CowString(u"second"));
  EXPECT_FALSE(actions.next(kind, argument));
}

TEST_F(ScriptHostTest, VariablesAndFeaturesOfTheInstallData) {
  testsupport::InstallDataSpec spec;
  spec.features = {"Main", "Extra"};
  const std::string xml = testsupport::installDataXml(spec);
  ASSERT_TRUE(
      controller_.getInstallData().parse(std::vector<std::uint8_t>(xml.begin(), xml.end())));
  // The selection holds the elements themselves, so the data has to be parsed before a feature can
  // be looked up and selected. Extra stays unselected as the counterexample.
  controller_.getSelectedFeatures().insert(
      controller_.getInstallData().findElement(u"Feature/Main"));

  // A variable is found with or without angle brackets and in either case, and the number 12 is
  // stored as text, so "<MyValue>\\x" expands to "12\\x".
  EXPECT_TRUE(run(R"(
    assert(KI_GetVariableValue("TARGETDIR") == KI_GetVariableValue("<TARGETDIR>"))
    assert(KI_GetVariableValue() == "" and KI_GetVariableValue({}) == "")
    assert(KI_SetVariableValue("MyValue") == -1)
    assert(KI_SetVariableValue("MyValue", "abc") == 1)
    assert(KI_SetVariableValue("myvalue", 12) == 1)
    assert(KI_GetVariableValue("MyValue") == "12", KI_GetVariableValue("MyValue"))
    assert(KI_GetVariableValue("<MyValue>") == "12")
    assert(KI_SolveOutHalFolder("<MyValue>\\x") == "12\\x")
    assert(KI_SolveInHalFolder() == "")
    assert(KI_IsFeatureSelected("Feature/Main") == true)
    assert(KI_IsFeatureSelected("feature/extra") == false)
    assert(KI_IsFeatureSelected("Feature/None") == false)
    assert(KI_IsFeatureSelected(1, 2) == false)
    KI_HideFeature("Feature/Extra")
    KI_HideFeature("Feature")
    KI_HideFeature("ExtraData")
    KI_HideFeature({})
    assert(KI_FormatLanguage("x") == "" and KI_FormatLanguage() == "")
  )"));
  EXPECT_EQ(controller_.getInstallData().findElement(u"Feature/Extra"), nullptr);
  // The calls with "Feature", "ExtraData" and a table must hide nothing, so Main is still there.
  EXPECT_NE(controller_.getInstallData().findElement(u"Feature/Main"), nullptr);
  // MyValue and myvalue were both set. Exactly one variable may result, under the spelling used
  // first; a second entry would mean that setting compares names by case.
  int named = 0;
  for (int i = 0; i < controller_.getInstallData().installerVariables().count(); ++i) {
    if (controller_.getInstallData().installerVariables().variable(i)->name() == u"MyValue")
      ++named;
  }
  EXPECT_EQ(named, 1);
}

// Records the boxes a script shows and answers each with kAnswerRetry.
struct RecordedBox {
  CowString text;
  CowString caption;
  std::uint32_t type = 0;
};
// The handler is a plain function without a context argument, so the boxes are collected in a
// global, which the test clears before use.
std::vector<RecordedBox> recordedBoxes;

std::int32_t recordBox(HWND, const CowString& text, const CowString& caption, std::uint32_t type) {
  recordedBoxes.push_back({text, caption, type});
  // An OK box has no Retry button, so a 4 in the script shows that the answer is passed on
  // unchanged.
  return zelutils::kAnswerRetry;
}

TEST_F(ScriptHostTest, MessageBoxesGetTheButtonSetOfTwoArgumentCalls) {
  recordedBoxes.clear();
  zelutils::setMessageBoxHandler(&recordBox);
  const bool ran = run(R"(
    assert(KI_MessageBox("a", "MB_YESNO") == 4)
    assert(KI_MessageBox("b", "mb_yesnocancel") == 4)
    assert(KI_MessageBox("c", "MB_OKCANCEL") == 4)
    assert(KI_MessageBox("d", "MB_RETRYCANCEL") == 4)
    assert(KI_MessageBox("e", "MB_OTHER") == 4)
    assert(KI_MessageBox(12) == 4)
    assert(KI_MessageBox("g", "MB_YESNO", 1) == 4)
    assert(KI_MessageBox() == -1 and KI_MessageBox({}) == -1)
  )");
  // Removed before the checks, since the second half of the test needs the behaviour without a
  // handler.
  zelutils::setMessageBoxHandler(nullptr);
  EXPECT_TRUE(ran);
  // Yes/no is 4, yes/no/cancel 3 and retry/cancel 5, each with the question icon 0x20 added;
  // OK/cancel is a plain 1. An unknown name gives 0, and so does the three-argument call, because
  // the button set counts only when exactly two arguments are passed. Nine calls leave seven
  // boxes: those with no argument or a table show none.
  const std::vector<std::uint32_t> types = {0x24, 0x23, 1, 0x25, 0, 0, 0};
  ASSERT_EQ(recordedBoxes.size(), types.size());
  for (std::size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(recordedBoxes[i].type, types[i]) << i;
    EXPECT_EQ(recordedBoxes[i].caption, CowString(u"KORVAN Installer"));
  }
  EXPECT_EQ(recordedBoxes[5].text, CowString(u"12"));

  // Without windows the box is answered at once and logged.
  testsupport::LogCapture log;
  // The automatic answers are 1 for OK and 2 for Cancel. A retry box thus gets Cancel, so a script
  // that repeats on Retry comes to an end.
  EXPECT_TRUE(run(R"(
    assert(KI_MessageBox("Going on") == 1)
    assert(KI_MessageBox("Again?", "MB_RETRYCANCEL") == 2)
  )"));
  const auto lines = log.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::u16string& line) {
    return line.find(u"Going on") != std::u16string::npos;
  }));
}

TEST_F(ScriptHostTest, InstallMsiRunsMsiexecOnTheTargetSide) {
  // The call fails, yet its start is recorded, which is how the command lines can be checked. The
  // second argument picks /i for true and /x for false, and /i is the default.
  EXPECT_TRUE(run(R"(
    local code, ok = KI_InstallMsi("pkg/a.msi", false)
    assert(code == -1 and ok == false)
  )"));
  // Set only after the first run, so the first package path stays relative while the next two get
  // this folder in front. Forward slashes become backslashes in each case, and a third argument of
  // true adds /q.
  setCustomActionExecFolder(u"\\Temp\\action");
  const bool ran = run(R"(KI_InstallMsi("sub/b.msi", true, true) KI_InstallMsi("c.msi"))");
  setCustomActionExecFolder(CowString());
  EXPECT_TRUE(ran);
  CowString msiexec;
  controller_.expandVariablesOnSide(msiexec, false, u"<SYSTEM>\\msiexec.exe");
  const auto started = recording_->startedProcesses();
  // Has to stop the test on a mismatch, because the loop below indexes commandLines by the same
  // count.
  ASSERT_EQ(started.size(), 3u);
  const std::vector<std::u16string> commandLines = {u"/x \"pkg\\a.msi\"",
                                                    u"/i \"\\Temp\\action\\sub\\b.msi\" /q",
                                                    u"/i \"\\Temp\\action\\c.msi\""};
  for (std::size_t i = 0; i < started.size(); ++i) {
    EXPECT_EQ(started[i].program, msiexec);
    EXPECT_EQ(utf8(started[i].commandLine), utf8(CowString(commandLines[i].c_str())));
    EXPECT_EQ(started[i].creationFlags, 0u);
    EXPECT_TRUE(started[i].waitedFor);
  }
  // Program and expectation come from the same expansion, so a variable left unexpanded would
  // match on both sides. These two checks rule that out.
  EXPECT_TRUE(msiexec.view().ends_with(u"\\msiexec.exe"));
  EXPECT_EQ(msiexec.view().find(u'<'), std::u16string_view::npos);
}

TEST_F(ScriptHostTest, RegAsmPicksItsProgramByBitsAndFramework) {
  // All five calls return false, but the attempts are recorded. The bits choose Framework or
  // Framework64 and the version chooses the folder below it; 4.0 is accepted as 4. A fourth
  // argument replaces the whole default option list instead of adding to it.
  EXPECT_TRUE(run(R"(
    assert(KI_RegAsm("\\lib\\a.dll", 32, 4) == false)
    assert(KI_RegAsm("\\lib\\a.dll", 32, 2) == false)
    assert(KI_RegAsm("\\lib\\a.dll", 64, 4.0) == false)
    assert(KI_UnregAsm("\\lib\\a.dll", 64, 2) == false)
    assert(KI_RegAsm("\\lib\\a.dll", 32, 4, "/codebase") == false)
  )"));
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"\\Microsoft.NET\\Framework\\v4.0.30319\\RegAsm.exe",
       u"\"\\lib\\a.dll\" /tlb /codebase /silent"},
      {u"\\Microsoft.NET\\Framework\\v2.0.50727\\RegAsm.exe",
       u"\"\\lib\\a.dll\" /tlb /codebase /silent"},
      {u"\\Microsoft.NET\\Framework64\\v4.0.30319\\RegAsm.exe",
       u"\"\\lib\\a.dll\" /tlb /codebase /silent"},
      {u"\\Microsoft.NET\\Framework64\\v2.0.50727\\RegAsm.exe",
       u"\"\\lib\\a.dll\" /unregister /silent"},
      {u"\\Microsoft.NET\\Framework\\v4.0.30319\\RegAsm.exe", u"\"\\lib\\a.dll\" /codebase"},
  };
  const auto started = recording_->startedProcesses();
  ASSERT_EQ(started.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    CowString program;
    controller_.expandVariablesOnSide(program, false,
                                      CowString(u"<WINDOWS>") + expected[i].first.c_str());
    EXPECT_EQ(started[i].program, program);
    EXPECT_EQ(utf8(started[i].commandLine), utf8(CowString(expected[i].second.c_str())));
  }

  // A stand-in RegAsm.exe: its exit code decides the result and the line.
  CowString program;
  controller_.expandVariablesOnSide(program, false,
                                    u"<WINDOWS>\\Microsoft.NET\\Framework\\v4.0.30319\\RegAsm.exe");
  // Drops the leading backslash, which would become a leading slash below and make the path
  // absolute, outside the device root.
  const std::string relative = utf8(program).substr(1);
  std::string slashed = relative;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  // The first argument is the library and the second the first option, so "/fail" ends with 1,
  // while the default options start with /tlb and end with 0.
  writeDeviceFile(slashed, "#!/bin/sh\n[ \"$2\" = /fail ] && exit 1\nexit 0\n");
  testsupport::LogCapture log;
  EXPECT_TRUE(run(R"(
    assert(KI_RegAsm("\\lib\\a.dll", 32, 4, "/fail") == false)
    assert(KI_RegAsm("\\lib\\a.dll", 32, 4) == true)
  )"));
  // Shared beginning of both log lines, ending in a space so that the options can follow. A failed
  // run wraps it in asterisks with the exit code; a successful one logs just the command.
  const std::u16string name =
      std::u16string(u"REGASM: ") + std::u16string(program.view()) + u" \"\\lib\\a.dll\" ";
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      u"********** Error invoking " + name + u"/fail. Error code is 1 **********"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), name + u"/tlb /codebase /silent"), lines.end());
}

TEST_F(ScriptHostTest, FileAndSystemVersionsOfEitherSide) {
  // A synthetic version resource: product version 5.1.2600.17.
  VS_FIXEDFILEINFO info{};
  info.dwSignature = VS_FFI_SIGNATURE;
  info.dwStrucVersion = VS_FFI_STRUCVERSION;
  // Each 32-bit value holds two version parts, the first in the high word: 0x00050001 is 5.1, and
  // 2600 shifted up by 16 with 17 below it is 2600.17.
  info.dwProductVersionMS = 0x00050001;
  info.dwProductVersionLS = (2600u << 16) | 17u;
  // Eight filler bytes come first, so the block must be found by its signature and not expected at
  // the start of the file.
  std::string bytes(8, 'x');
  bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
  writeDeviceFile("Windows/app.exe", bytes);

  // At 5.2 the device is newer than Windows XP (5.1), older than Vista (6.0) and equal to Server
  // 2003 (5.2). The first argument picks the side: once HalOut is nil, the call with false fails
  // with 0 and false, while the call with true still works.
  testsupport::LogCapture log;
  // The default device is 5.2 (build 0).
  EXPECT_TRUE(run(R"(
    local code, ok = KI_CheckFileVersion(false, "\\Windows\\app.exe", "5.1.2600.17")
    assert(code == 0 and ok == true)
    code, ok = KI_CheckFileVersion(true, "\\Windows\\app.exe", 6)
    assert(code == -1 and ok == true)
    code, ok = KI_CheckFileVersion(false, "\\Windows\\missing.exe", "1")
    assert(code == 0 and ok == false)
    code, ok = KI_IsOSNewerThan(false, "Windows XP")
    assert(code == true and ok == true)
    code, ok = KI_IsOSNewerThan(true, "Windows XP 64bit Edition")
    assert(code == true and ok == true)
    code, ok = KI_IsOSNewerThan(false, "windows vista")
    assert(code == false and ok == true)
    code, ok = KI_IsOSEqualTo(false, "Windows Server 2003")
    assert(code == true and ok == true)
    code, ok = KI_IsOSEqualTo(false, "Windows XP")
    assert(code == false and ok == true)
    assert(KI_IsOSServer(false) == false and KI_GetOSServicePack(true) == 0)
    HalOut = nil
    code, ok = KI_IsOSNewerThan(false, "Windows XP")
    assert(code == 0 and ok == false)
    assert(KI_IsOSNewerThan(true, "Windows XP") == true)
  )"));
  // Only the file version checks log; the system version calls add no lines. The file without a
  // version logs a general failure that does not name it.
  EXPECT_EQ(log.lines(), (std::vector<std::u16string>{
                             u"Comparing file \\Windows\\app.exe version (5.1.2600.17) with "
                             u"5.1.2600.17:0",
                             u"Comparing file \\Windows\\app.exe version (5.1.2600.17) with 6:-1",
                             u"Failed comparing file version"}));
}

TEST_F(ScriptHostTest, ShellExecuteRecordsTheCallAndStartsNothingWhenRecording) {
  // The script writes ran.txt next to itself, so that file would betray a start.
  writeDeviceFile("Windows/tool.exe", "#!/bin/sh\necho run > \"$(dirname \"$0\")/ran.txt\"\n");
  writeDeviceFile("My Documents/readme.txt", "text");
  // Process-wide switch, turned off again before the checks. While it is on, an existing file
  // answers 1 and a missing one 0, with nothing launched.
  shim::setShellExecuteRecordOnly(true);
  const bool ran = run(R"(
    assert(KI_ShellExecuteEx("open", "\\Windows\\tool.exe") == 1)
    assert(KI_ShellExecuteEx("runas", "\\Windows\\missing.exe") == 0)
  )");
  shim::setShellExecuteRecordOnly(false);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(std::filesystem::exists(deviceFsRoot() / "Windows/ran.txt"));
  EXPECT_TRUE(run(R"(assert(KI_ShellExecuteEx("", "\\My Documents\\readme.txt") == 1))"));
  std::ifstream requests(shim::deviceRequestLog());
  const std::string log(std::istreambuf_iterator<char>(requests), {});
  // Empty parts of a request are written as a dash, which is also how the empty verb of the last
  // call appears.
  EXPECT_NE(log.find("ShellExecuteEx verb=open file=\\Windows\\tool.exe parameters=- folder=- "
                     "show=5\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("verb=runas file=\\Windows\\missing.exe"), std::string::npos);
  EXPECT_NE(log.find("verb=- file=\\My Documents\\readme.txt"), std::string::npos);
}

TEST_F(ScriptHostTest, HalWrapperGivesAnotherObjectForTheSamePlatform) {
  std::string result;
  // rawequal skips the __eq metamethod and compares identity, so the wrapper is proven to be a
  // separate object, while the equal temp paths show that both reach the same platform.
  EXPECT_TRUE(run(R"(
    local wrapped = HalWrapper(HalOut)
    assert(wrapped ~= nil and rawequal(wrapped, HalOut) == false)
    return wrapped.getTempPath() == HalOut.getTempPath() and "same" or "different"
  )",
                  &result));
  EXPECT_EQ(result, "same");
}

TEST_F(ScriptHostTest, CustomLanguageFileNameFollowsTheLanguageTemplate) {
  std::string name;
  EXPECT_TRUE(run("return KI_GetCustomLanguageFileName()", &name));
  EXPECT_EQ(name, "");

  core::InstallData& data = controller_.getInstallData();
  auto help = std::make_shared<core::Feature>();
  help->setName(u"Help");
  ASSERT_TRUE(data.featureRoot()->addSubFeature(help));
  auto languageTemplate = std::make_shared<core::LanguageTemplate>();
  languageTemplate->setFeature(u"Help");
  languageTemplate->setPattern(u"<TARGETDIR>/lng/help%d.lng");
  ASSERT_TRUE(data.addLanguageTemplate(languageTemplate));
  // The feature and its template are also entered as a pair in the controller's extra features;
  // after this the answer is no longer empty.
  controller_.getExtraFeatures().insert({help, languageTemplate});
  // No custom language yet: the language name (none here) and the extension.
  EXPECT_TRUE(run("return KI_GetCustomLanguageFileName()", &name));
  // The pattern supplies the extension, and the name before it is empty as no custom language
  // exists yet.
  EXPECT_EQ(name, ".lng");

  auto custom = std::make_shared<core::Feature>();
  custom->setName(u"Mine");
  custom->setLocaleId(972);
  ASSERT_TRUE(help->addSubFeature(custom));
  std::shared_ptr<core::FileNode> file;
  ASSERT_TRUE(custom->resetToPath(u"<TARGETDIR>/lng/mine.lng", u"mine.lng", file));
  file->setSourcePath(u"\\Storage Card\\custom\\My Words.lng");
  EXPECT_TRUE(run("return KI_GetCustomLanguageFileName()", &name));
  // The name is the last part of the source path, not the target mine.lng and not the feature name
  // Mine.
  EXPECT_EQ(name, "My Words.lng");
}

TEST_F(ScriptHostTest, FilesAreCopiedBetweenTheSides) {
  writeDeviceFile("a.txt", "content");
  // Both sides share one device, so the b.txt made by the first copy is the source of the second,
  // and c.txt proves both. The results are 1 for a copy, 0 for a failed one and -1 for an absent
  // argument.
  EXPECT_TRUE(run(R"(
    assert(KI_CopyFileFromOutToInHal("\\a.txt", "\\b.txt") == 1)
    assert(KI_CopyFileFromInToOutHal("\\b.txt", "\\c.txt") == 1)
    assert(KI_CopyFileFromInToOutHal("\\missing.txt", "\\d.txt") == 0)
    assert(KI_CopyFileFromInToOutHal("\\a.txt") == -1)
  )"));
  EXPECT_EQ(readDeviceFile("c.txt"), "content");
}

}  // namespace
}  // namespace instlogic
