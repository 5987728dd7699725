// What WebPackages tells its owner about each package it downloads. The
// installation process and the redistributable installer implement it.
//
// Threads: operations come from the download worker, or from the thread that
// cancels (WebPackages::cancel, or a failure that aborts the downloads, whose
// cancelled packages end on the aborting thread). WebPackages holds no lock
// of its own while it calls them; an implementation guards its own state and
// never calls WebPackages::cancel, reset or the destructor from inside an
// operation.
#pragma once

#include <cstdint>
#include <memory>

#include "zelutils/zeltext/CowString.h"

namespace core {
class Element;
}

namespace instlogic {

class WebPackage;

class PackageDownloadListener {
 public:
  // An attempt of the package's download begins (again after a retry).
  virtual void downloadStarted(const std::shared_ptr<core::Element>& element,
                               const WebPackage& package) = 0;
  // After each chunk: the transfer rate in bytes per second (0 while it is
  // not known) and the bytes of the element's package still to come.
  virtual void downloadProgress(std::uint64_t rate, std::uint64_t remainingBytes) = 0;
  // The package is there; path is the file to install from.
  virtual void downloadCompleted(const std::shared_ptr<core::Element>& element,
                                 const zelutils::CowString& path) = 0;
  // The download failed and the user chose to skip failed features.
  virtual void downloadSkipped(const std::shared_ptr<core::Element>& element) = 0;
  // Every queued package has ended; once per start.
  virtual void allDownloadsFinished() = 0;
  // A download failed and is not skipped, or the downloads were cancelled:
  // the rest of them are cancelled. Once per start.
  virtual void downloadsAborted() = 0;

 protected:
  ~PackageDownloadListener() = default;
};

}  // namespace instlogic
