// The maintenance copies of the installer that later runs start: "setup.exe"
// (the device installer's program, or this very program for an empty
// installer of its own platform) with "setup.kires" beside it, a payload
// holding the entries a maintenance run needs, copied with their stored bytes.
// The program finds its payload as "setup.kires" beside itself, so nothing in
// the copy depends on the folder or the name it was written from.
#include "core/model/BannerElement.h"
#include "core/model/Feature.h"
#include "core/model/InstallData.h"
#include "core/model/InstallerConfiguration.h"
#include "core/values/Platforms.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/InstallationProcess.h"
#include "instlogic/engine/RollbackStore.h"
#include "instlogic/payload/FileOutputStream.h"
#include "instlogic/payload/PackageWriter.h"
#include "instlogic/payload/PayloadArchive.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "zelutils/fs/AppPaths.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

constexpr const char16_t* kCopyProgram = u"setup.exe";
constexpr const char16_t* kCopyPayload = u"setup.kires";
constexpr const char16_t* kDeviceInstallerPrefix = u"DeviceInstaller_";

// The screen classes whose theme, welcome and banner entries a device copy
// takes, by the platforms of the device.
struct ScreenClassEntries {
  std::int32_t platformMask;
  std::vector<const char16_t*> themes;
  std::vector<std::int32_t> screenKinds;
};
const std::vector<ScreenClassEntries>& screenClassEntries() {
  static const std::vector<ScreenClassEntries> table = {
      {14, {u"Theme"}, {core::ScreenQvga}},
      {501, {u"Theme_ppc", u"Theme_ppc_wide"}, {core::ScreenPpcPortrait, core::ScreenPpcLandscape}},
      {48, {u"Theme_ic"}, {core::ScreenPc}},
  };
  return table;
}

// Fills one "setup.kires" with raw copies of the running payload's entries.
class PayloadCopy {
 public:
  PayloadCopy(PayloadArchive& payload, std::shared_ptr<platform::PlatformAccess> side,
              FileOutputStream& output)
      : payload_(payload), writer_(std::move(side), output, output.startPosition()) {}

  // The entry with its stored bytes, kind and size; nothing when absent.
  void copy(const CowString& name) {
    if (payload_.findEntry(name) < 0) return;
    std::vector<std::uint8_t> stored;
    std::uint64_t size = 0;
    std::uint32_t kind = 0;
    if (!payload_.extractRawToBuffer(name, stored, size, kind)) {
      failed_ = true;
      return;
    }
    MemoryInputStream input(stored);
    int error = 0;
    if (!writer_.addEntry(name, kind, input, size, error)) failed_ = true;
  }

  // Every entry whose name begins with the prefix, in catalogue order.
  void copyBeginningWith(const CowString& prefix) {
    std::vector<CowString> names;
    for (std::size_t i = 0; i < payload_.entryCount(); ++i) {
      const CowString& name = payload_.getEntry(i).name;
      if (name.view().starts_with(prefix.view())) names.push_back(name);
    }
    for (const CowString& name : names) copy(name);
  }

  void addStored(const CowString& name, const std::vector<std::uint8_t>& bytes) {
    MemoryInputStream input(bytes);
    int error = 0;
    if (!writer_.addEntry(name, CompressionStored, input, bytes.size(), error)) failed_ = true;
  }

  // True when every entry and the catalogue were written.
  bool finish() {
    int error = 0;
    return writer_.finish(error) && !failed_;
  }

 private:
  PayloadArchive& payload_;
  PackageWriter writer_;
  bool failed_ = false;
};

void addFeatureEntries(PayloadCopy& copy, const core::Feature& feature) {
  copy.copy(feature.fullName());
  for (unsigned i = 0; i < feature.subFeatureCount(); ++i) {
    addFeatureEntries(copy, *feature.subFeature(i));
  }
}

}  // namespace

bool InstallationProcess::writeInstallerCopies(bool saveForRollback) {
  const std::int32_t mode = controller_->getPageSequence().getMode();
  const bool deviceCopy =
      mode == WizardModeInstall || mode == WizardModeChangePreviousGeneration ||
      ((mode == WizardModeChange || mode == WizardModeChangePreviousGeneration) &&
       controller_->isPreviousGeneration()) ||
      controller_->isInstallerCopyOutdated();
  const std::int32_t target = controller_->getTargetPlatform();
  if (deviceCopy) {
    if (saveForRollback && canRollBack()) rollbackStore_->saveInstallerFiles();
    // Set first: a failed first installation also removes the folder that
    // a failed copy made.
    wroteDeviceCopy_ = true;
    if (!writeInstallerCopy(false, halOut_, controller_->getInstallerDataFolder(), target)) {
      return false;
    }
  }
  if (!controller_->isDesktopTarget() && !controller_->isDeviceInstaller()) {
    return writeInstallerCopy(true, halIn_, controller_->getPackagesBaseFolder(),
                              core::PlatformWin32);
  }
  return true;
}

