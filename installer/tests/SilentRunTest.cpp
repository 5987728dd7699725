// Silent runs of the application from its command line over a whole payload:
// "use_config <file> silent_mode" installs from a settings file without any
// window, and a settings file the installer refuses installs nothing; a
// plain silent install followed by the update check and a feature update
// from the bulletin (the local test server's); runs in each language of a
// product with language packages beside the program, each installing only
// its language's files; a silent update run that hands over to a newer
// build of the installer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/bulletin/Bulletin.h"
#include "core/settings/ProjectSettings.h"
#include "core/values/Platforms.h"
#include "installer/CInstallerApp.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/InstallerFiles.h"
#include "testsupport/DeviceProfiles.h"
#include "testsupport/InstallRunFixture.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/LogCapture.h"
#include "testsupport/RealTimeWait.h"
#include "testsupport/TextConversion.h"
#include "zelutils/formats/Digests.h"
#include "zelutils/fs/AppPaths.h"
#include "zelutils/tests/RecordingMessageDisplay.h"

namespace installer {
namespace {

using testsupport::bytesOf;
using testsupport::RunFeature;
using zelutils::CowString;

constexpr const char16_t* kPayload = u"\\product.kires";

std::vector<RunFeature> features() {
  return {{"Viewer", {{u"viewer.exe", bytesOf("viewer")}}},
          {"Tools", {{u"tools.dll", bytesOf("tools")}}, true, nullptr, {}, "Not preselected"}};
}

std::string settingsDocument(const std::string& destination) {
  return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<AdministrativeData>\n"
         " <Language>1033</Language>\n" +
         destination +
         " <FeaturesToInstall>\n  <Feature>Feature/Tools</Feature>\n </FeaturesToInstall>\n"
         " <RebootInfo Revision=\"40\" WizardMode=\"2\" StartingPage=\"11\"/>\n"
         "</AdministrativeData>\n";
}

class SilentRunTest : public testsupport::ControllerTest {
 protected:
  SilentRunTest() {
    EXPECT_TRUE(
        testsupport::runPayload(features(), core::PlatformWm6).writeTo(*platform(), kPayload));
  }

  // One run of the application object over the test's device; its exit code.
  std::int32_t run(const std::u16string& arguments) {
    CInstallerApp app;
    app.setPlatformAccessForTesting(platform());
    const std::u16string commandText =
        u"use_full_installer " + std::u16string(kPayload) + u" " + arguments;
    EXPECT_FALSE(app.InitInstance(CowString(commandText.c_str())));
    EXPECT_TRUE(app.isExitCodeSet());
    return app.exitCode();
  }
  void writeSettings(const std::string& destination) {
    const std::string document = settingsDocument(destination);
    ASSERT_TRUE(
        platform::writeWholeFile(*platform(), bytesOf(document.c_str()), u"\\settings.xml"));
  }
  bool exists(const CowString& path) { return platform()->exists(path, nullptr); }
  std::string hostText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The installed log of the test program, read back.
  instlogic::InstalledLog installedLog() {
    const CowString folder = instlogic::buildInstallerDataFolder(
        *platform(), false, testsupport::text(testsupport::InstallDataSpec{}.programUuid));
    std::vector<std::uint8_t> bytes;
    instlogic::InstalledLog log;
    EXPECT_TRUE(platform::readWholeFile(*platform(), bytes, folder + u"\\InstalledLog.xml"));
    EXPECT_TRUE(log.parse(bytes));
    return log;
  }

