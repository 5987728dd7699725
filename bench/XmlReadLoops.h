// The timed loops of the XML read benchmarks, shared by the installed-log and
// XML benchmarks: each iteration reads the whole document, either with the
// XML reader and CountingXmlHandler or with libexpat's bare parse
// (ExpatCounting.h), and checks that it held `files` "File" elements; a
// refused document ends the benchmark with `refusal` as its error.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/CountingXmlHandler.h"
#include "bench/ExpatCounting.h"
#include "zelutils/formats/XmlReader.h"

namespace bench {

inline void readWithXmlReader(benchmark::State& state, const std::vector<std::uint8_t>& document,
                              long files, const char* refusal) {
  for (auto _ : state) {
    CountingXmlHandler handler;
    zelutils::XmlReader reader;
    if (!reader.open(document.data(), document.size()) || !reader.parse(handler) ||
        handler.files != files) {
      state.SkipWithError(refusal);
      break;
    }
    benchmark::DoNotOptimize(handler.units);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(document.size()));
}

inline void readWithExpat(benchmark::State& state, const std::vector<std::uint8_t>& document,
                          long files, const char* refusal) {
  for (auto _ : state) {
    ExpatCounts counts;
    if (!expatParse(document, counts) || counts.files != files) {
      state.SkipWithError(refusal);
      break;
    }
    benchmark::DoNotOptimize(counts.bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(document.size()));
}

}  // namespace bench
