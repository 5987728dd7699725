// What the web-package downloader reports about each package it fetches. The
// installation process implements it (each finished feature package joins its
// queue of completed downloads), and so does the redistributable installer
// for the package of an online redistributable.
//
// Threads: every operation comes from the download manager's worker thread;
// an implementation does its own locking and must not call back into the
// downloader.
#pragma once

#include <cstdint>
#include <memory>

#include "zelutils/zeltext/CowString.h"

namespace core {
class Element;
}

namespace instlogic {

// One package of the web-package downloader.
class WebPackage;

class PackageDownloadListener {
 public:
  virtual ~PackageDownloadListener() = default;

  // The package's download begins.
  virtual void downloadStarted(const std::shared_ptr<core::Element>& element,
                               const WebPackage& package) = 0;
  // The running download's transfer rate (bytes per second) and the bytes it
  // still has to fetch.
  virtual void downloadProgress(std::uint64_t rate, std::uint64_t remainingBytes) = 0;
  // The package arrived; path is the file to install it from.
  virtual void downloadCompleted(const std::shared_ptr<core::Element>& element,
                                 const zelutils::CowString& path) = 0;
  // The download failed and the user chose to skip its feature.
  virtual void downloadSkipped(const std::shared_ptr<core::Element>& element) = 0;
  // The last package of the list ended.
  virtual void allDownloadsFinished() = 0;
  // A download failed without a skip: every download was cancelled.
  virtual void downloadsAborted() = 0;
};

}  // namespace instlogic
