// The 7z archive writer against the 7-Zip tool with the same settings (LZMA,
// level 5, 2 MiB dictionary, one thread) on one generated 64 MiB folder of
// mixed files: text, records, noise and zero runs, from a few bytes to
// several MiB. Prints the time ratio after the table, then both archive sizes
// and their ratio. The folder lies in a temporary device of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/MixedFolder.h"
#include "bench/RatioReporter.h"
#include "instlogic/sevenzip/SevenZipWriter.h"
#include "platform/WinCePlatformAccess.h"
#include "shim/kernel/Device.h"
#include "testsupport/ScratchDevice.h"

namespace {

constexpr const char* kToolCommand = "7zz a -t7z -m0=LZMA -mx=5 -md=2m -mmt=1";

std::uint64_t gOurSize = 0;
std::uint64_t gToolSize = 0;

void BM_SevenZipWriter(benchmark::State& state) {
  const auto& files = bench::mixedFolder();
  auto platform = std::make_shared<platform::WinCePlatformAccess>();
  for (auto _ : state) {
    instlogic::SevenZipWriter writer;
    bool written = writer.open(platform, u"\\bench\\ours.7z");
    for (const bench::MixedFile& file : files) {
      written = written && writer.addFile(file.devicePath.c_str(), file.archiveName.c_str());
    }
    if (!writer.finish(nullptr) || !written) {
      state.SkipWithError("our writer failed");
      return;
    }
  }
  gOurSize = std::filesystem::file_size(shim::hostPathOf(u"\\bench\\ours.7z"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench::kMixedFolderBytes));
}

void BM_SevenZipTool(benchmark::State& state) {
  gToolSize = bench::archiveMixedFolderWithTool(state, kToolCommand);
}

// Wall time for both: the tool runs in a process of its own.
BENCHMARK(BM_SevenZipWriter)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_SevenZipTool)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const testsupport::ScratchDevice device;

  const int result = bench::runWithRatios(
      argc, argv,
      {{"7z archive of 64 MiB", "BM_SevenZipWriter/iterations:2/real_time",
        "BM_SevenZipTool/iterations:2/real_time", "7zz"}},
      [] {
        if (gOurSize == 0 || gToolSize == 0) return;
        std::printf(
            "7z archive size: ours %llu bytes, 7zz %llu bytes: ours is %.3fx the size of 7zz's\n",
            static_cast<unsigned long long>(gOurSize), static_cast<unsigned long long>(gToolSize),
            static_cast<double>(gOurSize) / static_cast<double>(gToolSize));
      });
  return result;
}
