// The redistributables of a run: separate runtime packages (libraries,
// drivers, other products' installers) that features and custom actions
// need. The installer controller owns one RedistributableInstaller. It reads
// the catalogue from the payload entry "ExtraData/Redist/RedistInfo"
// (RedistInfoReader.h), registers where each package can be had (a payload
// entry "ExtraData/Redist/<name>" or "ExtraData_Redist_<name>", or the update
// server), works out which redistributables the chosen features need, asks
// each one's check script whether it is installed, and during the
// installation installs the missing ones: each package is extracted into a
// folder named after it in the installer side's temporary folder, its
// "setup.lua" runs with the administrative installer side, and the folder is
// deleted again.
//
// Check codes: 1 installed; any other value needed; a negative value is a
// failed check with a message for the user.
//
// Threads: installAll runs on the installation worker, the download listener
// operations on the download worker and cancel on the user-interface thread;
// the three flags live under the mutex, and the installation sleeps on the
// condition variable while a package downloads. The package of a
// redistributable whose best source is the server is downloaded by the
// installer's own WebPackages into its package folder; cancel cancels only
// those downloads, never the controller's download manager as a whole. The catalogue, the required
// list and the check results are changed by one thread at a time (the
// user-interface thread before the installation, the worker during it). The
// observer, the scripts and the web packages are called without the mutex.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/model/Scriptable.h"
#include "instlogic/redist/RedistInfoReader.h"
#include "instlogic/redist/RedistributableOrder.h"
#include "instlogic/web/PackageDownloadListener.h"
#include "instlogic/web/WebPackages.h"
#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class InstallerController;
class InstallationObserver;

// Results of installAll and installOne (installOne never gives 3).
enum RedistributableResult : std::int32_t {
  RedistributablesInstalled = 0,
  RedistributablesNeedRestart = 1,
  RedistributablesFailed = 2,
  RedistributablesCancelled = 3,
};

// What a redistributable's check script answered.
struct RedistributableCheck {
  std::int32_t code = 0;
  zelutils::CowString message;
};

class RedistributableInstaller final : public PackageDownloadListener {
 public:
  // The payload entry of the catalogue package, also the install data's
  // element whose presence makes online sources count.
  static constexpr const char16_t* kCatalogueEntry = u"ExtraData/Redist/RedistInfo";
  // The install data's element of a redistributable is this + its name.
  static constexpr const char16_t* kElementPrefix = u"ExtraData/Redist/";

  // Both outlive the installer (the controller owns it).
  RedistributableInstaller(InstallerController& controller,
                           std::shared_ptr<platform::PlatformAccess> halIn);
  ~RedistributableInstaller();
  RedistributableInstaller(const RedistributableInstaller&) = delete;
  RedistributableInstaller& operator=(const RedistributableInstaller&) = delete;

  // ---- catalogue and sources
  // Reads the payload's catalogue package into the map (the entries read
  // before a refusal stay), then copies digest, compressed size and url from
  // the install data's element "ExtraData/Redist/<name>" where there is one.
  void loadCatalogue(RedistributableCatalogue& catalogue);
  // Empties and loads the catalogue; every redistributable with a payload
  // entry (either spelling) gets that entry as a source of priority 4.
  void registerPayloadSources();
  // Only when the install data has "ExtraData/Redist/RedistInfo": a fresh
  // catalogue; each redistributable whose digest differs (without regard to
  // case) from the current one's loses the sources of its key, gets its url
  // as a source of priority 2 and replaces the current entry.
  void registerOnlineSources();
  const RedistributableCatalogue& catalogue() const { return catalogue_; }
  // The catalogue's entry; null for a name it does not know.
  std::shared_ptr<core::Redistributable> findEntry(const zelutils::CowString& name) const;

  // ---- required redistributables and checks
  // Rebuilds the required list: none in the new-version download mode;
  // otherwise those of each feature the run installs, in turn, then those
  // of the custom actions that apply to the run, each with its dependencies
  // first, and only those made for the platform of the device the installer
  // runs on. Returns how many there are.
  std::int32_t collectRequired();
  const std::vector<zelutils::CowString>& requiredNames() const { return required_.names(); }
  // Runs the check of every catalogue entry; a check that did not run leaves
  // no result.
  void runChecks();
  // Loads the entry's check script, calls "check" and reads its two results
  // as the code (a decimal number; one without digits counts as 0, not
  // installed) and the message. False when the script does not load or the
  // call fails.
  bool runCheck(const core::Redistributable& entry, std::int32_t& code,
                zelutils::CowString& message);
  const std::map<zelutils::CowString, RedistributableCheck>& checkResults() const {
    return checkResults_;
  }
  // A check result of 1.
  bool isInstalled(const zelutils::CowString& name) const;
  // Some required redistributable is not installed.
  bool hasMissingRedistributables() const;
  // The lowest code among the required redistributables; false with its
  // message when it is negative. A required name without a result is
  // reported (DBGCHK) and passed over.
  bool firstCheckError(zelutils::CowString& message) const;
  // Some required redistributable that is not installed has no payload
  // entry.
  bool needsDownload() const;
  // The required redistributables that are not installed and have no
  // package source, in the required order; empty when every one can be had.
  std::vector<zelutils::CowString> missingSources() const;

