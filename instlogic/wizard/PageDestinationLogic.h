// The destination page of device targets: the storages of the device, the
// target folder on the chosen one, and the free space of that storage,
// measured on a worker (with what wiping the old installation frees).
//
// The selected storage is process-wide: it outlives the logic objects, so
// coming back to the page keeps the choice. It is read and written under a
// small lock. The scan worker gets copies of everything it reads, so the
// user-interface thread may choose another storage while it runs.
#pragma once

#include <atomic>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "instlogic/wizard/PageDestinationBase.h"
#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

// The page that shows the result of the space scan.
class DestinationScanListener {
 public:
  virtual ~DestinationScanListener() = default;
  // Called on the scan worker: first (false, 0) when wiping is measured,
  // then (true, available bytes) at the end.
  virtual void reportFreeSpace(bool done, std::uint64_t available) = 0;
};

class PageDestinationLogic : public PageDestinationBase {
 public:
  // Scan states (getScanState).
  enum ScanState : std::int32_t { ScanIdle = 0, ScanRunning = 1, ScanDone = 2 };

  PageDestinationLogic(InstallerController& controller,
                       std::shared_ptr<platform::PlatformAccess> halOut);
  // Stops and joins the scan worker.
  ~PageDestinationLogic() override;

  bool onNext() override { return true; }
  bool onBack() override { return true; }
  // Clears the wipe choice and takes the first storage; false, with a log
  // line, when the device lists none. A folder and wipe choice that the
  // administrative settings set are kept.
  bool onAutoNext() override;

  // Lists the device's storages (the root under its display name for the
  // page) and, when no storage is selected yet, picks the device kind's
  // default.
  void fillStorages();
  // The selected storage's index in the list (exact comparison); 0 when it
  // is not listed.
  std::int32_t selectedStorageIndex() const;
  // The program folder of that storage joined with InstallFolderMobile
  // (else the ProgramName) becomes the target folder, and the storage the
  // selected storage. An index outside the list changes nothing.
  void applyStorage(std::int32_t index);
  bool isSelectedStorageWritable() const;
  // Stops a running scan and starts a new one for the selected storage.
  void startSpaceScan();
  // Stops the scan and waits for its worker; a stopped scan reports nothing.
  void stopSpaceScan();
  const std::vector<zelutils::CowString>& getStorageNames() const { return storageNames_; }
  std::int32_t getScanState() const { return scanState_; }

  // The device lets the user choose a storage (not on devices with internal
  // storage only, nor when the device kind cannot be read).
  bool allowsStorageChoice() const;
  bool getWipeOldInstallation() const;
  void setWipeOldInstallation(bool wipe);
  // The selected storage can be queried and has free bytes.
  bool hasFreeSpace() const;
  std::int32_t getStorageCount() const { return static_cast<std::int32_t>(storages_.size()); }
  // Empty outside the list.
  zelutils::CowString getStorageName(std::int32_t index) const;
  bool isExtendedStorageChosen() const;
  void setListener(DestinationScanListener* listener) { listener_ = listener; }

  // The target folder an unattended run takes: the first storage's program
  // folder joined with InstallFolderMobile (else the ProgramName). Empty,
  // with a log line, when the device lists no storage or that storage has
  // no program folder.
  static zelutils::CowString defaultDestination(const InstallerController& controller,
                                                platform::PlatformAccess& platform);

  // The product's own folder name: InstallFolderMobile without blanks
  // around it, else the ProgramName.
  static zelutils::CowString productFolderName(const InstallerController& controller);

  static zelutils::CowString getSelectedStorage();
  static void setSelectedStorage(const zelutils::CowString& storage);
  // Forgets the selected storage, as at process start.
  static void resetSelectedStorageForTesting() { setSelectedStorage({}); }

 private:
  // The device kind (getDeviceType, not forced); false when it cannot be read.
  bool deviceKind(std::int32_t& kind) const;
  // The program folder of the storage joined with the product's folder name;
  // false, with a log line, when the storage has no program folder.
  static bool destinationOn(const InstallerController& controller,
                            platform::PlatformAccess& platform, const zelutils::CowString& storage,
                            zelutils::CowString& destination);

  std::shared_ptr<platform::PlatformAccess> platform_;
  DestinationScanListener* listener_ = nullptr;
  std::vector<zelutils::CowString> storages_;
  std::vector<zelutils::CowString> storageNames_;
  std::atomic<bool> stopRequested_{false};
  std::unique_ptr<boost::thread> worker_;
  std::atomic<std::int32_t> scanState_{ScanIdle};
};

}  // namespace instlogic