  zelutils::tests::RecordingMessageDisplay display_;
};

TEST_F(SilentRunTest, UseConfigInstallsFromTheSettingsFileWithoutAWindow) {
  // The target's top folder is on the device (one that is not names a
  // storage the device lacks, and is refused).
  ASSERT_TRUE(platform()->createDirectory(u"\\Apps"));
  writeSettings(
      " <Destination IsTethered=\"No\" TargetPlatform=\"Unknown\" TargetDir=\"\\Apps\\Chosen\""
      " WipeOldInst=\"No\" IsForAnyone=\"Yes\"/>\n");
  testing::internal::CaptureStdout();
  const std::int32_t code = run(u"use_config \\settings.xml silent_mode");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("] Begin of installation\n"), std::string::npos) << out;
  EXPECT_TRUE(display_.shown.empty());
  EXPECT_TRUE(exists(u"\\Apps\\Chosen\\viewer.exe"));
  EXPECT_TRUE(exists(u"\\Apps\\Chosen\\tools.dll"));
}

TEST_F(SilentRunTest, RefusedSettingsFileInstallsNothing) {
  // A "Destination" with two attributes is not this installer's.
  writeSettings(" <Destination IsTethered=\"No\" TargetDir=\"\\Apps\\Chosen\"/>\n");
  EXPECT_EQ(run(u"use_config \\settings.xml silent_mode"), kExitStartFailed);
  ASSERT_EQ(display_.shown.size(), 1u);
  EXPECT_NE(display_.shown[0].find(
                "The administrative log file format is not compatible with this installer."),
            std::string::npos);
  EXPECT_FALSE(exists(u"\\Apps\\Chosen"));
  EXPECT_FALSE(exists(u"\\Program Files\\Test Program"));
}

// A settings file that names features the product does not have says so,
// one error line each, on standard output and in the log. As the whole
// choice (Complete="Yes", as make_config writes it) it is refused before
// anything changes; otherwise the run installs what it knows, as before.
TEST_F(SilentRunTest, UnknownFeaturesOfASettingsFileAreNamedAndAWholeChoiceIsRefused) {
  ASSERT_TRUE(platform()->createDirectory(u"\\Apps"));
  for (const bool wholeChoice : {true, false}) {
    SCOPED_TRACE(wholeChoice ? "whole choice" : "added to the run's own");
    const std::string document =
        std::string(
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<AdministrativeData>\n"
            " <Language>1033</Language>\n"
            " <Destination IsTethered=\"No\" TargetPlatform=\"Unknown\""
            " TargetDir=\"\\Apps\\Chosen\" WipeOldInst=\"No\" IsForAnyone=\"Yes\"/>\n"
            " <FeaturesToInstall") +
        (wholeChoice ? " Complete=\"Yes\"" : "") +
        ">\n  <Feature>Feature/Tools</Feature>\n  <Feature>Feature/Gone</Feature>\n"
        "  <Feature>Feature/Lost</Feature>\n </FeaturesToInstall>\n</AdministrativeData>\n";
    ASSERT_TRUE(
        platform::writeWholeFile(*platform(), bytesOf(document.c_str()), u"\\settings.xml"));
    testsupport::LogCapture log;
    testing::internal::CaptureStdout();
    const std::int32_t code = run(u"use_config \\settings.xml silent_mode");
    const std::string out = testing::internal::GetCapturedStdout();
    for (const char* name : {"Feature/Gone", "Feature/Lost"}) {
      const std::string line =
          std::string("The configuration file names a feature this product does not have: ") + name;
      EXPECT_NE(out.find("Error - " + line + "\n"), std::string::npos) << out;
      EXPECT_TRUE(log.contains(testsupport::text(line).view())) << name;
    }
    EXPECT_EQ(out.find("Feature/Tools"), std::string::npos) << out;
    if (wholeChoice) {
      EXPECT_EQ(code, kExitStartFailed);
      EXPECT_TRUE(
          log.contains(u"The configuration file cannot be installed: The configuration "
                       u"file names features this product does not have: Feature/Gone, "
                       u"Feature/Lost."));
      EXPECT_FALSE(exists(u"\\Apps\\Chosen"));
      EXPECT_FALSE(exists(instlogic::buildInstallerDataFolder(
          *platform(), false, testsupport::text(testsupport::InstallDataSpec{}.programUuid))));
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_TRUE(exists(u"\\Apps\\Chosen\\viewer.exe"));
      EXPECT_TRUE(exists(u"\\Apps\\Chosen\\tools.dll"));
    }
  }
}

std::string sha1Hex(const testsupport::Bytes& bytes) {
  zelutils::Sha1 sha1;
  sha1.update(bytes.size(), bytes.data());
  CowString hex;
  sha1.hexDigest(hex);
  return testsupport::utf8(hex);
}

// A plain silent install speaks English; the update check then reports what
// the bulletin offers for it (a newer version in English, a newer Tools),
// and an update run fetches Tools from the server and records it.
TEST_F(SilentRunTest, BulletinUpdatesReachAPlainSilentInstall) {
  const std::vector<RunFeature> installed = {
      {.name = "Viewer", .files = {{u"viewer.exe", bytesOf("viewer")}}},
      {.name = "Tools", .files = {{u"tools.dll", bytesOf("tools 1.0")}}, .version = "1.0"}};
  ASSERT_TRUE(testsupport::runPayload(installed, core::PlatformWm6).writeTo(*platform(), kPayload));
  ASSERT_EQ(run(u"silent_mode"), 0);
  EXPECT_EQ(installedLog().getLocaleId(), 1033);

  const testsupport::Bytes tools11 = testsupport::packedPackageOf(
      {.name = "Tools", .files = {{u"tools.dll", bytesOf("tools 1.1")}}});
  testsupport::LocalHttpServer server;
  // Beside the bulletin, under its package name.
  server.serveBytes("/Feature_Tools_1.1_" + sha1Hex(tools11) + ".lzma",
                    std::string(tools11.begin(), tools11.end()));
  server.serveBytes("/bulletin.xml",
                    R"(<?xml version="1.0" encoding="utf-8"?>
<Bulletin>
 <Installer InstallerVersion="5.1"/>
 <Version Ver="1.0" RevNum="7">
  <Feature Name="Feature/Tools" Version="1.1" Digest=")" +
                        sha1Hex(tools11) + R"(" Timestamp="1700000000" compressed-size=")" +
                        std::to_string(tools11.size()) + R"("/>
 </Version>
 <Version Ver="2.0">
  <FullInstaller prog-platform-mask="Wm6" inst-platform="Controller" inst-type="Full" url="setup.exe" size="2000"/>
  <Feature Name="Program" Version="2.0" Digest="0011" LocaleId="1033"/>
 </Version>
</Bulletin>
)");
  const std::u16string update =
      u"override_live_update_url " +
      std::u16string(testsupport::text(server.url("/bulletin.xml")).view());
  ASSERT_TRUE(platform::createDirectories(*platform(), u"\\Reports"));
  EXPECT_EQ(run(update + u" check_for_updates \\Reports silent_mode"),
            kUpdateCheckNewerVersion | kUpdateCheckFeatureUpdates);
  const std::string report = hostText(deviceFsRoot() / "Reports" / "update_info.xml");
  EXPECT_NE(report.find(R"(<newversion ver="2.0")"), std::string::npos) << report;
  EXPECT_NE(report.find(R"(<feature name="Tools" desc="" digest=")" + sha1Hex(tools11) +
                        R"(" timestamp="1700000000" change-type="newinstalled"/>)"),
            std::string::npos)
      << report;

