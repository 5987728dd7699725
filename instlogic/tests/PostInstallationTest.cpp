// The steps after the features: the registrations of the installed
// features, the records later runs read, the installer copies, the steps of
// a first installation on the device and the removal of the installer data.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/model/BannerElement.h"
#include "core/model/Feature.h"
#include "core/model/InstallData.h"
#include "core/model/InstallItems.h"
#include "core/model/InstallerConfiguration.h"
#include "core/model/RegistryModel.h"
#include "core/values/Platforms.h"
#include "instlogic/engine/InstallationProcess.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/payload/PayloadArchive.h"
#include "instlogic/wizard/DesktopRegistrations.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/DeviceKind.h"
#include "platform/FileFinder.h"
#include "platform/FolderTrees.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/kernel/SystemInfo.h"
#include "testsupport/InstallRunFixture.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PayloadBuilder.h"
#include "testsupport/TextConversion.h"
#include "zelutils/Logger.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TextUtils.h"

namespace {

using instlogic::InstallationProcess;
using testsupport::Bytes;
using testsupport::RunFeature;
using zelutils::CowString;

// The device path that <TARGETDIR> stands for in these tests: the file association test expects
// "<TARGETDIR>/x.exe" to come out as this folder plus "\x.exe", and the installed log must name
// the same folder. Change it only together with those literal expectations.
constexpr const char16_t* kTarget = u"\\Program Files\\Test Program";
// One feature with one file of 100 bytes, each of value 7. A complete run over it leaves exactly
// one feature in the installed log, under the name "Feature/Program".
const std::vector<RunFeature> kOneFeature = {{"Program", {{u"app.exe", Bytes(100, 7)}}}};
// The maintenance program in the payload: a script the device starts.
const Bytes kDeviceInstaller = testsupport::bytesOf("#!/bin/sh\nexit 7\n");

// Runs the steps of an installation one by one, or all of them through run(), and then reads the
// result back from the device through platform(). prepare() has to come first, since it makes the
// controller and the process that the other helpers use. A test may call it again in a loop:
// controller and process are new then, but files and registry values of the earlier pass are still
// on the device.
class PostInstallationTest : public testsupport::InstallRunFixture {
 protected:
  // A device of that kind, a one-feature payload with the given further
  // entries for a target of the device's platform, and a process.
  void prepare(std::int32_t deviceKind, std::int32_t mode,
               const std::vector<std::pair<CowString, Bytes>>& entries = {}) {
    makeRunController({}, deviceKind);
    // Further entries are handed over before preparePayload(), so that they belong to the payload
    // by the time the process is made.
    for (const auto& [name, content] : entries) addPayloadEntry(name, content);
    preparePayload(kOneFeature, mode, core::platformFromDeviceKind(deviceKind));
    // The device access keeps the kind it detected first.
    recording().forceDeviceKind(deviceKind);
    // Comes last, when payload, mode and device kind are settled.
    makeProcess();
  }

