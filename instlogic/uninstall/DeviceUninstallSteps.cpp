/*
 * Starts a device tool that removes a program and judges from outside whether it has finished. A
 * run resets the progress, makes sure the device answers, starts the tool and hands one path to
 * waitForUninstaller: the unload script, or a marker made just before. That loop calls
 * ensureConnection and updateRemovalProgress, which moves the step's progress along the samples
 * chosen at construction. The forced removals use neither tool nor loop: they delete the listed
 * files directly and report done whatever the single deletions return.
 */
#include "instlogic/uninstall/DeviceUninstallSteps.h"

#include <utility>

#include "core/model/InstallData.h"
#include "core/values/Platforms.h"
#include "instlogic/payload/PayloadArchive.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/Processes.h"
#include "shim/kernel/Registry.h"
#include "shim/kernel/Time.h"

namespace instlogic {
namespace {

using zelutils::CowString;

// The tools run with the caller's priority.
constexpr std::uint32_t kToolCreationFlags = INHERIT_CALLER_PRIORITY;

// The monitor's rhythm: one poll, the polls between two checks of the
// watched file, the checks between two progress samples, the pause once the
// file is gone, and the longest time without progress.
constexpr DWORD kPollMilliseconds = 100;
// With 100 ms polls this puts about 3 s between two checks of the watched file, and with three
// checks per sample about 9 s between two progress samples. A cancel is still noticed at every
// poll.
constexpr std::uint32_t kPollsPerCheck = 30;
constexpr std::uint32_t kChecksPerProgress = 3;
constexpr DWORD kSettleMilliseconds = 1000;
constexpr std::uint32_t kStallMilliseconds = 360000;

constexpr const char16_t* kMarkerName = u"ki_uninst_done.txt";
constexpr const char16_t* kCabName = u"KorvanInstaller.cab";

// Starts a device tool. The step watches files, not the process, so both
// handles are closed at once.
bool startTool(platform::PlatformAccess& target, const CowString& program,
               const CowString& commandLine) {
  // The handles are closed only after a successful start. Closing them does not end the tool,
  // which runs on by itself.
  PROCESS_INFORMATION information{};
  if (!target.createProcess(program, commandLine, kToolCreationFlags, information)) return false;
  CloseHandle(information.hThread);
  CloseHandle(information.hProcess);
  return true;
}

// Where the marker and the uninstaller CAB go.
CowString uninstallWorkFolder(platform::PlatformAccess& target) {
  // Asked for separately by createUninstallMarker and extractUninstallerCab. Only the former
  // creates the folder, so it has to run first.
  CowString folder;
  if (!target.getTempPath(folder) || folder.isEmpty()) folder = u"/Application Data/Volatile";
  return folder;
}

// The results are ignored, so one file that cannot be deleted does not keep the rest from being
// tried.
void deleteFiles(platform::PlatformAccess& target, const std::vector<CowString>& files) {
  for (const CowString& file : files) target.deleteFile(file);
}

// Both words must match the project's settings; if either differs, the step gets the "Legacy"
// uninstaller.
bool isCurrentCabNames(const DeviceUninstallStep& step, InstallerController& controller) {
  const core::ProjectSettings& settings = controller.getInstallData().settings();
  return step.provider() == settings.cabProvider() &&
         step.programName() == settings.cabProgramName();
}

}  // namespace

DeviceUninstallStep::DeviceUninstallStep(std::shared_ptr<platform::PlatformAccess> target,
                                         const CowString& provider, const CowString& programName,
                                         std::vector<CowString> files,
                                         std::shared_ptr<UninstallStepListener> listener,
                                         const CowString& programFileName)
    : listener_(std::move(listener)),
      programFileName_(programFileName),
      provider_(provider),
      programName_(programName),
      files_(std::move(files)),
      target_(std::move(target)) {
  // Reads the member, because the parameter `files` has already been moved from. The same holds
  // for the samples below, which are indices into files_ and need it filled.
  if (programFileName_.isEmpty()) programFileName_ = firstExecutableOf(files_);
  chooseSampleFiles(*this);
}

std::int32_t DeviceUninstallStep::notify(std::int32_t first, std::int32_t second) {
  return listener_ != nullptr ? listener_->notify(first, second) : 0;
}

CowString DeviceUninstallStep::getName() const { return programFileName_; }

void DeviceUninstallStep::beginRun() {
  // Without this a second run of the same step would start with the samples that the first run
  // counted as gone.
  progress_ = 0;
  if (listener_ != nullptr) listener_->runStarted();
}

UnloadUninstallStep::UnloadUninstallStep(std::shared_ptr<platform::PlatformAccess> target,
                                         const CowString& provider, const CowString& programName,
                                         std::vector<CowString> files, const CowString& scriptPath)
    : DeviceUninstallStep(std::move(target), provider, programName, std::move(files)),
      scriptPath_(scriptPath) {}

UninstallResult UnloadUninstallStep::run(InstallerController&, UninstallProgressSink* sink) {
  beginRun();
  // A device out of reach before the start counts as cancelled; one lost later, during the wait,
  // counts as failed.
  if (!ensureConnection(*this, sink)) return UninstallCancelled;
  CowString arguments;
  arguments.format(u"%s %s", provider(), programName());
  if (!startTool(target(), u"unload.exe", arguments)) return UninstallFailed;
  // The device deletes the script once the program is gone.
  return waitForUninstaller(*this, sink, scriptPath_);
}

UninstallResult UnloadUninstallStep::forceRemove(InstallerController&, UninstallProgressSink*) {
  deleteFiles(target(), files());
  target().deleteFile(scriptPath_);
  CowString key;
  // The same two words, joined by one space, that run passes to "unload.exe".
  key.format(u"SOFTWARE\\Apps\\%s %s", provider(), programName());
  target().regDeleteKey(HKEY_LOCAL_MACHINE, key, platform::RegistryViewDefault);
  return UninstallDone;
}

UninstallResult CabUninstallStep::run(InstallerController& controller,
                                      UninstallProgressSink* sink) {
  beginRun();
  if (!ensureConnection(*this, sink)) return UninstallCancelled;
  CowString marker;
  // The marker has to exist before the tool starts: the wait takes a missing file as completion,
  // so its first check would otherwise report the removal done at once.
  if (!createUninstallMarker(*this, marker)) return UninstallFailed;
  CowString cab;
  if (!extractUninstallerCab(*this, controller, cab)) return UninstallFailed;
  // The uninstaller CAB removes the program, then the marker.
  if (!startTool(target(), u"wceload.exe", u"/noui \"" + cab + u"\"")) return UninstallFailed;
  return waitForUninstaller(*this, sink, marker);
}

UninstallResult CabUninstallStep::forceRemove(InstallerController&, UninstallProgressSink*) {
  deleteFiles(target(), files());
  return UninstallDone;
}

std::uint32_t chooseSampleFiles(DeviceUninstallStep& step) {
  const auto count = static_cast<std::uint32_t>(step.files_.size());
  step.samples_.clear();
  // An empty list leaves no samples; updateRemovalProgress then returns before it divides by their
  // number.
  if (count <= 20) {
    for (std::uint32_t i = 0; i < count; ++i) step.samples_.push_back(i);
  } else {
    // One file in twenty (floor of n x 0.05); the first file is not sampled.
    const std::uint32_t stride = count / 20;
    // The stride grows with the list, so the number of samples stays small. 21 files give stride 1
    // and the indices 1 to 20; 400 files give stride 20 and the indices 20, 40 up to 380, which
    // are 19 samples. More than 20 files means a stride of at least 1, so the loop ends.
    for (std::uint32_t i = stride; i < count; i += stride) step.samples_.push_back(i);
  }
  return static_cast<std::uint32_t>(step.samples_.size());
}

bool ensureConnection(DeviceUninstallStep& step, UninstallProgressSink* sink) {
  platform::PlatformAccess& target = step.target();
  if (!target.checkConnectionLost(sink)) return true;
  std::int32_t kind = 0;
  // Only the returned state matters here; the detected kind is dropped.
  if (target.getDeviceType(kind, true) == platform::DeviceConnected) return true;
  for (;;) {
    if (sink != nullptr && !sink->askReconnect(0, 0)) return false;
    const bool reconnected = target.reconnect();
    if (sink == nullptr || reconnected) return reconnected;
  }
}

UninstallResult waitForUninstaller(DeviceUninstallStep& step, UninstallProgressSink* sink,
                                   const CowString& watchedPath) {
  DWORD lastProgressTime = GetTickCount();
  std::uint32_t polls = 0;
  std::uint32_t checks = 0;
  std::uint32_t best = 0;
  for (;;) {
    Sleep(kPollMilliseconds);
    // This ends the waiting only. The tool already started on the device is not stopped.
    if (sink != nullptr && sink->isCancelled()) return UninstallCancelled;
    if (++polls < kPollsPerCheck) continue;
    polls = 0;
    // The connection is settled before the file is looked up, so that a missing file is not
    // confused with an unreachable device.
    if (!ensureConnection(step, sink)) return UninstallFailed;
    if (!step.target().exists(watchedPath, nullptr)) {
      Sleep(kSettleMilliseconds);
      return UninstallDone;
    }
    if (++checks == kChecksPerProgress) {
      checks = 0;
      if (!updateRemovalProgress(step, sink)) return UninstallFailed;
      // Only a new highest value restarts the stall clock. Without a sink the progress stays 0, so
      // the wait ends 360000 ms after it began unless the file goes first; likewise the clock is
      // not restarted once every sample is gone.
      if (step.getProgress() > best) {
        best = step.getProgress();
        lastProgressTime = GetTickCount();
      }
    }
    // Unsigned: a wrap of the tick count does not end the wait early.
    if (static_cast<DWORD>(GetTickCount() - lastProgressTime) >= kStallMilliseconds) {
      return UninstallFailed;
    }
  }
}

bool updateRemovalProgress(DeviceUninstallStep& step, UninstallProgressSink* sink) {
  const std::vector<std::uint32_t>& samples = step.samples();
  const auto total = static_cast<std::uint32_t>(samples.size());
  std::uint32_t progress = step.getProgress();
  if (sink == nullptr || progress >= total) return true;
  CowString tested;
  // Stops at the first sample that still exists. Later samples that are already gone are counted
  // once that one disappears, so the progress never moves back within a run.
  while (progress < total) {
    tested = step.files()[samples[progress]];
    if (step.target().exists(tested, nullptr)) break;
    ++progress;
  }
  step.setProgress(progress);
  // With 8 samples and the first 2 gone this reports the third file and 25 percent. The product is
  // formed in 64 bits so that it cannot overflow before the division.
  sink->progress(tested, static_cast<std::uint32_t>(std::uint64_t{progress} * 100 / total), 0);
  return true;
}

bool createUninstallMarker(DeviceUninstallStep& step, CowString& markerPath) {
  platform::PlatformAccess& target = step.target();
  const CowString folder = uninstallWorkFolder(target);
  if (!platform::createDirectories(target, folder)) return false;
  // Set before the file is opened, so the path alone does not prove that the marker exists; the
  // return value does.
  markerPath = platform::joinPath(folder, kMarkerName);
  const std::int32_t file = target.openFileForWrite(markerPath);
  if (file == platform::kNoFile) return false;
  return target.closeFile(file);
}

bool extractUninstallerCab(DeviceUninstallStep& step, InstallerController& controller,
                           CowString& cabPath) {
  // A step with the current names on Wm6 asks for "SignedCabUninstallerNew"; one with other names
  // on another platform asks for "CabUninstallerLegacy".
  CowString entry(controller.getTargetPlatform() == core::PlatformWm6 ? u"Signed" : u"");
  entry += u"CabUninstaller";
  entry += isCurrentCabNames(step, controller) ? u"New" : u"Legacy";
  std::vector<std::uint8_t> bytes;
  if (!controller.getPayloadArchive().extractToBuffer(entry, bytes)) return false;
  CowString path = platform::joinPath(uninstallWorkFolder(step.target()), kCabName);
  // The fallback folder is spelt with "/", so its path becomes "\Application Data\Volatile\" and
  // the CAB name. The same spelling is used for writing the file and in the "wceload.exe" command
  // line.
  path.replaceChar(u'/', u'\\');
  if (!platform::writeWholeFile(step.target(), bytes, path)) return false;
  cabPath = path;
  return true;
}

}  // namespace instlogic
