// Packages fetched from the update server while an installation runs: the
// packages of online features and of a web installer's features, the package
// of an online redistributable, and in the new-version mode (8) the newer
// installer itself. WebPackages collects them, queues them with the
// controller's DownloadManager, writes each into a file of the package
// cache's download folder on the installer side, reports progress with a
// transfer rate to the installation observer, asks whether a failed download
// is retried or skipped, and tells its PackageDownloadListener about each
// package. The installation process and the redistributable installer each
// own one.
//
// A package's file is complete or absent: it is written by a
// DownloadFileSink (a temporary file beside the target, taking the target's
// name only after the manager's size and digest checks), bounded by the
// package's stated size, so a server that sends more fails the package at
// once instead of filling the device.
//
// Threads and locks: the sink operations and the end of a package run on the
// download worker, or on the thread that cancels (a cancelled job ends
// there). One mutex guards the list, the counts, the bytes and the flags; it
// is never held while the observer, the listener, the package cache or the
// download manager is called. cancel, reset and the destructor wait until no
// sink call of their packages runs, which includes a retry or skip question
// being asked on the download worker: never call them from a listener or
// observer operation.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/model/Feature.h"
#include "instlogic/web/DataSink.h"
#include "instlogic/web/DownloadFileSink.h"
#include "instlogic/web/PackageDownloadListener.h"
#include "instlogic/web/TransferRate.h"
#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class DownloadManager;
class InstallationObserver;
class InstallerController;
class WebPackages;

// One download of WebPackages; the DataSink of its download job.
class WebPackage final : public DataSink {
 public:
  WebPackage(WebPackages& owner, std::shared_ptr<core::Element> element, zelutils::CowString url,
             std::uint64_t size, zelutils::CowString target);
  WebPackage(const WebPackage&) = delete;
  WebPackage& operator=(const WebPackage&) = delete;

  const std::shared_ptr<core::Element>& element() const { return element_; }
  const zelutils::CowString& url() const { return url_; }
  // The element's digest, checked by the download manager.
  const zelutils::CowString& digest() const { return digest_; }
  std::uint64_t size() const { return size_; }
  const zelutils::CowString& target() const { return file_.targetPath(); }
  // The name progress is shown under: for a feature of some platforms only
  // its parent's display name, otherwise the element's.
  const zelutils::CowString& displayName() const { return displayName_; }

  // An announced size above the stated one refuses the attempt.
  void onStart(const std::shared_ptr<DownloadJob>& job, std::uint64_t total) override;
  // A fresh temporary file; the listener hears downloadStarted.
  void onBegin(const std::shared_ptr<DownloadJob>& job) override;
  // Writes the chunk and reports progress; false when it was not written
  // whole.
  bool onProgress(const std::shared_ptr<DownloadJob>& job, std::uint64_t count,
                  const std::uint8_t* bytes) override;
  // Lands or discards the file, then the owner handles the end. A good
  // download whose file cannot take its name counts as a transfer failure.
  void onDone(const std::shared_ptr<DownloadJob>& job, int result, bool& retry) override;

 private:
  friend class WebPackages;

  WebPackages& owner_;
  const std::shared_ptr<core::Element> element_;
  const zelutils::CowString url_;
  const zelutils::CowString digest_;
  const std::uint64_t size_;
  const zelutils::CowString displayName_;
  const bool skippable_;
  DownloadFileSink file_;
  std::atomic<std::uint64_t> received_{0};
  // Guarded by the owner's mutex.
  std::shared_ptr<DownloadJob> job_;
  bool queued_ = false;  // start handed it to the manager
  bool ended_ = false;   // its end was handled (not a retry)
};

class WebPackages {
 public:
  // The connect and receive time-out of downloads and presence checks.
  static constexpr int kTimeoutMs = 10000;

  // The download folder is taken from the controller's package cache now.
  WebPackages(InstallerController& controller, PackageDownloadListener& listener);
  // Cancels the jobs of packages that have not ended and waits until none
  // of their sink calls runs; packages never queued are simply freed.
  // Nothing is reported from here on.
  ~WebPackages();
  WebPackages(const WebPackages&) = delete;
  WebPackages& operator=(const WebPackages&) = delete;

