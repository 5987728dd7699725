// Removals the installation does before (or, at the end of a full uninstall,
// after) its own work: features of other installed products that a script
// asked to remove, an earlier installation of this product, and a program of
// the previous generation that the device's application manager installed.
// The controller keeps them in order in its uninstall list
// (InstallerController::getUninstallList); the installation process runs the
// list on its worker thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class InstallerController;

// What a command's run or forced removal ended with.
enum UninstallResult : std::int32_t {
  UninstallDone = 0,
  UninstallFailed = 1,
  // Cancelled by the user, or the target is not reachable.
  UninstallCancelled = 2,
};

// What the installation process hands to a running command. isCancelled
// comes first, so that the platform access's checkConnectionLost takes the
// sink as its cancel question.
class UninstallProgressSink : public platform::CancelSink {
 public:
  // A progress report: the item being looked at, a percentage and a flag.
  virtual void progress(const zelutils::CowString& text, std::uint32_t percent,
                        std::uint32_t flag) = 0;
  // Whether to try again to reach the target after the connection was lost.
  virtual bool askReconnect(std::int32_t first, std::int32_t second) = 0;
};

class UninstallCommand {
 public:
  virtual ~UninstallCommand() = default;

  // Passed on to a device step's listener; 0 here.
  virtual std::int32_t notify(std::int32_t first, std::int32_t second);
  // The program the command removes, where it knows one; empty here.
  virtual zelutils::CowString getName() const;
  // How far a removal got before it ended (0 here: nothing to tell).
  virtual std::uint32_t getProgress() const;
  // The sink may be null.
  virtual UninstallResult run(InstallerController& controller, UninstallProgressSink* sink) = 0;
  // Removes what is left after a failed run, without the program's help.
  virtual UninstallResult forceRemove(InstallerController& controller,
                                      UninstallProgressSink* sink) = 0;

  // Every kind leaves it empty.
  const zelutils::CowString& displayName() const { return displayName_; }

 protected:
  UninstallCommand() = default;

 private:
  zelutils::CowString displayName_;
};

// The first name that ends with ".exe" (case-sensitive), else empty.
zelutils::CowString firstExecutableOf(const std::vector<zelutils::CowString>& fileNames);

}  // namespace instlogic
