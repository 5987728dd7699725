/*
 * Turns a fault or an escaped C++ exception into a log entry and then a process exit. UI guards
 * pass through crashFilter, which also fills a numbered dump slot, and then crashExit; worker
 * guards pass through workerFilter, which only logs. Each kind has its own CrashState, whose flag
 * and lock span the whole report. A filter's return value decides whether the guard's handler runs
 * and ends the process or the search goes on to outer handlers. With a debugger attached, both
 * filters step aside.
 */
#include "zelutils/CrashGuard.h"

#include <boost/thread/exceptions.hpp>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "shim/kernel/Device.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Memory.h"
#include "shim/kernel/ProcessExit.h"
#include "shim/kernel/Registry.h"
#include "shim/kernel/Threads.h"
#include "shim/kernel/Time.h"
#include "zelutils/Logger.h"
#include "zelutils/ModuleLoader.h"
#include "zelutils/fs/AppPaths.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/fs/IniFile.h"
#include "zelutils/fs/PlatformFile.h"
#include "zelutils/fs/RegistryString.h"
#include "zelutils/zeltext/TextUtils.h"

namespace zelutils {
namespace {

// The in-crash flag and spin lock of one guard.
struct CrashState {
  // The filters test this before they take the lock. A fault raised inside a report therefore ends
  // the process at once, where acquire() would spin forever on a lock held by its own thread.
  std::atomic<bool> inCrash{false};
  std::atomic<std::uint32_t> lock{0};

