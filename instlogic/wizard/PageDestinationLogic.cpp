/*
 * Lists a device's storages, turns the chosen one into the target folder and measures its free
 * space on a worker thread. fillStorages builds the raw list and the display list in step, so one
 * index serves both, and seeds the process-wide selection when it is empty. applyStorage and
 * selectedStorageIndex work on that list and need it filled first. startSpaceScan and
 * stopSpaceScan share a stop flag and join the old worker before anything it uses is changed or
 * destroyed.
 */
#include "instlogic/wizard/PageDestinationLogic.h"

#include <limits>
#include <mutex>
#include <utility>

#include "instlogic/wizard/InstallerController.h"
#include "platform/DeviceKind.h"
#include "platform/FolderTrees.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "platform/StorageNames.h"
#include "zelutils/Logger.h"
#include "zelutils/ThreadUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

std::mutex& selectedStorageMutex() {
  static std::mutex mutex;
  return mutex;
}

CowString& selectedStorage() {
  static CowString storage;
  return storage;
}

}  // namespace

PageDestinationLogic::PageDestinationLogic(InstallerController& controller,
                                           std::shared_ptr<platform::PlatformAccess> halOut)
    : PageDestinationBase(controller), platform_(std::move(halOut)) {}

// The worker captures this object and uses its atomics, so it must have ended before the members
// are destroyed.
PageDestinationLogic::~PageDestinationLogic() { stopSpaceScan(); }

CowString PageDestinationLogic::getSelectedStorage() {
  std::lock_guard lock(selectedStorageMutex());
  return selectedStorage();
}

void PageDestinationLogic::setSelectedStorage(const CowString& storage) {
  std::lock_guard lock(selectedStorageMutex());
  selectedStorage() = storage;
}

bool PageDestinationLogic::deviceKind(std::int32_t& kind) const {
  // Set before the query because fillStorages ignores the result and compares kind regardless.
  kind = 0;
  return platform_->getDeviceType(kind, false) == platform::DeviceConnected;
}

void PageDestinationLogic::fillStorages() {
  storages_.clear();
  platform_->getStorageCards(storages_);
  const CowString rootName = platform::rootStorageDisplayName(storages_);
  storageNames_.clear();
  for (const CowString& storage : storages_) {
    // Both spellings of the root are replaced in the display list alone. storages_ keeps the raw
    // text, which the platform calls and the comparison in selectedStorageIndex need.
    storageNames_.push_back(storage == u"/" || storage == u"\\" ? rootName : storage);
  }
  // An earlier choice survives a refill even if the new list lacks it; selectedStorageIndex then
  // answers 0.
  if (!getSelectedStorage().isEmpty()) return;
  std::int32_t kind = 0;
  deviceKind(kind);
  if (kind == platform::DeviceKindRx9) {
    setSelectedStorage(u"SystemCF");
  } else if (kind == platform::DeviceKindQn6) {
    setSelectedStorage(u"/HardDisk");
  } else if (kind == platform::DeviceKindRx4) {
    setSelectedStorage(u"/Extended Storage");
  } else if (!storages_.empty()) {
    setSelectedStorage(storages_.front());
  }
}

std::int32_t PageDestinationLogic::selectedStorageIndex() const {
  const CowString selected = getSelectedStorage();
  for (std::size_t i = 0; i < storages_.size(); ++i) {
    if (storages_[i] == selected) return static_cast<std::int32_t>(i);
  }
  return 0;
}

void PageDestinationLogic::applyStorage(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= storages_.size()) return;
  const CowString storage = storages_[static_cast<std::size_t>(index)];
  CowString destination;
  // The folder is composed before anything is changed. If the storage has no program folder, both
  // the resolver's base folder and the selected storage keep their old values, so the two stay in
  // agreement.
  if (!destinationOn(controller(), *platform_, storage, destination)) return;
  if (PathResolver* resolver = controller().getPathResolver()) {
    resolver->setBaseFolder(destination);
  }
  setSelectedStorage(storage);
}

bool PageDestinationLogic::destinationOn(const InstallerController& controller,
                                         platform::PlatformAccess& platform,
                                         const CowString& storage, CowString& destination) {
  CowString programFolder;
  if (!platform.getProgramPath(programFolder, storage)) {
    zelutils::logW(u"No program folder on the storage %s", storage);
    return false;
  }
  const CowString folder = productFolderName(controller);
  // Spelt as the device spells its paths, from its root (a storage card is
  // listed by its name alone), so that the folder reads the same whether a
  // run composed it here or took it from a settings file.
  destination = platform::joinPath(programFolder, folder);
  // The replacement comes first so that a leading "/" counts as the root and no second separator
  // is put in front. A join that gives "Card/Programs/Tool" ends as "\Card\Programs\Tool".
  destination.replaceChar(u'/', u'\\');
  if (destination.isEmpty() || destination[0] != u'\\') destination = u"\\" + destination;
  return true;
}

CowString PageDestinationLogic::productFolderName(const InstallerController& controller) {
  const core::ProjectSettings& settings = controller.getInstallData().settings();
  CowString folder = settings.installFolderMobile();
  folder.trimLeft();
  folder.trimRight();
  return folder.isEmpty() ? settings.programName() : folder;
}

