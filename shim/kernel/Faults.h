// Processor faults of the device's threads as the platform's structured
// exceptions, on top of the host's signals. This is the one place of the
// system that installs signal handlers.
//
// A thread that wants its faults handled opens a FaultScope. The scopes of a
// thread form a chain; when SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT hits
// the thread, the handler (running on the thread's own alternate stack, so a
// stack overflow can be reported) turns the signal into an exception record
// and asks the scopes' filters from the innermost out. The first filter that
// answers EXCEPTION_EXECUTE_HANDLER gets its handler run, which is expected to
// end the process. When every filter passes the fault on, the signal's default
// action is restored and the fault ends the process as the host would.
//
// Codes: SIGSEGV and SIGBUS give EXCEPTION_ACCESS_VIOLATION, or
// EXCEPTION_STACK_OVERFLOW for a fault at the low end of the thread's stack;
// SIGILL EXCEPTION_ILLEGAL_INSTRUCTION; SIGFPE EXCEPTION_INT_DIVIDE_BY_ZERO
// for an integer division, else EXCEPTION_FLT_INVALID_OPERATION; SIGABRT
// STATUS_FATAL_APP_EXIT.
//
// A handler that hangs (the fault may have hit the allocator or a lock the
// handler needs) is ended by a watchdog alarm armed on entry: the process ends
// at once with kFaultWatchdogExitCode. The handlers run with their own signal
// not blocked, so a fault inside a handler enters the chain again, where the
// guards recognise it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shim/kernel/Types.h"

inline constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
inline constexpr DWORD EXCEPTION_STACK_OVERFLOW = 0xC00000FD;
inline constexpr DWORD EXCEPTION_FLT_STACK_CHECK = 0xC0000092;
inline constexpr DWORD EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;
inline constexpr DWORD EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;
inline constexpr DWORD EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090;
inline constexpr DWORD STATUS_FATAL_APP_EXIT = 0x40000015;

inline constexpr int EXCEPTION_EXECUTE_HANDLER = 1;
inline constexpr int EXCEPTION_CONTINUE_SEARCH = 0;

inline constexpr DWORD EXCEPTION_MAXIMUM_PARAMETERS = 15;

struct EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  EXCEPTION_RECORD* ExceptionRecord;
  PVOID ExceptionAddress;  // the instruction that faulted
  DWORD NumberParameters;
  // For an access violation: [0] 0 read, 1 write; [1] the address accessed.
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};

// The registers of the interrupted context, in the host processor's order
// (names from shim::contextRegisterName).
struct CONTEXT {
  static constexpr DWORD kMaxRegisters = 40;
  DWORD RegisterCount;
  DWORD64 Registers[kMaxRegisters];
};

struct EXCEPTION_POINTERS {
  EXCEPTION_RECORD* ExceptionRecord;
  CONTEXT* ContextRecord;
};

namespace shim {

// How long a fault handler may run before the watchdog ends the process.
inline constexpr unsigned kFaultWatchdogSeconds = 30;
// The exit code of the watchdog's end (the crash-in-crash code).
inline constexpr std::uint32_t kFaultWatchdogExitCode = 0xBADEE000;

// The name of register index of a CONTEXT ("RIP", "x29").
const char* contextRegisterName(DWORD index);

// One guard on the calling thread's chain, for its lifetime. Scopes nest and
// must end in the reverse order of their start on the same thread. The first
// scope of a thread gives it an alternate signal stack (kept until the thread
// ends); the first scope of the process installs the signal handlers.
class FaultScope {
 public:
  using Filter = std::function<int(EXCEPTION_POINTERS& pointers)>;
  // Run when the filter answered EXCEPTION_EXECUTE_HANDLER; expected not to
  // return (a handler that returns passes the fault on).
  using Handler = std::function<void(EXCEPTION_POINTERS& pointers)>;

  FaultScope(Filter filter, Handler handler);
  ~FaultScope();
  FaultScope(const FaultScope&) = delete;
  FaultScope& operator=(const FaultScope&) = delete;

  // Asks this scope and the ones around it, innermost first, about an
  // exception the caller made itself (a C++ exception caught at a thread's
  // edge). Returns when no filter handled it.
  void raise(EXCEPTION_POINTERS& pointers);

 private:
  Filter filter_;
  Handler handler_;
  FaultScope* outer_;
};

// Whether a debugger traces the process (a non-zero TracerPid in
// /proc/self/status). Safe in a signal handler.
bool isDebuggerAttached();

// Ends the process at once, without exit-time functions or flushed streams,
// with the host status of the 32-bit code (hostExitStatus). Safe in a signal
// handler.
[[noreturn]] void terminateProcessAtOnce(std::uint32_t exitCode);

// The calling thread's stack as text lines, one frame each, innermost first
// (the frames of this call left out).
std::vector<std::string> backtraceLines();

// A text report of a fault, written to a device file (replacing it): the
// code and address, the guard site, the thread, the registers of the
// interrupted context, the calling thread's backtrace and then trailer as it
// is. Null pointers report "no exception". False when the file cannot be
// written.
struct FaultReport {
  const EXCEPTION_POINTERS* pointers = nullptr;
  const char* sourceFile = nullptr;
  int line = 0;
  DWORD threadId = 0;
  std::string_view trailer;
};
bool writeFaultReport(std::u16string_view devicePath, const FaultReport& report);

}  // namespace shim
