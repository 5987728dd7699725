// A full-backup restore (FullBackupRestore::restore) against the 7-Zip tool
// extracting the same archive (7zz x). The generated 64 MiB folder of the 7z
// writer's benchmark is backed up once by BackupCreator; then each round
// restores the archive into an empty target folder of a temporary device,
// and 7zz extracts it into an empty host folder. Prints the time ratio after
// the table and the peak resident memory of one restore in a process of its
// own (this program again, with "--restore-once"): in this process the
// backup set the peak, and memory it freed is reused by the restore without
// raising the peak again.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/MixedFolder.h"
#include "bench/PeakMemory.h"
#include "bench/RatioReporter.h"
#include "instlogic/backup/BackupCreator.h"
#include "instlogic/backup/FullBackupRestore.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/WinCePlatformAccess.h"
#include "shim/kernel/Device.h"
#include "testsupport/ScratchDevice.h"

namespace {

constexpr const char16_t* kDefinitionPath = u"\\bench\\definition.xml";
constexpr const char16_t* kArchivePath = u"\\bench\\backup.7z";
constexpr const char16_t* kTargetFolder = u"\\bench\\restored";

// The controller of both steps. The item's folder is
// "\bench\<PROGRAMNAME>": "data" for the backup, "restored" for the restore.
struct Controller {
  Controller() {
    instlogic::InstallerOptions options;
    options.createBackup = true;
    options.backupDefinitionFile = kDefinitionPath;
    options.backupArchive = kArchivePath;
    controller = std::make_unique<instlogic::InstallerController>(options, platform, platform);
    controller->getInstallData().settings().setProgramVersion(u"1.0.0");
    controller->getInstallData().settings().setProgramName(u"restored");
  }
  std::shared_ptr<platform::WinCePlatformAccess> platform =
      std::make_shared<platform::WinCePlatformAccess>();
  std::unique_ptr<instlogic::InstallerController> controller;
};

// The backup both sides read, made once.
struct Backup : Controller {
  Backup() {
    bench::mixedFolder();
    std::ofstream(shim::hostPathOf(kDefinitionPath), std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Backup>\n <Option name=\"Data\">\n"
           "  <ItemDesc folder-mobile=\"\\bench\\[PROGRAMNAME]\" include-filter=\"*\"/>\n"
           " </Option>\n</Backup>\n";
    controller->getInstallData().settings().setProgramName(u"data");
    instlogic::BackupCreator creator(*controller);
    made = creator.createBackup(nullptr) == instlogic::BackupDone;
    controller->getInstallData().settings().setProgramName(u"restored");
  }
  bool made = false;
};

// One restore into an empty target in this process: prints the resident
// memory before it and the process's peak, in KiB.
int restoreOnce() {
  std::filesystem::remove_all(shim::hostPathOf(kTargetFolder));
  Controller side;
  instlogic::FullBackupRestore restorer(*side.controller);
  const long before = bench::residentKiB();
  if (restorer.open(kArchivePath) != instlogic::BackupValid || !restorer.restore(nullptr)) return 1;
  std::printf("%ld %ld\n", before, bench::peakResidentKiB());
  return 0;
}

// restoreOnce in a process of its own; false when it failed.
bool restorePeakInOwnProcess(long& beforeKiB, long& peakKiB) {
  // The shell started by popen would be /proc/self/exe of its own.
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  std::FILE* child = ::popen(("exec '" + program + "' --restore-once").c_str(), "r");
  if (child == nullptr) return false;
  const bool read = std::fscanf(child, "%ld %ld", &beforeKiB, &peakKiB) == 2;
  return ::pclose(child) == 0 && read;
}

Backup& backup() {
  static Backup made;
  return made;
}

void BM_FullBackupRestore(benchmark::State& state) {
  Backup& source = backup();
  if (!source.made) {
    state.SkipWithError("the backup failed");
    return;
  }
  const std::filesystem::path target = shim::hostPathOf(kTargetFolder);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(target);
    instlogic::FullBackupRestore restorer(*source.controller);
    state.ResumeTiming();
    if (restorer.open(kArchivePath) != instlogic::BackupValid || !restorer.restore(nullptr)) {
      state.SkipWithError("the restore failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench::kMixedFolderBytes));
}

void BM_SevenZipToolExtract(benchmark::State& state) {
  if (!backup().made) {
    state.SkipWithError("the backup failed");
    return;
  }
  if (std::system("command -v 7zz >/dev/null 2>&1") != 0) {
    state.SkipWithError("7zz not on PATH: install the 7zip package");
    return;
  }
  const std::filesystem::path out = shim::hostPathOf(u"\\tool-out");
  const std::string command = "7zz x -y '-o" + out.string() + "' '" +
                              shim::hostPathOf(kArchivePath).string() + "' >/dev/null";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(out);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("7zz failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench::kMixedFolderBytes));
}

// Wall time for both: the tool runs in a process of its own.
BENCHMARK(BM_FullBackupRestore)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SevenZipToolExtract)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--restore-once") return restoreOnce();
  const testsupport::ScratchDevice device;

  const int result = bench::runWithRatios(
      argc, argv,
      {{"restore of a 64 MiB backup", "BM_FullBackupRestore/iterations:3/real_time",
        "BM_SevenZipToolExtract/iterations:3/real_time", "7zz x"}},
      [] {
        long before = 0;
        long peak = 0;
        if (!backup().made || !restorePeakInOwnProcess(before, peak)) {
          std::printf("the restore in a process of its own failed\n");
          return;
        }
        std::printf(
            "peak resident memory of a restore in a process of its own: %.1f MiB (%.1f MiB above "
            "that process before the restore)\n",
            static_cast<double>(peak) / 1024.0, static_cast<double>(peak - before) / 1024.0);
      });
  return result;
}
