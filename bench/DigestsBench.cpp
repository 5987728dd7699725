// Adler-32 against zlib's adler32, SHA-1 against libcrypto's SHA1, on 64 MiB.
// Prints the time ratio of ours to the reference after the benchmark table.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "bench/RatioReporter.h"
#include "zelutils/formats/Digests.h"

namespace {

const std::vector<std::uint8_t>& buffer() {
  static const std::vector<std::uint8_t> data = [] {
    std::vector<std::uint8_t> bytes(64u << 20);
    std::mt19937 random(1);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
  }();
  return data;
}

void BM_Adler32_Ours(benchmark::State& state) {
  const auto& data = buffer();
  for (auto _ : state) {
    zelutils::Adler32 adler;
    adler.update(data.size(), data.data());
    benchmark::DoNotOptimize(adler.value());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(data.size()));
}

void BM_Adler32_Zlib(benchmark::State& state) {
  const auto& data = buffer();
  for (auto _ : state) {
    benchmark::DoNotOptimize(adler32(1L, data.data(), static_cast<uInt>(data.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(data.size()));
}

void BM_Sha1_Ours(benchmark::State& state) {
  const auto& data = buffer();
  for (auto _ : state) {
    zelutils::Sha1 sha;
    sha.update(data.size(), data.data());
    std::uint8_t digest[20];
    sha.final(20, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(data.size()));
}

void BM_Sha1_OpenSsl(benchmark::State& state) {
  const auto& data = buffer();
  for (auto _ : state) {
    unsigned char digest[20];
    SHA1(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(data.size()));
}

BENCHMARK(BM_Adler32_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Adler32_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1_OpenSsl)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithRatios(argc, argv,
                              {
                                  {"Adler-32", "BM_Adler32_Ours", "BM_Adler32_Zlib", "zlib"},
                                  {"SHA-1", "BM_Sha1_Ours", "BM_Sha1_OpenSsl", "libcrypto"},
                              });
}
