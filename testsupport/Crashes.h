// Real processor faults for the crash-guard tests: made as the processor
// meets them, not reported beforehand by the undefined-behaviour sanitizer.
// And the log of a death test's child, where the test reads it.
#pragma once

#include <cstdio>
#include <string>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/DebugOutput.h"

namespace testsupport {

inline volatile int* volatile gNullTarget = nullptr;
inline volatile int gZeroDivisor = 0;
inline volatile int gNeverNegative = 0;

// SIGSEGV: a write through a null pointer.
__attribute__((no_sanitize_undefined, noinline)) inline void writeThroughNull() {
  *gNullTarget = 1;
}

// SIGFPE: an integer division by zero.
__attribute__((no_sanitize_undefined, noinline)) inline int divideByZero() {
  return 7 / gZeroDivisor;
}

// A recursion that only the end of the stack stops.
__attribute__((noinline)) inline int recurseWithoutEnd(int depth) {
  volatile char pad[2048];
  pad[0] = static_cast<char>(depth);
  if (gNeverNegative < 0) return pad[0];
  return recurseWithoutEnd(depth + 1) + pad[0];
}

inline void overflowTheStack() { std::printf("%d\n", recurseWithoutEnd(0)); }

// The process log's lines (the debug output) on standard error, where a death
// test matches its child's output.
inline void logToStandardError() {
  shim::setDebugOutputSink(
      [](const std::u16string& text) { std::fputs(shim::toUtf8(text).c_str(), stderr); });
}

}  // namespace testsupport
