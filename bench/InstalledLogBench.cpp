// The installed log written and read for a product of 20,000 files in 500
// folders. Beside it the XML reader alone runs over the same bytes with a
// handler that only counts, so the table shows what the model adds, and
// libexpat's bare parse of the same bytes is the reference the log's parse is
// measured against (target: 1.5 times its speed).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "bench/XmlReadLoops.h"
#include "instlogic/installed/InstalledLog.h"

namespace {

using zelutils::CowString;

// Times writing and parsing of one generated log. sampleLog() builds the model, document()
// serialises it once, and the three reading benchmarks all take those same bytes, so their times
// can be divided by each other. The two constants also give the file count that a parsed log must
// have, so changing them changes both the data and the check.
constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 40;  // 20,000 files in all

// Widens each char to one 16-bit unit without decoding, which is right only for ASCII text such as
// the names built here.
CowString wide(const std::string& text) {
  std::u16string result(text.begin(), text.end());
  return CowString(result.c_str());
}

const instlogic::InstalledLog& sampleLog() {
  static const instlogic::InstalledLog log = [] {
    instlogic::InstalledLog result;
    result.setProgramName(u"Field Tools");
    result.setTargetDir(u"\\Program Files\\Field Tools");
    auto feature = std::make_shared<core::Feature>();
    feature->setName(u"Main");
    feature->clearFolders();
    for (int f = 0; f < kFolders; ++f) {
      const std::string folderName = "\\Program Files\\Field Tools\\Module " + std::to_string(f);
      auto folder = std::make_shared<core::FolderNode>(wide(folderName));
      // f * kFilesPerFolder + i numbers the files across folders, so no name repeats: folder 3,
      // file 5 is file_125.dat, and the last is file_19999.dat.
      for (int i = 0; i < kFilesPerFolder; ++i) {
        auto file = std::make_shared<core::FileNode>(
            wide(folderName + "\\file_" + std::to_string(f * kFilesPerFolder + i) + ".dat"));
        // Gives flag value 8 to i = 0, 3, ... 39, which is 14 files in each folder and 7,000 in
        // all, so the log holds both flag values.
        file->setFlags(i % 3 == 0 ? 8 : 0);
        folder->addChild(file);
      }
      feature->addFolder(folder);
    }
    result.addFeature(feature);
    return result;
  }();
  return log;
}

// Aborts if the log can't be written, because no reading benchmark has any input without these
// bytes.
const std::vector<std::uint8_t>& document() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> result;
    if (!sampleLog().write(result)) std::abort();
    return result;
  }();
  return bytes;
}

unsigned fileCount(const instlogic::InstalledLog& log) {
  unsigned files = 0;
  for (unsigned i = 0; i < log.getFeatureCount(); ++i) files += log.getFeature(i)->fileCount();
  return files;
}

void BM_InstalledLogWrite(benchmark::State& state) {
  std::vector<std::uint8_t> bytes;
  for (auto _ : state) {
    if (!sampleLog().write(bytes)) {
      state.SkipWithError("the log was not written");
      break;
    }
    benchmark::DoNotOptimize(bytes.data());
  }
  // The buffer is reused across iterations, so this also fails if write() appends to it instead of
  // replacing its contents. Only the last output is compared, outside the timed loop.
  if (bytes != document()) state.SkipWithError("the writer is not deterministic");
  // Widening before the multiplication keeps a long run's byte total from overflowing a narrower
  // type.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(document().size()));
}

void BM_InstalledLogParse(benchmark::State& state) {
  const auto& bytes = document();
  {
    // What the log holds is checked once, outside the timed parses.
    instlogic::InstalledLog log;
    if (!log.parse(bytes) || fileCount(log) != kFolders * kFilesPerFolder) {
      state.SkipWithError("the log was refused");
      return;
    }
  }
  for (auto _ : state) {
    // A new log for each iteration means that every parse starts from an empty model. Its
    // destruction at the end of the body is timed too.
    instlogic::InstalledLog log;
    if (!log.parse(bytes)) {
      state.SkipWithError("the log was refused");
      break;
    }
    benchmark::DoNotOptimize(log.getFeatureCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}

void BM_XmlReadAlone(benchmark::State& state) {
  bench::readWithXmlReader(state, document(), kFolders * kFilesPerFolder,
                           "the XML reader refused the log");
}

void BM_ExpatParse(benchmark::State& state) {
  bench::readWithExpat(state, document(), kFolders * kFilesPerFolder, "libexpat refused the log");
}

BENCHMARK(BM_InstalledLogWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstalledLogParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlReadAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatParse)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The strings must match the registered function names, since they pick the two results of each
  // ratio. Both rows measure the same parse, and only the libexpat row carries the 1.5 target.
  return bench::runWithRatios(
      argc, argv,
      {
          {"Installed log parse", "BM_InstalledLogParse", "BM_XmlReadAlone",
           "the XML reader alone"},
          {"Installed log parse", "BM_InstalledLogParse", "BM_ExpatParse", "libexpat", 1.5},
      });
}