  EXPECT_EQ(run(update + u" update_mode features silent_mode"), 0);
  std::vector<std::uint8_t> dll;
  ASSERT_TRUE(
      platform::readWholeFile(*platform(), dll, u"\\Program Files\\Test Program\\tools.dll"));
  EXPECT_EQ(std::string(dll.begin(), dll.end()), "tools 1.1");
  const instlogic::InstalledLog log = installedLog();
  const std::shared_ptr<core::Feature> tools = log.findFeature(u"Feature/Tools");
  ASSERT_TRUE(tools);
  EXPECT_EQ(tools->version(), u"1.1");
  EXPECT_EQ(log.getRevisionNumber().toString(), u"7");
}

// A product whose "Languages" feature is bound to a "SelLanguageOnly"
// template: payload languages English and German (German not preselected),
// and beside the program a package of "update" (French) and the custom
// language of "custom" (Mine), all of which the run offers. Each run
// installs the files of its own language only, unless the settings file
// names another language's feature too.
struct LanguageRun {
  const char* what;
  // The settings file's language; 0 for a plain silent run.
  std::uint16_t language;
  // Features the settings file names besides "Feature/Viewer".
  std::string alsoNamed;
  std::uint16_t recorded;
  std::vector<std::string> languageFiles;
};

void PrintTo(const LanguageRun& run, std::ostream* out) { *out << run.what; }

