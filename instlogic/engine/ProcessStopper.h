// Stops the programs that hold a target file open, so that the installation
// can replace the file, and starts them again afterwards. It works through
// the target side's process session: the programs are registered with one
// session, shut down together, and restarted when the session ends (after
// each removed feature and at the end of the installation worker).
//
// Only programs can be stopped: a record whose image is no ".exe", the shell
// ("explorer.exe") and a record that the session refuses count as not
// stoppable. A session that cannot be opened is not tried again in this run.
//
// Used by the installation worker only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/PlatformAccess.h"

namespace instlogic {

class InstallerController;

class ProcessStopper {
 public:
  // sessionState values.
  enum SessionState : std::int32_t {
    SessionNone = 0,
    SessionOpen = 1,
    SessionUnavailable = 2,  // could not be opened; never tried again
  };

  ProcessStopper(InstallerController& controller, std::shared_ptr<platform::PlatformAccess> target);
  ProcessStopper(const ProcessStopper&) = delete;
  ProcessStopper& operator=(const ProcessStopper&) = delete;

  // Stops the programs of the records. True only when every record was
  // registered and the shutdown succeeded; with nothing registered, true only
  // for an empty list. False, now and on every later call, when no session
  // can be opened.
  bool stopProcesses(const std::vector<platform::ProcessRecord>& processes);
  // Restarts the stopped programs and ends an open session; nothing without
  // one.
  void endSession();

  InstallerController& controller() const { return *controller_; }
  std::int32_t sessionState() const { return sessionState_; }

 private:
  InstallerController* controller_;
  std::shared_ptr<platform::PlatformAccess> target_;
  std::int32_t sessionState_ = SessionNone;
  std::int32_t session_ = 0;
};

}  // namespace instlogic