  // Asks the controller at every call instead of keeping the path, because the answer can change
  // within a test: ProductWithoutIdRemovesNothing clears the program id first and wants the folder
  // that is named afterwards.
  CowString dataFolder() { return controller().getInstallerDataFolder(); }
  CowString inData(const char16_t* name) { return platform::joinPath(dataFolder(), name); }
  CowString inTarget(const char16_t* name) { return platform::joinPath(kTarget, name); }
  bool exists(const CowString& path) { return platform()->exists(path, nullptr); }
  Bytes contentOf(const CowString& path) {
    Bytes bytes;
    // The result of the read is dropped, so this helper alone does not tell a missing file from an
    // empty one. Tests for which that matters ask exists() or compare with bytes that are not
    // empty.
    platform::readWholeFile(*platform(), bytes, path);
    return bytes;
  }
  void writeFile(const CowString& path, const Bytes& bytes = Bytes(4, 1)) {
    // An ASSERT in a helper needs a void function and leaves only that helper: after a failure
    // here the test is marked as failed but still goes on with its next line. The default content
    // is four arbitrary bytes, for tests in which only the presence of the file counts.
    ASSERT_TRUE(platform::createDirectories(*platform(), zelutils::directoryOf(path)));
    ASSERT_TRUE(platform::writeWholeFile(*platform(), bytes, path));
  }
  // The names directly inside a folder, sorted.
  std::vector<std::u16string> namesIn(const CowString& folder) {
    std::vector<std::u16string> names;
    std::unique_ptr<platform::FileFinder> finder;
    // A folder that is missing or has nothing to find gives an empty list, not a failure.
    if (!platform()->findFiles(folder, finder)) return names;
    CowString name;
    // The finder already stands on its first entry when findFiles() succeeds, so the name is read
    // before the first next(). A plain while loop would lose that entry.
    do {
      finder->name(name);
      names.emplace_back(name.c_str());
    } while (finder->next());
    // Sorting makes the comparisons independent of the order in which the device lists a folder.
    std::sort(names.begin(), names.end());
    return names;
  }
  // A registry value's type and bytes; type 0 when absent.
  std::pair<std::uint32_t, Bytes> valueOf(HKEY root, const CowString& key, const CowString& name) {
    Bytes data(512);
    std::uint32_t type = 0;
    // The size goes in as the room in the buffer and comes back as the length of the value, to
    // which the buffer is then cut. The longest value read here with a known size is the colour
    // table of 128 bytes, well within the 512.
    std::uint32_t size = static_cast<std::uint32_t>(data.size());
    if (!platform()->queryRegistryValue(root, key, 0, name, type, data.data(), size)) return {};
    data.resize(size);
    return {type, data};
  }
  std::u16string stringOf(HKEY root, const CowString& key, const CowString& name = u"") {
    CowString text;
    // The marker text keeps an absent value apart from one that is present but empty. An empty
    // name asks for the default value of the key.
    if (!platform()->getRegistryString(root, key, 0, name, text)) return u"<none>";
    return text.c_str();
  }
  bool keyExists(HKEY root, const CowString& key) {
    HKEY opened = nullptr;
    // Opening the key is the whole question; the handle is closed at once so that a check leaves
    // nothing open on the device.
    if (!platform()->regOpenKey(root, key, 0, 0, opened)) return false;
    platform()->regCloseKey(opened);
    return true;
  }
  // A feature with a name and nothing else. The tests hang registry keys, shortcuts or
  // associations on it and pass it to setInstalledFeaturesForTesting(), so the registrations can
  // run without any feature having been installed.
  std::shared_ptr<core::Feature> installedFeature() {
    auto feature = std::make_shared<core::Feature>();
    feature->setName(u"Program");
    return feature;
  }
  // The process's run stands: its journal is committed and settled.
  void finishRun() {
    instlogic::RunJournal* journal = process().getJournal();
    // A step that changed nothing may not have started a journal; there is nothing to settle then,
    // and that is no failure.
    if (journal == nullptr || !journal->isStarted()) return;
    // The commit has to come before settle(). The same settle() without a commit, as in undoRun(),
    // takes the changes back instead of letting them stand.
    ASSERT_TRUE(journal->commit());
    journal->settle();
  }
  // The end of a failed run: what its journal names is undone.
  void undoRun() {
    instlogic::RunJournal* journal = process().getJournal();
    if (journal != nullptr && journal->isStarted()) journal->settle();
  }
};

// ---- registrations

Bytes stringBytes(const std::u16string& text) {
  Bytes bytes;
  // Registry strings are stored as UTF-16 with the low byte first and with their terminating zero,
  // so the zero is appended before the loop. The text "x" becomes the four bytes 78 00 00 00 in
  // hexadecimal; without the zero every comparison would be two bytes short.
  for (const char16_t unit : text + u'\0') {
    bytes.push_back(static_cast<std::uint8_t>(unit));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

// Covers the value types, the placeholder in a value, the default value and the root that depends
// on the user choice. The two passes differ only in setForAllUsers(): true sends the user
// dependent key to the local machine, false to the current user.
TEST_F(PostInstallationTest, RegistryRootsAreWrittenWithTheirTypesAndTheUserDependentRoot) {
  for (const bool allUsers : {true, false}) {
    SCOPED_TRACE(allUsers);
    prepare(platform::DeviceKindRx9, instlogic::WizardModeInstall);
    controller().setForAllUsers(allUsers);
    const std::shared_ptr<core::Feature> feature = installedFeature();
    core::RegistryRoots& roots = *feature->registry();
    auto software = std::make_shared<core::RegistryKey>(u"Software", 0);
    auto product = std::make_shared<core::RegistryKey>(u"Test Program", 0);
    product->setDefaultValue(u"default text");
    // The number is given as decimal text and has to arrive as four bytes with the low one first:
    // "42" is stored as 42, 0, 0, 0.
    product->addChild(
        std::make_shared<core::RegistryValue>(u"Count", core::RegistryFormatDword, u"42"));
    product->addChild(std::make_shared<core::RegistryValue>(u"Home", core::RegistryFormatExpand,
                                                            u"<PROGRAMNAME> home"));
    software->addChild(product);
    roots.root(core::RegistryRootLocalMachine)->addChild(software);
    // One device for both passes: a key name of each.
    const CowString userKeyName = allUsers ? u"ForAll" : u"ForOne";
    auto userKey = std::make_shared<core::RegistryKey>(userKeyName, 0);
    userKey->addChild(
        std::make_shared<core::RegistryValue>(u"Mode", core::RegistryFormatString, u"plain"));
    roots.root(core::RegistryRootUserDependent)->addChild(userKey);
    // A value straight under a root has no key to go into.
    const std::shared_ptr<core::RegistryKey> user = roots.root(core::RegistryRootCurrentUser);
    user->setFlag(core::RegistryKeyAutomatic);
    user->addChild(
        std::make_shared<core::RegistryValue>(u"Loose", core::RegistryFormatString, u"x"));

    // The registrations work on this list, so the feature must be filled before it is handed over
    // and runRegistrations() is called.
    process().setInstalledFeaturesForTesting({feature});
    testsupport::LogCapture log;
    process().runRegistrations();

    const CowString key = u"Software\\Test Program";
    EXPECT_EQ(valueOf(HKEY_LOCAL_MACHINE, key, u"Count"),
              std::make_pair(std::uint32_t{REG_DWORD}, Bytes{42, 0, 0, 0}));
    EXPECT_EQ(valueOf(HKEY_LOCAL_MACHINE, key, u"Home"),
              std::make_pair(std::uint32_t{REG_EXPAND_SZ}, stringBytes(u"Test Program home")));
    EXPECT_EQ(valueOf(HKEY_LOCAL_MACHINE, key, u""),
              std::make_pair(std::uint32_t{REG_SZ}, stringBytes(u"default text")));
    const HKEY userRoot = allUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    // Also looks at the root that was not chosen. This works only because each pass has its own
    // key name: with a shared name, the key that the first pass left under the local machine would
    // still be there in the second.
    const HKEY otherRoot = allUsers ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    EXPECT_EQ(stringOf(userRoot, userKeyName, u"Mode"), u"plain");
    EXPECT_FALSE(keyExists(otherRoot, userKeyName));
    // Type 0 is what valueOf() gives for an absent value, so this says that "Loose" was not
    // written, not even under the root itself.
    EXPECT_EQ(valueOf(HKEY_CURRENT_USER, u"", u"Loose").first, 0u);
    const std::vector<std::u16string> lines = log.lines();
    // The skipped value leaves a trace: one log line with this mark, and only one, so the ordinary
    // keys and values of the same pass must not log it.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::u16string& line) {
                              return line.find(u"DBGCHK") != std::u16string::npos;
                            }),
              1);
  }
}

