// Adler-32 against zlib's adler32, SHA-1 against libcrypto's SHA1, over
// buffers of 4 KiB to 64 MiB (one buffer hashed whole per iteration). Prints
// the time ratio of ours to the reference after the benchmark table, and the
// implementation our digests chose on this processor.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "zelutils/formats/Digests.h"

namespace {

// Our digests and the reference libraries hash prefixes of the same random buffer, which buffer()
// fills on its first call, before the timed loop. sizes() registers a run for each entry of
// kSizes, and main builds the comparisons from the same table, so a size added there reaches both.
constexpr std::int64_t kSizes[] = {4 << 10, 1 << 20, 64 << 20};
// Must not be below the largest entry of kSizes, or the hashes would read past the end of the
// buffer.
constexpr std::size_t kLargest = 64u << 20;

const std::vector<std::uint8_t>& buffer() {
  static const std::vector<std::uint8_t> data = [] {
    std::vector<std::uint8_t> bytes(kLargest);
    // The fixed seed gives the same bytes in every run of the program.
    std::mt19937 random(1);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
  }();
  return data;
}

void BM_Adler32_Ours(benchmark::State& state) {
  const std::uint8_t* data = buffer().data();
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    // A fresh object for each iteration, so that no state carries over; the reference calls start
    // anew each time too.
    zelutils::Adler32 adler;
    adler.update(size, data);
    benchmark::DoNotOptimize(adler.value());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Adler32_Zlib(benchmark::State& state) {
  const std::uint8_t* data = buffer().data();
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    // 1 is the starting value of Adler-32. The length is a uInt, which holds 64 MiB easily.
    benchmark::DoNotOptimize(adler32(1L, data, static_cast<uInt>(size)));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Sha1_Ours(benchmark::State& state) {
  const std::uint8_t* data = buffer().data();
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    zelutils::Sha1 sha;
    sha.update(size, data);
    std::uint8_t digest[20];
    sha.final(20, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Sha1_OpenSsl(benchmark::State& state) {
  const std::uint8_t* data = buffer().data();
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    unsigned char digest[20];
    // The one-shot call covers set-up, hashing and final padding, the same work as the Sha1 object
    // above.
    SHA1(data, size, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void sizes(benchmark::internal::Benchmark* benchmark) {
  for (std::int64_t size : kSizes) benchmark->Arg(size);
}

BENCHMARK(BM_Adler32_Ours)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Adler32_Zlib)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sha1_Ours)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sha1_OpenSsl)->Apply(sizes)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<bench::Comparison> comparisons;
  for (std::int64_t size : kSizes) {
    // Arg() appends the size to the benchmark's name in this form, such as "/1048576"; any
    // difference would leave the comparison without its runs.
    const std::string suffix = "/" + std::to_string(size);
    // 4096 becomes "4 KiB" and 1048576 "1 MiB". The shifts drop remainders, so sizes should be
    // whole units.
    const std::string label = size >= (1 << 20) ? std::to_string(size >> 20) + " MiB"
                                                : std::to_string(size >> 10) + " KiB";
    comparisons.push_back(
        {"Adler-32 (" + std::string(zelutils::Adler32::kernelName()) + ") on " + label,
         "BM_Adler32_Ours" + suffix, "BM_Adler32_Zlib" + suffix, "zlib"});
    comparisons.push_back({"SHA-1 (" + std::string(zelutils::Sha1::kernelName()) + ") on " + label,
                           "BM_Sha1_Ours" + suffix, "BM_Sha1_OpenSsl" + suffix, "libcrypto"});
  }
  return bench::runWithRatios(argc, argv, comparisons);
}
