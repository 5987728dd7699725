// The generated folder that the archive benchmarks compress, and the 7-Zip
// tool's run over it that they compare with: "\bench\data" on the
// benchmark's device, 64 MiB of mixed files (text, records, noise and zero
// runs, from a few bytes to several MiB) in 37 subfolders, made from a fixed
// seed so that every run archives the same bytes.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "shim/kernel/Device.h"

namespace bench {

inline constexpr std::uint64_t kMixedFolderBytes = 64ull << 20;

struct MixedFile {
  std::u16string devicePath;   // "\bench\data\dir3\file3.txt"
  std::u16string archiveName;  // "data/dir3/file3.txt"
};

inline std::u16string widened(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

// File contents of four kinds, from a fixed seed so every run archives the
// same bytes.
inline std::string makeMixedContent(std::mt19937& random, std::size_t size, int kind) {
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
inline const std::vector<MixedFile>& mixedFolder() {
  static const std::vector<MixedFile> files = [] {
    std::vector<MixedFile> result;
    std::mt19937 random(20240601);
    std::uint64_t total = 0;
    for (int index = 0; total < kMixedFolderBytes; ++index) {
      std::size_t size = index % 20 == 19 ? 2'000'000 + random() % 4'000'000
                         : index % 5 == 4 ? 64'000 + random() % 600'000
                                          : random() % 16'000;
      size = static_cast<std::size_t>(std::min<std::uint64_t>(size, kMixedFolderBytes - total));
      const std::string name = "data/dir" + std::to_string(index % 37) + "/file" +
                               std::to_string(index) + (index % 4 == 2 ? ".bin" : ".txt");
      const std::filesystem::path host = shim::hostPathOf(u"\\bench\\" + widened(name));
      std::filesystem::create_directories(host.parent_path());
      const std::string content = makeMixedContent(random, size, index % 4);
      std::ofstream(host, std::ios::binary)
          .write(content.data(), static_cast<std::streamsize>(content.size()));
      std::u16string devicePath = u"\\bench\\" + widened(name);
      for (char16_t& unit : devicePath) {
        if (unit == u'/') unit = u'\\';
      }
      result.push_back({devicePath, widened(name)});
      total += size;
    }
    return result;
  }();
  return files;
}

// The reference of the archive benchmarks: the 7-Zip tool, run as
// toolCommand (the tool with its settings, "7zz a -t7z ..."), archives the
// folder into "\bench\tool.7z" once per iteration. Answers the archive's
// size, or 0 when the tool is missing or failed (the state says which).
inline std::uint64_t archiveMixedFolderWithTool(benchmark::State& state, const char* toolCommand) {
  mixedFolder();
  if (std::system("command -v 7zz >/dev/null 2>&1") != 0) {
    state.SkipWithError("7zz not on PATH: install the 7zip package");
    return 0;
  }
  const std::filesystem::path folder = shim::hostPathOf(u"\\bench");
  const std::filesystem::path archive = folder / "tool.7z";
  const std::string command = "cd '" + folder.string() + "' && " + toolCommand + " '" +
                              archive.string() + "' data >/dev/null";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(archive);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("7zz failed");
      return 0;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMixedFolderBytes));
  return std::filesystem::file_size(archive);
}

}  // namespace bench
