/*
 * Exercises the removal of a program from a device, from reading its file list to running or
 * forcing the removal. The list readers get bytes built in memory, while the steps run against a
 * scripted device access, mostly on a fake clock. A step takes provider, program name and files,
 * starts a program on the device and polls one watched file until it is gone, the user cancels or
 * progress stops. Tests change the device at an exact poll through the beforeExists hook. The
 * factory tests cover which step is built for which platform number and which names.
 */
#include "instlogic/uninstall/DeviceUninstallSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/values/Platforms.h"
#include "instlogic/tests/UninstallTestSupport.h"
#include "instlogic/uninstall/DeviceFileLists.h"
#include "instlogic/uninstall/InstallerUninstallCommands.h"
#include "instlogic/uninstall/UninstallerFactories.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/DeviceProgram.h"
#include "testsupport/FakeClock.h"

namespace {

using instlogic::CabUninstallStep;
using instlogic::DeviceUninstallStep;
using instlogic::UninstallCommand;
using instlogic::UnloadUninstallStep;
using testsupport::Bytes;
using testsupport::DeviceProgram;
using uninstalltest::ScriptedDeviceAccess;
using uninstalltest::TestSink;
using zelutils::CowString;

using Names = std::vector<std::u16string>;

// Writes the low byte first whatever the host's byte order, so U+00C4 becomes C4 00. No byte order
// mark is added; a test that wants one puts it in front itself.
Bytes utf16le(std::u16string_view text) {
  Bytes bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

// Copies the bytes as they stand, without any conversion, so the text passed in must already be
// UTF-8.
Bytes utf8(std::string_view text) { return Bytes(text.begin(), text.end()); }

Names texts(const std::vector<CowString>& values) {
  Names result;
  for (const CowString& value : values) result.emplace_back(value.view());
  return result;
}

std::vector<CowString> cowStrings(const Names& values) {
  std::vector<CowString> result;
  // The values go through c_str(), so a string with a null character inside would be cut there.
  for (const std::u16string& value : values) result.emplace_back(value.c_str());
  return result;
}

// One entry of a ".unload" script.
std::u16string unloadEntry(std::u16string_view folder, std::u16string_view name) {
  // An entry is a line "0", then the folder and the name on lines of their own that start with a
  // space. The folder is written exactly as given, so a caller decides whether it ends in a
  // backslash.
  return u"0\n " + std::u16string(folder) + u"\n " + std::u16string(name) + u"\n";
}

TEST(DeviceFileListsTest, UnloadScriptsGivePairsOfFolderAndName) {
  struct Case {
    const char* name;
    std::u16string text;
    Names files;
  };
  // A folder that ends in a backslash is joined directly to the name, otherwise a slash goes
  // between them, which gives "\Windows/a.dll". An empty folder skips just that entry, but an
  // empty name or a missing line end stops the scan, so later entries are lost while earlier ones
  // stay. Lines under a number other than 0 are ignored.
  const Case cases[] = {
      {"pairs",
       unloadEntry(u"\\Program Files\\App\\", u"app.exe") + unloadEntry(u"\\Windows", u"a.dll"),
       {u"\\Program Files\\App\\app.exe", u"\\Windows/a.dll"}},
      {"other lines between", u"2\n x\n" + unloadEntry(u"\\A\\", u"b") + u"1\n y\n", {u"\\A\\b"}},
      {"an empty folder is passed over",
       unloadEntry(u"", u"x") + unloadEntry(u"\\A\\", u"b"),
       {u"\\A\\b"}},
      {"an empty name ends the scan", unloadEntry(u"\\A\\", u"") + unloadEntry(u"\\B\\", u"c"), {}},
      {"no folder end ends the scan", unloadEntry(u"\\A\\", u"a") + u"0\n \\B\\", {u"\\A\\a"}},
      {"no name end ends the scan", unloadEntry(u"\\A\\", u"a") + u"0\n \\B\\\n b", {u"\\A\\a"}},
      {"no entry", u"nothing here", {}},
      {"empty", u"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CowString> files;
    instlogic::parseUnloadFileList(utf16le(c.text), files);
    EXPECT_EQ(texts(files), c.files);
  }
  // An odd byte at the end is not half a character.
  Bytes odd = utf16le(unloadEntry(u"\\A\\", u"a"));
  // The text before this byte is a complete entry, so the expected list is the same as without it.
  // A reader that rounded the length up would read past the buffer here.
  odd.push_back('0');
  std::vector<CowString> files;
  instlogic::parseUnloadFileList(odd, files);
  EXPECT_EQ(texts(files), Names{u"\\A\\a"});
}

// Three entries are to be listed: the folder, app.exe and app.dll. "Outside" has a translation but
// lies outside FileOperation, MakeDir and Extract have no translation, and "delete" is left out
// although it has one. The umlaut makes a wrong choice of encoding show up in the result.
constexpr std::string_view kProvisioning =
    "<?xml version=\"1.0\"?>\n"
    "<wap-provisioningdoc>\n"
    " <characteristic type=\"Outside\" translation=\"install\"/>\n"
    " <characteristic type=\"FileOperation\">\n"
    "  <characteristic type=\"\\Program Files\\Ärger\" translation=\"install\">\n"
    "   <characteristic type=\"MakeDir\"/>\n"
    "   <characteristic type=\"app.exe\" translation=\"install\">\n"
    "    <characteristic type=\"Extract\">\n"
    "     <parm name=\"Source\" value=\"APP.001\"/>\n"
    "    </characteristic>\n"
    "   </characteristic>\n"
    "  </characteristic>\n"
    "  <characteristic type=\"delete\" translation=\"install\"/>\n"
    "  <characteristic type=\"\\Windows\\app.dll\" translation=\"install\"/>\n"
    " </characteristic>\n"
    "</wap-provisioningdoc>\n";

TEST(DeviceFileListsTest, ProvisioningDocumentsListTheTranslatedFileOperations) {
  // The nested app.exe is listed by its own type, not joined to the folder around it, and the
  // order is that of the document.
  const Names expected = {u"\\Program Files\\Ärger", u"app.exe", u"\\Windows\\app.dll"};
  // The view is copied into a std::string first because c_str() must end in a null, which a
  // string_view does not promise.
  const CowString document(std::string(kProvisioning).c_str(), CP_UTF8);
  const std::u16string wide(document.view());
  // FF FE is the byte order mark of UTF-16LE. The same text is tried with and without it, so the
  // reader also has to recognise UTF-16LE by other means.
  Bytes marked = {0xFF, 0xFE};
  const Bytes plain = utf16le(wide);
  marked.insert(marked.end(), plain.begin(), plain.end());
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"UTF-8", utf8(kProvisioning)},
      {"UTF-16LE", plain},
      {"UTF-16LE with its mark", marked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CowString> files;
    EXPECT_TRUE(instlogic::parseProvisioningFileList(c.bytes, files));
    EXPECT_EQ(texts(files), expected);
  }
}

// The inner "fileoperation" is in lower case and still counts as a nested one, so its name is
// matched without regard to case. Reading stops there, and "b" is never listed.
TEST(DeviceFileListsTest, ANestedFileOperationStopsTheListAndKeepsWhatWasRead) {
  const std::string_view document =
      "<doc>"
      "<characteristic type=\"FileOperation\">"
      "<characteristic type=\"a\" translation=\"install\">"
      "<characteristic type=\"fileoperation\">"
      "<characteristic type=\"b\" translation=\"install\"/>"
      "</characteristic></characteristic></characteristic></doc>";
  // The list starts with an entry of its own to show that the reader appends and does not clear
  // what the caller already had, even when it returns false.
  std::vector<CowString> files = {u"before"};
  EXPECT_FALSE(instlogic::parseProvisioningFileList(utf8(document), files));
  EXPECT_EQ(texts(files), (Names{u"before", u"a"}));

  // Broken documents keep what was read before the break as well.
  files.clear();
  // The text breaks off inside a tag. Entry "a" is listed with the translation "x", so an entry
  // does not need the value "install" to count.
  EXPECT_FALSE(instlogic::parseProvisioningFileList(
      utf8("<doc><characteristic type=\"FileOperation\"><characteristic type=\"a\" "
           "translation=\"x\"/><characteristic"),
      files));
  EXPECT_EQ(texts(files), Names{u"a"});
}

// Fixture with a controller and a scripted device that share one platform. Its install data names
// a current program, NewCo NewApp, and a previous one, OldCo OldApp; the two must differ, or the
// tests could not tell which names a step was built from.
class DeviceUninstallStepsTest : public testsupport::ControllerTest {
 protected:
  static constexpr const char16_t* kOldScript = u"\\Windows\\OldCo OldApp.unload";

  void SetUp() override {
    // The device access must exist before the controller, which is built around it. The install
    // data comes last because it is loaded into that controller; a test that makes a new
    // controller has to load it again.
    target_ = std::make_shared<ScriptedDeviceAccess>(platform());
    makeController({}, target_);
    spec_.settings = {{"CabProvider", "NewCo"},
                      {"CabProgramName", "NewApp"},
                      {"OldMobileCabProvider", "OldCo"},
                      {"OldMobileCabProgramName", "OldApp"}};
    ASSERT_TRUE(loadInstallData(spec_));
  }

  // Creates the parent folders first. The ASSERT macros leave just this helper, not the calling
  // test, so a failed write shows up as a failure while the test goes on.
  void writeFile(const std::u16string& path, const Bytes& bytes) {
    const std::size_t slash = path.rfind(u'\\');
    // A file directly in the root has its backslash at position 0 and no folder to create.
    if (slash != std::u16string::npos && slash > 0) {
      ASSERT_TRUE(platform::createDirectories(*platform(), path.substr(0, slash).c_str()));
    }
    ASSERT_TRUE(platform::writeWholeFile(*platform(), bytes, path.c_str()));
  }
  bool exists(const std::u16string& path) { return platform()->exists(path.c_str(), nullptr); }

  // Device files "\App\f<i>.dat".
  Names makeFiles(int count) {
    Names files;
    for (int i = 0; i < count; ++i) {
      const std::string number = std::to_string(i);
      // The digits are widened one by one, which is correct because they are plain ASCII.
      files.push_back(u"\\App\\f" + std::u16string(number.begin(), number.end()) + u".dat");
      writeFile(files.back(), utf8("x"));
    }
    return files;
  }

  // Kept as a member so that a test can change the settings and load them again.
  testsupport::InstallDataSpec spec_;
  std::shared_ptr<ScriptedDeviceAccess> target_;
};

TEST_F(DeviceUninstallStepsTest, SamplesAreAllFilesUpToTwentyThenEveryTwentiethPart) {
  struct Case {
    std::uint32_t files;
    std::uint32_t first;
    std::uint32_t stride;
    std::uint32_t count;
  };
  // Above twenty files the stride is the count divided by 20, rounded down, and the first sample
  // is at index stride, not 0. For 40 files that is 2, 4, up to 38, so 19 samples. For 39 the
  // stride is still 1, giving indexes 1 to 38, so the number of samples can go well past twenty.
  const Case cases[] = {{0, 0, 1, 0},   {1, 0, 1, 1},   {20, 0, 1, 20}, {21, 1, 1, 20},
                        {39, 1, 1, 38}, {40, 2, 2, 19}, {100, 5, 5, 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files);
    CabUninstallStep step(target_, u"P", u"X", std::vector<CowString>(c.files, u"f"));
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 0; i < c.count; ++i) expected.push_back(c.first + i * c.stride);
    // The samples are read before chooseSampleFiles is called, so the constructor must already
    // have chosen them. Choosing again has to give the same count, not add to the first choice.
    EXPECT_EQ(step.samples(), expected);
    EXPECT_EQ(instlogic::chooseSampleFiles(step), c.count);
  }
  // The name is the first ".exe", exactly spelt.
  CabUninstallStep step(target_, u"P", u"X", {u"a.EXE", u"\\b\\app.exe", u"c.exe"});
  EXPECT_EQ(step.getName(), CowString(u"\\b\\app.exe"));
}

TEST_F(DeviceUninstallStepsTest, TheMonitorWatchesTheFileAndTheProgress) {
  const std::u16string watched = u"\\Windows\\watched.unload";
  struct Case {
    const char* name;
    int files;
    int watchedGoneAtCheck;   // 0: stays
    int samplesGoEveryCheck;  // 0: stay; n: one sample gone at each n-th check
    int cancelFromCall;
    instlogic::UninstallResult result;
    std::uint64_t milliseconds;
  };
  // The n-th check falls at 1000 + n * 3000 ms: 4000 for the first, 7000 for the second, 451000
  // for the 150th. Without progress the wait ends after 360000 ms. In the row with progress the
  // last sample goes at check 60, at 181000 ms, so the file disappears 270 s later, within the
  // limit although the whole run is longer than it.
  const Case cases[] = {
      {"gone at the first check", 20, 1, 0, 0, instlogic::UninstallDone, 4000},
      {"no progress", 20, 0, 0, 0, instlogic::UninstallFailed, 360000},
      {"no files and no progress", 0, 0, 0, 0, instlogic::UninstallFailed, 360000},
      {"no files, gone later", 0, 2, 0, 0, instlogic::UninstallDone, 7000},
      {"progress keeps it waiting", 20, 150, 3, 0, instlogic::UninstallDone, 451000},
      {"cancelled", 20, 0, 0, 1, instlogic::UninstallCancelled, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Names files = makeFiles(c.files);
    writeFile(watched, utf8("x"));
    int checks = 0;
    std::size_t nextGone = 0;
    // The hook sees the checks of the samples as well, so other paths are ignored and just the
    // watched file is counted. It acts before the check is answered: a file deleted at check 1 is
    // already missing for check 1.
    target_->beforeExists = [&](const CowString& path) {
      if (path.view() != watched) return;
      ++checks;
      if (checks == c.watchedGoneAtCheck) platform()->deleteFile(watched.c_str());
      if (c.samplesGoEveryCheck != 0 && checks % c.samplesGoEveryCheck == 0 &&
          nextGone < files.size()) {
        platform()->deleteFile(files[nextGone++].c_str());
      }
    };
    // A new clock for each case starts the time at zero, which the expected milliseconds rely on.
    testsupport::FakeClock clock;
    clock.install();
    TestSink sink;
    sink.cancelFromCall = c.cancelFromCall;
    CabUninstallStep step(target_, u"P", u"X", cowStrings(files));
    EXPECT_EQ(instlogic::waitForUninstaller(step, &sink, watched.c_str()), c.result);
    // A cancel ends the wait after 100 ms, long before the first check at 4000 ms, so the sink is
    // asked during the pause and not just between checks.
    EXPECT_EQ(clock.monotonicMilliseconds(), c.milliseconds);
    if (c.samplesGoEveryCheck != 0) {
      // Each progress check saw one more sample gone and names the first
      // one still there; the last names the last sample.
      ASSERT_EQ(sink.reports.size(), 20u);
      EXPECT_EQ(sink.reports.front(), std::make_pair(files[1], 5u));
      EXPECT_EQ(sink.reports.back(), std::make_pair(files[19], 100u));
      // getProgress counts missing samples and is not a percentage; here the two differ, 20
      // against 100.
      EXPECT_EQ(step.getProgress(), 20u);
    } else if (c.files == 0 || c.cancelFromCall != 0 || c.watchedGoneAtCheck != 0) {
      EXPECT_TRUE(sink.reports.empty());
    } else {
      // Every 9 s: nothing gone, the first sample named.
      ASSERT_EQ(sink.reports.size(), 40u);
      EXPECT_EQ(sink.reports.back(), std::make_pair(files[0], 0u));
    }
    // The hook holds references to variables of this round and must not outlive it. The files are
    // deleted too, since the next case expects to start with a set of its own.
    target_->beforeExists = nullptr;
    for (const std::u16string& file : files) platform()->deleteFile(file.c_str());
  }
}

TEST_F(DeviceUninstallStepsTest, ALostConnectionIsAskedAboutUntilAReconnectWorks) {
  struct Case {
    const char* name;
    bool lost;
    std::int32_t status;
    bool withSink;
    std::vector<bool> answers;
    std::vector<bool> reconnects;
    bool connected;
    int questions;
    int reconnectCalls;
  };
  // The user is asked before each reconnect, so two attempts take two questions, and a refusal
  // ends the matter with no attempt. Without a sink there is nobody to ask: one reconnect is tried
  // and its result stands. A device whose status is connected again needs neither.
  const Case cases[] = {
      {"not lost", false, platform::DeviceNotFound, true, {}, {}, true, 0, 0},
      {"found again", true, platform::DeviceConnected, true, {}, {}, true, 0, 0},
      {"the user gives up", true, platform::DeviceNotFound, true, {false}, {}, false, 1, 0},
      {"the second reconnect works",
       true,
       platform::DeviceNotFound,
       true,
       {true, true},
       {false, true},
       true,
       2,
       2},
      {"no sink, reconnect works", true, platform::DeviceNotFound, false, {}, {true}, true, 0, 1},
      {"no sink, reconnect fails", true, platform::DeviceNotFound, false, {}, {false}, false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    target_->connectionLost = c.lost;
    target_->deviceStatus = c.status;
    target_->reconnectResults = c.reconnects;
    target_->reconnects = 0;
    TestSink sink;
    sink.reconnectAnswers = c.answers;
    CabUninstallStep step(target_, u"P", u"X", {});
    EXPECT_EQ(instlogic::ensureConnection(step, c.withSink ? &sink : nullptr), c.connected);
    EXPECT_EQ(sink.reconnectQuestions, c.questions);
    EXPECT_EQ(target_->reconnects, c.reconnectCalls);
  }
  // Not reachable at the start of a run: 2, nothing started; lost for good
  // while watching: 1.
  target_->reconnects = 0;
  TestSink sink;
  UnloadUninstallStep unload(target_, u"OldCo", u"OldApp", {}, kOldScript);
  EXPECT_EQ(unload.run(controller(), &sink), instlogic::UninstallCancelled);
  CabUninstallStep cab(target_, u"OldCo", u"OldApp", {});
  EXPECT_EQ(cab.run(controller(), &sink), instlogic::UninstallCancelled);
  EXPECT_TRUE(target_->startedProcesses().empty());
  testsupport::FakeClock clock;
  clock.install();
  // The watched file must exist here; otherwise a missing file could end the wait as a success
  // before the lost connection matters.
  writeFile(kOldScript, utf8("x"));
  EXPECT_EQ(instlogic::waitForUninstaller(unload, &sink, kOldScript), instlogic::UninstallFailed);
  EXPECT_EQ(clock.monotonicMilliseconds(), 3000u);
}

TEST_F(DeviceUninstallStepsTest, TheUnloadRunStartsUnloadWithProviderAndProgram) {
  // The program is put on the device so that starting it can succeed; the start itself is recorded
  // by target_ and compared below.
  DeviceProgram(u"\\Windows\\unload.exe").place();
  testsupport::FakeClock clock;
  clock.install();
  // The script is gone at the first check.
  UnloadUninstallStep step(target_, u"OldCo", u"OldApp", {}, kOldScript);
  EXPECT_EQ(step.run(controller(), nullptr), instlogic::UninstallDone);
  const auto started = target_->startedProcesses();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, CowString(u"unload.exe"));
  EXPECT_EQ(started[0].commandLine, CowString(u"OldCo OldApp"));
  EXPECT_EQ(started[0].creationFlags, 0x20000u);
}

// Runs the step built by the factory, with the names taken from the install data. No FakeClock is
// installed: the program deletes the script as a separate process, and a clock that jumps ahead
// could use up the wait before that has happened.
TEST_F(DeviceUninstallStepsTest, ARealUnloadThatDeletesTheScriptEndsTheRun) {
  writeFile(kOldScript, utf16le(unloadEntry(u"\\App\\", u"app.exe")));
  const DeviceProgram unload = DeviceProgram(u"\\Windows\\unload.exe").deletes(kOldScript);
  unload.place();
  std::shared_ptr<UninstallCommand> step;
  controller().setTargetPlatform(core::PlatformQ8WinCE);
  ASSERT_TRUE(instlogic::makeUnloadStepForPreviousVersion(target_, controller(), false, step));
  TestSink sink;
  EXPECT_EQ(step->run(controller(), &sink), instlogic::UninstallDone);
  // The single command line "OldCo OldApp" must reach the program as two arguments.
  EXPECT_EQ(unload.recordedStarts(), (std::vector<std::vector<std::string>>{{"OldCo", "OldApp"}}));
}

TEST_F(DeviceUninstallStepsTest, TheCabRunWritesTheUninstallerForThePlatformAndNames) {
  {
    // Without its uninstaller in the payload the run ends before any start.
    testsupport::FakeClock clock;
    clock.install();
    ASSERT_TRUE(loadPayload(testsupport::PayloadBuilder().add(u"Other", utf8("x"))));
    CabUninstallStep step(target_, u"NewCo", u"NewApp", {});
    EXPECT_EQ(step.run(controller(), nullptr), instlogic::UninstallFailed);
    EXPECT_TRUE(target_->startedProcesses().empty());
  }
  // The settings are loaded again for the new controller, because the choice between the new and
  // the legacy uninstaller depends on the current names in them.
  makeController({}, target_);
  ASSERT_TRUE(loadInstallData(spec_));
  ASSERT_TRUE(loadPayload(testsupport::PayloadBuilder()
                              .add(u"SignedCabUninstallerNew", utf8("signed new"))
                              .add(u"SignedCabUninstallerLegacy", utf8("signed legacy"))
                              .add(u"CabUninstallerNew", utf8("new"))
                              .add(u"CabUninstallerLegacy", utf8("legacy"))));
  DeviceProgram(u"\\Windows\\wceload.exe").place();
  struct Case {
    std::int32_t platform;
    const char16_t* provider;
    const char16_t* program;
    const char* content;
  };
  // The platform decides between the signed and the unsigned uninstaller. The new one is taken
  // only if provider and program both match the current names: NewCo with OldApp still gets the
  // legacy one.
  const Case cases[] = {
      {core::PlatformWm6, u"NewCo", u"NewApp", "signed new"},
      {core::PlatformWm6, u"OldCo", u"OldApp", "signed legacy"},
      {core::PlatformWm6, u"NewCo", u"OldApp", "signed legacy"},
      {core::PlatformQ8WinCE, u"NewCo", u"NewApp", "new"},
      {core::PlatformQ8WinCE, u"OldCo", u"OldApp", "legacy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    controller().setTargetPlatform(c.platform);
    CowString marker;
    bool markerWasThere = false;
    // The step waits for its marker file to vanish. Deleting it at the first check plays the part
    // of the uninstaller and ends the run; that it was there before shows the step creates the
    // marker before it starts to watch.
    target_->beforeExists = [&](const CowString& path) {
      if (!path.view().ends_with(u"ki_uninst_done.txt")) return;
      marker = path;
      markerWasThere = platform()->exists(path, nullptr);
      platform()->deleteFile(path);
    };
    testsupport::FakeClock clock;
    clock.install();
    CabUninstallStep step(target_, c.provider, c.program, {});
    EXPECT_EQ(step.run(controller(), nullptr), instlogic::UninstallDone);
    EXPECT_TRUE(markerWasThere);
    const auto started = target_->startedProcesses();
    // The recorded starts pile up over the cases, so the last entry is the one that belongs to
    // this run.
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started.back().program, CowString(u"wceload.exe"));
    EXPECT_EQ(started.back().creationFlags, 0x20000u);
    const std::u16string_view line = started.back().commandLine.view();
    ASSERT_TRUE(line.starts_with(u"/noui \"") && line.ends_with(u"\\KorvanInstaller.cab\""));
    // Cuts out the path between the quotes: the prefix /noui, a space and the opening quote are 7
    // characters, and the closing quote makes 8.
    const std::u16string_view cab = line.substr(7, line.size() - 8);
    // The path on the command line must use backslashes throughout.
    EXPECT_EQ(cab.find(u'/'), std::u16string_view::npos);
    std::vector<std::uint8_t> written;
    ASSERT_TRUE(
        platform::readWholeFile(*platform(), written, CowString(std::u16string(cab).c_str())));
    EXPECT_EQ(written, utf8(c.content));
  }
}

// A forced removal deletes the files itself instead of leaving that to a program on the device.
// The unload step also removes its script and one registry key, named after provider and program.
TEST_F(DeviceUninstallStepsTest, ForcedRemovalsDeleteTheListedFiles) {
  const Names files = makeFiles(3);
  writeFile(kOldScript, utf8("x"));
  UnloadUninstallStep unload(target_, u"OldCo", u"OldApp", cowStrings(files), kOldScript);
  EXPECT_EQ(unload.forceRemove(controller(), nullptr), instlogic::UninstallDone);
  for (const std::u16string& file : files) EXPECT_FALSE(exists(file));
  EXPECT_FALSE(exists(kOldScript));
  const auto changes = target_->registryChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].kind, testsupport::RecordingPlatformAccess::RegistryChange::DeleteKey);
  EXPECT_EQ(changes[0].key, CowString(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Apps\\OldCo OldApp"));

  // These are f0.dat and f1.dat again, which the removal above has just deleted, so they have to
  // be written anew for the second step.
  const Names more = makeFiles(2);
  CabUninstallStep cab(target_, u"OldCo", u"OldApp", cowStrings(more));
  EXPECT_EQ(cab.forceRemove(controller(), nullptr), instlogic::UninstallDone);
  for (const std::u16string& file : more) EXPECT_FALSE(exists(file));
}

TEST_F(DeviceUninstallStepsTest, FactoriesChooseTheStepByTargetPlatform) {
  // The previous generation as the device's application manager left it.
  writeFile(kOldScript,
            utf16le(unloadEntry(u"\\App\\", u"old.exe") + unloadEntry(u"\\App\\", u"old.dll")));
  const std::u16string appMgr = u"\\Windows\\AppMgr\\OldCo OldApp\\";
  const std::string document =
      "<d><characteristic type=\"FileOperation\">"
      "<characteristic type=\"\\App\\cab.exe\" translation=\"install\"/>"
      "</characteristic></d>";
  // The extension is matched without regard to case, so a.DLL is read. The text file holds the
  // same document and would add a second cab.exe if it were read, and the folder called folder.dll
  // must not be taken for a file.
  writeFile(appMgr + u"a.DLL", utf8(document));
  writeFile(appMgr + u"skipped.txt", utf8(document));
  ASSERT_TRUE(platform::createDirectories(*platform(), (appMgr + u"folder.dll").c_str()));

  enum Kind { None, Cab, Unload };
  struct Case {
    std::int32_t platform;
    Kind kind;
  };
  const Case cases[] = {{0, Cab},  {1, Unload}, {2, Unload}, {3, Unload}, {4, None},
                        {5, None}, {6, Unload}, {7, Unload}, {8, Unload}, {9, None}};
  const CowString currentScript = instlogic::unloadScriptPath(*target_, u"NewCo", u"NewApp");
  EXPECT_EQ(currentScript, CowString(u"\\Windows\\NewCo NewApp.unload"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform);
    controller().setTargetPlatform(c.platform);
    // The list starts with an unrelated command to show that collecting replaces the contents: it
    // ends up empty when the platform has no step, and holds one step otherwise.
    instlogic::UninstallList list = {
        std::make_shared<instlogic::ProgramUninstallCommand>(controller())};
    EXPECT_EQ(instlogic::collectPreviousVersionUninstallers(target_, controller(), false, list),
              c.kind != None);
    // The previous step is passed in as the current one, so the names checked below prove that it
    // was replaced. If there is no step, the pointer goes in as null and has to stay null.
    std::shared_ptr<UninstallCommand> current = list.empty() ? nullptr : list[0];
    EXPECT_EQ(instlogic::makeInstalledProductUninstaller(target_, controller(), current),
              c.kind != None);
    if (c.kind == None) {
      EXPECT_TRUE(list.empty());
      EXPECT_EQ(current, nullptr);
      continue;
    }
    ASSERT_EQ(list.size(), 1u);
    const auto previous = std::dynamic_pointer_cast<DeviceUninstallStep>(list[0]);
    const auto installed = std::dynamic_pointer_cast<DeviceUninstallStep>(current);
    ASSERT_NE(previous, nullptr);
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(previous->provider(), CowString(u"OldCo"));
    EXPECT_EQ(previous->programName(), CowString(u"OldApp"));
    EXPECT_EQ(installed->provider(), CowString(u"NewCo"));
    EXPECT_EQ(installed->programName(), CowString(u"NewApp"));
    // The step for the installed product carries no file list, unlike the previous one, whose
    // files are read from the device.
    EXPECT_TRUE(installed->files().empty());
    if (c.kind == Cab) {
      EXPECT_NE(std::dynamic_pointer_cast<CabUninstallStep>(previous), nullptr);
      EXPECT_NE(std::dynamic_pointer_cast<CabUninstallStep>(installed), nullptr);
      EXPECT_EQ(texts(previous->files()), Names{u"\\App\\cab.exe"});
      EXPECT_EQ(previous->getName(), CowString(u"\\App\\cab.exe"));
    } else {
      const auto oldUnload = std::dynamic_pointer_cast<UnloadUninstallStep>(previous);
      const auto newUnload = std::dynamic_pointer_cast<UnloadUninstallStep>(installed);
      ASSERT_NE(oldUnload, nullptr);
      ASSERT_NE(newUnload, nullptr);
      EXPECT_EQ(oldUnload->scriptPath(), CowString(kOldScript));
      EXPECT_EQ(newUnload->scriptPath(), currentScript);
      EXPECT_EQ(texts(previous->files()), (Names{u"\\App\\old.exe", u"\\App\\old.dll"}));
      EXPECT_EQ(previous->getName(), CowString(u"\\App\\old.exe"));
    }
  }
}

TEST_F(DeviceUninstallStepsTest, NoPreviousVersionStepWithoutOldNamesOrForTheCurrentOnes) {
  // Traces for both kinds of step, a script and a folder of the application manager. Neither holds
  // a readable entry, yet a step is expected, so an empty file list does not prevent one.
  writeFile(u"\\Windows\\NewCo NewApp.unload", utf8("x"));
  ASSERT_TRUE(platform::createDirectories(*platform(), u"\\Windows\\AppMgr\\NewCo NewApp"));
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    bool skipIfCurrentNames;
    bool found;
  };
  // Where no old name is set, the current one takes its place. The names are compared with regard
  // to case: "newco" and "NewCo" count as different, so that step is kept even when skipping is
  // on. Without a provider there is no name to look for.
  const Case cases[] = {
      {"old names are the current ones, skipped",
       {{"CabProvider", "NewCo"}, {"CabProgramName", "NewApp"}},
       true,
       false},
      {"old names are the current ones, not skipped",
       {{"CabProvider", "NewCo"}, {"CabProgramName", "NewApp"}},
       false,
       true},
      {"names differ in case",
       {{"CabProvider", "newco"}, {"CabProgramName", "NewApp"}, {"OldMobileCabProvider", "NewCo"}},
       true,
       true},
      {"no provider at all", {{"CabProgramName", "NewApp"}}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh controller: the install data keeps what an earlier document set.
    makeController({}, target_);
    spec_.settings = c.settings;
    ASSERT_TRUE(loadInstallData(spec_));
    for (const std::int32_t platformId : {core::PlatformWm6, core::PlatformQ8WinCE}) {
      controller().setTargetPlatform(platformId);
      instlogic::UninstallList list;
      EXPECT_EQ(instlogic::collectPreviousVersionUninstallers(target_, controller(),
                                                              c.skipIfCurrentNames, list),
                c.found);
      EXPECT_EQ(list.size(), c.found ? 1u : 0u);
    }
  }
}

}  // namespace