// For each extension the class key is the program id joined with the extension, "MyProg.abc" for
// example. An extension with a command gets description, icon, open command and the link from
// ".abc" to its class; one without a command gets the class and its description but no "shell"
// key.
TEST_F(PostInstallationTest, DeviceFileAssociationWritesClassIconAndCommand) {
  prepare(platform::DeviceKindRx9, instlogic::WizardModeInstall);
  // The extension ".def" belongs to another program before the registrations run, and must still
  // belong to it afterwards, although the feature names that extension too.
  platform()->setRegistryString(HKEY_CLASSES_ROOT, u".def", 0, u"", u"Other.def", false);
  // The device reads real paths: whichever separator the document uses, and
  // a program path written in quotes gets no second pair.
  struct Case {
    const char16_t* iconPath;
    const char16_t* command;
  };
  const Case cases[] = {
      {u"<TARGETDIR>/x.exe", u"<TARGETDIR>/x.exe"},
      {u"<TARGETDIR>\\x.exe", u"<TARGETDIR>\\x.exe"},
      {u"<TARGETDIR>\\x.exe", u"\"<TARGETDIR>\\x.exe\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testsupport::utf8(c.command));
    const std::shared_ptr<core::Feature> feature = installedFeature();
    auto association = std::make_shared<core::FileAssociation>();
    association->setProgId(u"MyProg");
    association->setDescription(u"My files");
    association->setIconPath(c.iconPath);
    // The index is appended to the resolved icon path after a comma, which gives "x.exe,3".
    association->setIconIndex(3);
    auto withCommand = std::make_shared<core::FileExtension>();
    // Written without a dot here and with one for ".def" below. Both forms must lead to the same
    // shape of key, "MyProg.abc" and "MyProg.def", with one dot each.
    withCommand->setName(u"abc");
    withCommand->setCommand(c.command);
    withCommand->setAction(core::FileVerbOpen, u"\"%1\"");
    association->addExtension(withCommand);
    auto withoutCommand = std::make_shared<core::FileExtension>();
    withoutCommand->setName(u".def");
    association->addExtension(withoutCommand);
    feature->addFileAssociation(association);

    process().setInstalledFeaturesForTesting({feature});
    process().runRegistrations();

    EXPECT_EQ(stringOf(HKEY_CLASSES_ROOT, u"MyProg.abc"), u"My files");
    EXPECT_EQ(stringOf(HKEY_CLASSES_ROOT, u"MyProg.abc\\DefaultIcon"),
              u"\\Program Files\\Test Program\\x.exe,3");
    // The command is the program path in quotes, a blank, and then the arguments given for the
    // verb. The quotes are needed because the path contains blanks; the third case brings its own
    // pair, and the result is still the same text.
    EXPECT_EQ(stringOf(HKEY_CLASSES_ROOT, u"MyProg.abc\\shell\\open\\command"),
              u"\"\\Program Files\\Test Program\\x.exe\" \"%1\"");
    EXPECT_EQ(stringOf(HKEY_CLASSES_ROOT, u".abc"), u"MyProg.abc");

    EXPECT_EQ(stringOf(HKEY_CLASSES_ROOT, u"MyProg.def"), u"My files");
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, u"MyProg.def\\shell"));
    EXPECT_EQ(stringOf(HKEY_CLASSES_ROOT, u".def"), u"Other.def");
  }
}

TEST_F(PostInstallationTest, ShortcutTargetIsResolvedWhicheverSeparatorItIsWrittenWith) {
  struct Case {
    const char16_t* linkedTo;
    const char* target;  // the resolved target in the link file
  };
  const Case cases[] = {
      {u"<TARGETDIR>/x.exe", "\\Program Files\\Test Program/x.exe"},
      // The install data's own spelling.
      {u"<TARGETDIR>\\x.exe", "\\Program Files\\Test Program/x.exe"},
      // An absolute target has no top folder to resolve.
      {u"\\Windows\\x.exe", "\\Windows\\x.exe"},
  };
  // One device for every case: a link name of each.
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testsupport::utf8(c.linkedTo));
    // The first case makes "Test App 1", the second "Test App 2", so no case can read the link
    // file of an earlier one.
    const CowString name = u"Test App " + zelutils::formatInt(++index);
    prepare(platform::DeviceKindBrevikQrxb, instlogic::WizardModeInstall);
    CowString programsMenu;
    // The link file is looked for where the device says its programs menu is, the place that
    // belongs to ShortcutMenuPrograms, and not under a path spelled out here.
    ASSERT_TRUE(platform()->getSpecialFolderPath(CSIDL_PROGRAMS, programsMenu));
    ASSERT_TRUE(platform::createDirectories(*platform(), programsMenu));
    const std::shared_ptr<core::Feature> feature = installedFeature();
    auto shortcut = std::make_shared<core::Shortcut>();
    shortcut->setName(name);
    shortcut->setLinkPos(core::ShortcutMenuPrograms);
    shortcut->setLinkedTo(c.linkedTo);
    feature->addShortcut(shortcut);

    process().setInstalledFeaturesForTesting({feature});
    process().runRegistrations();

    const Bytes link = contentOf(platform::joinPath(programsMenu, name + u".lnk"));
    const std::string text(link.begin(), link.end());
    // Only the end of the link file is compared: a number sign, then the target in quotes. What
    // stands before the sign is left open. The first two cases both end in "Test Program/x.exe"
    // with a forward slash, whichever separator went in.
    EXPECT_TRUE(text.ends_with(std::string("#\"") + c.target + "\"")) << text;
  }
}

// ---- records

TEST_F(PostInstallationTest, FirstInstallationWritesTheInstalledLogWithItsFields) {
  prepare(platform::DeviceKindRx9, instlogic::WizardModeInstall);
  // The whole run, not a single step: the log is read back only if the run reached its final
  // state, since an unfinished run would make the field checks below meaningless.
  run();
  ASSERT_EQ(process().getState(), instlogic::RunStateDone);

  instlogic::InstalledLog log;
  ASSERT_TRUE(controller().readInstalledLog(*platform(), log));
  EXPECT_EQ(log.getInstallerVersion().toString(), u"5.1");
  EXPECT_EQ(log.getMinAutoVersion().toString(), u"3.0");
  EXPECT_EQ(log.getProgramName(), u"Test Program");
  EXPECT_EQ(log.getProgramVersion().toString(), u"1.0.0");
  // Compared with what the controller answers instead of a literal, so this line says that log and
  // controller agree and not what the number is.
  EXPECT_EQ(log.getRevisionNumber().toString(), controller().getEffectiveVersion(false).toString());
  EXPECT_EQ(log.getTargetDir(), kTarget);
  ASSERT_EQ(log.getFeatureCount(), 1u);
  EXPECT_EQ(std::u16string(log.getFeature(0)->name().c_str()), u"Feature/Program");
  // "data.xml" beside it.
  EXPECT_FALSE(contentOf(inData(u"data.xml")).empty());
}

