/*
 * Keeps one process-wide function pointer in an atomic, so a report calls either the default debug
 * output writer or the hook last installed.
 */
#include "zelutils/AssertionHook.h"

#include <atomic>
#include <string>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/DebugOutput.h"

namespace zelutils {
namespace {

void writeToDebugOutput(const char* sourceFile, int line, const char* message) {
  const std::string text = std::string("assertion failed: ") + (message ? message : "") + " " +
                           (sourceFile ? sourceFile : "") + ":" + std::to_string(line) + "\n";
  OutputDebugStringW(shim::fromUtf8(text).c_str());
}

std::atomic<AssertionHook> gHook{&writeToDebugOutput};

}  // namespace

void setAssertionHook(AssertionHook hook) {
  // Null is swapped for the default here, so reportAssertion can call the loaded pointer
  // unchecked.
  gHook.store(hook != nullptr ? hook : &writeToDebugOutput);
}

void reportAssertion(const char* sourceFile, int line, const char* message) {
  gHook.load()(sourceFile, line, message);
}

}  // namespace zelutils
