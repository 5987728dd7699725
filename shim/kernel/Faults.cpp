/*
 * Turns fatal host signals into device-style exception records and offers them to the faulting
 * thread's scopes. The first FaultScope installs the process-wide handlers; each scope makes sure
 * its thread has its stacks ready and then becomes the head of that thread's chain. On a signal,
 * onFault builds the record and registers, arms a watchdog, and walks the chain from the inside
 * out. If no handler ends the process, the signal gets its default action back and strikes again.
 * The report writer and the process exit at the end are there for handlers to call.
 */
#include "shim/kernel/Faults.h"

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "shim/kernel/Device.h"
#include "shim/kernel/ProcessExit.h"

namespace shim {
namespace {

// SIGABRT is in the list so that abort() reaches the scopes too, not just faults of an
// instruction.
constexpr std::array<int, 5> kFaultSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The handler formats, logs, writes files and walks the stack, all of it
// instrumented by the sanitizers in a debug build: it gets room for that.
constexpr std::size_t kAlternateStackBytes = 512 * 1024;
// A fault this close below (or at) the low end of the stack is an overflow.
constexpr std::uintptr_t kOverflowReachBelow = 256 * 1024;
constexpr std::uintptr_t kOverflowReachAbove = 16 * 1024;
// Deeper stacks are cut at their outermost frames, since backtrace lists the innermost first.
constexpr int kMaxFrames = 64;

// The chain of the thread's scopes, innermost first.
thread_local FaultScope* tInnermost = nullptr;

// The thread's stack and its alternate stack, made by the first scope on the
// thread and given back when the thread ends.
struct ThreadStacks {
  // Stays 0 when the bounds cannot be read; exceptionCodeOf then never reports a stack overflow.
  std::uintptr_t stackLow = 0;
  std::uintptr_t stackHigh = 0;
  void* alternate = nullptr;
  // What sigaltstack replaced; put back when the thread ends.
  stack_t previous{};
  bool ready = false;

  void prepare() {
    if (ready) return;
    // Set before the work, so a failed attempt is not repeated by later scopes on the thread.
    ready = true;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      void* address = nullptr;
      std::size_t size = 0;
      if (pthread_attr_getstack(&attributes, &address, &size) == 0) {
        stackLow = reinterpret_cast<std::uintptr_t>(address);
        stackHigh = stackLow + size;
      }
      pthread_attr_destroy(&attributes);
    }
    // After a stack overflow the ordinary stack has no room left for a handler, so onFault needs
    // memory of its own.
    void* memory = mmap(nullptr, kAlternateStackBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAlternateStackBytes;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, &previous) != 0) {
      // Leaves alternate null, so the destructor neither restores nor unmaps anything.
      munmap(memory, kAlternateStackBytes);
      return;
    }
    alternate = memory;
  }

  ~ThreadStacks() {
    if (alternate == nullptr) return;
    // Whoever had the thread's alternate stack before (the sanitizers) gets
    // it back, so that it frees its own and never ours.
    // A thread that ends from inside a fault handler (the handler ends the
    // process) still runs on this stack: it stays until the process is gone.
    stack_t current{};
    // With a null first argument this only asks. The memory is released only if it is still the
    // thread's registered stack and nothing is running on it.
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == alternate &&
        (current.ss_flags & SS_ONSTACK) == 0) {
      if ((previous.ss_flags & SS_DISABLE) != 0 || previous.ss_sp == nullptr) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
      } else {
        sigaltstack(&previous, nullptr);
      }
      // Only after sigaltstack has let go of it: a signal arriving in between would otherwise run
      // on unmapped memory.
      munmap(alternate, kAlternateStackBytes);
    }
    alternate = nullptr;
  }
};

thread_local ThreadStacks tStacks;

void restoreDefaultAction(int signalNumber) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
}

// Ends in _exit, which needs no lock or heap, so it works even when the stuck fault handling holds
// them.
void onWatchdog(int) { terminateProcessAtOnce(kFaultWatchdogExitCode); }

// Ends the process when the fault handling is not over within the time.
void armWatchdog() {
  struct sigaction watchdog {};
  watchdog.sa_handler = &onWatchdog;
  sigemptyset(&watchdog.sa_mask);
  watchdog.sa_flags = SA_ONSTACK;
  // Replaces whatever action SIGALRM had, for the whole process; onFault later cancels the alarm
  // but does not put that action back.
  sigaction(SIGALRM, &watchdog, nullptr);
  // A process has one alarm, so a second fault during the handling starts the time anew.
  alarm(kFaultWatchdogSeconds);
}

