// Where feature packages downloaded during an installation stay and what
// becomes of them once their feature is installed. The controller owns one
// policy object and replaces it whenever it sets up a run; the web-package
// downloader takes its download folder from it, the installation process asks
// it whether packages stay (prepare), offers it the package files of features
// it replaces, hands it each downloaded package and releases each package
// whose feature went in. NoPackageCache is the one policy of this installer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/model/Element.h"
#include "core/model/Feature.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class InstallerController;

// What the installation process planned for its packages, handed to prepare.
struct PackagePlanning {
  // Installed from local sources (payload entry, package file, folder).
  std::vector<std::shared_ptr<core::Feature>> featuresToInstall;
  // Downloaded first.
  std::vector<std::shared_ptr<core::Feature>> featuresToDownload;
  // Installed features that the run removes or replaces.
  std::vector<std::shared_ptr<core::Feature>> featuresToRemove;
  // The ReqSpace of the features to install.
  std::uint64_t installBytes = 0;
  // Package files that the rollback plan keeps, and installed files it saves.
  std::uint64_t keptPackageBytes = 0;
  std::uint64_t savedBytes = 0;
  bool rollbackPlanned = false;
};

class PackageCache {
 public:
  explicit PackageCache(InstallerController& controller) : controller_(&controller) {}
  virtual ~PackageCache() = default;
  PackageCache(const PackageCache&) = delete;
  PackageCache& operator=(const PackageCache&) = delete;

  // The folder into which packages are downloaded.
  virtual zelutils::CowString getDownloadFolder() const = 0;
  virtual void refresh() = 0;
  // Whether package files stay after their feature is installed;
  // disableRollback set switches the run's rollback off.
  virtual bool prepare(const PackagePlanning& planning, bool& disableRollback) = 0;
  // The package file of a feature the run replaces while it keeps no
  // rollback. Ignored here.
  virtual void offerPackage(const core::Element& element, const zelutils::CowString& packagePath);
  // A package downloaded for the element: installPath receives the file to
  // install from.
  virtual void storeDownloadedPackage(const core::Element& element,
                                      const zelutils::CowString& downloadedPath,
                                      zelutils::CowString& installPath) = 0;
  // The package file of a feature that was installed.
  virtual void releasePackage(const zelutils::CowString& path) = 0;
  // The end of the installation sequence. Nothing here.
  virtual void finish();

 protected:
  InstallerController& controller() const { return *controller_; }

 private:
  InstallerController* controller_;
};

// Packages are downloaded into the controller's temporary folder, installed
// from there and deleted as soon as their feature is installed; nothing is
// kept and the rollback plan is left alone.
class NoPackageCache final : public PackageCache {
 public:
  using PackageCache::PackageCache;

  // The controller's temporary folder.
  zelutils::CowString getDownloadFolder() const override;
  void refresh() override {}
  // False, and disableRollback false.
  bool prepare(const PackagePlanning& planning, bool& disableRollback) override;
  // installPath = downloadedPath.
  void storeDownloadedPackage(const core::Element& element,
                              const zelutils::CowString& downloadedPath,
                              zelutils::CowString& installPath) override;
  // Deletes the file on the installer side; the result does not matter (a
  // file left behind goes with the temporary folder).
  void releasePackage(const zelutils::CowString& path) override;
};

}  // namespace instlogic