// Here the registry content comes with the payload's feature and passes through a complete run,
// unlike the tests that set the installed features by hand. It has to end up in two places: as a
// value on the device and as registry content of the feature in the installed log.
TEST_F(PostInstallationTest, InstalledItemsAreRegisteredAndRecordedByTheRun) {
  auto items = std::make_shared<core::Feature>();
  auto software = std::make_shared<core::RegistryKey>(u"Software", 0);
  auto product = std::make_shared<core::RegistryKey>(u"Test Program", 0);
  product->addChild(
      std::make_shared<core::RegistryValue>(u"Count", core::RegistryFormatDword, u"42"));
  software->addChild(product);
  items->registry()->root(core::RegistryRootLocalMachine)->addChild(software);
  makeRunController({}, platform::DeviceKindRx9);
  preparePayload({{"Program", {{u"app.exe", Bytes(100, 7)}}, true, items}},
                 instlogic::WizardModeInstall, core::PlatformQ8WinCE);
  run();
  ASSERT_EQ(process().getState(), instlogic::RunStateDone);

  std::uint32_t count = 0;
  EXPECT_TRUE(platform()->getRegistryDword(HKEY_LOCAL_MACHINE, u"Software\\Test Program", 0,
                                           u"Count", count));
  EXPECT_EQ(count, 42u);
  instlogic::InstalledLog log;
  ASSERT_TRUE(controller().readInstalledLog(*platform(), log));
  ASSERT_EQ(log.getFeatureCount(), 1u);
  EXPECT_TRUE(log.getFeature(0)->hasRegistryContent());
}

// In both repair modes the step reports success without creating the file. The result must be
// true, as there was nothing to do, and a false would count as a failed step.
TEST_F(PostInstallationTest, RepairRunsLeaveTheInstalledLogAlone) {
  for (const std::int32_t mode : {instlogic::WizardModeRepairBroken, instlogic::WizardModeRepair}) {
    SCOPED_TRACE(mode);
    prepare(platform::DeviceKindRx9, mode);
    EXPECT_TRUE(process().writeInstalledLog());
    EXPECT_FALSE(exists(inData(instlogic::kInstalledLogFileName)));
  }
}

TEST_F(PostInstallationTest, InstalledLogThatCannotBeReplacedKeepsTheOldFile) {
  prepare(platform::DeviceKindRx9, instlogic::WizardModeInstall);
  const CowString path = inData(instlogic::kInstalledLogFileName);
  writeFile(path, Bytes{'o', 'l', 'd'});
  // Makes the move onto this path fail. The new log is thus complete under another name when the
  // failure strikes, and the old file has not been touched yet.
  recording().failMove(path);

  EXPECT_FALSE(process().writeInstalledLog());
  EXPECT_EQ(contentOf(path), (Bytes{'o', 'l', 'd'}));
  // The old content is checked before and after the undo, because neither the failed step nor the
  // undo may harm it. The list of names then shows that no temporary or journal file stays behind
  // in the data folder.
  undoRun();
  EXPECT_EQ(contentOf(path), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(namesIn(dataFolder()), std::vector<std::u16string>{u"InstalledLog.xml"});
}

TEST_F(PostInstallationTest, DataXmlIsRewrittenOnlyWhenItsBytesChange) {
  prepare(platform::DeviceKindRx9, instlogic::WizardModeInstall);
  process().writeDataXml();
  const CowString path = inData(u"data.xml");
  const Bytes first = contentOf(path);
  ASSERT_FALSE(first.empty());
  // Counted in steps of 100 nanoseconds since 1601, the unit of Windows file times.
  const std::uint64_t old = 116444736000000000ull;  // 1970
  // The old write time serves as a marker. Equal bytes alone could not show whether the file was
  // written a second time, but any rewrite would replace this time by a current one.
  ASSERT_TRUE(platform()->setFileTimes(path, std::nullopt, std::nullopt, old));

  process().writeDataXml();
  std::uint64_t written = 0;
  ASSERT_TRUE(platform()->getFileTimes(path, nullptr, nullptr, &written));
  EXPECT_EQ(written, old);
  EXPECT_EQ(contentOf(path), first);

  // The counterpart: a changed program name changes the bytes of the document, and now the same
  // call must replace the file.
  controller().getInstallData().settings().set(core::PropertyProgramName, u"Renamed");
  process().writeDataXml();
  EXPECT_NE(contentOf(path), first);
}

// Every write the registrations make that fails (a shortcut file, a
// registry key or value, a key of a file association) has its error line
// and fails the registrations.
TEST_F(PostInstallationTest, EveryFailingRegistrationWriteHasItsErrorLine) {
  prepare(platform::DeviceKindBrevikQrxb, instlogic::WizardModeInstall);
  const std::shared_ptr<core::Feature> feature = installedFeature();
  auto shortcut = std::make_shared<core::Shortcut>();
  shortcut->setName(u"Test App");
  shortcut->setLinkedTo(u"<TARGETDIR>/app.exe");
  feature->addShortcut(shortcut);
  auto software = std::make_shared<core::RegistryKey>(u"Software\\Test Program", 0);
  software->addChild(
      std::make_shared<core::RegistryValue>(u"Count", core::RegistryFormatDword, u"42"));
  software->addChild(
      std::make_shared<core::RegistryValue>(u"Home", core::RegistryFormatString, u"<TARGETDIR>"));
  feature->registry()->root(core::RegistryRootLocalMachine)->addChild(software);
  auto association = std::make_shared<core::FileAssociation>();
  association->setProgId(u"MyProg");
  association->setDescription(u"My files");
  association->setIconPath(u"<TARGETDIR>/app.exe");
  auto extension = std::make_shared<core::FileExtension>();
  extension->setName(u"abc");
  extension->setCommand(u"<TARGETDIR>/app.exe");
  extension->setAction(core::FileVerbOpen, u"\"%1\"");
  association->addExtension(extension);
  feature->addFileAssociation(association);
  // The target folder and the programs menu exist before the registrations start, as they would
  // after the features of a real run.
  ASSERT_TRUE(platform::createDirectories(*platform(), kTarget));
  CowString programsMenu;
  ASSERT_TRUE(platform()->getSpecialFolderPath(CSIDL_PROGRAMS, programsMenu));
  ASSERT_TRUE(platform::createDirectories(*platform(), programsMenu));
  process().setInstalledFeaturesForTesting({feature});

  // An error line is one that begins with ten asterisks. Searching backwards from position 0 can
  // match only at the start, so asterisks later in a line do not count.
  const auto errorLines = [](const std::vector<std::u16string>& lines) {
    return std::count_if(lines.begin(), lines.end(), [](const std::u16string& line) {
      return line.rfind(u"**********", 0) == 0;
    });
  };
  {
    testsupport::LogCapture log;
    // The pass without a failure must succeed with no error line at all; otherwise the single line
    // expected from each failing pass could come from somewhere else.
    EXPECT_TRUE(process().runRegistrations());
    ASSERT_EQ(errorLines(log.lines()), 0);
  }
  // The run's journal holds the registrations' entries from the first
  // pass on: the passes that follow change nothing but the registrations.
  recording().armChanges();
  EXPECT_TRUE(process().runRegistrations());
  const auto changes = recording().changes();
  // A lower bound, so that the loop below cannot pass with too little to try: if the recording saw
  // hardly any changes, the loop would check next to nothing and still succeed.
  ASSERT_GE(changes.size(), 8u);
  // Changes are counted from 1, hence the n - 1 for the list. Pass n repeats the registrations
  // with only the nth change failing, so shortcut, registry and association writes each get their
  // turn.
  for (std::size_t n = 1; n <= changes.size(); ++n) {
    SCOPED_TRACE(testsupport::utf8(changes[n - 1].target) + " " +
                 testsupport::utf8(changes[n - 1].valueName));
    // A change to a journal file would mean that the numbering covers more than the registrations,
    // and the failure would then hit the journal instead of a registration.
    ASSERT_FALSE(changes[n - 1].target.view().ends_with(instlogic::RunJournal::kFileEnding));
    // Arming again starts a new count for this pass; the failing number is set after it and so
    // refers to this pass alone.
    recording().armChanges();
    recording().failChange(static_cast<int>(n));
    testsupport::LogCapture log;
    EXPECT_FALSE(process().runRegistrations());
    // Exactly one line: the failure must be reported, and must not be reported a second time by a
    // caller or bring further errors with it.
    EXPECT_EQ(errorLines(log.lines()), 1);
  }
}

// A "data.xml" that cannot be written is an error line and a failure; the
// older one stays whole (the run that fails keeps the version it belongs to).
TEST_F(PostInstallationTest, AFailedDataXmlWriteKeepsTheOlderCopyWhole) {
  prepare(platform::DeviceKindRx9, instlogic::WizardModeUpdateFeatures);
  const CowString path = inData(u"data.xml");
  const Bytes older = testsupport::bytesOf("<data>older version</data>");
  writeFile(path, older);
  recording().failMove(path);
  testsupport::LogCapture log;
  EXPECT_FALSE(process().writeDataXml());
  // Settled without a commit, as at the end of a failed run. What the failed write left beside the
  // older file must be gone afterwards, which the list of names shows.
  process().getJournal()->settle();
  EXPECT_EQ(contentOf(path), older);
  EXPECT_EQ(namesIn(dataFolder()), std::vector<std::u16string>{u"data.xml"});
  const std::vector<std::u16string> lines = log.lines();
  // The whole line is compared, path and asterisks included, so a change to the wording of the
  // message has to be made here as well.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      u"********** The file " + std::u16string(path.view()) +
                          u" could not be written **********"),
            lines.end());
}

