// The starting point of the wizard logic's and the engine's tests: a real
// installer controller over the test's simulated device (the device's own
// platform access as both sides), with helpers that load a payload built by
// PayloadBuilder into its payload archive and parse an install-data document
// and an installer info into it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "instlogic/wizard/InstallerController.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/PayloadBuilder.h"

namespace testsupport {

// A small install-data document: the program's name, UUID and version, any
// further project settings (name, value), and top-level features below the
// "Feature" category.
struct InstallDataSpec {
  std::string programName = "Test Program";
  std::string programUuid = "{0F8FAD5B-D9CB-469F-A165-70867728950E}";
  std::string programVersion = "1.0.0";
  std::vector<std::pair<std::string, std::string>> settings;
  std::vector<std::string> features;
  // The sub-features of a feature of features, by its name.
  std::map<std::string, std::vector<std::string>> subFeatures;
  // The Presel word of a feature or sub-feature other than "Default", by its
  // name.
  std::map<std::string, std::string> presel;
  // The Version of a feature or sub-feature, by its name (empty when it
  // names none).
  std::map<std::string, std::string> versions;
  // The LocaleId of a feature or sub-feature other than 0, by its name.
  std::map<std::string, std::uint16_t> localeIds;
  // Further elements of the document (language templates, ...), written as
  // given before its end.
  std::string extraXml;
};

// The document as UTF-8 XML (values are escaped).
std::string installDataXml(const InstallDataSpec& spec);

// The installer info's numeric form: installer type, installer platform and
// one target platform id.
Bytes installerInfoBytes(std::int32_t installerType, std::int32_t installerPlatform,
                         std::int32_t targetPlatform);

// Puts back what the installer keeps for the whole process beyond one
// controller (the device probes' kept answers, the pages' remembered
// choices, the once-per-process checks, the custom action's folder), so
// that a test starts as a new process would, whatever ran before it.
void resetInstallerProcessState();

// The bytes of a payload entry (1000 bytes 'z') that damagePayloadFile finds.
inline Bytes damageableEntry() { return Bytes(1000, 'z'); }
// Flips one byte in the middle of the damageable entry of the payload file
// (host path), so that verifying that entry fails (call it under
// ASSERT_NO_FATAL_FAILURE).
void damagePayloadFile(const std::filesystem::path& file);

class ControllerTest : public DeviceTest {
 protected:
  // The device path where loadPayload writes the payload.
  static constexpr const char16_t* kPayloadPath = u"\\setup.kires";

  ControllerTest();
  ~ControllerTest() override;

  // Replaces the controller with a new one made with these options.
  void makeController(const instlogic::InstallerOptions& options = {});
  // The same over another platform access as both sides (a
  // RecordingPlatformAccess in front of platform(), for example).
  void makeController(const instlogic::InstallerOptions& options,
                      std::shared_ptr<platform::PlatformAccess> sides);
  void destroyController() { controller_.reset(); }

  instlogic::InstallerController& controller() { return *controller_; }
  const std::shared_ptr<DevicePlatformAccess>& platform() const { return platform_; }

  // Writes the payload to kPayloadPath and loads it into the payload archive.
  bool loadPayload(const PayloadBuilder& payload);
  static Bytes damageableEntry() { return testsupport::damageableEntry(); }
  // damagePayloadFile on the payload at kPayloadPath.
  void damagePayload() { damagePayloadFile(deviceFsRoot() / "setup.kires"); }
  // Parses the document into the controller's install data.
  bool loadInstallData(const std::string& xml);
  bool loadInstallData(const InstallDataSpec& spec) {
    return loadInstallData(installDataXml(spec));
  }
  // Reads an "InstallerInfo" entry's bytes into the installer information.
  bool loadInstallerInfo(const Bytes& bytes);
  // The start of a run as the application makes it: a new controller with
  // the options, the payload written to the path, then loadInstallData and
  // startInstaller, each of which must succeed (call it under
  // ASSERT_NO_FATAL_FAILURE).
  void startRun(const PayloadBuilder& payload, const instlogic::InstallerOptions& options = {},
                const instlogic::CowString& path = kPayloadPath);

  // Adds a script action at the hook whose every run appends the hook's
  // name and ";" to "\ran.txt"; hookRunsText is that file's text.
  void recordHook(const char16_t* hook);
  std::string hookRunsText() const;

 private:
  std::shared_ptr<DevicePlatformAccess> platform_;
  std::unique_ptr<instlogic::InstallerController> controller_;
  instlogic::CowString recordedHooksSequence_;
};

}  // namespace testsupport
