// The maintenance copies of the installer that later runs start: "setup.exe"
// (the device installer's program, or this very program for an empty
// installer of its own platform) with "setup.kires" beside it, a payload
// holding the entries a maintenance run needs, copied with their stored bytes.
// The program finds its payload as "setup.kires" beside itself, so nothing in
// the copy depends on the folder or the name it was written from.
#include <algorithm>

#include "core/model/BannerElement.h"
#include "core/model/Feature.h"
#include "core/model/InstallData.h"
#include "core/model/InstallerConfiguration.h"
#include "core/values/Platforms.h"
#include "instlogic/engine/ContentWriterHost.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/InstallationProcess.h"
#include "instlogic/engine/ProductRecords.h"
#include "instlogic/engine/RunJournal.h"
#include "instlogic/payload/FileOutputStream.h"
#include "instlogic/payload/FileSink.h"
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

constexpr const char16_t* kDeviceInstallerPrefix = u"DeviceInstaller_";

// The screen classes whose theme, welcome and banner entries a device copy
// takes, by the platforms of the device. The QVGA ones go on every device:
// the installer showed them wherever the screen's class had none of its own
// (a product may ship its QVGA images only), and a device's platform does
// not tell its screen (a controller of a PPC platform may have a QVGA one).
struct ScreenClassEntries {
  std::int32_t platformMask;
  std::vector<const char16_t*> themes;
  std::vector<std::int32_t> screenKinds;
};
const std::vector<ScreenClassEntries>& screenClassEntries() {
  static const std::vector<ScreenClassEntries> table = {
      {core::kAllPlatformsMask, {u"Theme"}, {core::ScreenQvga}},
      {501, {u"Theme_ppc", u"Theme_ppc_wide"}, {core::ScreenPpcPortrait, core::ScreenPpcLandscape}},
      {48, {u"Theme_ic"}, {core::ScreenPc}},
  };
  return table;
}

// The bytes of a copy go on to the file while the run goes on: a pause waits
// between two chunks, a cancel stops the copy there.
class CancellableSink : public ExtractionSink {
 public:
  CancellableSink(ExtractionSink& inner, ContentWriterHost& run) : inner_(inner), run_(run) {}

  void start(std::uint64_t total) override { inner_.start(total); }
  bool write(std::uint32_t count, const std::uint8_t* bytes) override {
    if (run_.waitWhilePaused()) {
      cancelled_ = true;
      return false;
    }
    return inner_.write(count, bytes);
  }
  bool finish() override { return inner_.finish() && !cancelled_; }
  bool wasCancelled() const { return cancelled_; }

 private:
  ExtractionSink& inner_;
  ContentWriterHost& run_;
  bool cancelled_ = false;
};

// Writes bytes already in memory through the sink in pieces of a chunk.
bool writeInPieces(const std::vector<std::uint8_t>& bytes, ExtractionSink& sink) {
  constexpr std::size_t kPiece = 1u << 20;
  sink.start(bytes.size());
  for (std::size_t done = 0; done < bytes.size(); done += kPiece) {
    const std::size_t count = std::min(kPiece, bytes.size() - done);
    if (!sink.write(static_cast<std::uint32_t>(count), bytes.data() + done)) return false;
  }
  return true;
}

// Fills one "setup.kires" with raw copies of the running payload's entries.
class PayloadCopy {
 public:
  PayloadCopy(PayloadArchive& payload, std::shared_ptr<platform::PlatformAccess> side,
              FileOutputStream& output, ContentWriterHost& run)
      : payload_(payload), writer_(std::move(side), output, output.startPosition()), run_(run) {}

  // The entry with its stored bytes, kind and size; nothing when absent.
  void copy(const CowString& name) {
    if (failed_ || payload_.findEntry(name) < 0) return;
    if (run_.waitWhilePaused()) {
      cancelled_ = failed_ = true;
      return;
    }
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
    if (failed_) return;
    MemoryInputStream input(bytes);
    int error = 0;
    if (!writer_.addEntry(name, CompressionStored, input, bytes.size(), error)) failed_ = true;
  }

  // True when every entry and the catalogue were written.
  bool finish() {
    int error = 0;
    return !failed_ && writer_.finish(error);
  }
  bool wasCancelled() const { return cancelled_; }

 private:
  PayloadArchive& payload_;
  PackageWriter writer_;
  ContentWriterHost& run_;
  bool failed_ = false;
  bool cancelled_ = false;
};

void addFeatureEntries(PayloadCopy& copy, const core::Feature& feature) {
  copy.copy(feature.fullName());
  for (unsigned i = 0; i < feature.subFeatureCount(); ++i) {
    addFeatureEntries(copy, *feature.subFeature(i));
  }
}

}  // namespace

