// Removal of a program that the device's application manager installed, by
// the device's own tools: "unload.exe" on the CE device kinds, a CAB
// uninstaller run through "wceload.exe" on Wm6 devices. The tools' results
// cannot be waited for, so the step watches from outside: a file that
// disappears when the removal is complete, progress estimated from a sample
// of the program's files, the connection to the device kept alive, and an
// end after 360000 ms without progress.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "instlogic/uninstall/UninstallCommand.h"

namespace instlogic {

// Told about a step's run; the steps this system makes have none.
class UninstallStepListener {
 public:
  virtual ~UninstallStepListener() = default;
  virtual void runStarted() = 0;
  virtual std::int32_t notify(std::int32_t first, std::int32_t second) = 0;
};

class DeviceUninstallStep : public UninstallCommand {
 public:
  // The listener may be null; an empty program file name becomes the first
  // ".exe" of the files. The samples are chosen here.
  DeviceUninstallStep(std::shared_ptr<platform::PlatformAccess> target,
                      const zelutils::CowString& provider, const zelutils::CowString& programName,
                      std::vector<zelutils::CowString> files,
                      std::shared_ptr<UninstallStepListener> listener = nullptr,
                      const zelutils::CowString& programFileName = {});

  // The listener's answer, 0 without one.
  std::int32_t notify(std::int32_t first, std::int32_t second) override;
  // The program file name.
  zelutils::CowString getName() const override;
  // How many samples, in order, were seen gone.
  std::uint32_t getProgress() const override { return progress_; }

  platform::PlatformAccess& target() const { return *target_; }
  // The two words under which the device registered the program.
  const zelutils::CowString& provider() const { return provider_; }
  const zelutils::CowString& programName() const { return programName_; }
  // The program's installed files and folders as the device lists them.
  const std::vector<zelutils::CowString>& files() const { return files_; }
  // Indices into files.
  const std::vector<std::uint32_t>& samples() const { return samples_; }
  void setProgress(std::uint32_t progress) { progress_ = progress; }

 protected:
  // The start of every run: progress back to 0, the listener told.
  void beginRun();

 private:
  friend std::uint32_t chooseSampleFiles(DeviceUninstallStep& step);

  std::shared_ptr<UninstallStepListener> listener_;
  zelutils::CowString programFileName_;
  zelutils::CowString provider_;
  zelutils::CowString programName_;
  std::vector<zelutils::CowString> files_;
  std::vector<std::uint32_t> samples_;
  std::shared_ptr<platform::PlatformAccess> target_;
  std::uint32_t progress_ = 0;
};

// Removal through "unload.exe", which deletes the program's ".unload" script
// when it is done.
class UnloadUninstallStep : public DeviceUninstallStep {
 public:
  UnloadUninstallStep(std::shared_ptr<platform::PlatformAccess> target,
                      const zelutils::CowString& provider, const zelutils::CowString& programName,
                      std::vector<zelutils::CowString> files,
                      const zelutils::CowString& scriptPath);

  // 2 when the device is not reachable; 1 when "unload.exe" does not start;
  // otherwise waitForUninstaller on the script.
  UninstallResult run(InstallerController& controller, UninstallProgressSink* sink) override;
  // Deletes the listed files, the script and the program's key under
  // "SOFTWARE\Apps"; 0.
  UninstallResult forceRemove(InstallerController& controller,
                              UninstallProgressSink* sink) override;

  const zelutils::CowString& scriptPath() const { return scriptPath_; }

 private:
  zelutils::CowString scriptPath_;
};

// Removal through the uninstaller CAB supplied with the product, which
// deletes the marker "ki_uninst_done.txt" when it is done.
class CabUninstallStep : public DeviceUninstallStep {
 public:
  using DeviceUninstallStep::DeviceUninstallStep;

  // 2 when the device is not reachable; 1 when the marker cannot be made,
  // the uninstaller is not in the payload or cannot be written, or
  // "wceload.exe" does not start; otherwise waitForUninstaller on the marker.
  UninstallResult run(InstallerController& controller, UninstallProgressSink* sink) override;
  // Deletes the listed files; 0.
  UninstallResult forceRemove(InstallerController& controller,
                              UninstallProgressSink* sink) override;
};

// Up to 20 files all are samples; above, every (n / 20)-th file from the
// (n / 20)-th on (never the first). Returns the number of samples.
std::uint32_t chooseSampleFiles(DeviceUninstallStep& step);

// True while the device is reachable: when the connection was lost, the
// device kind is detected again and, failing that, the sink is asked whether
// to reconnect until a reconnect works (true) or the answer is no (false).
// Without a sink one reconnect is tried and its result returned.
bool ensureConnection(DeviceUninstallStep& step, UninstallProgressSink* sink);

// Watches the file that the tool deletes when it is done: 100 ms polls (a
// cancel gives 2), the connection and the file checked every 30 polls (0
// after a further 1000 ms once the file is gone, 1 when the device is lost),
// the progress sampled every third check, and 1 after 360000 ms without
// progress.
UninstallResult waitForUninstaller(DeviceUninstallStep& step, UninstallProgressSink* sink,
                                   const zelutils::CowString& watchedPath);

// Moves the progress past the samples that are gone, in order, and reports
// the last sample tested with the percentage gone. Nothing without a sink or
// once every sample is gone.
bool updateRemovalProgress(DeviceUninstallStep& step, UninstallProgressSink* sink);

// The device's temporary folder (else "/Application Data/Volatile"), made
// with its parents, and in it the empty file "ki_uninst_done.txt".
bool createUninstallMarker(DeviceUninstallStep& step, zelutils::CowString& markerPath);

// Writes the payload's uninstaller CAB for the step ("Signed" on Wm6, then
// "CabUninstaller", then "New" when the step's names are the project's
// current CAB names, else "Legacy") as "KorvanInstaller.cab" in the work
// folder, the path spelt with "\".
bool extractUninstallerCab(DeviceUninstallStep& step, InstallerController& controller,
                           zelutils::CowString& cabPath);

}  // namespace instlogic