  // Appends a package with the element's digest and adds its size to the
  // total; ignored (false) without an element, with size 0 or an empty url
  // or target.
  bool add(const std::shared_ptr<core::Element>& element, const zelutils::CowString& url,
           std::uint64_t size, const zelutils::CowString& target);

  // Sorts the features into those installed from local sources and those
  // downloaded first, in the given order. A feature is downloaded when its
  // only package source is a server address with a size; its package goes
  // to "tmp<nnnn>_<feature name>" in the download folder, the name's
  // characters that a file name cannot hold turned into "_". In the
  // new-version mode (8) the one package is the newer installer (the
  // controller's new-installer address, size and path, for a new feature
  // named after the address's file name) and nothing is sorted.
  void prepare(const std::vector<std::shared_ptr<core::Feature>>& features,
               std::vector<std::shared_ptr<core::Feature>>& localFeatures,
               std::vector<std::shared_ptr<core::Feature>>& downloadFeatures);

  // Asks the server for each package with its size (a HEAD request). At the
  // first that is missing: the error line "Package at <url> is not present",
  // the list reset, false. True otherwise, also without packages.
  bool checkPresence();

  // Stores the observer (may be null: questions are then answered no) and,
  // when packages are waiting, reports the total and queues each of them.
  void start(InstallationObserver* observer);

  // As the destructor, then the list is emptied and every count and flag
  // starts again from zero.
  void reset();

  // Cancels the jobs of this object's packages one by one, never the
  // manager as a whole (it serves the rest of the run). The listener hears
  // downloadsAborted once, then the end of the downloads. Waits for a
  // question being asked on the download worker.
  void cancel();

  std::size_t count() const;
  std::uint64_t total() const;
  const zelutils::CowString& downloadFolder() const { return downloadFolder_; }
  std::vector<std::shared_ptr<WebPackage>> packages() const;

 private:
  friend class WebPackage;

  void packageBegins(WebPackage& package, const std::shared_ptr<DownloadJob>& job);
  void packageProgress(WebPackage& package, std::uint64_t count);
  // The end of one attempt (see the .cpp for its steps).
  void packageEnded(WebPackage& package, int result, bool& retry);
  // False once a reset or destruction began.
  bool reporting() const;
  // Cancels the jobs of the packages, waits for their sink calls to end and
  // ends as cancelled any package whose retry the cancel stopped.
  void cancelAndSettle(const std::vector<std::shared_ptr<WebPackage>>& packages);
  // Reset and destruction: nothing is reported any more, every job is
  // cancelled and every end in progress has returned.
  void shutDown();

  InstallerController& controller_;
  PackageDownloadListener& listener_;
  DownloadManager& manager_;
  const std::shared_ptr<platform::PlatformAccess> platform_;
  const zelutils::CowString downloadFolder_;

  mutable std::mutex mutex_;
  std::condition_variable endsReturned_;
  std::vector<std::shared_ptr<WebPackage>> packages_;
  InstallationObserver* observer_ = nullptr;
  std::uint64_t total_ = 0;
  std::uint64_t doneBytes_ = 0;
  TransferRate rate_;
  std::size_t queuedCount_ = 0;
  std::size_t finishedCount_ = 0;
  // Ends being handled right now, on any thread.
  int activeEnds_ = 0;
  // The next failure asks whether failed features are skipped.
  bool skipPending_ = false;
  // A failure was not skipped, or cancel ran: the rest is cancelled.
  bool aborted_ = false;
  bool cancelRequested_ = false;
  // Reset or destruction under way: ends are counted, nothing is reported.
  bool closing_ = false;
  // The run downloads the newer installer: nothing goes to the cache.
  bool newVersionRun_ = false;
  // The number in the next "tmp%04d_" name.
  int nameCounter_ = 0;
};

}  // namespace instlogic