// A run over an installed product writes the first installation's records
// that are missing, and leaves those that are there alone; the post steps of
// such a run do nothing.
TEST_F(PostInstallationTest, LaterRunsWriteMissingFirstInstallationRecords) {
  prepare(platform::DeviceKindRx9, instlogic::WizardModeChange);
  // One of the two records is there with content of its own, the other is missing. The step has to
  // decide for each file separately, not for the pair.
  writeFile(inTarget(u"_config.xml"), Bytes{'k', 'e', 'p', 't'});
  process().runPostSteps();
  EXPECT_FALSE(exists(inTarget(u"_install.xml")));
  // The argument is true for a run over an installed product and false in the tests of a first
  // installation.
  EXPECT_TRUE(process().writeFirstInstallationRecords(true));
  EXPECT_EQ(contentOf(inTarget(u"_config.xml")), (Bytes{'k', 'e', 'p', 't'}));
  const Bytes answers = contentOf(inTarget(u"_install.xml"));
  EXPECT_NE(std::string(answers.begin(), answers.end()).find("Setup.exe"), std::string::npos);
  EXPECT_TRUE(recording().startedProcesses().empty());
}

// A record that cannot be written fails: the recording then fails the run.
TEST_F(PostInstallationTest, AFirstInstallationRecordThatCannotBeWrittenFails) {
  prepare(platform::DeviceKindRx9, instlogic::WizardModeInstall);
  // With the folder in place, the failing move is what stops the record and not a missing target
  // folder.
  ASSERT_TRUE(platform::createDirectories(*platform(), kTarget));
  recording().failMove(inTarget(u"_install.xml"));
  testsupport::LogCapture log;
  EXPECT_FALSE(process().writeFirstInstallationRecords(false));
  EXPECT_FALSE(exists(inTarget(u"_install.xml")));
  const std::vector<std::u16string> lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      u"********** The file " + std::u16string(inTarget(u"_install.xml").view()) +
                          u" could not be written **********"),
            lines.end());
}

// ---- installer copies

class InstallerCopyTest : public PostInstallationTest {
 protected:
  // A mix of entries that the device copy takes and entries it leaves out. For the Rx9 kind,
  // "Theme_ppc", "Welcome_pc", the custom action and the cab stay behind, and the device installer
  // becomes the program file instead of an entry. Sizes and fill bytes differ, so that two
  // pictures taken for each other would show.
  const std::vector<std::pair<CowString, Bytes>> kEntries = {
      {u"DeviceInstaller_Q8WinCE", kDeviceInstaller},
      {u"ExtraData/ReqInfo", testsupport::bytesOf("requirements")},
      {u"Theme", Bytes(50, 1)},
      {u"Theme_ppc", Bytes(50, 2)},
      {u"Welcome_qvga", Bytes(60, 3)},
      {u"Welcome_pc", Bytes(60, 4)},
      {u"Banners/0_qvga", Bytes(70, 5)},
      {u"Banners/0_qvga.jpeg", Bytes(70, 6)},
      {u"CustomAction/run.lua", Bytes(10, 7)},
      {u"TranslationMap", Bytes(20, 8)},
      {u"CabInstallationFile", Bytes(30, 9)},
  };

  void prepareCopy(std::int32_t deviceKind = platform::DeviceKindRx9) {
    prepare(deviceKind, instlogic::WizardModeInstall, kEntries);
    // Banner 0 is declared available for QVGA, to go with the two "Banners/0_qvga" entries. It is
    // added after prepare(), because the install data belongs to the controller made there.
    auto banner = std::make_shared<core::BannerElement>();
    banner->setAvailable(core::ScreenQvga, true);
    controller().getInstallData().addBanner(banner);
  }

