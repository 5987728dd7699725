// What the installation page shows of a run: the page logic
// (PageInstallationLogic) passes the installation worker's reports on to
// the listener the page registers with it. The installation page's dialog
// implements it for the wizard, InstallationWaiter for unattended runs.
//
// Every operation is called on the installation worker's thread (item
// reports also on the download thread), never on the user-interface thread;
// an implementation stores what it needs under its own lock. Overall values
// are in KB; the overall total can be 0 (uninstall runs, runs that only keep
// packages, installations below 1 KiB), and an implementation ignores
// overall reports while it is. Item sizes are bytes, 64 bits wide, so that
// a package of 4 GiB or more shows the right share.
#pragma once

#include <cstdint>

#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class InstallProgressListener {
 public:
  using CowString = zelutils::CowString;

  virtual ~InstallProgressListener() = default;

  // The overall total of an installation, a removal or a rollback.
  virtual void beginOverall(std::uint64_t totalKb) = 0;
  // The text of the step and the work done against that total.
  virtual void setOverallDone(const CowString& text, std::uint64_t doneKb) = 0;
  // The run ended; closeWizard ends the wizard without the end page.
  virtual void finish(bool success, bool changed, bool closeWizard) = 0;
  // The user asked to cancel and the run is paused: ask whether to cancel,
  // then resume or cancel the run through the page logic.
  virtual void confirmCancel() = 0;
  // Shows or hides that the run waits for a download.
  virtual void setWaitingForDownload(bool waiting) = 0;
  // Bytes done of the item named.
  virtual void setItemProgress(const CowString& name, std::uint64_t bytesDone) = 0;
  // A new item of that many bytes begins.
  virtual void beginItem(std::uint64_t totalBytes) = 0;
  // The item ended.
  virtual void endItem(bool failed) = 0;
  // The estimate of the remaining time (0xFFFFFFFF: unknown).
  virtual void setSecondsRemaining(std::uint32_t seconds) = 0;
  // A failed attempt is undone before a retry.
  virtual void beginValidation() = 0;
  // That many redistributables are installed.
  virtual void beginRedistributables(std::int32_t count) = 0;
  // The one named starts.
  virtual void setRedistributable(const CowString& name) = 0;
  // It took one step.
  virtual void stepRedistributable() = 0;
  virtual void updateOverall() = 0;
  // The undo is done.
  virtual void endValidation() = 0;
  // The step the run is in (an InstallPhase); the page writes it back with
  // PageInstallationLogic::setPhase.
  virtual void setPhase(std::int32_t phase) = 0;
  // The previous installation's removal ended; the values mean nothing.
  virtual void keepOnTop(std::uint32_t first, std::uint32_t second) = 0;
  // The uninstaller of the previous version: its text and percent.
  virtual void setOverallPosition(const CowString& text, std::uint64_t position) = 0;
  // A backup or a restore begins, measured against this total.
  virtual void beginBackupOverall(std::uint64_t totalKb) = 0;
  // Backup or restore progress: its text and percent.
  virtual void setOverallValue(const CowString& text, std::uint64_t position) = 0;
  // A backup-only run ended.
  virtual void finishSimple(bool success) = 0;
};

}  // namespace instlogic
