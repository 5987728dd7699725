// The end page: runs the "POST-ENTER" actions when it comes up, offers the
// optional post-installation action and the launch of the installed
// program, runs the chosen "POST-EXIT" actions on a worker, registers
// pending component registrations with Active Setup and decides whether the
// run ends with a reboot.
#pragma once

#include <atomic>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <memory>
#include <mutex>

#include "instlogic/script/CustomActionRunner.h"
#include "instlogic/wizard/PageLogic.h"
#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class FinishListener;

class PageEndInstallLogic : public PageLogic {
 public:
  // The Active Setup keys, each followed by the ProgramUuid text.
  static constexpr const char16_t* kActiveSetupKey =
      u"Software\\Microsoft\\Active Setup\\Installed Components\\";
  static constexpr const char16_t* kActiveSetupValidationKey =
      u"Software\\Microsoft\\Active Setup\\Installed Components\\>";

  // Runs the "POST-ENTER" actions. installerSide outlives the logic.
  PageEndInstallLogic(InstallerController& controller,
                      std::shared_ptr<platform::PlatformAccess> installerSide);
  // Waits for the finish worker.
  ~PageEndInstallLogic() override;

  bool onNext() override { return true; }
  bool onBack() override { return false; }
  bool onAutoNext() override;

  // Not owned; null stops the calls.
  void setFinishListener(FinishListener* listener);

  // The first "POST-EXIT" action that runs in this run and is shown on the
  // end page: its name, its caption, and whether it starts ticked.
  bool getPostExitAction(zelutils::CowString& name, zelutils::CowString& caption,
                         bool& ticked) const;
  // Runs the chosen "POST-EXIT" actions on the finish worker; the listener
  // hears finishStarted at once and finishDone at their end.
  void startFinishAction(const CustomActionNames& names);
  bool isFinishActionStarted() const { return finishActionStarted_; }

  // Registers the pending registrations, tells of a failed finish action,
  // then decides the reboot: true with reboot set when the run ends with
  // one (asked or not).
  bool finish(bool finishSucceeded, bool& reboot);
  // A controller that reboots at the end of every normal run.
  bool isAutoRebootDevice() const;
  bool needsRebootQuestion() const;
  // Whether the end page offers to start the installed program, and the
  // name it shows.
  bool getLaunchCaption(zelutils::CowString& text) const;

  // The wizard mode and the install state; answers the state.
  std::int32_t getResult(std::int32_t& mode, std::int32_t& state) const;
  std::int32_t getRestoreResult() const;
  bool getSkipFailedFeatures() const;
  // Whether the post-installation program still runs: never known here.
  bool queryRunningProgram(std::int32_t process) const;

  // Only when a reboot is required and registrations are pending: the two
  // Active Setup entries that finish and validate them at the next start.
  void registerActiveSetup();

 private:
  void runFinishAction(CustomActionNames names);
  void writeActiveSetupEntry(const zelutils::CowString& key, const zelutils::CowString& text,
                             const zelutils::CowString& command);

  std::shared_ptr<platform::PlatformAccess> installerSide_;
  std::mutex listenerMutex_;
  FinishListener* listener_ = nullptr;
  std::atomic<bool> finishActionStarted_{false};
  boost::thread worker_;
};

}  // namespace instlogic
