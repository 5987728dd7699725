// Silent runs of the application from its command line over a whole payload:
// "use_config <file> silent_mode" installs from a settings file without any
// window, and a settings file the installer refuses installs nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Platforms.h"
#include "installer/CInstallerApp.h"
#include "platform/InstallerFiles.h"
#include "testsupport/InstallRunFixture.h"
#include "testsupport/TextConversion.h"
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

  zelutils::tests::RecordingMessageDisplay display_;
};

TEST_F(SilentRunTest, UseConfigInstallsFromTheSettingsFileWithoutAWindow) {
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

}  // namespace
}  // namespace installer