// Must run on the faulting thread, since it compares with that thread's own tStacks.
DWORD exceptionCodeOf(int signalNumber, const siginfo_t& info, std::uintptr_t stackPointer) {
  switch (signalNumber) {
    case SIGSEGV:
    case SIGBUS: {
      const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(info.si_addr);
      const std::uintptr_t low = tStacks.stackLow;
      if (low != 0) {
        const auto atLowEnd = [low](std::uintptr_t value) {
          // With low at 0x10000000 this accepts 0x0FFC0000 to 0x10003FFF. The reach is added to
          // value rather than taken from low, so a small low cannot wrap around.
          return value + kOverflowReachBelow >= low && value < low + kOverflowReachAbove;
        };
        // The stack pointer counts as well as the address, so a fault elsewhere with the stack all
        // but used up is also an overflow.
        if (atLowEnd(address) || atLowEnd(stackPointer)) return EXCEPTION_STACK_OVERFLOW;
      }
      return EXCEPTION_ACCESS_VIOLATION;
    }
    case SIGILL:
      return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
      // Integer overflow shares the divide code; a SIGFPE sent with kill has neither si_code and
      // falls to the floating-point one.
      return info.si_code == FPE_INTDIV || info.si_code == FPE_INTOVF
                 ? EXCEPTION_INT_DIVIDE_BY_ZERO
                 : EXCEPTION_FLT_INVALID_OPERATION;
    default:
      return STATUS_FATAL_APP_EXIT;
  }
}

#if defined(__x86_64__)
// Must keep the same order as the array in fillContext: entry i names Registers[i].
constexpr std::array<const char*, 18> kRegisterNames{"R8",  "R9",  "R10", "R11", "R12", "R13",
                                                     "R14", "R15", "RDI", "RSI", "RBP", "RBX",
                                                     "RDX", "RAX", "RCX", "RSP", "RIP", "EFL"};

void fillContext(const ucontext_t& context, CONTEXT& out, std::uintptr_t& pc, std::uintptr_t& sp) {
  const greg_t* g = context.uc_mcontext.gregs;
  const std::array<int, 18> order{REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13,
                                  REG_R14, REG_R15, REG_RDI, REG_RSI, REG_RBP, REG_RBX,
                                  REG_RDX, REG_RAX, REG_RCX, REG_RSP, REG_RIP, REG_EFL};
  out.RegisterCount = static_cast<DWORD>(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    out.Registers[i] = static_cast<DWORD64>(g[order[i]]);
  }
  pc = static_cast<std::uintptr_t>(g[REG_RIP]);
  sp = static_cast<std::uintptr_t>(g[REG_RSP]);
}

// Bit 1 of the page-fault error code: the access was a write.
ULONG_PTR accessKindOf(const ucontext_t& context) {
  // Error code 6 (a user write to an absent page) gives 1; error code 4 (the same as a read) gives
  // 0.
  return (context.uc_mcontext.gregs[REG_ERR] & 2) != 0 ? 1 : 0;
}
#elif defined(__aarch64__)
constexpr std::array<const char*, 34> kRegisterNames{
    "x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",    "x10", "x11",
    "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19", "x20", "x21",   "x22", "x23",
    "x24", "x25", "x26", "x27", "x28", "x29", "x30", "sp",  "pc",  "pstate"};

void fillContext(const ucontext_t& context, CONTEXT& out, std::uintptr_t& pc, std::uintptr_t& sp) {
  const auto& m = context.uc_mcontext;
  out.RegisterCount = 34;
  // x0 to x30 take slots 0 to 30; sp, pc and pstate follow in 31 to 33, matching kRegisterNames.
  for (int i = 0; i < 31; ++i) out.Registers[i] = m.regs[i];
  out.Registers[31] = m.sp;
  out.Registers[32] = m.pc;
  out.Registers[33] = m.pstate;
  pc = m.pc;
  sp = m.sp;
}

ULONG_PTR accessKindOf(const ucontext_t&) { return 0; }
#else
constexpr std::array<const char*, 0> kRegisterNames{};

