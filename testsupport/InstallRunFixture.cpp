/*
 * Turns RunFeature descriptions into install data, packages and a payload, loads them into a
 * controller and runs the installation. The install data and the payload come from the same
 * descriptions, so their feature names agree. makeRunController sets up the controller,
 * preparePayload fills it, and run starts a process on it and waits. The process uses the
 * controller, so it is dropped before the controller is replaced or destroyed.
 */
#include "testsupport/InstallRunFixture.h"

#include <gtest/gtest.h>

#include "instlogic/engine/PackageRegistry.h"
#include "testsupport/DeviceProfiles.h"
#include "testsupport/PackageBuilder.h"
#include "testsupport/TextConversion.h"

namespace testsupport {

namespace {

// The payload entry of a feature's package.
CowString packageEntryName(const core::Feature& feature) { return feature.fullName(); }

// Builds the unpacked package, with all files below one target folder. The path "a\b\c.txt" asks
// for folder a, then b inside it, then the file c.txt in b; a path without a backslash puts the
// file straight into the target folder.
Bytes packageOf(const RunFeature& feature) {
  PackageBuilder builder;
  const PackageBuilder::NodeId target = builder.folder(PackageBuilder::kTopLevel, u"<TARGETDIR>");
  for (const RunFile& file : feature.files) {
    // Folders of the path, then the file.
    PackageBuilder::NodeId parent = target;
    std::u16string rest = file.path;
    for (std::size_t cut = rest.find(u'\\'); cut != std::u16string::npos; cut = rest.find(u'\\')) {
      parent = builder.folder(parent, CowString(rest.substr(0, cut).c_str()));
      rest = rest.substr(cut + 1);
    }
    builder.file(parent, CowString(rest.c_str()), file.content, {file.flags, file.fileTime, 0});
  }
  if (feature.items) builder.blocksOf(*feature.items);
  return builder.build();
}

}  // namespace

Bytes packedPackageOf(const RunFeature& feature) { return lzmaCompress(packageOf(feature)); }

// Records only what departs from the defaults: a "Default" preselection, an empty version or a
// locale of 0 gets no entry. The maps are keyed by the bare name, so features and sub-features
// need names that differ. Of a sub-feature the name, preselection and locale are taken, and its
// own sub-features are not visited.
InstallDataSpec runInstallData(const std::vector<RunFeature>& features) {
  InstallDataSpec spec;
  for (const RunFeature& feature : features) {
    spec.features.push_back(feature.name);
    if (feature.presel != "Default") spec.presel[feature.name] = feature.presel;
    if (!feature.version.empty()) spec.versions[feature.name] = feature.version;
    if (feature.localeId != 0) spec.localeIds[feature.name] = feature.localeId;
    for (const RunFeature& subFeature : feature.subFeatures) {
      spec.subFeatures[feature.name].push_back(subFeature.name);
      if (subFeature.presel != "Default") spec.presel[subFeature.name] = subFeature.presel;
      if (subFeature.localeId != 0) spec.localeIds[subFeature.name] = subFeature.localeId;
    }
  }
  return spec;
}

PayloadBuilder runPayload(const std::vector<RunFeature>& features, std::int32_t targetPlatform,
                          const std::string& extraXml) {
  InstallDataSpec spec = runInstallData(features);
  spec.extraXml = extraXml;
  const std::string xml = installDataXml(spec);
  PayloadBuilder payload;
  payload.add(u"Data", Bytes(xml.begin(), xml.end()), Packing::Lzma);
  payload.add(u"InstallerInfo",
              installerInfoBytes(core::InstallerKindFull, core::InstallerPlatformController,
                                 targetPlatform));
  // A feature A with a sub-feature B gives the entries "Feature/A" and "Feature/A/B". The
  // hasSource flag is not consulted here, so the package is in the payload even for a feature that
  // preparePayload registers no source for.
  for (const RunFeature& feature : features) {
    const CowString path = CowString(u"Feature/") + text(feature.name);
    payload.add(path, packageOf(feature), Packing::Lzma);
    for (const RunFeature& subFeature : feature.subFeatures) {
      payload.add(path + u"/" + text(subFeature.name), packageOf(subFeature), Packing::Lzma);
    }
  }
  return payload;
}

InstallRunFixture::InstallRunFixture() { makeRunController(); }

InstallRunFixture::~InstallRunFixture() {
  // The process goes before the controller it uses.
  process_.reset();
  destroyController();
}

void InstallRunFixture::makeRunController(const instlogic::InstallerOptions& options,
                                          std::int32_t deviceKind) {
  process_.reset();
  // A negative kind keeps the present profile. The profile is written before the platform access
  // and the controller are made, so that detection on their behalf finds the new device.
  if (deviceKind >= 0) useDeviceProfile(deviceFolder(), deviceKind);
  // The controller is given this recorder rather than platform() itself, so the device operations
  // it makes through its platform access can be recorded or made to fail.
  recording_ = std::make_shared<RecordingPlatformAccess>(platform());
  makeController(options, recording_);
  // Made last because it takes the address of the controller created just above.
  observer_ = std::make_unique<RecordingObserver>(&controller());
}

void InstallRunFixture::preparePayload(const std::vector<RunFeature>& features,
                                       std::int32_t wizardMode, std::int32_t targetPlatform) {
  // A failed ASSERT leaves this function but not the calling test, so a test that must stop then
  // has to check for a fatal failure itself.
  ASSERT_TRUE(loadInstallData(runInstallData(features)));
  ASSERT_TRUE(loadInstallerInfo(installerInfoBytes(
      core::InstallerKindFull, core::InstallerPlatformController, targetPlatform)));

  // The package entries are named after the loaded features.
  const std::shared_ptr<core::Feature> root = controller().getFeatureRoot();
  ASSERT_TRUE(root);
  // The descriptions and the loaded features are paired by position, so the counts have to match
  // before either is indexed; the same holds for the sub-features below.
  ASSERT_EQ(root->subFeatureCount(), features.size());
  // Each feature with its loaded counterpart, parents first.
  std::vector<std::pair<const RunFeature*, std::shared_ptr<core::Feature>>> loaded;
  for (std::size_t i = 0; i < features.size(); ++i) {
    const std::shared_ptr<core::Feature> feature = root->subFeature(i);
    loaded.emplace_back(&features[i], feature);
    ASSERT_EQ(feature->subFeatureCount(), features[i].subFeatures.size());
    for (std::size_t j = 0; j < features[i].subFeatures.size(); ++j) {
      loaded.emplace_back(&features[i].subFeatures[j], feature->subFeature(j));
    }
  }
  PayloadBuilder payload = runPayload(features, targetPlatform);
  for (const auto& [runFeature, feature] : loaded) {
    // Without a registered source the feature is still loaded and selected further down. The size
    // given is that of the unpacked package, although the payload entry itself is packed with
    // LZMA.
    if (runFeature->hasSource) {
      controller().getPackageRegistry()->addSource(*feature, instlogic::PackageSourcePayloadEntry,
                                                   packageEntryName(*feature),
                                                   packageOf(*runFeature).size());
    }
  }
  for (const ExtraEntry& entry : extraEntries_) {
    payload.add(entry.name, entry.content, Packing::Lzma, entry.catalogueSize);
  }
  // The extra entries serve one payload; a later preparePayload starts without them.
  extraEntries_.clear();
  ASSERT_TRUE(loadPayload(payload));

  controller().getPathResolver()->setBaseFolder(kTargetFolder);
  controller().setTargetPlatform(targetPlatform);
  // The list holds each parent ahead of its sub-features, so parents are also selected first.
  for (const auto& [runFeature, feature] : loaded) controller().selectFeature(feature);
  controller().getPageSequence().setMode(wizardMode);
}

// Only keeps the entry for the next preparePayload, so a call made after it does not change the
// payload already loaded.
void InstallRunFixture::addPayloadEntry(const CowString& name, const Bytes& content,
                                        std::optional<std::uint64_t> catalogueSize) {
  extraEntries_.push_back({name, content, catalogueSize});
}

instlogic::InstallationProcess& InstallRunFixture::makeProcess(bool withObserver) {
  // Destroys the old process before the new one is built; assigning alone would construct the
  // second while the first was still alive.
  process_.reset();
  process_ = std::make_unique<instlogic::InstallationProcess>(
      controller(), controller().getPayloadArchive(), withObserver ? observer_.get() : nullptr);
  return *process_;
}

void InstallRunFixture::run() {
  // A process already made with makeProcess is used as it is, which lets a test choose to run
  // without the observer. It is also kept afterwards, so another call starts the same process
  // object again unless makeProcess is called in between.
  if (!process_) makeProcess();
  process_->startInstallation();
  // Blocks until the installation has ended, so the test can look at the results as soon as run
  // returns.
  process_->waitForEnd();
}

}  // namespace testsupport
