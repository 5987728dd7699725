/*
 * Gives packages a one-way trip: downloaded into the temporary folder, installed from that very
 * path, then deleted through the installer-side access.
 */
#include "instlogic/engine/PackageCache.h"

#include "instlogic/wizard/InstallerController.h"

namespace instlogic {

using zelutils::CowString;

void PackageCache::offerPackage(const core::Element&, const CowString&) {}

void PackageCache::finish() {}

CowString NoPackageCache::getDownloadFolder() const { return controller().getTempFolder(); }

bool NoPackageCache::prepare(const PackagePlanning&, bool& disableRollback) {
  // Written explicitly, so a true left in the caller's variable cannot switch the rollback off.
  disableRollback = false;
  return false;
}

void NoPackageCache::storeDownloadedPackage(const core::Element&, const CowString& downloadedPath,
                                            CowString& installPath) {
  installPath = downloadedPath;
}

void NoPackageCache::releasePackage(const CowString& path) {
  controller().getHalIn()->deleteFile(path);
}

}  // namespace instlogic
