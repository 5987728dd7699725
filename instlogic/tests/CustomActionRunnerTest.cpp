/*
 * Exercises how custom actions are selected, run and cleaned up after, using Google Test and a
 * controller whose device files live in a host folder. Tests add actions to the controller's
 * install data, often with a sequence that maps event names to action names, and then call the
 * runner. Scripts show that they ran, and in which order, by appending marks to one shared device
 * file; the log, recorded messages and started processes show the rest. A derived fixture adds
 * packed files, so extraction and folder removal can be checked. Since prepare() makes a new
 * controller, it has to run before actions, sequences or payloads are added.
 */
#include "instlogic/script/CustomActionRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/values/Platforms.h"
#include "instlogic/script/ScriptHostFunctions.h"
#include "instlogic/script/ScriptResult.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageSequence.h"
#include "platform/PathText.h"
#include "shim/kernel/Device.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PackageBuilder.h"
#include "testsupport/RecordingPlatformAccess.h"
#include "testsupport/RecordingUserQuestions.h"
#include "testsupport/TextConversion.h"

namespace instlogic {
namespace {

using testsupport::LogCapture;
using testsupport::PackageBuilder;
using testsupport::text;
using testsupport::utf8;
using zelutils::CowString;

// Lua that appends "<mark>;" to the device file "\ran.txt" from the given
// entry point, which then returns the extra Lua text.
std::string recordingScript(const std::string& mark, const std::string& entry = "exec",
                            const std::string& result = "") {
  // Append mode makes the file a running record: mark A followed by mark B leaves "A;B;". The four
  // backslashes become two in the Lua source and one in the path that Lua opens. The result text
  // goes in last because a Lua return has to end its block.
  return "function " + entry + "()\n local f = io.open('\\\\ran.txt', 'a')\n f:write('" + mark +
         ";')\n f:close()\n" + result + "\nend\n";
}

// Compares whole lines, so a line with the right text but other text around it does not count;
// hasLineContaining accepts such a line.
bool hasLine(const LogCapture& log, const std::u16string& line) {
  // One local holds the lines so that begin and end belong to the same container, even if lines()
  // builds a new one on each call.
  const auto lines = log.lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool hasLineContaining(const LogCapture& log, const std::u16string& part) {
  for (const std::u16string& line : log.lines()) {
    if (line.find(part) != std::u16string::npos) return true;
  }
  return false;
}

// Gives the framed form in which the tests expect errors in the log. hasLine compares exactly, so
// the asterisks and the single spaces beside them matter.
std::u16string errorLine(const std::u16string& text) {
  return u"********** " + text + u" **********";
}

class CustomActionRunnerTest : public testsupport::ControllerTest {
 protected:
  // The setup sits in a separate void function because ASSERT_TRUE returns from the function
  // around it, which a constructor does not allow.
  CustomActionRunnerTest() { prepare(); }

  // A fresh controller in the install mode for Win32, with the messages it
  // shows recorded.
  void prepare(std::shared_ptr<platform::PlatformAccess> sides = nullptr) {
    // A null argument selects the fixture's default platform access; a test that replaces device
    // behaviour passes its own object.
    if (sides) {
      makeController({}, std::move(sides));
    } else {
      makeController();
    }
    ASSERT_TRUE(loadInstallData(testsupport::InstallDataSpec{}));
    // Tests that need another mode set it after prepare(), which leaves the controller in install
    // mode.
    controller().setTargetPlatform(core::PlatformWin32);
    controller().getPageSequence().setMode(WizardModeInstall);
    questions_ = std::make_shared<testsupport::RecordingUserQuestions>();
    controller().setMessageSink(questions_);
  }

  // Returns the same object that was added, and tests rely on this: they set the execution mask,
  // post-install mode or packed size through the pointer after the action is already in the
  // install data.
  std::shared_ptr<core::CustomAction> addAction(const CowString& name, std::int32_t type,
                                                const std::string& command) {
    auto action = std::make_shared<core::CustomAction>();
    action->setName(name);
    action->setActionType(type);
    action->setCommand(text(command));
    controller().getInstallData().addCustomAction(action);
    return action;
  }
  std::shared_ptr<core::CustomAction> addScript(const CowString& name, const std::string& mark) {
    return addAction(name, core::CustomActionRunScript, recordingScript(mark));
  }
  // The text is a row of sections, each an event name in brackets, then action names separated by
  // commas, then a semicolon. "[X]B,A;[Y]A;" gives X the actions B and A, and Y the action A.
  void setSequence(const CowString& sequence) {
    controller().getInstallData().setCustomActionsSequence(sequence);
  }

  CustomActionRunner& runner() { return *controller().getCustomActionRunner(); }

  // What the recording scripts wrote.
  std::string ran() const { return readHostFile(deviceFsRoot() / "ran.txt"); }
  // A file that cannot be opened reads as an empty string, so an empty ran() also covers the case
  // where no script ever created the file.
  static std::string readHostFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  CowString tempFolder() {
    CowString temp;
    // EXPECT_TRUE rather than ASSERT_TRUE, because this helper returns a value and a fatal
    // assertion needs a void function.
    EXPECT_TRUE(controller().getHalIn()->getTempPath(temp));
    return temp;
  }
  // Takes a device path and looks on the host for the folder that stands for it.
  bool deviceFolderExists(const CowString& path) {
    return std::filesystem::exists(shim::hostPathOf(path.view()));
  }

  // Keeps order and duplicates, so a comparison with the result checks both.
  std::vector<std::string> names(const CustomActionList& actions) {
    std::vector<std::string> result;
    for (const auto& action : actions) result.push_back(utf8(action->name()));
    return result;
  }

  // Shared with the controller as its message sink. prepare() puts a new object here, so messages
  // recorded before that call are gone from it.
  std::shared_ptr<testsupport::RecordingUserQuestions> questions_;
};

TEST_F(CustomActionRunnerTest, IsEnabledByInstallerPlatformAndRunMode) {
  // One row holds the conditions that isEnabled combines: installer type, shared platform bits,
  // and the execution mask against the run mode. An action is enabled only if all of them agree.
  struct Case {
    const char* what;
    bool deviceInstaller;
    std::int32_t installerType;
    std::int32_t platforms;
    std::int32_t executionMask;
    std::int32_t mode;
    const char* installedVersion;  // the offered one is 1.0.0
    bool enabled;
  };
  // Platform masks are bit sets, so they can be joined with |, and one shared bit is enough. The
  // value -1 has all bits set and therefore matches whatever the target platform is.
  const std::int32_t win32 = core::platformMask(core::PlatformWin32);
  const std::int32_t other = core::platformMask(core::PlatformQ8WinCE);
  // Mask 2 admits mode 5 but not mode 2, and mask 4 admits mode 10. Mask 8 in mode 1 depends on
  // the versions: installed 0.9.0 or 2.0.0 differs from the offered 1.0.0 and enables the action,
  // while an equal version does not. In the last row even mask 15, which contains bits 1, 2, 4 and
  // 8, leaves mode 11 disabled.
  const Case cases[] = {
      {"device installer, WindowsOnly", true, core::CustomActionWindowsOnly, -1, 15, 2, "1.0.0",
       false},
      {"device installer, ControllerOnly", true, core::CustomActionControllerOnly, -1, 15, 2,
       "1.0.0", true},
      {"PC installer, ControllerOnly", false, core::CustomActionControllerOnly, -1, 15, 2, "1.0.0",
       false},
      {"PC installer, WindowsOnly", false, core::CustomActionWindowsOnly, -1, 15, 2, "1.0.0", true},
      {"Both", false, core::CustomActionBothInstallers, -1, 15, 2, "1.0.0", true},
      {"no shared platform", false, core::CustomActionBothInstallers, other, 15, 2, "1.0.0", false},
      {"shared platform", false, core::CustomActionBothInstallers, other | win32, 15, 2, "1.0.0",
       true},
      {"uninstall mask in uninstall", false, core::CustomActionBothInstallers, -1, 2, 5, "1.0.0",
       true},
      {"uninstall mask in install", false, core::CustomActionBothInstallers, -1, 2, 2, "1.0.0",
       false},
      {"change mask in repair", false, core::CustomActionBothInstallers, -1, 4, 10, "1.0.0", true},
      {"other-version mask, prerequisites, same version", false, core::CustomActionBothInstallers,
       -1, 8, 1, "1.0.0", false},
      {"other-version mask, prerequisites, older installed", false,
       core::CustomActionBothInstallers, -1, 8, 1, "0.9.0", true},
      {"other-version mask, prerequisites, newer installed", false,
       core::CustomActionBothInstallers, -1, 8, 1, "2.0.0", true},
      {"default mask, full backup, same version", false, core::CustomActionBothInstallers, -1, 15,
       11, "1.0.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new controller for each row keeps the version, platform and mode of one row from leaking
    // into the next.
    prepare();
    controller().getInstallerInformation().setInstallerPlatform(
        c.deviceInstaller ? core::InstallerPlatformController : core::InstallerPlatformPC);
    controller().getInstalledLog()->setProgramVersion(
        core::VersionNumber(text(c.installedVersion)));
    controller().buildFeatureIndex();
    controller().getPageSequence().setMode(c.mode);
    // The action is handed to isEnabled directly and never joins the install data, so no sequence
    // or name lookup plays a part.
    core::CustomAction action;
    action.setInstallerType(c.installerType);
    action.setPlatforms(c.platforms);
    action.setExecutionMask(c.executionMask);
    EXPECT_EQ(runner().isEnabled(action), c.enabled);
  }
}

TEST_F(CustomActionRunnerTest, RunForEventRunsTheSectionInOrderAndStopsAtTheFirstFault) {
  addScript(u"A", "A");
  addScript(u"B", "B");
  addAction(u"Feat", core::CustomActionFeatureScript, recordingScript("Feat"));
  addScript(u"Off", "Off")->setExecutionMask(2);  // uninstall only
  // The script compiles but defines neither exec nor execEx, so it fails when it is run and not
  // when it is loaded.
  addAction(u"Broken", core::CustomActionRunScript, "function other() end");
  setSequence(u"[H]A,Feat,Off,B;[Missing]Missing,B;[Failing]A,Broken,B;[Empty];");

  // FeatureScript actions and actions not enabled are passed over.
  EXPECT_TRUE(runner().runForEvent(u"H"));
  EXPECT_EQ(ran(), "A;B;");

  {
    LogCapture log;
    EXPECT_FALSE(runner().runForEvent(u"Missing"));
    EXPECT_TRUE(hasLine(log, errorLine(u"Custom action Missing not found.")));
  }
  EXPECT_EQ(ran(), "A;B;");  // B did not run

  {
    LogCapture log;
    EXPECT_FALSE(runner().runForEvent(u"Failing"));
    EXPECT_TRUE(hasLine(log, u"Executing Broken custom action"));
    EXPECT_TRUE(hasLine(log, errorLine(u"Custom action Broken failed")));
  }
  // A stands before Broken in the section and has already run, which adds the third mark; B stands
  // after it and is not reached. What ran before a fault is not undone.
  EXPECT_EQ(ran(), "A;B;A;");

  // A section without actions and an event without a section both count as success, so hooks that
  // nobody filled do not stop the installer.
  EXPECT_TRUE(runner().runForEvent(u"Empty"));
  EXPECT_TRUE(runner().runForEvent(u"Absent"));
  EXPECT_EQ(ran(), "A;B;A;");
}

TEST_F(CustomActionRunnerTest, FilterKeepsOfferedActionsOfTheSet) {
  addScript(u"Shown", "Shown")->setPostInstallMode(core::CustomActionShowChecked);
  addScript(u"Hidden", "Hidden")->setPostInstallMode(core::CustomActionDontShow);
  addScript(u"Unticked", "Unticked")->setPostInstallMode(core::CustomActionShowUnchecked);
  setSequence(u"[POST-EXIT]Shown,Hidden,Unticked;");

  // An action has to pass two tests: its name is in the set and its post-install mode offers it.
  // Hidden fails the second and Unticked the first, which leaves Shown.
  const CustomActionNames filter = {u"Shown", u"Hidden"};
  EXPECT_TRUE(runner().runForEvent(u"POST-EXIT", &filter));
  EXPECT_EQ(ran(), "Shown;");
}

TEST_F(CustomActionRunnerTest, RunHookForwardsToTheRunner) {
  addScript(u"A", "A");
  setSequence(u"[INSTALL-BEGIN]A;[INSTALL-EXIT]Missing;");
  EXPECT_TRUE(controller().runHook(u"INSTALL-BEGIN"));
  EXPECT_FALSE(controller().runHook(u"INSTALL-EXIT"));
  // The sequence has no POST-ENTER section, so this hook succeeds without running anything.
  EXPECT_TRUE(controller().runHook(u"POST-ENTER"));
  EXPECT_EQ(ran(), "A;");
}

// The counterpart of runForEvent, which passes over feature scripts: here they are the only kind
// that runs. An unknown name is a failure, but a known action of another kind is skipped and
// reported as success.
TEST_F(CustomActionRunnerTest, RunByNameRunsFeatureScriptsOnly) {
  addAction(u"Feat", core::CustomActionFeatureScript, recordingScript("Feat"));
  // A program of this name would fail to start, so the true result below shows that no start was
  // tried.
  addAction(u"Program", core::CustomActionLaunchExecutable, "missing.exe");
  addAction(u"Script", core::CustomActionRunScript, recordingScript("Script"));

  LogCapture log;
  EXPECT_FALSE(runner().run(u"Nothing"));
  EXPECT_TRUE(hasLine(log, errorLine(u"Custom action Nothing not found.")));
  EXPECT_TRUE(runner().run(u"Program"));
  EXPECT_TRUE(runner().run(u"Script"));
  EXPECT_TRUE(runner().run(u"FEAT"));  // names without regard to case
  EXPECT_EQ(ran(), "Feat;");
  EXPECT_TRUE(hasLine(log, u"Executing Feat custom action"));
  EXPECT_TRUE(hasLine(log, u"Custom action Feat executed"));
  EXPECT_FALSE(hasLineContaining(log, u"Program custom action"));
}

// Collecting is more lenient than running: an unknown name such as Missing is passed over and does
// not end the walk. It also takes in feature scripts, which runForEvent leaves out.
TEST_F(CustomActionRunnerTest, CollectsEnabledActionsInSequenceOrder) {
  addScript(u"A", "A");
  addScript(u"B", "B");
  addScript(u"Off", "Off")->setInstallerType(core::CustomActionControllerOnly);
  addAction(u"Feat", core::CustomActionFeatureScript, "");
  setSequence(u"[X]B,Missing,Off,A;[Y]Feat,A;");

  CustomActionList actions;
  runner().collectEnabledForEvent(u"X", actions);
  EXPECT_EQ(names(actions), (std::vector<std::string>{"B", "A"}));
  runner().collectEnabledForEvent(u"Absent", actions);
  EXPECT_EQ(actions.size(), 2u);  // appended to, never cleared

  actions.clear();
  runner().collectAllEnabled(actions);
  // A is listed in both sections and appears twice, since duplicates are kept.
  EXPECT_EQ(names(actions), (std::vector<std::string>{"B", "A", "Feat", "A"}));
  actions.clear();
  // Here the order comes from the given names and not from the sequence, and names match without
  // regard to case. Unknown and disabled names drop out silently.
  runner().collectEnabled({u"a", u"nothing", u"Off", u"feat"}, actions);
  EXPECT_EQ(names(actions), (std::vector<std::string>{"A", "Feat"}));
  // Collecting must not run any script, so no mark may have been written.
  EXPECT_TRUE(ran().empty());
}

TEST_F(CustomActionRunnerTest, ScriptEntryPointsAndTheirErrorCodes) {
  // The result and the messages are separate outcomes: a script can report an error to the user
  // and still count as a successful action.
  struct Case {
    const char* what;
    std::string script;
    bool result;
    std::vector<std::u16string> messages;
  };
  // A nonzero code shows a message and leaves the result true. A text without digits counts as
  // code 0 and shows nothing. 4294967296 is 2 to the power of 32 and does not fit, so the action
  // fails without a message. An execEx that answers 0 also makes up for an exec that raised an
  // error.
  const Case cases[] = {
      {"exec only", "function exec() end", true, {}},
      {"exec fails, execEx answers 0",
       "function exec() error('no') end\n" + std::string("function execEx() return '0', 'x' end"),
       true,
       {}},
      {"execEx with a code",
       "function execEx() return '5', 'Disk full' end",
       true,
       {u"An error occurred while executing X.\n\nError (5): Disk full"}},
      {"execEx with a negative code and text behind it",
       "function execEx() return ' -3 units', 'Bad' end",
       true,
       {u"An error occurred while executing X.\n\nError (-3): Bad"}},
      {"execEx without a code", "function execEx() return 'none', 'Bad' end", true, {}},
      {"execEx with an empty code", "function execEx() return '', 'x' end", true, {}},
      {"execEx with a code beyond 32 bits",
       "function execEx() return '4294967296', 'Bad' end",
       false,
       {}},
      {"neither entry point", "function Main() end", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The recorder lives through all rows, so messages of the previous row have to be dropped
    // first.
    questions_->messages.clear();
    const auto action = std::make_shared<core::CustomAction>();
    action->setName(u"X");
    action->setCommand(text(c.script));
    EXPECT_EQ(runner().runAction(*action), c.result);
    std::vector<std::u16string> shown;
    for (const auto& message : questions_->messages) shown.push_back(message.text);
    EXPECT_EQ(shown, c.messages);
  }
}

TEST_F(CustomActionRunnerTest, ScriptThatDoesNotCompileFailsWithLuasMessageInTheLog) {
  // The parameter list is never closed, so Lua rejects the text before any entry point can be
  // called. The action then fails like one whose script fails at run time, and After is not
  // reached.
  addAction(u"Bad", core::CustomActionRunScript, "function exec(");
  addScript(u"After", "After");
  setSequence(u"[H]Bad,After;");
  LogCapture log;
  EXPECT_FALSE(runner().runForEvent(u"H"));
  EXPECT_TRUE(hasLineContaining(log, u"Lua script error 4: "));
  EXPECT_TRUE(hasLine(log, errorLine(u"Custom action Bad failed")));
  EXPECT_TRUE(ran().empty());
}

class CustomActionPackageTest : public CustomActionRunnerTest {
 protected:
  // "CustomAction/<name>" holding a package with the files under
  // "<TARGETDIR>"; the action's packed size is set when it is added.
  void addPackage(testsupport::PayloadBuilder& payload, const CowString& name,
                  const std::vector<std::pair<CowString, testsupport::Bytes>>& files,
                  bool damaged = false) {
    // The payload entry is named by the runner's prefix plus the action name, so the name given
    // here has to equal that of the action that is to unpack it.
    PackageBuilder package;
    const auto top = package.folder(PackageBuilder::kTopLevel, u"<TARGETDIR>");
    for (const auto& [fileName, content] : files) package.file(top, fileName, content);
    testsupport::Bytes bytes = package.build();
    // Cutting off the last three bytes leaves an incomplete package inside a payload entry that is
    // itself well formed, so the fault shows only when the package is unpacked.
    if (damaged) bytes.resize(bytes.size() - 3);
    payload.add(CowString(CustomActionRunner::kPayloadPrefix) + name, bytes,
                testsupport::Packing::Lzma, package.fileBytes());
  }
};

TEST_F(CustomActionPackageTest, ScriptRunsInItsWorkingFolderWhichIsRemovedAfterwards) {
  testsupport::PayloadBuilder payload;
  addPackage(
      payload, u"Act",
      {{u"one.txt", testsupport::bytesOf("first")}, {u"two.txt", testsupport::bytesOf("2")}});
  ASSERT_TRUE(loadPayload(payload));

  const CowString folder = platform::joinPath(tempFolder(), u"Act");
  // The script reports what it sees through the variable "Seen".
  const auto action = addAction(u"Act", core::CustomActionRunScript, R"(
function exec()
  local folder = KI_GetCustomActionExecFolder()
  local one = io.open(folder .. '\\one.txt', 'r')
  local two = io.open(folder .. '\\two.txt', 'r')
  KI_SetVariableValue('Seen', folder .. '|' .. KI_GetVariableValue('ScriptFolder') .. '|' ..
                      one:read('a') .. '|' .. two:read('a'))
  one:close()
  two:close()
end)");
  // "first" has 5 bytes and "2" has 1, which gives 6. A nonzero size is what marks the action as
  // having packed content; without it no folder is created.
  action->setCompressedSize(6);

  EXPECT_TRUE(runner().execute(*action));
  const auto seen = controller().getInstallData().installerVariables().findByName(u"Seen");
  ASSERT_NE(seen, nullptr);
  // Both ways to ask for the folder have to agree, and both files have to be readable while the
  // script runs. The variable outlives the folder, so it can be checked afterwards.
  EXPECT_EQ(utf8(seen->value(core::PlatformAll, 0)),
            utf8(folder) + "|" + utf8(folder) + "|first|2");
  EXPECT_FALSE(deviceFolderExists(folder));
  // The stored path is not reset when the folder is removed; it still names the place that was
  // used.
  EXPECT_EQ(utf8(getCustomActionExecFolder()), utf8(folder));
}

TEST_F(CustomActionPackageTest, ActionWithoutPackedContentCreatesNoFolder) {
  const auto action = addAction(u"Plain", core::CustomActionRunScript, R"(
function exec()
  KI_SetVariableValue('Seen', KI_GetVariableValue('ScriptFolder'))
end)");
  const CowString folder = platform::joinPath(tempFolder(), u"Plain");
  // A recognisable value set beforehand shows whether execute() overwrites the extraction folder.
  setCustomActionExecFolder(u"\\before");
  EXPECT_TRUE(runner().execute(*action));
  EXPECT_FALSE(deviceFolderExists(folder));
  // "ScriptFolder" names the folder all the same; the extraction folder stays.
  const auto seen = controller().getInstallData().installerVariables().findByName(u"Seen");
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(utf8(seen->value(core::PlatformAll, 0)), utf8(folder));
  EXPECT_EQ(utf8(getCustomActionExecFolder()), "\\before");
}

TEST_F(CustomActionPackageTest, NameThatIsNotOneFolderNameIsRefusedBeforeAnythingIsTouched) {
  const CowString temp = tempFolder();
  ASSERT_TRUE(controller().getHalIn()->createDirectory(platform::joinPath(temp, u"keep")));
  const std::filesystem::path sentinel = shim::hostPathOf(temp.view()) / "keep" / "sentinel.txt";
  // The temporary stream is closed at the end of this statement, so the file is complete on disk
  // before the first action runs.
  std::ofstream(sentinel) << "stay";

  // Joined to the temporary folder, an empty name or "." would mean that folder itself and ".."
  // its parent, so clearing up the working folder could take the sentinel along. The others hold
  // separators, a colon or a wildcard.
  for (const char16_t* name : {u"..\\x", u"", u".", u"..", u"a/b", u"a\\b", u"c:", u"a*"}) {
    SCOPED_TRACE(utf8(name));
    const auto action = addAction(name, core::CustomActionRunScript, recordingScript("ran"));
    // The size claims packed content, so these actions would need a folder. The exact log line
    // then shows that the name was refused, and not that extraction failed.
    action->setCompressedSize(10);
    LogCapture log;
    EXPECT_FALSE(runner().execute(*action));
    EXPECT_TRUE(hasLine(
        log, errorLine(u"Custom action " + std::u16string(name) + u" has an invalid name")));
    EXPECT_TRUE(std::filesystem::exists(sentinel));
  }
  EXPECT_TRUE(ran().empty());
}

// A device whose temporary folder cannot be read.
class NoTempFolderAccess : public testsupport::RecordingPlatformAccess {
 public:
  using RecordingPlatformAccess::RecordingPlatformAccess;
  bool getTempPath(CowString&) override { return false; }
};

TEST_F(CustomActionPackageTest, WithoutATemporaryFolderNothingRuns) {
  // The wrapper passes calls on to the fixture's platform apart from the temporary folder. The
  // action is added afterwards, since it belongs in the new controller's install data.
  prepare(std::make_shared<NoTempFolderAccess>(platform()));
  const auto action = addScript(u"Act", "Act");
  // The action has no packed content and still fails: the temporary folder is needed even when
  // nothing is to be unpacked.
  EXPECT_FALSE(runner().execute(*action));
  EXPECT_TRUE(ran().empty());
}

TEST_F(CustomActionPackageTest, DamagedPackageFailsAndLeavesNoFolder) {
  testsupport::PayloadBuilder payload;
  addPackage(payload, u"Act",
             {{u"one.txt", testsupport::bytesOf("first")}, {u"two.txt", testsupport::bytesOf("2")}},
             true);
  ASSERT_TRUE(loadPayload(payload));
  const auto action = addScript(u"Act", "Act");
  action->setCompressedSize(6);
  // The second way to fail: the size promises packed content, but the payload has no entry for
  // this name. Both ways have to end with the same log line and without a folder left behind.
  const auto missing = addScript(u"NoEntry", "NoEntry");
  missing->setCompressedSize(6);

  for (const auto& current : {action, missing}) {
    SCOPED_TRACE(utf8(current->name()));
    LogCapture log;
    EXPECT_FALSE(runner().execute(*current));
    EXPECT_TRUE(hasLine(log, errorLine(u"Error while extracting custom action packages")));
    EXPECT_FALSE(deviceFolderExists(platform::joinPath(tempFolder(), current->name())));
  }
  EXPECT_TRUE(ran().empty());
}

TEST_F(CustomActionPackageTest, ProgramActionStartsItsProgramAndWaitsForIt) {
  auto recording = std::make_shared<testsupport::RecordingPlatformAccess>(platform());
  prepare(recording);
  const std::string argsFile = (deviceFsRoot() / "args.txt").string();
  // The shell's printf repeats its format for each argument, so the parameter "a b" arrives as two
  // arguments and is written as "a|b|". The exit code 7 is deliberate: execute() still returns
  // true, so a nonzero exit code does not count as a failure.
  const std::string program = "#!/bin/sh\nprintf '%s|' \"$@\" > '" + argsFile + "'\nexit 7\n";
  testsupport::PayloadBuilder payload;
  addPackage(payload, u"Prog", {{u"tool", testsupport::bytesOf(program.c_str())}});
  ASSERT_TRUE(loadPayload(payload));

  const auto action = addAction(u"Prog", core::CustomActionLaunchExecutable, "tool");
  action->setParam(u"a b");
  action->setCompressedSize(static_cast<std::int64_t>(program.size()));
  const CowString folder = platform::joinPath(tempFolder(), u"Prog");

  EXPECT_TRUE(runner().execute(*action));
  // Waited for: the program has written its arguments.
  EXPECT_EQ(readHostFile(argsFile), "a|b|");
  const auto started = recording->startedProcesses();
  ASSERT_EQ(started.size(), 1u);
  // The program field stays empty and the path leads the command line instead. The quotes keep a
  // path with spaces in one piece, while the parameters follow unquoted and are split.
  EXPECT_TRUE(started[0].program.isEmpty());
  EXPECT_EQ(utf8(started[0].commandLine),
            "\"" + utf8(platform::joinPath(folder, u"tool")) + "\" a b");
  EXPECT_EQ(started[0].creationFlags, 0x20000u);
  EXPECT_FALSE(deviceFolderExists(folder));

  // A program that is not there does not start.
  action->setCommand(u"absent");
  LogCapture log;
  EXPECT_FALSE(runner().execute(*action));
  EXPECT_TRUE(hasLine(log, errorLine(u"Custom action Prog failed")));
  EXPECT_FALSE(deviceFolderExists(folder));
}

TEST(ScriptResultTest, ReadsLeadingDecimalNumbersOfThirtyTwoBits) {
  // orZero: readDecimalResultOrZero, where a text without digits reads as 0.
  struct Case {
    // The two readers differ only when no digits are found: value is then empty and orZero is 0. A
    // number out of range is empty for both, so an overflow is never mistaken for 0.
    const char16_t* text;
    std::optional<std::int32_t> value;
    std::optional<std::int32_t> orZero;
  };
  // Leading blanks and one sign are accepted, and reading stops at the first other character: "
  // -12abc" gives -12, while " \t+x9" stops at x before any digit. The smallest value is written
  // as a subtraction because 2147483648 does not fit a 32-bit int.
  const Case cases[] = {
      {u"0", 0, 0},
      {u"5", 5, 5},
      {u"  -12abc", -12, -12},
      {u"+7", 7, 7},
      {u"2147483647", 2147483647, 2147483647},
      {u"-2147483648", -2147483647 - 1, -2147483647 - 1},
      {u"2147483648", std::nullopt, std::nullopt},
      {u"", std::nullopt, 0},
      {u"abc", std::nullopt, 0},
      {u"-", std::nullopt, 0},
      {u" \t+x9", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.text));
    EXPECT_EQ(readDecimalResult(c.text), c.value);
    EXPECT_EQ(readDecimalResultOrZero(c.text), c.orZero);
  }
}

}  // namespace
}  // namespace instlogic
