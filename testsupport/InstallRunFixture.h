// The starting point of the tests of whole installation runs: a fresh device
// (optionally of a chosen device kind), a real installer controller whose
// installer side and target side are one RecordingPlatformAccess in front of
// the device (as on the device itself), a payload built with PayloadBuilder
// holding "Data", "InstallerInfo" and one feature package per feature, the
// install data and installer info loaded, the package sources registered,
// the target folder set, the features selected and a wizard mode set, and a
// RecordingObserver with scripted answers. run builds the process, starts it
// and waits for its end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/Feature.h"
#include "instlogic/engine/InstallationProcess.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/RecordingObserver.h"
#include "testsupport/RecordingPlatformAccess.h"

namespace testsupport {

// One file of a feature package, below the target folder.
struct RunFile {
  std::u16string path;  // "sub\\a.txt"
  Bytes content;
  // The file's Flags in the package (core::ContentFlag bits).
  std::uint32_t flags = 0;
  // The file's time in the package (a FILETIME); 0 for none.
  std::uint64_t fileTime = 0;
};

// A feature and the files of its package.
struct RunFeature {
  std::string name;
  std::vector<RunFile> files;
  // Its package is registered as a payload source.
  bool hasSource = true;
  // A feature whose install items (registry, shortcuts, associations,
  // scripts) the package carries as its XML blocks; none when null.
  std::shared_ptr<core::Feature> items = nullptr;
  // Its sub-features ("Feature/Main/Tools"), one level deep, each with a
  // package of its own.
  std::vector<RunFeature> subFeatures = {};
  // Its Presel word in the install data.
  std::string presel = "Default";
  // Its Version in the install data.
  std::string version = {};
  // Its LocaleId in the install data.
  std::uint16_t localeId = 0;
};

// The feature's package file as an update server serves it: the package,
// LZMA-packed.
Bytes packedPackageOf(const RunFeature& feature);

// The install data of these features.
InstallDataSpec runInstallData(const std::vector<RunFeature>& features);

// A whole payload as the packer makes it, for runs from their start: "Data"
// (the install data of these features), "InstallerInfo" of a full installer
// for the target platform, and one LZMA-packed package per feature and
// sub-feature, named by its full path ("Feature/Main/Tools").
// extraXml goes into the install data as InstallDataSpec::extraXml.
PayloadBuilder runPayload(const std::vector<RunFeature>& features,
                          std::int32_t targetPlatform = core::PlatformWin32,
                          const std::string& extraXml = {});

class InstallRunFixture : public ControllerTest {
 protected:
  // The target folder the fixture sets.
  static constexpr const char16_t* kTargetFolder = u"\\Program Files\\Test Program";

  InstallRunFixture();
  ~InstallRunFixture() override;

  // A fresh controller with these options over the recording platform
  // access; the device becomes one of that kind first when kind is not
  // negative. Call before preparePayload.
  void makeRunController(const instlogic::InstallerOptions& options = {},
                         std::int32_t deviceKind = -1);
  // An LZMA-packed entry that the next preparePayload adds beside the
  // features (a redistributable's catalogue or package); catalogueSize as
  // PayloadBuilder::add takes it.
  void addPayloadEntry(const zelutils::CowString& name, const Bytes& content,
                       std::optional<std::uint64_t> catalogueSize = std::nullopt);
  // Builds and loads the payload of these features (LZMA packages), loads
  // its install data and installer info, registers the package sources,
  // sets the target folder and the target platform, selects every feature
  // and sub-feature and sets the wizard mode.
  void preparePayload(const std::vector<RunFeature>& features,
                      std::int32_t wizardMode = instlogic::WizardModeInstall,
                      std::int32_t targetPlatform = core::PlatformWin32);

  // The process over the controller, with the recording observer unless
  // withObserver is false.
  instlogic::InstallationProcess& makeProcess(bool withObserver = true);
  // makeProcess when none was made, then starts it and waits for its end.
  void run();
  void destroyProcess() { process_.reset(); }

  instlogic::InstallationProcess& process() { return *process_; }
  RecordingPlatformAccess& recording() { return *recording_; }
  RecordingObserver& observer() { return *observer_; }

 private:
  std::shared_ptr<RecordingPlatformAccess> recording_;
  std::unique_ptr<RecordingObserver> observer_;
  std::unique_ptr<instlogic::InstallationProcess> process_;
  struct ExtraEntry {
    zelutils::CowString name;
    Bytes content;
    std::optional<std::uint64_t> catalogueSize;
  };
  std::vector<ExtraEntry> extraEntries_;
};

}  // namespace testsupport
