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
#include <random>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "instlogic/sevenzip/SevenZipWriter.h"
#include "platform/WinCePlatformAccess.h"
#include "shim/kernel/Device.h"

namespace {

constexpr std::uint64_t kTotalBytes = 64ull << 20;
constexpr const char* kToolCommand = "7zz a -t7z -m0=LZMA -mx=5 -md=2m -mmt=1";

struct SourceFile {
  std::u16string devicePath;
  std::u16string archiveName;
};

std::uint64_t gOurSize = 0;
std::uint64_t gToolSize = 0;

std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// File contents of four kinds, from a fixed seed so every run archives the
// same bytes.
std::string makeContent(std::mt19937& random, std::size_t size, int kind) {
  static const char* const kWords[] = {"device",  "install", "feature", "version", "storage",
                                       "setting", "the",     "of",      "and",     "program",
                                       "field",   "record",  "value",   "folder",  "license"};
  std::string content;
  content.reserve(size);
  switch (kind) {
    case 0:  // prose
      while (content.size() < size) {
        content += kWords[random() % 15];
        content += random() % 12 == 0 ? ".\r\n" : " ";
      }
      break;
    case 1:  // records with counters
      for (std::uint32_t n = 0; content.size() < size; ++n) {
        content += "<Item Id=\"" + std::to_string(n) + "\" Size=\"" +
                   std::to_string(random() % 100000) + "\" Name=\"" + kWords[n % 15] + "\"/>\r\n";
      }
      break;
    case 2:  // noise
      while (content.size() < size) content += static_cast<char>(random());
      break;
    default:  // zero runs with some noise
      while (content.size() < size) {
        content.append(random() % 4096, '\0');
        for (int i = 0; i < 64; ++i) content += static_cast<char>(random());
      }
      break;
  }
  content.resize(size);
  return content;
}

// Writes the folder "\bench\data" once: many small files, some medium ones
// and a few large ones, kinds taken in turn.
const std::vector<SourceFile>& corpus() {
  static const std::vector<SourceFile> files = [] {
    std::vector<SourceFile> result;
    std::mt19937 random(20240601);
    std::uint64_t total = 0;
    for (int index = 0; total < kTotalBytes; ++index) {
      std::size_t size = index % 20 == 19 ? 2'000'000 + random() % 4'000'000
                         : index % 5 == 4 ? 64'000 + random() % 600'000
                                          : random() % 16'000;
      size = static_cast<std::size_t>(std::min<std::uint64_t>(size, kTotalBytes - total));
      const std::string name = "data/dir" + std::to_string(index % 37) + "/file" +
                               std::to_string(index) + (index % 4 == 2 ? ".bin" : ".txt");
      const std::filesystem::path host = shim::hostPathOf(u"\\bench\\" + wide(name));
      std::filesystem::create_directories(host.parent_path());
      const std::string content = makeContent(random, size, index % 4);
      std::ofstream(host, std::ios::binary)
          .write(content.data(), static_cast<std::streamsize>(content.size()));
      std::u16string devicePath = u"\\bench\\" + wide(name);
      for (char16_t& unit : devicePath) {
        if (unit == u'/') unit = u'\\';
      }
      result.push_back({devicePath, wide(name)});
      total += size;
    }
    return result;
  }();
  return files;
}

void BM_SevenZipWriter(benchmark::State& state) {
  const auto& files = corpus();
  auto platform = std::make_shared<platform::WinCePlatformAccess>();
  for (auto _ : state) {
    instlogic::SevenZipWriter writer;
    bool written = writer.open(platform, u"\\bench\\ours.7z");
    for (const SourceFile& file : files) {
      written = written && writer.addFile(file.devicePath.c_str(), file.archiveName.c_str());
    }
    if (!writer.finish(nullptr) || !written) {
      state.SkipWithError("our writer failed");
      return;
    }
  }
  gOurSize = std::filesystem::file_size(shim::hostPathOf(u"\\bench\\ours.7z"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotalBytes));
}

void BM_SevenZipTool(benchmark::State& state) {
  corpus();
  if (std::system("command -v 7zz >/dev/null 2>&1") != 0) {
    state.SkipWithError("7zz not on PATH: install the 7zip package");
    return;
  }
  const std::filesystem::path folder = shim::hostPathOf(u"\\bench");
  const std::filesystem::path archive = folder / "tool.7z";
  const std::string command = "cd '" + folder.string() + "' && " + kToolCommand + " '" +
                              archive.string() + "' data >/dev/null";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(archive);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("7zz failed");
      return;
    }
  }
  gToolSize = std::filesystem::file_size(archive);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotalBytes));
}

// Wall time for both: the tool runs in a process of its own.
BENCHMARK(BM_SevenZipWriter)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_SevenZipTool)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // A device of its own, removed at the end.
  const std::filesystem::path device =
      std::filesystem::temp_directory_path() /
      ("korvan-sevenzip-bench-" + std::to_string(std::random_device()()));
  setenv("KORVAN_DEVICE", device.c_str(), 1);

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
  std::error_code ignored;
  std::filesystem::remove_all(device, ignored);
  return result;
}
