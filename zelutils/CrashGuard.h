// What happens when a thread of the system crashes: a processor fault (a
// signal, see shim/kernel/Faults.h) or a C++ exception that escapes the
// thread's work.
//
// Two guards exist, each with its own in-crash flag and spin lock:
// - the user-interface guard (UiGuardScope), opened by the program around
//   its start-up and around every window procedure call: crashFilter logs the
//   crash, writes a crash dump into the data folder once and lets crashExit
//   end the process with kCrashExitCode;
// - the worker guard (WorkerGuard), around the body of every worker thread
//   (startGuardedThread): it logs one line with the backtrace, writes no dump
//   and ends the process with kCrashExitCode.
// A crash while the same guard is handling one ends the process at once with
// kCrashInCrashExitCode. With a debugger attached both guards pass the fault
// on, so that the debugger stops at it.
//
// Crash dumps go into the data folder's "SupportInfo/Dumps": "dumps.ini"
// ([Settings] LastDumpIndex) names the last of the slot folders "0" to "9"
// used; each dump empties the next slot, copies the log into it and writes
// the text report "crash.txt", then asks the platform's dump service
// ("CaptureDumpFileOnDevice" of "coredll.dll") for its files and moves them in
// from the platform's dump directory.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>

#include "shim/kernel/Faults.h"

namespace zelutils {

// The orderly end after a handled crash (exit-time functions run, the log is
// finished).
inline constexpr std::uint32_t kCrashExitCode = 0xBADE0000;
// The immediate end after a crash during crash handling.
inline constexpr std::uint32_t kCrashInCrashExitCode = 0xBADEE000;
// The code of a C++ exception that escaped a guarded piece of work.
inline constexpr DWORD kCppExceptionCode = 0xE06D7363;

// How many lines of the log "crash.txt" ends with.
inline constexpr int kCrashReportLogLines = 50;

// The filter of the user-interface guard: logs the exception with the memory
// situation, passes it on with a debugger attached, logs a stack overflow,
// ends the process at once for a crash during crash handling, otherwise logs
// "APPCRASH (...)" and writes a crash dump. EXCEPTION_EXECUTE_HANDLER unless
// mode is 1 or the code is EXCEPTION_FLT_STACK_CHECK.
int crashFilter(EXCEPTION_POINTERS* pointers, const char* sourceFile, int line, int mode);

// The handler after crashFilter: mode 0 marks the crash and ends the process
// with kCrashExitCode; any other mode returns 0.
int crashExit(int mode);

// Writes the next dump slot (see above). pointers, sourceFile and line go
// into "crash.txt"; without them it reports no exception. True when every
// step succeeded; every failure is logged with an "APPCRASH: " line.
bool writeCrashDump(const EXCEPTION_POINTERS* pointers = nullptr, const char* sourceFile = nullptr,
                    int line = 0);

// The exception record of a C++ exception that escaped a guarded piece of
// work: code kCppExceptionCode, no address, no registers.
struct CppExceptionRecord {
  EXCEPTION_RECORD record{};
  CONTEXT context{};
  EXCEPTION_POINTERS pointers{&record, &context};

  CppExceptionRecord() { record.ExceptionCode = kCppExceptionCode; }
  CppExceptionRecord(const CppExceptionRecord&) = delete;
  CppExceptionRecord& operator=(const CppExceptionRecord&) = delete;
};

// The user-interface guard on the calling thread for its lifetime, with the
// guard site's source file and line (a literal: it is kept) and the mode
// given to crashFilter and crashExit.
class UiGuardScope {
 public:
  UiGuardScope(const char* sourceFile, int line, int mode);

  // A C++ exception that escaped the guarded work, handled like a fault
  // (code kCppExceptionCode); in mode 0 the process ends here.
  void handleEscapedException(const std::exception* exception);

 private:
  const char* sourceFile_;
  int line_;
  int mode_;
  shim::FaultScope scope_;
};

// The worker guard on the calling thread for its lifetime.
class WorkerGuard {
 public:
  WorkerGuard();

  // A C++ exception that escaped the worker's body (exception null for one
  // that is no std::exception): handled like a fault; the process ends here
  // unless a debugger is attached.
  void handleEscapedException(const std::exception* exception);

 private:
  shim::FaultScope scope_;
};

// Runs a worker body inside the worker guard, handling C++ exceptions that
// escape it (with a debugger attached they go on to the debugger). Every
// worker of the system runs here (startGuardedThread).
void runWorkerBody(const std::function<void()>& body);

}  // namespace zelutils