CowString PageDestinationLogic::defaultDestination(const InstallerController& controller,
                                                   platform::PlatformAccess& platform) {
  std::vector<CowString> storages;
  platform.getStorageCards(storages);
  CowString destination;
  if (storages.empty()) {
    zelutils::logW(u"The device lists no storage to install on");
    return destination;
  }
  // The result can be ignored: destinationOn writes the folder only after the program folder was
  // found, so on failure the text returned is still empty.
  destinationOn(controller, platform, storages.front(), destination);
  return destination;
}

bool PageDestinationLogic::isSelectedStorageWritable() const {
  const auto index = static_cast<std::size_t>(selectedStorageIndex());
  // selectedStorageIndex answers 0 for an empty list too, so the range check has to come before
  // the element is read. With no storages, 0 < 0 fails and the answer is false.
  return index < storages_.size() && platform::isFolderWritable(*platform_, storages_[index]);
}

void PageDestinationLogic::startSpaceScan() {
  // The old worker must be joined before the flag is cleared. Cleared earlier, the flag would let
  // the old scan run on and report its figure beside the new one.
  stopSpaceScan();
  stopRequested_ = false;
  // The worker reads only its own copies and the atomics of this object.
  const CowString storage = getSelectedStorage();
  const PathResolver* resolver = controller().getPathResolver();
  const CowString target = resolver ? resolver->baseFolder() : CowString();
  const bool wipe = controller().getWipeOldInstallation();
  const std::vector<CowString> exceptions =
      controller().getInstallData().settings().wipeExceptions();
  DestinationScanListener* const listener = listener_;
  InstallerController& owner = controller();
  std::shared_ptr<platform::PlatformAccess> platform = platform_;
  worker_ = std::make_unique<boost::thread>(zelutils::startGuardedThread(
      [this, storage, target, wipe, exceptions, listener, &owner, platform] {
        scanState_ = ScanRunning;
        std::uint64_t available = 0;
        std::uint64_t total = 0;
        std::uint64_t free = 0;
        if (platform->getStoreInformation(storage, total, free)) {
          std::uint64_t wipeSize = 0;
          if (wipe) {
            if (listener) listener->reportFreeSpace(false, 0);
            // The walk gets the address of the stop flag, so stopSpaceScan can interrupt it
            // instead of waiting for a large folder to be counted.
            wipeSize = platform::directorySize(*platform, target, exceptions, &stopRequested_);
          }
          // A stopped scan's figure would be partial: nothing is stored.
          if (stopRequested_) return;
          owner.setWipeSize(wipeSize);
          // The sum is capped at the largest 64-bit value instead of wrapping round. With 100
          // bytes free and 50 to wipe the result is 150; with free 10 below the maximum and 20 to
          // wipe, 20 > 10 selects the maximum.
          available = wipeSize > std::numeric_limits<std::uint64_t>::max() - free
                          ? std::numeric_limits<std::uint64_t>::max()
                          : free + wipeSize;
          scanState_ = ScanDone;
        }
        if (stopRequested_) return;
        // This is also reached when the storage query failed; the listener then hears (true, 0).
        if (listener) listener->reportFreeSpace(true, available);
      }));
}

void PageDestinationLogic::stopSpaceScan() {
  if (!worker_) return;
  // The flag goes up before the join, or the join would last for the whole scan. Don't call this
  // from the worker's own callback, which would join itself, and don't let reportFreeSpace wait
  // for the thread that is joining here.
  stopRequested_ = true;
  worker_->join();
  worker_.reset();
}

bool PageDestinationLogic::onAutoNext() {
  // The list is filled even when the settings chose the folder, so the storage count, the names
  // and a default selection are available in that case as well.
  fillStorages();
  // The administrative settings chose the folder and the wipe choice.
  if (controller().hasDestinationFromSettings()) return true;
  controller().setWipeOldInstallation(false);
  if (storages_.empty()) {
    zelutils::logW(u"The device lists no storage to install on");
    return false;
  }
  applyStorage(0);
  return true;
}

bool PageDestinationLogic::allowsStorageChoice() const {
  std::int32_t kind = 0;
  if (!deviceKind(kind)) return false;
  // Kinds not listed here allow the choice, so a new device kind without one has to be added to
  // the cases.
  switch (kind) {
    case 3:
    case 4:
    case 7:
    case 15:
    case 16:
    case 17:
      return false;
    default:
      return true;
  }
}

bool PageDestinationLogic::getWipeOldInstallation() const {
  return controller().getWipeOldInstallation();
}

void PageDestinationLogic::setWipeOldInstallation(bool wipe) {
  controller().setWipeOldInstallation(wipe);
}

bool PageDestinationLogic::hasFreeSpace() const {
  std::uint64_t total = 0;
  std::uint64_t free = 0;
  return platform_->getStoreInformation(getSelectedStorage(), total, free) && free != 0;
}

CowString PageDestinationLogic::getStorageName(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= storageNames_.size()) return {};
  return storageNames_[static_cast<std::size_t>(index)];
}

bool PageDestinationLogic::isExtendedStorageChosen() const {
  std::int32_t kind = 0;
  return deviceKind(kind) && kind == 8 && getSelectedStorage() == u"Extended Storage";
}

}  // namespace instlogic
