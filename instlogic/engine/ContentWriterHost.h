// What the package content writer needs of the installation process that
// drives it: the pause and cancel check, the byte and throughput reports, the
// completed downloads, the stopping of programs that hold a target file, and
// the rollback store for the stale files it clears. The installation process
// implements it; tests use a small host of their own.
//
// The writer calls these on the installation worker without holding any lock;
// an implementation takes its own lock inside an operation only, and never
// holds it while the worker asks the user something.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class ContentWriterHost {
 public:
  virtual ~ContentWriterHost() = default;

  // Waits while the run is pausing (the user is asked whether to cancel);
  // true when the run then counts as cancelled or aborted.
  virtual bool waitWhilePaused() = 0;
  // delta bytes of the file at text were written.
  virtual void reportBytes(const zelutils::CowString& text, std::uint32_t delta) = 0;
  // A file of that many bytes was completed (the throughput estimate).
  virtual void recordThroughput(std::uint64_t bytes) = 0;
  // Installs the downloads completed so far, without waiting; false at the
  // first failure.
  virtual bool installQueuedDownloads() = 0;
  // Stops the programs that hold a target file; true when all of them were
  // stopped.
  virtual bool stopProcessesUsing(const std::vector<platform::ProcessRecord>& processes) = 0;

  // Removes a stale file of a folder that asks for clearing, as the run
  // removes a feature's files: moved to a saved copy when the run can be
  // rolled back, else deleted, written down in the run's journal either
  // way. False when it stays where it is.
  virtual bool removeStaleFile(const zelutils::CowString& path) = 0;
};

}  // namespace instlogic
