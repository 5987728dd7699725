/*
 * Gives tests an installer controller that works on a device file system of the test's own, and
 * builds the input it reads: install data XML, installer info bytes and payload files. A test can
 * feed the controller piece by piece through the load helpers, or let startRun take a payload
 * through writing, loading and starting. Much of the installer's state is process-wide, so the
 * fixture resets it both before the controller is made and after it is gone. Custom actions can be
 * planted that log their hook to a file, from which the test reads what ran and in which order.
 */
#include "testsupport/ControllerFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/model/CustomAction.h"
#include "core/model/InstallerConfiguration.h"
#include "core/values/Platforms.h"
#include "instlogic/script/ScriptHostFunctions.h"
#include "instlogic/wizard/PageDesktopDestinationLogic.h"
#include "instlogic/wizard/PageDestinationLogic.h"
#include "instlogic/wizard/PageNewVersionLogic.h"
#include "instlogic/wizard/PagePrerequisitesLogic.h"
#include "instlogic/wizard/ToolkitHooks.h"
#include "platform/DeviceDetection.h"
#include "testsupport/TextConversion.h"

namespace testsupport {

namespace {

// Makes text fit for a double-quoted XML attribute, which is why apostrophes can stay. It goes
// through the input once, so the ampersands it adds are not escaped again: "a&<" becomes
// "a&amp;&lt;".
std::string escaped(const std::string& text) {
  std::string result;
  for (const char c : text) {
    switch (c) {
      case '&':
        result += "&amp;";
        break;
      case '<':
        result += "&lt;";
        break;
      case '>':
        result += "&gt;";
        break;
      case '"':
        result += "&quot;";
        break;
      default:
        result += c;
    }
  }
  return result;
}

// Every attribute of a feature but its name, at the defaults but the Presel
// word.
std::string featureAttributes(const std::string& presel = "Default",
                              const std::string& version = "", std::uint16_t localeId = 0) {
  return " Prompt=\"\" FullInst=\"Yes\" ReqSpace=\"0\" Digest=\"\" Timestamp=\"0\" Version=\"" +
         escaped(version) + "\" Desc=\"\" Presel=\"" + escaped(presel) +
         "\" Mode=\"Expanded\" LocaleId=\"" + std::to_string(localeId) + "\"";
}

// The name attribute and the others of a named feature, its preselection
// taken from the install data description (Default when it names none).
std::string namedFeatureAttributes(const InstallDataSpec& spec, const std::string& name) {
  // Presel, version and locale id are looked up separately, so a feature may appear in one map and
  // not in the others. A missing version becomes empty and a missing locale id 0.
  const auto presel = spec.presel.find(name);
  const auto version = spec.versions.find(name);
  const auto localeId = spec.localeIds.find(name);
  return " Name=\"" + escaped(name) + "\"" +
         featureAttributes(presel == spec.presel.end() ? "Default" : presel->second,
                           version == spec.versions.end() ? "" : version->second,
                           localeId == spec.localeIds.end() ? 0 : localeId->second);
}

void appendLittleEndian(Bytes& bytes, std::int32_t value) {
  // Shifting an unsigned value keeps negative numbers well defined: -1 gives four 0xFF bytes, and
  // 258 gives 02 01 00 00.
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
}

}  // namespace

// Wraps the features of the description in one root feature named "Feature", with their own
// subfeatures a level below. Subfeatures listed under a name that is not among the features are
// left out.
std::string installDataXml(const InstallDataSpec& spec) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<data>\n <Version>3</Version>\n";
  xml += " <Variables>\n";
  std::vector<std::pair<std::string, std::string>> settings = {
      {"ProgramName", spec.programName},
      {"ProgramUuid", spec.programUuid},
      {"ProgramVersion", spec.programVersion}};
  // Appended, not merged: a setting named like one of the three above produces a second Variable
  // element after the first.
  settings.insert(settings.end(), spec.settings.begin(), spec.settings.end());
  for (const auto& [name, value] : settings) {
    xml += "  <Variable Type=\"" + escaped(name) + "\" Value=\"" + escaped(value) + "\"/>\n";
  }
  xml += " </Variables>\n <Features>\n  <Feature Name=\"Feature\"" + featureAttributes() + ">\n";
  xml += "   <SubFeatures>\n";
  for (const std::string& feature : spec.features) {
    xml += "    <Feature" + namedFeatureAttributes(spec, feature) + ">\n";
    const auto subFeatures = spec.subFeatures.find(feature);
    if (subFeatures == spec.subFeatures.end()) {
      xml += "     <SubFeatures/>\n";
    } else {
      xml += "     <SubFeatures>\n";
      // The nesting ends here: each subfeature is written with an empty list, even if the
      // description lists subfeatures under its name.
      for (const std::string& subFeature : subFeatures->second) {
        xml += "      <Feature" + namedFeatureAttributes(spec, subFeature) + ">\n";
        xml += "       <SubFeatures/>\n      </Feature>\n";
      }
      xml += "     </SubFeatures>\n";
    }
    xml += "    </Feature>\n";
  }
  // The extra XML goes in as it is, without escaping, so it must be well formed and fit directly
  // under the data element.
  xml += "   </SubFeatures>\n  </Feature>\n </Features>\n" + spec.extraXml + "</data>\n";
  return xml;
}

// Three 32-bit little-endian numbers, 12 bytes in all. The order is part of the format: the two
// platforms have the same type, so swapping them would still compile.
Bytes installerInfoBytes(std::int32_t installerType, std::int32_t installerPlatform,
                         std::int32_t targetPlatform) {
  Bytes bytes;
  appendLittleEndian(bytes, installerType);
  appendLittleEndian(bytes, installerPlatform);
  appendLittleEndian(bytes, targetPlatform);
  return bytes;
}