  void acquire() {
    std::uint32_t expected = 0;
    while (!lock.compare_exchange_strong(expected, 1)) {
      // A failed exchange stores the current value, 1, in expected. Without the reset the next try
      // would match 1 and enter while another thread holds the lock.
      expected = 0;
      // Host time, not the device clock: another thread is writing its crash.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void release() { lock.exchange(0); }
};

CrashState gUiCrash;
CrashState gWorkerCrash;

constexpr DWORD kDumpSlotCount = 10;
constexpr DWORD kDumpServiceWaitMs = 5000;
// How much of the log's end is read for the report's last lines.
constexpr std::int64_t kLogTailBytes = 64 * 1024;

void logMemoryStatus(DWORD code) {
  MEMORYSTATUS status{};
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  logA("EXCEPTION %X - free Mem: %u bytes, free VM: %u bytes", code,
       static_cast<std::uint32_t>(status.dwAvailPhys),
       static_cast<std::uint32_t>(status.dwAvailVirtual));
}

DWORD codeOf(const EXCEPTION_POINTERS* pointers) {
  // A missing record yields 0, which both filters take as nothing to handle.
  return pointers != nullptr && pointers->ExceptionRecord != nullptr
             ? pointers->ExceptionRecord->ExceptionCode
             : 0;
}

void logBacktrace() {
  for (const std::string& frame : shim::backtraceLines()) logA("  %hs", frame.c_str());
}

// The last lines of the log file, as its bytes.
std::string logTail(const CowString& logPath, int lineCount) {
  if (logPath.isEmpty()) return {};
  bool created = false;
  int error = 0;
  const HANDLE file = PlatformFile::open(logPath, PlatformFile::kOpenExisting | PlatformFile::kRead,
                                         created, error);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  FileInfo info;
  if (PlatformFile::getInfo(file, info)) {
    const std::int64_t size = static_cast<std::int64_t>(info.size);
    // A 100 KiB file is read from offset 36 KiB; one of 64 KiB or less is read whole.
    const std::int64_t start = size > kLogTailBytes ? size - kLogTailBytes : 0;
    if (PlatformFile::seek(file, start, FILE_BEGIN) == start) {
      bytes.resize(static_cast<std::size_t>(size - start));
      const std::int32_t got =
          PlatformFile::read(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
      // A short or failed read drops the unread part, which would otherwise stay in the text as
      // zero bytes.
      bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
  }
  PlatformFile::close(file);
  // Back over lineCount line ends (the one ending the last line not counted).
  std::size_t begin = bytes.size();
  // For "a\nb\nc\n" and two lines, begin goes from 6 to 5, then back to the line ends at 3 and 1,
  // and last steps over that one to 2, giving "b\nc\n".
  if (begin > 0 && bytes[begin - 1] == '\n') --begin;
  for (int lines = 0; lines < lineCount && begin > 0; ++lines) {
    const std::size_t newline = bytes.rfind('\n', begin - 1);
    begin = newline == std::string::npos ? 0 : newline;
  }
  if (begin < bytes.size() && bytes[begin] == '\n') ++begin;
  return bytes.substr(begin);
}

// A platform dump directory the dump may move and empty: an absolute device
// path to a folder that is no volume root, not the data folder, and neither
// holds the slot folder nor lies inside it.
bool isUsableDumpDirectory(const CowString& directory, const CowString& slotFolder) {
  if (directory.isEmpty() || !isSeparator(directory[0])) return false;
  const auto resolved = shim::resolveDevicePath(directory.view());
  const auto slot = shim::resolveDevicePath(slotFolder.view());
  const auto data = shim::resolveDevicePath(AppPaths::instance().dataFolder().view());
  if (!resolved || !slot || resolved->isVolumeRoot) return false;
  // Normalising makes "x/./y" and "x/y" compare equal. It works on the text alone and does not
  // follow links.
  const auto lexical = [](const std::filesystem::path& p) { return p.lexically_normal(); };
  const std::filesystem::path dir = lexical(resolved->host);
  const std::filesystem::path slotPath = lexical(slot->host);
  if (data && dir == lexical(data->host)) return false;
  const auto contains = [](const std::filesystem::path& outer, const std::filesystem::path& inner) {
    // From outer /d/a, the inner path /d/a/3 becomes "3" and counts as inside, while /d/b becomes
    // "../b" and does not. Equal paths give "." and count as inside.
    const std::filesystem::path relative = inner.lexically_relative(outer);
    return !relative.empty() && *relative.begin() != "..";
  };
  // writeCrashDump moves this directory into the slot and then empties it, so an overlap in either
  // direction could destroy the report just written.
  return !contains(dir, slotPath) && !contains(slotPath, dir);
}

[[noreturn]] void setInCrashAndExit(CrashState& state) {
  // The flag stays set through the exit, so a further fault under the same kind of guard
  // terminates at once.
  state.inCrash = true;
  shim::exitProcess(kCrashExitCode);
}

// The worker guard's filter; exceptionText names a C++ exception.
int workerFilter(EXCEPTION_POINTERS* pointers, const char* exceptionText) {
  const DWORD code = codeOf(pointers);
  if (code == 0) return EXCEPTION_CONTINUE_SEARCH;
  if (gWorkerCrash.inCrash) shim::terminateProcessAtOnce(kCrashInCrashExitCode);
  if (shim::isDebuggerAttached()) return EXCEPTION_CONTINUE_SEARCH;
  gWorkerCrash.acquire();
  gWorkerCrash.inCrash = true;
  MEMORYSTATUS status{};
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  if (exceptionText != nullptr) {
    logA("APPCRASH (%X in THR#%X) at worker: %hs", code, GetCurrentThreadId(), exceptionText);
  } else {
    logA("APPCRASH (%X in THR#%X) at worker", code, GetCurrentThreadId());
  }
  logBacktrace();
  flushLog();
  // The flag is cleared while the lock is still held; after the release it could wipe out the flag
  // of the next holder.
  gWorkerCrash.inCrash = false;
  gWorkerCrash.release();
  return code == EXCEPTION_FLT_STACK_CHECK ? EXCEPTION_CONTINUE_SEARCH : EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int crashFilter(EXCEPTION_POINTERS* pointers, const char* sourceFile, int line, int mode) {
  const DWORD code = codeOf(pointers);
  logMemoryStatus(code);
  if (shim::isDebuggerAttached()) return EXCEPTION_CONTINUE_SEARCH;
  if (code == 0) return EXCEPTION_CONTINUE_SEARCH;
  if (code == EXCEPTION_FLT_STACK_CHECK || code == EXCEPTION_STACK_OVERFLOW) {
    // Logged and flushed ahead of the steps below, which need more stack and may themselves fault.
    logA("STACKOVERFLOW at %hs@%d", sourceFile, line);
    flushLog();
  }
  if (gUiCrash.inCrash) shim::terminateProcessAtOnce(kCrashInCrashExitCode);
  gUiCrash.acquire();
  gUiCrash.inCrash = true;
  logA("APPCRASH (%X in THR#%X) at %hs@%d", code, GetCurrentThreadId(), sourceFile, line);
  // The dump copies the log file and quotes its end, so the line above has to be written out
  // first.
  flushLog();
  writeCrashDump(pointers, sourceFile, line);
  flushLog();
  gUiCrash.inCrash = false;
  gUiCrash.release();
  // Mode 1 reports and then passes the fault on to outer handlers. In other modes the guard's
  // handler runs next and calls crashExit.
  return mode == 1 || code == EXCEPTION_FLT_STACK_CHECK ? EXCEPTION_CONTINUE_SEARCH
                                                        : EXCEPTION_EXECUTE_HANDLER;
}

int crashExit(int mode) {
  // Only mode 0 ends the process; for any other mode the handler returns and execution carries on.
  if (mode != 0) return 0;
  setInCrashAndExit(gUiCrash);
}

// Steps run from the least to the most dependent on the platform, so an early return still leaves
// the log copy and crash.txt in the slot where those succeeded. True means that every required
// step worked.
bool writeCrashDump(const EXCEPTION_POINTERS* pointers, const char* sourceFile, int line) {
  const CowString folder = AppPaths::instance().dataFolder() + u"/SupportInfo/Dumps";
  ensureDirectory(folder);

  const CowString iniPath = folder + u"/dumps.ini";
  IniData settings;
  TextEncoding encoding = TextEncoding::Utf8;
  std::int32_t last = -1;
  if (loadIniFile(iniPath, settings, encoding)) {
    last = settings.getInt(u"Settings", u"LastDumpIndex", -1);
  } else {
    // Drops whatever a failed load left behind, so that it is not saved back.
    settings.clear();
    encoding = TextEncoding::Utf8;
  }
  // A stored index outside the slots starts again at the first.
  const std::int32_t slot =
      last < -1 || last + 1 >= static_cast<std::int32_t>(kDumpSlotCount) ? 0 : last + 1;
  // A stored 3 gives slot 4; 9, -5 or no entry gives slot 0. The index is saved before the slot is
  // filled, so a crash during the dump makes the next one use a different slot.
  settings.setInt(u"Settings", u"LastDumpIndex", slot);
  if (!saveIniFile(iniPath, settings, encoding)) {
    logA("APPCRASH: could not write dumps.ini");
    return false;
  }

  const CowString slotFolder = folder + u"/" + formatInt(slot);
  ensureDirectory(slotFolder);
  // Slots are reused in turn, so files of an earlier crash are removed before the new ones arrive.
  emptyFolder(slotFolder);

  bool complete = true;
  const CowString logPath = Logger::instance().logPath();
  if (logPath.isEmpty() ||
      !copyFileIfMissing(logPath, slotFolder + u"/" + fileNameOf(logPath), false)) {
    logA("APPCRASH: could not copy logfile");
    // A missing log or report only changes the result; the platform dump is still attempted.
    complete = false;
  }
  const std::string tail = logTail(logPath, kCrashReportLogLines);
  shim::FaultReport report;
  report.pointers = pointers;
  report.sourceFile = sourceFile;
  report.line = line;
  report.threadId = GetCurrentThreadId();
  report.trailer = tail;
  if (!shim::writeFaultReport((slotFolder + u"/crash.txt").view(), report)) {
    logA("APPCRASH: could not write crash.txt");
    complete = false;
  }

  ModuleRef coreLibrary(u"coredll.dll", true);
  const auto service = reinterpret_cast<shim::CaptureDumpFileOnDeviceProc>(
      coreLibrary.isLoaded() ? resolveFunction(coreLibrary.handle(), u"CaptureDumpFileOnDevice")
                             : nullptr);
  if (service == nullptr) {
    logA("APPCRASH: CaptureDumpFileOnDevice not found");
    return false;
  }
  CowString dumpDirectory;
  if (!readRegistryString(HKEY_LOCAL_MACHINE, u"System\\ErrorReporting\\DumpSettings",
                          u"DumpDirectory", dumpDirectory) ||
      !isUsableDumpDirectory(dumpDirectory, slotFolder)) {
    logA("APPCRASH: could not get DumpSettings");
    return false;
  }
  if (!service(0, 0, nullptr)) {
    // A failed call is only logged, and the wait and the move still follow.
    logA("APPCRASH: CaptureDumpFileOnDevice failed: 0x%X", GetLastError());
  }
  // Blocks the crashing thread for five seconds; when called from crashFilter, the UI crash lock
  // is held all that time.
  Sleep(kDumpServiceWaitMs);
  if (!moveFolder(dumpDirectory, slotFolder, true, true)) {
    logA("APPCRASH: could not copy crashdump");
    return false;
  }
  // Reached only after a successful move, so a failed one leaves the platform's files in place.
  emptyFolder(dumpDirectory);
  return complete;
}

// Both callbacks capture this, so the guard must stay at the same address for as long as scope_
// can call them.
UiGuardScope::UiGuardScope(const char* sourceFile, int line, int mode)
    : sourceFile_(sourceFile),
      line_(line),
      mode_(mode),
      scope_(
          [this](EXCEPTION_POINTERS& pointers) {
            return crashFilter(&pointers, sourceFile_, line_, mode_);
          },
          [this](EXCEPTION_POINTERS&) { crashExit(mode_); }) {}

void UiGuardScope::handleEscapedException(const std::exception* exception) {
  if (exception != nullptr) logA("Unhandled exception: %hs", exception->what());
  CppExceptionRecord escaped;
  // Raises a made-up record through the scope, so that a C++ exception takes the same path as a
  // hardware fault.
  scope_.raise(escaped.pointers);
}

WorkerGuard::WorkerGuard()
    : scope_([](EXCEPTION_POINTERS& pointers) { return workerFilter(&pointers, nullptr); },
             [](EXCEPTION_POINTERS&) { setInCrashAndExit(gWorkerCrash); }) {}

void WorkerGuard::handleEscapedException(const std::exception* exception) {
  CppExceptionRecord escaped;
  // Calls the filter directly in order to pass the exception's text. If it declines, this returns
  // and runWorkerBody rethrows.
  if (workerFilter(&escaped.pointers,
                   exception != nullptr ? exception->what() : "unknown exception") ==
      EXCEPTION_EXECUTE_HANDLER) {
    setInCrashAndExit(gWorkerCrash);
  }
}

void runWorkerBody(const std::function<void()>& body) {
  WorkerGuard guard;
  // The interruption is caught ahead of the general handlers, since catch (...) would otherwise
  // report it as a crash and end the process.
  try {
    body();
  } catch (const boost::thread_interrupted&) {
    throw;  // an interruption ends the thread normally
  } catch (const std::exception& exception) {
    guard.handleEscapedException(&exception);
    throw;  // only with a debugger attached: it stops at the exception
  } catch (...) {
    guard.handleEscapedException(nullptr);
    throw;
  }
}

}  // namespace zelutils
