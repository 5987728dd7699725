/*
 * Routes failed consistency checks to one replaceable hook, held in an atomic so that a thread may
 * report while another swaps it; setting null brings back the process log's report.
 */
#include "zelutils/DbgChk.h"

#include <atomic>

#include "zelutils/AssertionHook.h"
#include "zelutils/Logger.h"

namespace zelutils {
namespace {

void reportToProcessLog(const char* sourceFile, int line, const char* message) {
  Logger::instance().reportCheck(sourceFile, line, message);
}

std::atomic<AssertionHook> gHook{&reportToProcessLog};

}  // namespace

void setAssertionHook(AssertionHook hook) {
  gHook.store(hook != nullptr ? hook : &reportToProcessLog);
}

void dbgchkReport(const char* sourceFile, int line, const char* message) {
  gHook.load()(sourceFile, line, message != nullptr ? message : "");
}

}  // namespace zelutils
