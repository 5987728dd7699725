// An ExtractionSink for the decoder tests: records the announced total, the
// size of every write and the finish calls, keeps the bytes, and can refuse
// the n-th write or fail finish.
#pragma once

#include <cstdint>
#include <vector>

#include "instlogic/payload/ExtractionSink.h"

namespace instlogic::testing {

class RecordingSink : public ExtractionSink {
 public:
  explicit RecordingSink(int refusedWrite = 0) : refusedWrite_(refusedWrite) {}

  void start(std::uint64_t total) override {
    ++starts;
    announced = total;
  }
  bool write(std::uint32_t count, const std::uint8_t* data) override {
    writes.push_back(count);
    if (static_cast<int>(writes.size()) == refusedWrite_) return false;
    bytes.insert(bytes.end(), data, data + count);
    return true;
  }
  bool finish() override {
    ++finishes;
    return finishResult;
  }

  bool finishResult = true;  // what finish reports
  int starts = 0;
  int finishes = 0;
  std::uint64_t announced = 0;
  std::vector<std::uint32_t> writes;
  std::vector<std::uint8_t> bytes;

 private:
  int refusedWrite_;
};

}  // namespace instlogic::testing