  // The entries of the device copy's payload, in catalogue order.
  std::vector<std::u16string> copiedEntries() {
    instlogic::PayloadArchive copy(*platform());
    int error = 0;
    std::vector<std::u16string> names;
    // EXPECT and not ASSERT, as this function returns a value and an ASSERT would not compile in
    // it. After a failed load the test continues and fails on the list of names as well.
    EXPECT_TRUE(copy.load(inData(u"setup.kires"), error)) << error;
    for (std::size_t i = 0; i < copy.entryCount(); ++i) {
      names.emplace_back(copy.getEntry(i).name.c_str());
    }
    return names;
  }
};

TEST_F(InstallerCopyTest, DeviceCopyIsAWorkingProgramBesideItsPayload) {
  prepareCopy();
  EXPECT_TRUE(process().writeInstallerCopies());

  const CowString program = inData(u"setup.exe");
  EXPECT_EQ(contentOf(program), kDeviceInstaller);
  std::uint32_t exitCode = 0;
  // The script does nothing but end with 7, so this exit code shows that the copied file itself
  // was started and can be executed, which equal bytes alone would not prove.
  ASSERT_TRUE(platform()->executeProcess(program, u"query_min_ver_for_uninst 5.1", 0, exitCode));
  EXPECT_EQ(exitCode, 7u);

  const std::vector<std::u16string> names = copiedEntries();
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Data", u"ExtraData/ReqInfo", u"InstallerInfo",
                                                u"Theme", u"Welcome_qvga", u"Banners/0_qvga",
                                                u"Banners/0_qvga.jpeg", u"TranslationMap"}));
  instlogic::PayloadArchive copy(*platform());
  int error = 0;
  ASSERT_TRUE(copy.load(inData(u"setup.kires"), error)) << error;
  instlogic::PayloadArchive& own = controller().getPayloadArchive();
  for (const std::u16string& name : names) {
    // This entry is written anew for the copy, with other content than in the installer's own
    // payload, so it is checked by itself below.
    if (name == u"InstallerInfo") continue;
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    Bytes ownBytes, copiedBytes;
    std::uint64_t ownSize = 0, copiedSize = 0;
    std::uint32_t ownKind = 0, copiedKind = 0;
    // Read raw, that is, as the bytes lie in the archive. Equal raw bytes, sizes and compression
    // kinds mean that the entries are taken over as they are, not unpacked and packed again.
    ASSERT_TRUE(own.extractRawToBuffer(name.c_str(), ownBytes, ownSize, ownKind));
    ASSERT_TRUE(copy.extractRawToBuffer(name.c_str(), copiedBytes, copiedSize, copiedKind));
    EXPECT_EQ(copiedBytes, ownBytes);
    EXPECT_EQ(copiedSize, ownSize);
    EXPECT_EQ(copiedKind, ownKind);
  }
  const int info = copy.findEntry(u"InstallerInfo");
  // A negative index stands for an entry that was not found. The check has to come before the
  // cast, which would turn it into a huge index.
  ASSERT_GE(info, 0);
  EXPECT_EQ(copy.getEntry(static_cast<std::size_t>(info)).compressionKind,
            instlogic::CompressionStored);
  Bytes infoBytes;
  ASSERT_TRUE(copy.extractToBuffer(u"InstallerInfo", infoBytes));
  core::InstallerConfiguration configuration;
  ASSERT_TRUE(core::readInstallerInfo(configuration, infoBytes));
  // The copy describes itself as the installer on the device, and its mask holds just the one
  // platform it was made for.
  EXPECT_EQ(configuration.installerPlatform(), core::InstallerPlatformController);
  EXPECT_EQ(configuration.targetPlatformMask(), core::platformMask(core::PlatformQ8WinCE));
}

// A device whose platform takes the PPC classes' pictures gets the QVGA ones
// as well: the installer showed them wherever the screen's class had none
// of its own, and the maintenance copy looks as the installer did.
TEST_F(InstallerCopyTest, ACopyForAPpcPlatformCarriesTheQvgaPicturesToo) {
  prepareCopy(platform::DeviceKindBrevikQrxb);
  EXPECT_TRUE(process().writeInstallerCopies());
  EXPECT_EQ(copiedEntries(),
            (std::vector<std::u16string>{u"Data", u"ExtraData/ReqInfo", u"InstallerInfo", u"Theme",
                                         u"Welcome_qvga", u"Banners/0_qvga", u"Banners/0_qvga.jpeg",
                                         u"Theme_ppc", u"TranslationMap"}));
}

TEST_F(InstallerCopyTest, FailedPayloadWriteKeepsTheOldPair) {
  prepareCopy();
  // One byte each, easily told from anything the step would write, so the checks below see at once
  // whether one of the two was replaced.
  writeFile(inData(u"setup.exe"), Bytes{'e'});
  writeFile(inData(u"setup.kires"), Bytes{'k'});
  // The journal's entries (three writes), the program, then the first
  // entries of the payload go through; a later write fails.
  recording().failWrite(7);
  testsupport::LogCapture log;
  EXPECT_FALSE(process().writeInstallerCopies());

  // The new program had been written completely by then, yet the old one is still in place:
  // neither file may be replaced before both are ready, or an old payload would end up beside a
  // new program.
  EXPECT_EQ(contentOf(inData(u"setup.exe")), Bytes{'e'});
  EXPECT_EQ(contentOf(inData(u"setup.kires")), Bytes{'k'});
  undoRun();
  EXPECT_EQ(namesIn(dataFolder()), (std::vector<std::u16string>{u"setup.exe", u"setup.kires"}));
  bool reported = false;
  for (const std::u16string& line : log.lines()) {
    reported |= line.find(u"setup.kires could not be written") != std::u16string::npos;
  }
  EXPECT_TRUE(reported);
}

// ---- the steps of a first installation

// A colour table of 128 bytes holding the colour at every index.
Bytes colourTable(std::uint32_t colour) {
  Bytes table;
  // 32 entries of four bytes each, low byte first. The colour 0x123456 becomes 56 34 12 00 in
  // hexadecimal, 32 times over.
  for (int i = 0; i < 32; ++i) {
    for (int b = 0; b < 4; ++b) table.push_back(static_cast<std::uint8_t>(colour >> (8 * b)));
  }
  return table;
}

