// Counts the reports sent to the assertion hook while it lives.
#pragma once

#include <atomic>

#include "zelutils/AssertionHook.h"

namespace zelutils::tests {

class AssertionRecorder {
 public:
  AssertionRecorder() {
    count_ = 0;
    setAssertionHook([](const char*, int, const char*) { ++count_; });
  }
  ~AssertionRecorder() { setAssertionHook(nullptr); }
  AssertionRecorder(const AssertionRecorder&) = delete;
  AssertionRecorder& operator=(const AssertionRecorder&) = delete;

  int count() const { return count_; }

 private:
  static inline std::atomic<int> count_{0};
};

}  // namespace zelutils::tests