// With no registers the report leaves out that section, and a zero stack pointer leaves the
// overflow test to the fault address alone.
void fillContext(const ucontext_t&, CONTEXT& out, std::uintptr_t& pc, std::uintptr_t& sp) {
  out.RegisterCount = 0;
  pc = 0;
  sp = 0;
}

ULONG_PTR accessKindOf(const ucontext_t&) { return 0; }
#endif

void onFault(int signalNumber, siginfo_t* info, void* rawContext) {
  const int savedErrno = errno;
  // A fault outside of every scope (or before the first): the host's action.
  if (tInnermost == nullptr) {
    restoreDefaultAction(signalNumber);
    if (info->si_code <= 0) raise(signalNumber);
    return;
  }
  // Armed before any filter or handler runs, because the fault may have struck while a lock they
  // need was held.
  armWatchdog();

  EXCEPTION_RECORD record{};
  CONTEXT context{};
  std::uintptr_t pc = 0;
  std::uintptr_t sp = 0;
  const auto* uc = static_cast<const ucontext_t*>(rawContext);
  if (uc != nullptr) fillContext(*uc, context, pc, sp);
  // Comes after fillContext, which supplies the stack pointer it needs.
  record.ExceptionCode = exceptionCodeOf(signalNumber, *info, sp);
  record.ExceptionAddress = reinterpret_cast<PVOID>(pc);
  if (signalNumber == SIGSEGV || signalNumber == SIGBUS) {
    // The Win32 layout for an access violation: first the kind of access, then the address. A
    // stack overflow gets the same two values.
    record.NumberParameters = 2;
    record.ExceptionInformation[0] = uc != nullptr ? accessKindOf(*uc) : 0;
    record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
  }
  // Record and context live in this frame, so a filter or handler must not keep the pointers after
  // it returns.
  EXCEPTION_POINTERS pointers{&record, &context};

  tInnermost->raise(pointers);

  // Must precede the return: the repeated instruction would otherwise enter onFault again without
  // end.
  restoreDefaultAction(signalNumber);
  alarm(0);
  errno = savedErrno;
  // A fault of the instruction comes again once the handler returns; a
  // signal sent by someone (kill, raise, abort) must be sent again.
  if (info->si_code <= 0) raise(signalNumber);
}

std::once_flag gInstallOnce;

void installHandlers() {
  // The first backtrace loads the unwinder; later ones allocate nothing.
  void* frames[1];
  backtrace(frames, 1);

  struct sigaction action {};
  action.sa_sigaction = &onFault;
  // Nothing else is blocked during the handling, so the watchdog's SIGALRM can still get through.
  sigemptyset(&action.sa_mask);
  // SA_ONSTACK moves the handler to the alternate stack. SA_NODEFER keeps the signal unblocked, so
  // a second fault inside the handling enters onFault again, and the raise at its end acts at
  // once.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  for (int signalNumber : kFaultSignals) sigaction(signalNumber, &action, nullptr);
}

// Writes the whole text; false on a failed write.
bool writeAll(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, text, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part of the text: if 5 of 13 bytes go out, the loop goes on with the
    // other 8.
    text += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

template <class... Args>
bool writeFormatted(int fd, const char* pattern, Args... args) {
  char buffer[512];
  const int length = std::snprintf(buffer, sizeof buffer, pattern, args...);
  if (length < 0) return false;
  // snprintf returns the length the full text would have had, so a line of 600 characters is cut
  // to the 511 that the buffer holds.
  return writeAll(fd, buffer,
                  std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1));
}