std::uint32_t colourAt(const Bytes& table, std::uint32_t index) {
  std::uint32_t colour = 0;
  // Reverses the byte order of colourTable(): index 17 is read from bytes 68 to 71. at() throws if
  // the table is too short, so a missing or cut value shows up as a failed test.
  for (int b = 0; b < 4; ++b) colour |= std::uint32_t{table.at(index * 4 + b)} << (8 * b);
  return colour;
}

// Gives the table expected after the step. It works on its own copy, so the caller's seed stays as
// it was, and only the listed entries change: index 15, for instance, covers bytes 60 to 63. The
// colour at index 17 depends on the device kind and is therefore passed in.
Bytes withInstallersColours(Bytes table, std::uint32_t greyText) {
  const std::pair<std::uint32_t, std::uint32_t> colours[] = {
      {0, 0x808080}, {15, 0x808080}, {13, 0x0A92DF}, {14, 0xFFFFFF}, {17, greyText}, {8, 0x515151}};
  for (const auto& [index, colour] : colours) {
    for (int b = 0; b < 4; ++b) table[index * 4 + b] = static_cast<std::uint8_t>(colour >> (8 * b));
  }
  return table;
}

TEST_F(PostInstallationTest, SystemColoursAreSetOnlyWhenOneDiffers) {
  struct Case {
    std::int32_t deviceKind;
    std::uint32_t greyText;
  };
  for (const Case& c :
       {Case{platform::DeviceKindRx9, 0x808080}, Case{platform::DeviceKindRx1, 0xC0C0C0}}) {
    SCOPED_TRACE(c.deviceKind);
    prepare(c.deviceKind, instlogic::WizardModeInstall);
    // The seed differs from every colour the step sets. It is also written anew in each pass, as
    // the first pass leaves its finished table on the device and the second must start from one
    // that differs.
    const Bytes seeded = colourTable(0x123456);
    ASSERT_TRUE(platform()->setRegistryValue(HKEY_LOCAL_MACHINE, u"System\\GWE", 0, u"SysColor",
                                             REG_BINARY, seeded.data(), seeded.size()));
    process().runPostSteps();
    const auto [type, table] = valueOf(HKEY_LOCAL_MACHINE, u"System\\GWE", u"SysColor");
    EXPECT_EQ(type, std::uint32_t{REG_BINARY});
    // Compares all 128 bytes, so it also shows that the entries the step does not set kept their
    // seeded colour.
    EXPECT_EQ(table, withInstallersColours(seeded, c.greyText));
    EXPECT_EQ(colourAt(table, 17), c.greyText);

    // Already set: not written again.
    const std::size_t changes = recording().registryChanges().size();
    process().runPostSteps();
    std::size_t colourWrites = 0;
    const auto all = recording().registryChanges();
    for (std::size_t i = changes; i < all.size(); ++i) {
      if (all[i].valueName == u"SysColor") ++colourWrites;
    }
    EXPECT_EQ(colourWrites, 0u);
  }
}

TEST_F(PostInstallationTest, FirstInstallationRecordsItsCopyAndHandsTheCabToTheDevice) {
  prepare(platform::DeviceKindRx9, instlogic::WizardModeInstall,
          {{u"CabInstallationFile", Bytes(30, 9)}});
  ASSERT_TRUE(platform::createDirectories(*platform(), kTarget));
  // The records are a step of their own: runPostSteps() does not write "_install.xml", it only
  // sees to the rest, such as the cab.
  ASSERT_TRUE(process().writeFirstInstallationRecords(false));
  process().runPostSteps();

  const Bytes answers = contentOf(inTarget(u"_install.xml"));
  const std::string text(answers.begin(), answers.end());
  // The file has to begin with the UTF-8 byte order mark, directly followed by the XML
  // declaration.
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF<?xml", 0), 0u) << text;
  // The recorded path spells "Setup.exe" with a capital, while the program copy is written as
  // "setup.exe". The text is compared exactly, so the spelling matters here.
  const std::string setupPath = testsupport::utf8(platform::joinPath(dataFolder(), u"Setup.exe"));
  EXPECT_NE(text.find("<data>\n <Path>" + setupPath + "</Path>\n</data>"), std::string::npos)
      << text;

  const CowString cab = inData(u"KorvanInstaller.cab");
  EXPECT_EQ(contentOf(cab), Bytes(30, 9));
  const auto started = recording().startedProcesses();
  ASSERT_EQ(started.size(), 1u);
  CowString line = cab;
  // The command line must carry the path with backslashes only, whichever separators joinPath()
  // and the data folder produced.
  line.replaceChar(u'/', u'\\');
  EXPECT_EQ(started[0].program, u"wceload.exe");
  EXPECT_EQ(started[0].commandLine, u"/noui " + line);
  EXPECT_EQ(started[0].creationFlags, 0x20000u);
  // The cab is handed over and the run goes on; it does not wait for the started program to
  // finish.
  EXPECT_FALSE(started[0].waitedFor);
}

TEST_F(PostInstallationTest, WithoutACabNothingIsHandedOn) {
  prepare(platform::DeviceKindRx9, instlogic::WizardModeInstall);
  process().runPostSteps();
  EXPECT_FALSE(exists(inData(u"KorvanInstaller.cab")));
  // No entry in the payload means neither a file in the data folder nor a started process.
  EXPECT_TRUE(recording().startedProcesses().empty());
}

// ---- removing the installer data

TEST_F(PostInstallationTest, RemovingTheInstallerDataTakesExactlyItsItems) {
  prepare(platform::DeviceKindRx9, instlogic::WizardModeUninstall);
  for (const char16_t* name :
       {u"InstalledLog.xml", u"setup.exe", u"lng\\de.lng", u"Packages\\a\\p.lzma",
        u"Rollback\\0-old.dll", u"Notes\\mine.txt"}) {
    writeFile(inData(name));
  }
  // In the target folder only the two records go with the installer data. "app.exe" stays, since
  // program files are not the business of this step.
  writeFile(inTarget(u"_install.xml"));
  writeFile(inTarget(u"_config.xml"));
  writeFile(inTarget(u"app.exe"));

  process().removeInstallerData();
  finishRun();

  // The folder stays for what is not the installer's own.
  EXPECT_EQ(namesIn(dataFolder()), std::vector<std::u16string>{u"Notes"});
  EXPECT_EQ(namesIn(kTarget), std::vector<std::u16string>{u"app.exe"});

  // Once nothing else is left, the folder goes, and so does its parent when
  // it is empty.
  writeFile(inData(u"InstalledLog.xml"));
  ASSERT_TRUE(platform::deleteTrees(*platform(), {inData(u"Notes")}, {}, false, nullptr));
  // The tree's content and the folder itself are removed in two calls. Both are needed, as an
  // empty "Notes" would still keep the data folder from going.
  ASSERT_TRUE(platform()->removeDirectory(inData(u"Notes")));
  process().removeInstallerData();
  finishRun();
  EXPECT_FALSE(exists(dataFolder()));
}

