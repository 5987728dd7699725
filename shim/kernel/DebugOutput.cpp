/*
 * Passes debug text to the installed sink or, with none set, to a fallback; one mutex guards the
 * sink across threads.
 */
#include "shim/kernel/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "shim/kernel/CodePages.h"

namespace {

std::mutex gSinkMutex;
shim::DebugOutputSink gSink;

void defaultSink(const std::u16string& text) {
  const char* flag = std::getenv("KORVAN_DEBUG_OUTPUT");
  // Checked on every call; "0", "true" or an empty value also drops the text.
  if (flag == nullptr || std::strcmp(flag, "1") != 0) return;
  std::string utf8 = shim::toUtf8(text);
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void OutputDebugStringW(LPCWSTR text) {
  if (text == nullptr) return;
  std::u16string copy(text);
  shim::DebugOutputSink sink;
  {
    // Only the copy happens under the lock, so a running sink can call setDebugOutputSink without
    // deadlock.
    std::lock_guard<std::mutex> lock(gSinkMutex);
    sink = gSink;
  }
  if (sink) {
    sink(copy);
  } else {
    defaultSink(copy);
  }
}

namespace shim {

void setDebugOutputSink(DebugOutputSink sink) {
  std::lock_guard<std::mutex> lock(gSinkMutex);
  gSink = std::move(sink);
}

}  // namespace shim
