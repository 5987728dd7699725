// What the web packages report about each package they download, from the
// download worker's thread: a package begins, its transfer rate and the bytes
// still to come, the package arrived (with the file to install from), the
// package was skipped after a failure, every package of the batch is done,
// and the batch was given up. The installation process and the
// redistributable installer listen; listeners take their own lock and must
// not call back into the download manager from here.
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
  virtual ~PackageDownloadListener() = default;

  virtual void downloadStarted(const std::shared_ptr<core::Element>& element,
                               const std::shared_ptr<WebPackage>& package) = 0;
  // Bytes per second (0 while not yet known) and the bytes still to fetch.
  virtual void downloadProgress(std::uint64_t rate, std::uint64_t remainingBytes) = 0;
  virtual void downloadCompleted(const std::shared_ptr<core::Element>& element,
                                 const zelutils::CowString& packagePath) = 0;
  // The download failed and the user chose to go on without it; code is the
  // download's result.
  virtual void downloadSkipped(const std::shared_ptr<core::Element>& element,
                               std::int32_t code) = 0;
  virtual void allDownloadsFinished() = 0;
  virtual void downloadsAborted() = 0;
};

}  // namespace instlogic
