// The unattended step of the installation page: it listens to the page's
// logic in place of the page, starts the installation and waits for its
// end, writing each new status line to standard output.
//
// The worker calls beginOverall, setOverallDone and finish; every other
// listener operation does nothing. finish wakes the waiting thread (an
// automatic-reset event); setOverallDone only notes the time of the report,
// so a run that reports every file does not wake the waiter for each.
// kSilentWaitMilliseconds (on the stand-in's clock) without any report
// cancel the run, and the waiter waits on for its end report; when as long
// passes again without one, the waiter unregisters and answers failure.
// Unregistering waits for a forward in progress, so the worker never calls
// a waiter that has returned or been destroyed.
#pragma once

#include <cstdint>
#include <mutex>

#include "instlogic/wizard/InstallProgressListener.h"
#include "shim/kernel/Handles.h"

namespace instlogic {

class PageInstallationLogic;

class InstallationWaiter final : public InstallProgressListener {
 public:
  static constexpr std::uint32_t kSilentWaitMilliseconds = 3000000;

  // Registers itself as the logic's listener.
  explicit InstallationWaiter(PageInstallationLogic& logic);
  // Unregisters itself.
  ~InstallationWaiter() override;
  InstallationWaiter(const InstallationWaiter&) = delete;
  InstallationWaiter& operator=(const InstallationWaiter&) = delete;

  // Starts the installation (the logic's start) and waits for its end:
  // true when it succeeded.
  bool wait();
  // The wait alone, for a run started otherwise.
  bool waitForEnd();

  // The low 32 bits of the last overall total.
  std::uint32_t getTotal() const;

  void beginOverall(std::uint64_t totalKb) override;
  void setOverallDone(const CowString& text, std::uint64_t doneKb) override;
  void finish(bool success, bool changed, bool closeWizard) override;
  void confirmCancel() override {}
  void setWaitingForDownload(bool) override {}
  void setItemProgress(const CowString&, std::uint64_t) override {}
  void beginItem(std::uint64_t) override {}
  void endItem(bool) override {}
  void setSecondsRemaining(std::uint32_t) override {}
  void beginValidation() override {}
  void beginRedistributables(std::int32_t) override {}
  void setRedistributable(const CowString&) override {}
  void stepRedistributable() override {}
  void updateOverall() override {}
  void endValidation() override {}
  void setPhase(std::int32_t) override {}
  void keepOnTop(std::uint32_t, std::uint32_t) override {}
  void setOverallPosition(const CowString&, std::uint64_t) override {}
  void beginBackupOverall(std::uint64_t) override {}
  void setOverallValue(const CowString&, std::uint64_t) override {}
  // The end of a backup-only run.
  void finishSimple(bool success) override { finish(success, false, false); }

 private:
  // Done and the result, read together.
  bool isDone(bool& result) const;
  void unregister();

  PageInstallationLogic& logic_;
  HANDLE event_ = nullptr;
  mutable std::mutex lock_;  // guards the members below
  std::uint32_t total_ = 0;
  bool done_ = false;
  bool result_ = false;
  CowString lastLine_;
  // GetTickCount when the waiter was made or the last report came: never
  // older than the run, so comparing it across the wrap of the ticks holds.
  std::uint32_t lastReportTick_;
  // Touched only by the waiting thread.
  bool registered_ = false;
};

}  // namespace instlogic