  // Walks the required names for the pages.
  class NameIterator {
   public:
    explicit NameIterator(const RedistributableInstaller& installer) : installer_(&installer) {}
    // The next name; false after the last.
    bool next(zelutils::CowString& name);

   private:
    const RedistributableInstaller* installer_;
    std::size_t index_ = 0;
  };
  NameIterator names() const { return NameIterator(*this); }

  // ---- installation
  // The required names that are not installed, in installation order
  // (orderForInstallation); returns how many.
  std::int32_t buildInstallOrder();
  const std::vector<zelutils::CowString>& installOrder() const { return installOrder_; }
  // Installs the install order (RedistributableResult), telling the
  // observer (may be null) the count, each start (short name) and end, the
  // end of all, and the full name of one that failed.
  std::int32_t installAll(InstallationObserver* observer);
  // Takes the next name of the install order that still needs installing
  // (its check runs again; a code of 1 passes it over), waiting for its
  // download when it comes from the server. status: 0 (name empty when none
  // is left), 2 a download failed, 3 cancelled (name empty).
  void nextToInstall(zelutils::CowString& name, InstallationObserver* observer,
                     std::int32_t& status);
  // The source of greatest priority; online when it is the server (2).
  bool getPackageSource(const zelutils::CowString& name, bool& online,
                        zelutils::CowString& location, std::uint64_t& size) const;
  // The installer side's temporary folder joined with the name; empty when
  // there is no temporary folder.
  zelutils::CowString packageFolder(const zelutils::CowString& name) const;
  // Gives the web packages, emptied first, the package of a redistributable
  // whose best source is the server (its file named after it in the package
  // folder); false otherwise, or when the package folder cannot be made.
  bool startDownload(const zelutils::CowString& name);
  // Extracts the package (a payload entry, or the downloaded file) into its
  // package folder, which `folder` then names.
  bool extractPackage(const zelutils::CowString& name, zelutils::CowString& folder);
  // Extracts the package and runs its "setup.lua" ("setup" with the folder;
  // "0" gives 0, "1" gives 1, anything else 2); 2 without "setup.lua" or
  // when the script does not load or run. The package folder is deleted
  // whatever happened.
  std::int32_t installOne(const zelutils::CowString& name);
  // Stops the installation: sets the flag, wakes a wait for a download and
  // cancels this installer's downloads. Never from a listener operation.
  void cancel();
  bool isCancelRequested() const;

  // ---- PackageDownloadListener (download worker)
  void downloadStarted(const std::shared_ptr<core::Element>& element,
                       const WebPackage& package) override;
  void downloadProgress(std::uint64_t rate, std::uint64_t remainingBytes) override;
  void downloadCompleted(const std::shared_ptr<core::Element>& element,
                         const zelutils::CowString& packagePath) override;
  void downloadSkipped(const std::shared_ptr<core::Element>& element) override;
  void allDownloadsFinished() override;
  void downloadsAborted() override;

 private:
  // Starts the web packages' download with the observer.
  void startWebPackages(InstallationObserver* observer);
  void removePackageFolder(const zelutils::CowString& folder);
  bool hasPayloadEntry(const zelutils::CowString& name) const;

  InstallerController& controller_;
  std::shared_ptr<platform::PlatformAccess> halIn_;
  RedistributableCatalogue catalogue_;
  RequiredRedistributables required_;
  std::map<zelutils::CowString, RedistributableCheck> checkResults_;
  std::vector<zelutils::CowString> installOrder_;
  // Under mutex_.
  bool downloadDone_ = false;
  bool downloadFailed_ = false;
  bool cancelRequested_ = false;
  mutable std::mutex mutex_;
  std::condition_variable downloadCondition_;
  // The downloads of online packages, with this object as listener. Last,
  // so that it goes first: no download reports to a member already gone.
  WebPackages webPackages_;
};

}  // namespace instlogic