class SilentLanguageRunTest : public SilentRunTest,
                              public testing::WithParamInterface<LanguageRun> {};

TEST_P(SilentLanguageRunTest, InstallsOnlyTheFilesOfItsLanguage) {
  const LanguageRun& c = GetParam();
  const std::vector<RunFeature> features = {
      {.name = "Viewer", .files = {{u"viewer.exe", bytesOf("viewer")}}},
      {.name = "Languages",
       .files = {},
       .subFeatures = {{.name = "English",
                        .files = {{u"lng\\ui_1033.lng", bytesOf("english")}},
                        .localeId = 1033},
                       {.name = "German",
                        .files = {{u"lng\\ui_1031.lng", bytesOf("deutsch")}},
                        .presel = "Not preselected",
                        .localeId = 1031}}}};
  const std::string templates =
      " <LanguageTemplates>\n  <LanguageTemplate feature=\"Languages\""
      " pattern=\"&lt;TARGETDIR&gt;\\lng\\ui_%d.lng\" inigen=\"None\" ismain=\"Yes\""
      " installMode=\"SelLanguageOnly\"/>\n </LanguageTemplates>\n";
  ASSERT_TRUE(testsupport::runPayload(features, core::PlatformWm6, templates)
                  .writeTo(*platform(), kPayload));
  struct ProgramFolder {
    ProgramFolder() : original(zelutils::AppPaths::instance().programFolder()) {
      zelutils::AppPaths::instance().setProgramFolder(u"\\Prog");
    }
    ~ProgramFolder() { zelutils::AppPaths::instance().setProgramFolder(original); }
    CowString original;
  } programFolder;
  for (const char16_t* folder : {u"\\Prog\\update", u"\\Prog\\custom"}) {
    ASSERT_TRUE(platform::createDirectories(*platform(), CowString(folder)));
  }
  ASSERT_TRUE(
      platform::writeWholeFile(*platform(), bytesOf("francais"), u"\\Prog\\update\\ui_1036.lng"));
  ASSERT_TRUE(platform::writeWholeFile(*platform(), bytesOf("mine"), u"\\Prog\\custom\\Mine.lng"));

  if (c.language == 0) {
    EXPECT_EQ(run(u"silent_mode"), 0);
  } else {
    const std::string settings =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<AdministrativeData>\n"
        " <Language>" +
        std::to_string(c.language) +
        "</Language>\n"
        " <FeaturesToInstall>\n  <Feature>Feature/Viewer</Feature>\n" +
        c.alsoNamed + " </FeaturesToInstall>\n</AdministrativeData>\n";
    ASSERT_TRUE(
        platform::writeWholeFile(*platform(), bytesOf(settings.c_str()), u"\\settings.xml"));
    EXPECT_EQ(run(u"use_config \\settings.xml silent_mode"), 0);
  }
  EXPECT_EQ(installedLog().getLocaleId(), c.recorded);
  EXPECT_TRUE(exists(u"\\Program Files\\Test Program\\viewer.exe"));
  std::vector<std::string> installed;
  for (const auto& entry : std::filesystem::directory_iterator(deviceFsRoot() / "Program Files" /
                                                               "Test Program" / "lng")) {
    installed.push_back(entry.path().filename().string());
  }
  std::sort(installed.begin(), installed.end());
  EXPECT_EQ(installed, c.languageFiles);
  // Every language was offered: the install data kept with the
  // installation names them under the languages.
  std::vector<std::uint8_t> data;
  ASSERT_TRUE(platform::readWholeFile(
      *platform(), data,
      instlogic::buildInstallerDataFolder(
          *platform(), false, testsupport::text(testsupport::InstallDataSpec{}.programUuid)) +
          u"\\data.xml"));
  const std::string document(data.begin(), data.end());
  for (const char* name : {"English", "German", "French", "Mine"}) {
    EXPECT_NE(document.find("Name=\"" + std::string(name) + "\""), std::string::npos) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Languages, SilentLanguageRunTest,
    testing::Values(LanguageRun{"PlainSilent", 0, "", 1033, {"ui_1033.lng"}},
                    LanguageRun{"French", 1036, "", 1036, {"ui_1036.lng"}},
                    LanguageRun{"Custom", 972, "", 972, {"Mine.lng"}},
                    LanguageRun{"German", 1031, "", 1031, {"ui_1031.lng"}},
                    LanguageRun{"FrenchAndNamedGerman",
                                1036,
                                "  <Feature>Feature/Languages/German</Feature>\n",
                                1036,
                                {"ui_1031.lng", "ui_1036.lng"}}),
    [](const testing::TestParamInfo<LanguageRun>& info) { return info.param.what; });

// An update run whose bulletin offers a newer build of the installer starts
// that build, which carries the run on: the run ends with its own exit code
// and says so, without an error.
TEST_F(SilentRunTest, AHandOverToANewerInstallerIsNoFailure) {
  std::int32_t kind = 0;
  platform()->getDeviceType(kind, false);
  const std::string devicePlatform =
      testsupport::utf8(core::platformName(core::platformFromDeviceKind(kind), true));
  const std::filesystem::path record = deviceFolder() / "started.txt";
  const std::string newInstaller = "#!/bin/sh\nprintf started > '" + record.string() +
                                   ".part' && mv '" + record.string() + ".part' '" +
                                   record.string() + "'\n";
  testsupport::LocalHttpServer server;
  server.serveBytes("/empty/setup.exe", newInstaller);
  server.serveBytes("/bulletin.xml",
                    R"(<?xml version="1.0" encoding="utf-8"?>
<Bulletin>
 <Installer InstallerVersion="5.1"/>
 <Version Ver="1.0"/>
 <EmptyInstaller revision=")" +
                        std::to_string(core::engineRevision() + 1) + R"(" platform=")" +
                        devicePlatform + R"(" size=")" + std::to_string(newInstaller.size()) +
                        R"(" digest=")" + sha1Hex(bytesOf(newInstaller.c_str())) +
                        R"(" timestamp="1700000000" url="empty/setup.exe" updateMask="2"/>
</Bulletin>
)");
  testsupport::writeDeviceProfile(deviceFolder(), "[FreeSpace]\n\\Temp=1073741824\n");

  testsupport::LogCapture log;
  CInstallerApp app;
  app.setPlatformAccessForTesting(platform());
  const std::u16string commandText =
      u"use_full_installer " + std::u16string(kPayload) + u" override_live_update_url " +
      std::u16string(testsupport::text(server.url("/bulletin.xml")).view()) +
      u" update_mode features silent_mode";
  EXPECT_FALSE(app.InitInstance(CowString(commandText.c_str())));
  EXPECT_EQ(app.exitCode(), kExitHandedOver);
  testing::internal::CaptureStdout();
  EXPECT_EQ(app.ExitInstance(), kExitHandedOver);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("] Installation handed over to a newer installer.\n"), std::string::npos)
      << out;
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"The run was handed over to a newer installer"),
            lines.end());
  for (const std::u16string& line : lines) {
    EXPECT_EQ(line.find(u"refused"), std::u16string::npos)
        << testsupport::utf8(CowString(line.c_str()));
  }
  testsupport::waitForReal([&] { return std::filesystem::exists(record); });
  EXPECT_EQ(hostText(record), "started");
}

}  // namespace
}  // namespace installer
