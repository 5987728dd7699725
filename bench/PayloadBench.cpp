// Decoding a 64 MiB LZMA payload entry through PayloadArchive::extract into a
// FileSink, against `xz --format=lzma -dc` and `7zz e` on the same stream in
// the same run. The content is generated to compress like program files
// (text, records, machine-code-like bytes, zero runs); it is encoded once
// with the LZMA SDK's encoder at level 5 with a 2 MiB dictionary. Prints the
// throughputs and time ratios after the table, then the compression ratio.
// Everything lies in a temporary device of its own.
//
// Beside them, the decoder alone: the stream decoded from memory into a sink
// that drops the bytes, against `xz` writing to /dev/null, which shows how
// much of the extraction is the LZMA decoder and how much the file writes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/GeneratedContent.h"
#include "bench/RatioReporter.h"
#include "instlogic/payload/EntryDecoders.h"
#include "instlogic/payload/FileSink.h"
#include "instlogic/payload/PackageWriter.h"
#include "instlogic/payload/PayloadArchive.h"
#include "platform/WinCePlatformAccess.h"
#include "shim/kernel/Device.h"
#include "testsupport/ScratchDevice.h"
#include "tools/packaging/Compression.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kContentBytes = 64ull << 20;

Bytes generateContent() { return bench::generateProgramContent(kContentBytes, 20240601); }

void writeHostFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The stream as the tools read it, for the decoder alone.
Bytes gStream;

// The stream, once: as the one entry of "\bench\payload.kires" and on its
// own as "stream.lzma" for the tools.
std::uint64_t gStreamSize = 0;
bool prepare() {
  static const bool prepared = [] {
    // Level 5 with a 2 MiB dictionary, as the packer writes entries.
    const Bytes stream = packaging::lzmaCompress(generateContent());
    gStreamSize = stream.size();
    gStream = stream;
    writeHostFile(shim::hostPathOf(u"\\bench\\stream.lzma"), stream);
    Bytes payload;
    packaging::VectorOutputStream output(payload);
    instlogic::PackageWriter writer(nullptr, output, 0);
    instlogic::MemoryInputStream input(stream);
    int error = 0;
    if (!writer.addEntry(u"Data", instlogic::CompressionLzma, input, kContentBytes, error) ||
        !writer.finish(error)) {
      return false;
    }
    writeHostFile(shim::hostPathOf(u"\\bench\\payload.kires"), payload);
    return true;
  }();
  return prepared;
}

void BM_PayloadExtract(benchmark::State& state) {
  if (!prepare()) {
    state.SkipWithError("preparing the stream failed");
    return;
  }
  auto platform = std::make_shared<platform::WinCePlatformAccess>();
  instlogic::PayloadArchive archive(*platform);
  int error = 0;
  if (!archive.load(u"\\bench\\payload.kires", error)) {
    state.SkipWithError("the payload does not load");
    return;
  }
  for (auto _ : state) {
    instlogic::FileSink sink;
    if (!sink.open(platform, u"\\bench\\ours.bin") || !archive.extract(u"Data", sink)) {
      state.SkipWithError("extraction failed");
      return;
    }
  }
  if (std::filesystem::file_size(shim::hostPathOf(u"\\bench\\ours.bin")) != kContentBytes)
    state.SkipWithError("extraction gave the wrong size");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kContentBytes));
}

class DiscardingSink : public instlogic::ExtractionSink {
 public:
  void start(std::uint64_t) override {}
  bool write(std::uint32_t count, const std::uint8_t*) override {
    received += count;
    return true;
  }
  bool finish() override { return true; }

  std::uint64_t received = 0;
};

void BM_LzmaDecodeOnly(benchmark::State& state) {
  if (!prepare()) {
    state.SkipWithError("preparing the stream failed");
    return;
  }
  for (auto _ : state) {
    DiscardingSink sink;
    if (!instlogic::decodeLzmaFromMemory(gStream, gStream.size(), sink) ||
        sink.received != kContentBytes) {
      state.SkipWithError("decoding failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kContentBytes));
}

// Runs a shell command in the bench folder once per iteration.
void runTool(benchmark::State& state, const char* tool, const std::string& command,
             const char* output) {
  if (!prepare()) {
    state.SkipWithError("preparing the stream failed");
    return;
  }
  if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0) {
    state.SkipWithError((std::string(tool) + " not on PATH").c_str());
    return;
  }
  const std::filesystem::path folder = shim::hostPathOf(u"\\bench");
  const std::string full = "cd '" + folder.string() + "' && " + command;
  for (auto _ : state) {
    if (std::system(full.c_str()) != 0) {
      state.SkipWithError((std::string(tool) + " failed").c_str());
      return;
    }
  }
  if (output != nullptr && std::filesystem::file_size(folder / output) != kContentBytes)
    state.SkipWithError((std::string(tool) + " gave the wrong size").c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kContentBytes));
}

void BM_XzDecode(benchmark::State& state) {
  runTool(state, "xz", "xz --format=lzma -dc stream.lzma > xz.bin", "xz.bin");
}

void BM_XzDecodeOnly(benchmark::State& state) {
  runTool(state, "xz", "xz --format=lzma -dc stream.lzma > /dev/null", nullptr);
}

void BM_SevenZipDecode(benchmark::State& state) {
  runTool(state, "7zz", "7zz e -y -bso0 -bsp0 -o7zz stream.lzma", "7zz/stream");
}

// Wall time for all: the tools run in processes of their own.
BENCHMARK(BM_PayloadExtract)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_XzDecode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SevenZipDecode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LzmaDecodeOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_XzDecodeOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const testsupport::ScratchDevice device;

  const int result = bench::runWithRatios(
      argc, argv,
      {{"LZMA entry of 64 MiB", "BM_PayloadExtract/iterations:3/real_time",
        "BM_XzDecode/iterations:3/real_time", "xz"},
       {"LZMA entry of 64 MiB", "BM_PayloadExtract/iterations:3/real_time",
        "BM_SevenZipDecode/iterations:3/real_time", "7zz"},
       {"LZMA decoder alone, to nothing", "BM_LzmaDecodeOnly/iterations:3/real_time",
        "BM_XzDecodeOnly/iterations:3/real_time", "xz to /dev/null"}},
      [] {
        if (gStreamSize == 0) return;
        std::printf("LZMA stream: %llu bytes for %llu, ratio %.3f\n",
                    static_cast<unsigned long long>(gStreamSize),
                    static_cast<unsigned long long>(kContentBytes),
                    static_cast<double>(gStreamSize) / static_cast<double>(kContentBytes));
      });
  return result;
}
