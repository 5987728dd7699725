// The controller's support for a newer installer of the product: finding it
// in the update bulletin, choosing a folder for its download, recording the
// choice and starting the downloaded installer.
#include <vector>

#include "core/bulletin/Bulletin.h"
#include "instlogic/update/UpdatePatcher.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/DeviceKind.h"
#include "platform/InstallerFiles.h"
#include "shim/kernel/Handles.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// Room kept free beyond the installer itself.
constexpr std::uint64_t kFolderReserve = 16384;

// The last part of a url, after its last "\" or "/".
CowString lastUrlPart(const CowString& url) {
  const std::u16string_view text = url.view();
  const std::size_t slash = text.find_last_of(u"\\/");
  const std::u16string_view name =
      slash == std::u16string_view::npos ? text : text.substr(slash + 1);
  return CowString(name.data(), static_cast<int>(name.size()));
}

}  // namespace

bool InstallerController::findNewInstaller(std::shared_ptr<core::BulletinVersion>& version,
                                           unsigned& index, bool& samePlatform) const {
  const std::shared_ptr<core::Bulletin>& bulletin = updateSource_->getBulletin();
  if (!bulletin->hasOlderVersions()) return false;
  const std::int32_t installerPlatform = installerInformation_->installerPlatform();
  const std::int32_t installerType = installerInformation_->installerType();
  const std::int32_t target = targetPlatform_;
  std::shared_ptr<core::BulletinVersion> found =
      bulletin->findOlderVersionWithInstaller(installerPlatform, installerType, target);
  if (!found) return false;
  unsigned entry = 0;
  bool platformMatched = false;
  if (!found->findFullInstaller(installerPlatform, installerType, target, entry, platformMatched)) {
    return false;
  }
  // A size the bulletin does not know cannot be downloaded or made room for.
  if (found->fullInstaller(entry).size() < 0) return false;
  version = std::move(found);
  index = entry;
  samePlatform = platformMatched;
  return true;
}

bool InstallerController::getNewInstallerInfo(CowString& fileName, std::uint64_t& size) const {
  std::shared_ptr<core::BulletinVersion> version;
  unsigned index = 0;
  bool samePlatform = false;
  if (!findNewInstaller(version, index, samePlatform)) return false;
  const core::FullInstallerEntry& entry = version->fullInstaller(index);
  // The name is joined to a folder of the device: it must name a file in it.
  const CowString name = lastUrlPart(entry.url());
  if (name.isEmpty() || name == CowString(u".") || name == CowString(u"..")) return false;
  fileName = name;
  size = static_cast<std::uint64_t>(entry.size());
  return true;
}

std::int32_t InstallerController::rateInstallerFolder(const CowString& folder,
                                                      std::uint64_t size) const {
  std::uint64_t total = 0;
  std::uint64_t free = 0;
  if (!halIn_->getStoreInformation(folder, total, free)) return 0;
  if (free < size + kFolderReserve) return 1;
  if (!platform::isFolderWritable(*halIn_, folder)) return 2;
  if (static_cast<double>(free) < 2.5 * static_cast<double>(size)) return 3;
  return 4;
}

bool InstallerController::keepBetterFolder(std::uint64_t size, bool force, const CowString& folder,
                                           std::int32_t& bestRating, CowString& bestFolder) const {
  const std::int32_t rating = rateInstallerFolder(folder, size);
  if (force || rating >= bestRating) {
    bestRating = rating;
    bestFolder = folder;
  }
  return bestRating == 4;
}

bool InstallerController::chooseNewInstallerStorage(std::uint64_t size, CowString& bestFolder,
                                                    std::int32_t& bestRating) const {
  bestRating = 0;
  std::int32_t kind = 0;
  halOut_->getDeviceType(kind, false);
  CowString candidate;
  // The kinds with a storage of their own for large files.
  if (kind == platform::DeviceKindRx9) {
    candidate = u"SystemCF";
  } else if (kind == platform::DeviceKindQn6) {
    candidate = u"/HardDisk";
  }
  if (candidate.isEmpty()) {
    bestFolder.clear();
  } else if (keepBetterFolder(size, true, candidate, bestRating, bestFolder)) {
    return true;
  }
  if (keepBetterFolder(size, candidate.isEmpty(), u"/", bestRating, bestFolder)) return true;
  std::vector<CowString> cards;
  halOut_->getStorageCards(cards);
  for (const CowString& card : cards) {
    if (keepBetterFolder(size, false, card, bestRating, bestFolder)) return true;
  }
  return false;
}

void InstallerController::selectNewVersion(const CowString& path) {
  std::shared_ptr<core::BulletinVersion> version;
  unsigned index = 0;
  bool samePlatform = false;
  if (!findNewInstaller(version, index, samePlatform)) return;
  const core::FullInstallerEntry& entry = version->fullInstaller(index);
  pageSequence_->setMode(WizardModeNewVersion);
  setNewInstallerUrl(entry.url());
  // The download step works with the low 32 bits, as the web packages do.
  setNewInstallerSize(static_cast<std::uint32_t>(entry.size()));
  setNewInstallerPath(path);
}

void InstallerController::getNewInstallerDownload(CowString& url, std::uint32_t& size,
                                                  CowString& path) const {
  url = getNewInstallerUrl();
  size = getNewInstallerSize();
  path = getNewInstallerPath();
}

bool InstallerController::launchNewVersionInstaller() {
  PROCESS_INFORMATION information{};
  // The new installer must not refuse to start while this one still runs.
  const bool started =
      halIn_->createProcess(getNewInstallerPath(), u"dont_check_unique_instance", 0, information);
  launchFailed_ = !started;
  if (!started) return false;
  CloseHandle(information.hThread);
  CloseHandle(information.hProcess);
  return true;
}

}  // namespace instlogic
