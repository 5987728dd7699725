// A full backup (BackupCreator::createBackup) against the 7-Zip tool with the
// same archive settings (LZMA, level 5, 2 MiB dictionary, one thread, one
// solid block, no filters, a plain header) on the generated 64 MiB folder of
// the 7z writer's benchmark: a definition with one item naming the folder
// with include "*". Prints the time ratio after the table, then both archive
// sizes and their ratio, and the peak resident memory of our side. The
// folder lies in a temporary device of its own.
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
#include "instlogic/wizard/InstallerController.h"
#include "platform/WinCePlatformAccess.h"
#include "shim/kernel/Device.h"
#include "testsupport/ScratchDevice.h"

namespace {

constexpr const char* kToolCommand =
    "7zz a -t7z -m0=LZMA -mx=5 -md=2m -mmt=1 -ms=on -mf=off -mhc=off";
constexpr const char16_t* kDefinitionPath = u"\\bench\\definition.xml";
constexpr const char16_t* kArchivePath = u"\\bench\\backup.7z";

std::uint64_t gOurSize = 0;
std::uint64_t gToolSize = 0;
long gPeakBeforeKiB = 0;
long gPeakAfterKiB = 0;

void writeDefinition() {
  std::ofstream(shim::hostPathOf(kDefinitionPath), std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Backup>\n <Option name=\"Data\">\n"
         "  <ItemDesc folder-mobile=\"\\bench\\data\" include-filter=\"*\"/>\n"
         " </Option>\n</Backup>\n";
}

void BM_BackupCreator(benchmark::State& state) {
  bench::mixedFolder();
  writeDefinition();
  auto platform = std::make_shared<platform::WinCePlatformAccess>();
  instlogic::InstallerOptions options;
  options.createBackup = true;
  options.backupDefinitionFile = kDefinitionPath;
  options.backupArchive = kArchivePath;
  instlogic::InstallerController controller(options, platform, platform);
  gPeakBeforeKiB = bench::resetPeakResident();
  for (auto _ : state) {
    instlogic::BackupCreator creator(controller);
    if (creator.createBackup(nullptr) != instlogic::BackupDone) {
      state.SkipWithError("the backup failed");
      return;
    }
  }
  gPeakAfterKiB = bench::peakResidentKiB();
  gOurSize = std::filesystem::file_size(shim::hostPathOf(kArchivePath));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench::kMixedFolderBytes));
}

void BM_SevenZipTool(benchmark::State& state) {
  gToolSize = bench::archiveMixedFolderWithTool(state, kToolCommand);
}

// Wall time for both: the tool runs in a process of its own.
BENCHMARK(BM_BackupCreator)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_SevenZipTool)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const testsupport::ScratchDevice device;

  const int result = bench::runWithRatios(
      argc, argv,
      {{"full backup of 64 MiB", "BM_BackupCreator/iterations:2/real_time",
        "BM_SevenZipTool/iterations:2/real_time", "7zz"}},
      [] {
        if (gOurSize != 0 && gToolSize != 0) {
          std::printf(
              "backup archive size: ours %llu bytes, 7zz %llu bytes: ours is %.4fx the size of "
              "7zz's\n",
              static_cast<unsigned long long>(gOurSize), static_cast<unsigned long long>(gToolSize),
              static_cast<double>(gOurSize) / static_cast<double>(gToolSize));
        }
        if (gPeakAfterKiB != 0) {
          std::printf(
              "peak resident memory of our side: %.1f MiB (%.1f MiB above the process before the "
              "backup)\n",
              static_cast<double>(gPeakAfterKiB) / 1024.0,
              static_cast<double>(gPeakAfterKiB - gPeakBeforeKiB) / 1024.0);
        }
      });
  return result;
}