TEST_F(PostInstallationTest, MaintenanceCopyRemovesTheFolderItRunsFrom) {
  prepare(platform::DeviceKindRx9, instlogic::WizardModeUninstall);
  // The maintenance copy's payload and its log are open in the data folder.
  instlogic::PayloadArchive& payload = controller().getPayloadArchive();
  writeFile(inData(u"setup.kires"), contentOf(payload.path()));
  writeFile(inData(u"setup.exe"));
  // Closed before it is loaded again from the copy in the data folder. From here on the process
  // holds open a file inside the very folder it is about to remove.
  payload.close();
  int error = 0;
  ASSERT_TRUE(payload.load(inData(u"setup.kires"), error));
  zelutils::Logger& log = zelutils::Logger::instance();
  // The logger is shared by the whole test program, so the path of its current file is kept here
  // and opened again before the checks.
  const CowString processLog = log.logPath();
  log.closeFile();
  ASSERT_TRUE(log.open(inData(u"setup1.log.txt")));

  process().removeInstallerData();
  finishRun();
  // Taken before the old log is reopened, which would hide whether the removal had closed the one
  // in the data folder.
  const bool logStillOpen = !log.logPath().isEmpty();
  if (!processLog.isEmpty()) {
    log.closeFile();
    log.open(processLog);
  }

  EXPECT_FALSE(exists(dataFolder()));
  EXPECT_FALSE(payload.isLoaded());
  EXPECT_FALSE(logStillOpen);
}

TEST_F(PostInstallationTest, ProductWithoutIdRemovesNothing) {
  prepare(platform::DeviceKindRx9, instlogic::WizardModeUninstall);
  // Without an id the data folder is no longer one that belongs to this product alone. Its path is
  // therefore asked for after this line, and other products' files may lie in it.
  controller().getInstallData().settings().set(core::PropertyProgramUuid, u"");
  const CowString shared = dataFolder();
  writeFile(platform::joinPath(shared, u"other.xml"));
  writeFile(inTarget(u"_install.xml"));

  process().removeInstallerData();

  EXPECT_TRUE(exists(platform::joinPath(shared, u"other.xml")));
  // The step stops before it does anything, so even the record in the product's own target folder
  // remains.
  EXPECT_TRUE(exists(inTarget(u"_install.xml")));
}

// ---- the registration steps of a desktop installation

TEST_F(PostInstallationTest, ValidationRemovesTheActiveSetupKeysOfTheCurrentUser) {
  prepare(platform::DeviceKindRx9, instlogic::WizardModeInstall);
  const CowString uuid = controller().getInstallData().settings().programUuidText();
  // The places where the product's id can stand: with and without a leading ">", each in the
  // normal branch and in the one for 32-bit programs on 64-bit Windows.
  const CowString keys[] = {
      u"Software\\Microsoft\\Active Setup\\Installed Components\\" + uuid,
      u"Software\\Microsoft\\Active Setup\\Installed Components\\>" + uuid,
      u"Software\\Wow6432Node\\Microsoft\\Active Setup\\Installed Components\\" + uuid,
      u"Software\\Wow6432Node\\Microsoft\\Active Setup\\Installed Components\\>" + uuid};
  for (const CowString& key : keys) {
    // Written into a subkey, so every key has something below it. A removal that handles only keys
    // without subkeys would leave them all in place.
    ASSERT_TRUE(
        platform()->setRegistryString(HKEY_CURRENT_USER, key + u"\\Sub", 0, u"", u"x", false));
  }
  // The same key under the local machine is the registration itself and has to outlast the
  // cleaning of the current user's side.
  ASSERT_TRUE(platform()->setRegistryString(HKEY_LOCAL_MACHINE, keys[0], 0, u"", u"x", false));

  instlogic::validateRegistrations(controller());

  for (const CowString& key : keys) EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, key));
  EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, keys[0]));
}

TEST_F(PostInstallationTest, PendingRegistrationsStopAtAFileStillToBeMoved) {
  prepare(platform::DeviceKindRx9, instlogic::WizardModeInstall);
  const CowString key = u"Software\\Microsoft\\Active Setup\\Installed Components\\" +
                        controller().getInstallData().settings().programUuidText();
  ASSERT_TRUE(platform()->setRegistryString(HKEY_LOCAL_MACHINE, key, 0, u"", u"x", false));
  // A reference to the controller's own log, so the checks below see what finalizeRegistrations()
  // does to it.
  instlogic::InstalledLog& log = *controller().getInstalledLog();
  log.addPendingPath(u"\\Windows\\a.dll");
  log.addPendingPath(u"\\Windows\\b.dll");
  // This file marks b.dll as still waiting to be moved. There is none for a.dll, which therefore
  // counts as done.
  writeFile(u"\\Windows\\b.dll.to_move");
  ASSERT_TRUE(platform::createDirectories(*platform(), dataFolder()));

  EXPECT_FALSE(instlogic::finalizeRegistrations(controller()));
  // The finished a.dll has left the list although the call as a whole returned false, and the
  // shorter list is saved too: the log read back from the file also holds one path. A later start
  // thus goes on from there.
  ASSERT_EQ(log.getPendingPathCount(), 1u);
  EXPECT_EQ(log.getPendingPath(0), u"\\Windows\\b.dll");
  EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, key));
  instlogic::InstalledLog saved;
  ASSERT_TRUE(controller().readInstalledLog(*platform(), saved));
  EXPECT_EQ(saved.getPendingPathCount(), 1u);

  // With the waiting file gone, nothing is pending. The second call empties the list, and only now
  // is the Active Setup key removed.
  ASSERT_TRUE(platform()->deleteFile(u"\\Windows\\b.dll.to_move"));
  EXPECT_TRUE(instlogic::finalizeRegistrations(controller()));
  EXPECT_EQ(log.getPendingPathCount(), 0u);
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, key));
}

}  // namespace
