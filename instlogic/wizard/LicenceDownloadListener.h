// What the licence page hears of a licence download. Both calls come from the
// download worker (or, for a cancel, from the thread that cancelled); the
// page only posts itself a message from them.
#pragma once

#include <cstdint>

namespace instlogic {

class LicenceDownloadListener {
 public:
  // The announced size, then the size of each chunk received.
  virtual void downloadProgress(std::uint64_t bytes) = 0;
  // The download's result code (DataSink.h); 0 when the text was received.
  virtual void downloadDone(int result) = 0;

 protected:
  ~LicenceDownloadListener() = default;
};

}  // namespace instlogic