// Puts back what one test could leave behind for the next in statics and installed hooks. New
// process-wide installer state that a test can change needs its reset here.
void resetInstallerProcessState() {
  platform::DeviceProbeCache::instance().resetForTesting();
  // Loading the install data may have set it for the rest of the process.
  core::clearTreatQn6AsKs300eForTesting();
  instlogic::PageDesktopDestinationLogic::resetRememberedFolderForTesting();
  instlogic::PageDestinationLogic::resetSelectedStorageForTesting();
  instlogic::PagePrerequisitesLogic::resetProcessStateForTesting();
  instlogic::PagePrerequisitesLogic::resetNewInstallerCheckForTesting();
  instlogic::PageNewVersionLogic::resetKeepCurrentVersionForTesting();
  instlogic::setCustomActionExecFolder({});
  // The application installs the toolkit's answers; the windowless defaults.
  instlogic::setPpcScreenTest({});
  instlogic::setFontCoverageTest({});
  instlogic::setImagesFolderTarget({});
}

ControllerTest::ControllerTest() : platform_(std::make_shared<DevicePlatformAccess>()) {
  // Comes before the controller is made, so that the controller starts without state from an
  // earlier test.
  resetInstallerProcessState();
  makeController();
}

ControllerTest::~ControllerTest() {
  // The controller goes first, so whatever its destruction still touches is reset afterwards.
  controller_.reset();
  resetInstallerProcessState();
}

void ControllerTest::makeController(const instlogic::InstallerOptions& options) {
  makeController(options, platform_);
}

void ControllerTest::makeController(const instlogic::InstallerOptions& options,
                                    std::shared_ptr<platform::PlatformAccess> sides) {
  // Ends the old controller before the new one is constructed. The assignment alone would build
  // the new one while the old one still lived.
  controller_.reset();
  // One object serves as both platform arguments, so the controller sees the same device through
  // either.
  controller_ = std::make_unique<instlogic::InstallerController>(options, sides, sides);
}

// False means that either the write or the load failed; the archive's error number is not passed
// on.
bool ControllerTest::loadPayload(const PayloadBuilder& payload) {
  if (!payload.writeTo(*platform_, kPayloadPath)) return false;
  int error = 0;
  return controller_->getPayloadArchive().load(kPayloadPath, error);
}

// Changes a single byte in the middle of a known entry and keeps the file's length, so offsets
// within the file still hold. If the entry's bytes don't appear verbatim in the file, the
// assertion ends this function with the file unchanged.
void damagePayloadFile(const std::filesystem::path& path) {
  std::string bytes;
  {
    // The inner scope closes the reader before the same file is truncated for writing.
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const Bytes entry = damageableEntry();
  const std::size_t at = bytes.find(std::string(entry.begin(), entry.end()));
  ASSERT_NE(at, std::string::npos) << "the payload holds no damageable entry";
  bytes[at + entry.size() / 2] = 'y';
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool ControllerTest::loadInstallData(const std::string& xml) {
  const Bytes bytes(xml.begin(), xml.end());
  return controller_->getInstallData().parse(bytes);
}

bool ControllerTest::loadInstallerInfo(const Bytes& bytes) {
  return core::readInstallerInfo(controller_->getInstallerInformation(), bytes);
}

// Replaces the controller first, so anything a test set on the earlier one, such as recorded
// hooks, does not take part in this run. A failed assertion returns from this function only; the
// calling test goes on.
void ControllerTest::startRun(const PayloadBuilder& payload,
                              const instlogic::InstallerOptions& options,
                              const instlogic::CowString& path) {
  makeController(options);
  ASSERT_TRUE(payload.writeTo(*platform_, path));
  // Starts at a value other than 0, so the check below also proves that loading wrote a result.
  std::int32_t error = -1;
  ASSERT_TRUE(controller_->loadInstallData(path, error));
  ASSERT_EQ(error, 0);
  ASSERT_TRUE(controller_->startInstaller(error));
  ASSERT_EQ(error, 0);
}

// Plants a script action for the hook that appends the hook's name and a semicolon to a file on
// the device. It goes to the current controller's install data, so that controller has to exist
// already and must not be replaced before the run.
void ControllerTest::recordHook(const char16_t* hook) {
  auto action = std::make_shared<core::CustomAction>();
  const instlogic::CowString name = instlogic::CowString(u"Record") + hook;
  action->setName(name);
  action->setActionType(core::CustomActionRunScript);
  // The text is unescaped twice, by C++ and by Lua, so four backslashes end as the one in
  // \ran.txt. Append mode keeps the entries of earlier hooks.
  action->setCommand(text("function exec()\n local f = io.open('\\\\ran.txt', 'a')\n f:write('" +
                          utf8(instlogic::CowString(hook)) + ";')\n f:close()\nend\n"));
  controller().getInstallData().addCustomAction(action);
  // The member gathers all hooks so far, and the full sequence is set each time. After hooks A and
  // B it reads "[A]RecordA;[B]RecordB;".
  recordedHooksSequence_ += instlogic::CowString(u"[") + hook + u"]" + name + u";";
  controller().getInstallData().setCustomActionsSequence(recordedHooksSequence_);
}

// Returns the hooks in the order they ran, such as "A;B;". If no recorded hook ran, the file can't
// be opened and the result is empty.
std::string ControllerTest::hookRunsText() const {
  std::ifstream in(deviceFsRoot() / "ran.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace testsupport