// Each step stands before "&& ok", so it is tried even after an earlier one failed; a single
// failure still makes the answer false.
bool writeReportBody(int fd, const FaultReport& report) {
  const EXCEPTION_RECORD* record =
      report.pointers != nullptr ? report.pointers->ExceptionRecord : nullptr;
  bool ok = true;
  if (record != nullptr) {
    ok = writeFormatted(fd, "Exception %08X at %p\n", record->ExceptionCode,
                        record->ExceptionAddress) &&
         ok;
    if (record->NumberParameters >= 2) {
      ok = writeFormatted(fd, "Access: %s of %p\n",
                          record->ExceptionInformation[0] != 0 ? "write" : "read",
                          reinterpret_cast<void*>(record->ExceptionInformation[1])) &&
           ok;
    }
  } else {
    ok = writeAll(fd, "No exception\n", 13) && ok;
  }
  ok = writeFormatted(fd, "Site: %s@%d\nThread: %X\n",
                      report.sourceFile != nullptr ? report.sourceFile : "-", report.line,
                      report.threadId) &&
       ok;
  const CONTEXT* context = report.pointers != nullptr ? report.pointers->ContextRecord : nullptr;
  if (context != nullptr && context->RegisterCount > 0) {
    ok = writeAll(fd, "Registers:\n", 11) && ok;
    for (DWORD i = 0; i < context->RegisterCount && i < CONTEXT::kMaxRegisters; ++i) {
      ok = writeFormatted(fd, "  %-6s %016llX\n", contextRegisterName(i),
                          static_cast<unsigned long long>(context->Registers[i])) &&
           ok;
    }
  }
  ok = writeAll(fd, "Backtrace:\n", 11) && ok;
  void* frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  // Writes straight to the descriptor without using the heap, which may be damaged by now. It
  // returns nothing, so a failure here does not show in ok.
  backtrace_symbols_fd(frames, count, fd);
  if (!report.trailer.empty()) {
    ok = writeAll(fd, "\n", 1) && writeAll(fd, report.trailer.data(), report.trailer.size()) && ok;
  }
  return ok;
}

}  // namespace

const char* contextRegisterName(DWORD index) {
  return index < kRegisterNames.size() ? kRegisterNames[index] : "?";
}

// The scope joins the chain last, so onFault finds a scope only once handlers and stacks have been
// set up. outer_ has already kept the former head.
FaultScope::FaultScope(Filter filter, Handler handler)
    : filter_(std::move(filter)), handler_(std::move(handler)), outer_(tInnermost) {
  std::call_once(gInstallOnce, installHandlers);
  tStacks.prepare();
  tInnermost = this;
}

// Scopes must end on their own thread, in the reverse order of their creation; otherwise the chain
// would point at a dead scope.
FaultScope::~FaultScope() { tInnermost = outer_; }

// Only EXCEPTION_EXECUTE_HANDLER stops the walk; any other answer, or an empty filter, passes the
// fault outwards. No stack is unwound: when the handler returns, control goes back to onFault.
void FaultScope::raise(EXCEPTION_POINTERS& pointers) {
  for (FaultScope* scope = this; scope != nullptr; scope = scope->outer_) {
    if (scope->filter_ && scope->filter_(pointers) == EXCEPTION_EXECUTE_HANDLER) {
      if (scope->handler_) scope->handler_(pointers);
      return;
    }
  }
}

bool isDebuggerAttached() {
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[4096];
  std::size_t length = 0;
  for (;;) {
    // One byte is held back for the terminator, so at most 4095 bytes are read.
    const ssize_t got = read(fd, text + length, sizeof text - 1 - length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
    if (length == sizeof text - 1) break;
  }
  close(fd);
  text[length] = '\0';
  const char* field = std::strstr(text, "TracerPid:");
  if (field == nullptr) return false;
  // Skips the 10 characters of "TracerPid:".
  field += 10;
  while (*field == ' ' || *field == '\t') ++field;
  // The first digit is enough: "0" means no tracer, and a process number such as 1234 has no
  // leading zero.
  return *field >= '1' && *field <= '9';
}

// _exit runs no atexit functions or static destructors, which could hang or fault again in a
// broken process.
void terminateProcessAtOnce(std::uint32_t exitCode) { _exit(hostExitStatus(exitCode)); }

std::vector<std::string> backtraceLines() {
  void* frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  std::vector<std::string> lines;
  char** symbols = backtrace_symbols(frames, count);
  if (symbols == nullptr) return lines;
  // Starts at 1 to leave out this function's own frame.
  for (int i = 1; i < count; ++i) lines.emplace_back(symbols[i]);
  // backtrace_symbols returns one block that holds all the strings, so a single free releases
  // them.
  std::free(symbols);
  return lines;
}

// A report already at that path is replaced. An unresolved path, a failed open, write or close all
// give false.
bool writeFaultReport(std::u16string_view devicePath, const FaultReport& report) {
  const std::filesystem::path host = hostPathOf(devicePath);
  if (host.empty()) return false;
  const int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = writeReportBody(fd, report);
  // close comes first in the expression so that the descriptor is released even when writing
  // failed.
  return close(fd) == 0 && written;
}

}  // namespace shim