bool InstallationProcess::writeInstallerCopy(bool forPc,
                                             const std::shared_ptr<platform::PlatformAccess>& side,
                                             const CowString& folder, std::int32_t platform) {
  if (platform == core::PlatformWin64) platform = core::PlatformWin32;
  const bool desktop = core::isWindowsPlatform(platform);
  if (folder.isEmpty() || !platform::createDirectories(*side, folder)) {
    logError(u"The installer copy cannot be written: no folder " + folder);
    return false;
  }
  const CowString programPath = platform::joinPath(folder, kCopyProgram);
  const CowString payloadPath = platform::joinPath(folder, kCopyPayload);

  // The program: this very program for an empty installer of its own
  // platform, else the payload's device installer for the platform.
  std::vector<std::uint8_t> program;
  const std::int32_t ownPlatform =
      controller_->isDeviceInstaller() ? controller_->detectTargetPlatform() : core::PlatformWin32;
  bool haveProgram = false;
  if (controller_->getOptions().emptyInstaller && ownPlatform == platform) {
    haveProgram =
        platform::readWholeFile(*halIn_, program, zelutils::AppPaths::instance().programPath());
  }
  if (!haveProgram) {
    haveProgram = payload_->extractToBuffer(
        CowString(kDeviceInstallerPrefix) + core::platformName(platform, true), program);
  }

  std::vector<std::pair<CowString, CowString>> replacements;
  const CowString temporaryProgram = platform::temporaryPathBeside(programPath, u"cp");
  const CowString temporaryPayload = platform::temporaryPathBeside(payloadPath, u"cp");
  const auto fail = [&](const CowString& path) {
    side->deleteFile(temporaryProgram);
    side->deleteFile(temporaryPayload);
    logError(u"The installer copy " + path + u" could not be written; the old copy stays");
    return false;
  };
  if (haveProgram) {
    if (!platform::writeNewFile(*side, program, temporaryProgram)) return fail(programPath);
    replacements.emplace_back(temporaryProgram, programPath);
  } else {
    logError(u"No installer program for " + core::platformName(platform, true) + u" to copy");
  }

  // The payload, created empty first: the writer appends to a file.
  if (!platform::writeNewFile(*side, {}, temporaryPayload)) return fail(payloadPath);
  FileOutputStream output;
  if (!output.open(side, temporaryPayload)) return fail(payloadPath);
  PayloadCopy copy(*payload_, side, output);
  copy.copy(u"Data");
  copy.copy(u"ExtraData/ReqInfo");
  copy.copy(u"ExtraData/Redist/RedistInfo");
  const core::InstallData& data = controller_->getInstallData();
  if (const std::shared_ptr<core::Feature> licences = data.eulaFeature()) {
    addFeatureEntries(copy, *licences);
  }
  if (!forPc && desktop) copy.copyBeginningWith(u"CustomAction/");

  core::InstallerConfiguration information;
  information.setInstallerType(core::InstallerKindFull);
  information.setInstallerPlatform(forPc || desktop ? core::InstallerPlatformPC
                                                    : core::InstallerPlatformController);
  information.setTargetPlatformMask(forPc ? core::platformMask(core::PlatformWin32)
                                          : core::platformMask(platform));
  std::vector<std::uint8_t> informationBytes;
  core::writeInstallerInfo(information, informationBytes);
  copy.addStored(u"InstallerInfo", informationBytes);

  if (!forPc) {
    std::int32_t kind = 0;
    side->getDeviceType(kind, false);
    const std::int32_t devicePlatform = core::platformFromDeviceKind(kind);
    for (const ScreenClassEntries& screens : screenClassEntries()) {
      if (!core::isPlatformInMask(screens.platformMask, devicePlatform)) continue;
      for (const char16_t* theme : screens.themes) copy.copy(theme);
      for (const std::int32_t screenKind : screens.screenKinds) {
        const CowString suffix = core::screenKindSuffix(screenKind);
        const CowString welcome = u"Welcome" + suffix;
        if (desktop) {
          copy.copyBeginningWith(welcome);
        } else {
          copy.copy(welcome);
        }
        int number = 0;
        for (int i = 0; i < data.bannerCount(); ++i) {
          if (!data.banner(i)->isAvailable(screenKind)) continue;
          copy.copyBeginningWith(zelutils::formatString(u"Banners/%d", number++) + suffix);
        }
      }
    }
  }

  if (const std::shared_ptr<core::Feature> languages = data.languageTemplateFeature()) {
    for (unsigned i = 0; i < languages->subFeatureCount(); ++i) {
      copy.copy(zelutils::formatString(u"Translation_%d", languages->subFeature(i)->localeId()));
    }
  }
  copy.copy(u"TranslationMap");
  if (!copy.finish()) return fail(payloadPath);

  replacements.emplace_back(temporaryPayload, payloadPath);
  if (!platform::replaceFilesTogether(*side, replacements)) return fail(programPath);
  logInfo(u"Installer copy written to " + folder);
  return true;
}

void InstallationProcess::removeNewInstallerCopy() {
  if (!wroteDeviceCopy_) return;
  const CowString folder = controller_->getInstallerDataFolder();
  halOut_->deleteFile(platform::joinPath(folder, kCopyProgram));
  halOut_->deleteFile(platform::joinPath(folder, kCopyPayload));
  halOut_->removeDirectory(controller_->getRollbackFolder());
  if (halOut_->removeDirectory(folder)) halOut_->removeDirectory(zelutils::directoryOf(folder));
}

}  // namespace instlogic
