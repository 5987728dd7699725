/*
 * Filters process records down to stoppable programs and hands them to one target-side session.
 * The first stopProcesses call opens the session, even for an empty list; later calls share it
 * until endSession restarts its programs and closes it. A failed opening is remembered, and
 * endSession does not reset that state.
 */
#include "instlogic/engine/ProcessStopper.h"

#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// A program other than the shell: only those can be stopped and restarted.
bool isStoppableProgram(const platform::ProcessRecord& process) {
  return zelutils::compareNoCase(zelutils::extensionOf(process.imageName), CowString(u"exe")) ==
             0 &&
         zelutils::compareNoCase(zelutils::fileTitle(process.imageName), CowString(u"explorer")) !=
             0;
}

}  // namespace

ProcessStopper::ProcessStopper(InstallerController& controller,
                               std::shared_ptr<platform::PlatformAccess> target)
    : controller_(&controller), target_(std::move(target)) {}

bool ProcessStopper::stopProcesses(const std::vector<platform::ProcessRecord>& processes) {
  if (sessionState_ == SessionUnavailable) return false;
  if (sessionState_ == SessionNone) {
    if (!target_->processSessionStart(session_)) {
      sessionState_ = SessionUnavailable;
      return false;
    }
    sessionState_ = SessionOpen;
  }
  std::size_t registered = 0;
  for (const platform::ProcessRecord& process : processes) {
    if (isStoppableProgram(process) && target_->processSessionRegister(session_, 1, process)) {
      ++registered;
    }
  }
  if (registered == 0) return processes.empty();
  // What was registered is shut down even when other records were refused: with two programs
  // registered and explorer.exe as the third record, both are shut down and the answer is still
  // false.
  const bool shutDown = target_->processSessionShutdown(session_);
  return shutDown && registered == processes.size();
}

void ProcessStopper::endSession() {
  if (sessionState_ != SessionOpen) return;
  target_->processSessionRestart(session_);
  target_->processSessionEnd(session_);
  sessionState_ = SessionNone;
  session_ = 0;
}

}  // namespace instlogic