bool InstallationProcess::writeInstallerCopies() {
  const std::int32_t mode = controller_->getPageSequence().getMode();
  const bool deviceCopy =
      mode == WizardModeInstall || mode == WizardModeChangePreviousGeneration ||
      ((mode == WizardModeChange || mode == WizardModeChangePreviousGeneration) &&
       controller_->isPreviousGeneration()) ||
      controller_->isInstallerCopyOutdated();
  const std::int32_t target = controller_->getTargetPlatform();
  if (deviceCopy &&
      !writeInstallerCopy(false, halOut_, controller_->getInstallerDataFolder(), target)) {
    return false;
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
  // The device copy is the run's (written down first, the old pair moved to
  // saved copies as the new one takes its place); the PC copy lies on the
  // installer's side.
  RunJournal* journal = forPc ? nullptr : journal_.get();
  const CowString programPath = platform::joinPath(folder, kCopyProgramFileName);
  const CowString payloadPath = platform::joinPath(folder, kCopyPayloadFileName);
  const bool folderMade = journal != nullptr
                              ? !folder.isEmpty() && journal->makeFolders(folder)
                              : !folder.isEmpty() && platform::createDirectories(*side, folder);
  if (!folderMade) {
    logError(u"The installer copy cannot be written: no folder " + folder);
    return false;
  }
  if (journal != nullptr) {
    journal->addNewFile(programPath, RunJournal::NewFileWay::ThroughTemporary);
    journal->addNewFile(payloadPath, RunJournal::NewFileWay::ThroughTemporary);
    if (!journal->flush()) return false;
  }

  std::vector<CowString> placed;
  const CowString temporaryProgram = RunJournal::temporaryOf(programPath);
  const CowString temporaryPayload = RunJournal::temporaryOf(payloadPath);
  bool cancelled = false;
  const auto fail = [&](const CowString& path) {
    side->deleteFile(temporaryProgram);
    side->deleteFile(temporaryPayload);
    if (cancelled) {
      logInfo(u"The installer copy " + path + u" was not written: the run was cancelled");
    } else {
      logError(u"The installer copy " + path + u" could not be written; the old copy stays");
    }
    return false;
  };

  // The program: this very program for an empty installer of its own
  // platform, else the payload's device installer for the platform. It is
  // the largest file of the copy, so it goes to the file chunk by chunk,
  // where a cancel stops it.
  const std::int32_t ownPlatform =
      controller_->isDeviceInstaller() ? controller_->detectTargetPlatform() : core::PlatformWin32;
  const CowString programEntry =
      CowString(kDeviceInstallerPrefix) + core::platformName(platform, true);
  std::vector<std::uint8_t> ownProgram;
  const bool fromOwnProgram =
      controller_->getOptions().emptyInstaller && ownPlatform == platform &&
      platform::readWholeFile(*halIn_, ownProgram, zelutils::AppPaths::instance().programPath());
  if (fromOwnProgram || payload_->findEntry(programEntry) >= 0) {
    FileSink file;
    if (!file.open(side, temporaryProgram)) return fail(programPath);
    CancellableSink sink(file, *this);
    const bool written = fromOwnProgram ? writeInPieces(ownProgram, sink) && sink.finish()
                                        : payload_->extract(programEntry, sink);
    cancelled = sink.wasCancelled();
    if (!written) {
      file.finish();
      return fail(programPath);
    }
    placed.push_back(programPath);
  } else {
    logError(u"No installer program for " + core::platformName(platform, true) + u" to copy");
  }

  // The payload, created empty first: the writer appends to a file.
  if (!platform::writeNewFile(*side, {}, temporaryPayload)) return fail(payloadPath);
  FileOutputStream output;
  if (!output.open(side, temporaryPayload)) return fail(payloadPath);
  PayloadCopy copy(*payload_, side, output, *this);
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
  cancelled = copy.wasCancelled();
  if (!copy.finish()) {
    output.close();
    return fail(payloadPath);
  }

  output.close();
  placed.push_back(payloadPath);
  // The copy must run after a power loss to settle the journal that names
  // it: its bytes are on the storage before it takes its place.
  for (const CowString& path : placed) {
    if (journal != nullptr && !journal->flushFileAt(RunJournal::temporaryOf(path))) {
      return fail(path);
    }
  }
  // Together: a copy that failed half way is undone with the run.
  for (const CowString& path : placed) {
    const bool inPlace = journal != nullptr
                             ? journal->putInPlace(path)
                             : platform::replaceFile(*side, RunJournal::temporaryOf(path), path);
    if (!inPlace) return fail(path);
  }
  logInfo(u"Installer copy written to " + folder);
  return true;
}

}  // namespace instlogic
