/*
 * Starts host executables as child processes and lets callers wait for them, read their exit code
 * and kill them. CreateProcessW finds the file, checks its format, spawns it and wraps the pid in
 * one ChildProcess, which the process and thread handles share. That object keeps the exit state
 * under a mutex: the waitpid that finds the child ended stores the code, and later calls answer
 * from the stored copy. OpenProcess goes another way, since waitpid works only on children: it
 * watches a pidfd or probes the id.
 */
#include "shim/kernel/Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/Device.h"
#include "shim/kernel/Errors.h"

extern char** environ;

namespace shim {
namespace {

// A started child, shared by its process and thread handles.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  ~ChildProcess() {
    // The last owner is gone, so exited_ needs no lock. The blocking waitpid runs in a detached
    // thread so that dropping a handle does not wait for the child.
    if (!exited_) {
      // Nobody waits any more: reap it when it ends so that no zombie stays.
      std::thread([pid = pid_] { ::waitpid(pid, nullptr, 0); }).detach();
    }
  }

  pid_t pid() const { return pid_; }

  // True once the child has ended.
  bool poll() {
    std::lock_guard lock(mutex_);
    return reap();
  }

  void waitForExit() {
    for (;;) {
      if (poll()) return;
      // Waits without reaping, so that several waiters and poll() can share the child.
      siginfo_t info{};
      // After EINTR the loop tries again. ECHILD means the child is already reaped, which the next
      // poll() finds out and so ends the loop. Other errors end the wait.
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
          errno != EINTR && errno != ECHILD) {
        return;
      }
    }
  }

  std::optional<DWORD> exitCode() {
    std::lock_guard lock(mutex_);
    if (!reap()) return std::nullopt;
    return exitCode_;
  }

  bool terminate(DWORD code) {
    std::lock_guard lock(mutex_);
    // An unreaped child keeps its pid reserved, so after this test the kill cannot hit a new
    // process with the same id. The mutex keeps poll() from reaping in between.
    if (reap()) return false;
    // Stored before the kill, but used only if SIGKILL was the cause; a child that exits by itself
    // first keeps its own code.
    terminateCode_ = code;
    return ::kill(pid_, SIGKILL) == 0;
  }

 private:
  // Under mutex_.
  bool reap() {
    // Once the child is reaped its pid may be reused, so waitpid must not be called again.
    if (exited_) return true;
    int status = 0;
    const pid_t result = ::waitpid(pid_, &status, WNOHANG);
    if (result == pid_) {
      if (WIFEXITED(status)) {
        exitCode_ = static_cast<DWORD>(WEXITSTATUS(status));
      } else if (WIFSIGNALED(status)) {
        // A child ended by signal 11 reports 128 + 11 = 139. SIGKILL after terminate(7) reports 7;
        // without a terminate() call it reports 128 + 9 = 137.
        exitCode_ = terminateCode_ && WTERMSIG(status) == SIGKILL
                        ? *terminateCode_
                        : static_cast<DWORD>(128 + WTERMSIG(status));
      }
      exited_ = true;
    } else if (result < 0 && errno == ECHILD) {
      // Reaped by someone else: gone, with its code unknown.
      exitCode_ = 0xFFFFFFFF;
      exited_ = true;
    }
    return exited_;
  }

  const pid_t pid_;
  // Guards exited_, exitCode_ and terminateCode_. Once exited_ is true, it and exitCode_ no longer
  // change.
  std::mutex mutex_;
  bool exited_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
  std::optional<DWORD> terminateCode_;
};

// The process and thread handles of a child: both are signalled when it ends.
template <ObjectKind Kind>
class ChildHandle final : public WaitableObject {
 public:
  static constexpr ObjectKind kKind = Kind;
  explicit ChildHandle(std::shared_ptr<ChildProcess> child)
      : WaitableObject(kKind), child(std::move(child)) {}
  bool tryAcquire() override { return child->poll(); }
  void acquire() override { child->waitForExit(); }

  const std::shared_ptr<ChildProcess> child;
};

using ProcessObject = ChildHandle<ObjectKind::Process>;
using ThreadObject = ChildHandle<ObjectKind::Thread>;

// A process opened by its id. A pidfd tells when it ended; where the host
// gives none, the id is probed until no process has it.
class OpenedProcess final : public WaitableObject {
 public:
  OpenedProcess(pid_t pid, int pidfd)
      : WaitableObject(ObjectKind::OpenedProcess), pid_(pid), pidfd_(pidfd) {}
  OpenedProcess(const OpenedProcess&) = delete;
  OpenedProcess& operator=(const OpenedProcess&) = delete;
  ~OpenedProcess() override {
    if (pidfd_ >= 0) ::close(pidfd_);
  }

  bool tryAcquire() override { return hasEnded(0); }
  void acquire() override {
    // One look may end without an answer: poll() returns -1 when a signal interrupts it, and the
    // probe returns after each sleep.
    while (!hasEnded(-1)) {
    }
  }

 private:
  // Waits up to timeoutMs (-1: without limit) when a pidfd is there; the
  // probe waits a little between two looks.
  bool hasEnded(int timeoutMs) const {
    if (pidfd_ >= 0) {
      // A pidfd becomes readable when its process ends, and it stays tied to that process even if
      // the id is used again.
      pollfd entry{pidfd_, POLLIN, 0};
      return ::poll(&entry, 1, timeoutMs) > 0;
    }
    // Signal 0 sends nothing and only tests the id. EPERM means that a process exists but may not
    // be signalled, so only ESRCH counts as ended.
    if (::kill(pid_, 0) != 0 && errno == ESRCH) return true;
    if (timeoutMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return false;
  }

  const pid_t pid_;
  const int pidfd_;
};

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The program token at the start of a command line: up to the closing quote
// when it starts with one, else up to the first blank. Backslashes are literal.
std::u16string takeProgramToken(std::u16string_view& line) {
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  size_t end;
  std::u16string token;
  // For "\My App\a.exe" /s the closing quote is at index 14: the token is the 13 characters from
  // index 1, and 15 are removed from the line. Without a closing quote, the token is the whole
  // rest.
  if (!line.empty() && line.front() == u'"') {
    end = line.find(u'"', 1);
    token = line.substr(1, end == std::u16string_view::npos ? std::u16string_view::npos : end - 1);
    end = end == std::u16string_view::npos ? line.size() : end + 1;
  } else {
    end = 0;
    while (end < line.size() && !isBlank(line[end])) ++end;
    token = line.substr(0, end);
  }
  line.remove_prefix(end);
  return token;
}

bool hasSeparator(std::u16string_view path) {
  return path.find_first_of(u"\\/") != std::u16string_view::npos;
}

// The host file of a program's device path, or the error to report.
DWORD findProgram(std::u16string_view program, std::filesystem::path& host) {
  // A bare name "app" is tried as \Windows\app.exe, \Windows\app, \app.exe and \app, in that
  // order. A name with a separator is not looked for in other folders.
  std::vector<std::u16string> folders{u""};
  if (!hasSeparator(program)) folders = {u"\\Windows\\", u"\\"};
  // Without a separator, npos + 1 wraps to 0, the start of the name. Searching from here keeps the
  // dot in \v1.2\app from counting as an extension.
  const size_t nameStart = program.find_last_of(u"\\/") + 1;
  const bool hasExtension = program.find(u'.', nameStart) != std::u16string_view::npos;
  std::vector<std::u16string> candidates;
  for (const std::u16string& folder : folders) {
    if (!hasExtension) candidates.push_back(folder + std::u16string(program) + u".exe");
    candidates.push_back(folder + std::u16string(program));
  }
  DWORD error = ERROR_FILE_NOT_FOUND;
  for (const std::u16string& candidate : candidates) {
    std::optional<ResolvedPath> resolved = resolveDevicePath(candidate);
    if (!resolved) {
      error = GetLastError();
      continue;
    }
    struct stat status {};
    if (!resolved->exists || ::lstat(resolved->host.c_str(), &status) != 0) continue;
    if (!S_ISREG(status.st_mode)) return ERROR_ACCESS_DENIED;
    host = resolved->host;
    return ERROR_SUCCESS;
  }
  return error;
}

// ERROR_SUCCESS when the file is an ELF file or a "#!" script, made
// executable for its owner when it was not.
DWORD checkExecutable(const std::filesystem::path& host) {
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  char header[4] = {};
  const ssize_t size = ::read(fd, header, sizeof(header));
  struct stat status {};
  const bool known = ::fstat(fd, &status) == 0;
  ::close(fd);
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x7F
  // escape.
  const bool elf = size == 4 && std::memcmp(header,
                                            "\x7F"
                                            "ELF",
                                            4) == 0;
  const bool script = size >= 2 && header[0] == '#' && header[1] == '!';
  if (!elf && !script) return ERROR_BAD_EXE_FORMAT;
  if (!known) return ERROR_ACCESS_DENIED;
  if ((status.st_mode & S_IXUSR) == 0) {
    // Group and others get execute only where they can read: 0640 becomes 0750, and 0644 becomes
    // 0755.
    mode_t mode = status.st_mode & 07777;
    mode |= S_IXUSR;
    if (mode & S_IRGRP) mode |= S_IXGRP;
    if (mode & S_IROTH) mode |= S_IXOTH;
    if (::chmod(host.c_str(), mode) != 0) return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

DWORD spawnError(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
    case EAGAIN:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    default:
      // ENOEXEC, or ENOENT for a missing interpreter or loader.
      return ERROR_BAD_EXE_FORMAT;
  }
}

DWORD spawn(const std::filesystem::path& host, const std::vector<std::u16string>& arguments,
            pid_t& pid) {
  std::vector<std::string> texts{host.string()};
  for (const std::u16string& argument : arguments) texts.push_back(toUtf8(argument));
  std::vector<char*> argv;
  // texts must be complete before pointers are taken, since a later push_back could move the
  // strings and leave argv dangling.
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  if (::fcntl(STDIN_FILENO, F_GETFD) != -1) {
    posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
  }
  const int result = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return result == 0 ? ERROR_SUCCESS : spawnError(result);
}

}  // namespace

std::vector<std::u16string> splitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> arguments;
  std::u16string current;
  bool inToken = false;
  bool quoted = false;
  size_t i = 0;
  while (i < line.size()) {
    const char16_t c = line[i];
    if (!quoted && isBlank(c)) {
      if (inToken) arguments.push_back(std::move(current));
      current.clear();
      inToken = false;
      ++i;
      continue;
    }
    // Set even by a quote that adds no character, so that "" yields an empty argument.
    inToken = true;
    if (c == u'\\') {
      size_t count = 0;
      while (i < line.size() && line[i] == u'\\') {
        ++count;
        ++i;
      }
      // Two backslashes and a quote add one backslash and leave the quote for the next round,
      // which toggles quoting. Three add one backslash and a literal quote, which is consumed
      // here.
      if (i < line.size() && line[i] == u'"') {
        current.append(count / 2, u'\\');
        if (count % 2 == 1) {
          current.push_back(u'"');
          ++i;
        }
      } else {
        current.append(count, u'\\');
      }
      continue;
    }
    if (c == u'"') {
      // Quoting stays on after a doubled quote: "a""b" gives the single argument a"b.
      if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
        current.push_back(u'"');
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    current.push_back(c);
    ++i;
  }
  if (inToken) arguments.push_back(std::move(current));
  return arguments;
}

}  // namespace shim

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL, DWORD creationFlags, LPVOID, LPCWSTR,
                    LPSTARTUPINFOW, LPPROCESS_INFORMATION processInformation) {
  using namespace shim;
  if (processInformation == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (creationFlags & CREATE_SUSPENDED) return fail(ERROR_NOT_SUPPORTED);
  std::u16string_view line = commandLine == nullptr ? u"" : commandLine;
  std::u16string program;
  if (applicationName != nullptr && *applicationName != u'\0') {
    program = applicationName;
  } else {
    // This also advances line past the program, so in both cases line holds only the arguments
    // when it is split.
    program = takeProgramToken(line);
  }
  if (program.empty()) return fail(ERROR_INVALID_PARAMETER);

  std::filesystem::path host;
  try {
    if (DWORD error = findProgram(program, host)) return fail(error);
  } catch (const std::exception&) {
    return fail(ERROR_PATH_NOT_FOUND);  // no device folder can be named
  }
  if (DWORD error = checkExecutable(host)) return fail(error);
  pid_t pid = 0;
  if (DWORD error = spawn(host, splitCommandLine(line), pid)) return fail(error);

  // Both handles share one ChildProcess, so a wait on either sees the same end and the child is
  // reaped once.
  auto child = std::make_shared<ChildProcess>(pid);
  processInformation->hProcess = addHandle(std::make_shared<ProcessObject>(child));
  processInformation->hThread = addHandle(std::make_shared<ThreadObject>(child));
  processInformation->dwProcessId = static_cast<DWORD>(pid);
  processInformation->dwThreadId = static_cast<DWORD>(pid);  // the main thread's id is the pid
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  std::shared_ptr<shim::ProcessObject> object = shim::lookupHandleAs<shim::ProcessObject>(process);
  if (object == nullptr) return FALSE;
  if (exitCode == nullptr) return shim::fail(ERROR_INVALID_PARAMETER);
  *exitCode = object->child->exitCode().value_or(STILL_ACTIVE);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
  const pid_t pid = static_cast<pid_t>(processId);
  // kill() takes 0 and negative numbers as process groups, so such ids are refused before it is
  // called. Ids from 0x80000000 up turn negative in the cast.
  if (pid <= 0 || static_cast<DWORD>(pid) != processId || (::kill(pid, 0) != 0 && errno == ESRCH)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  HANDLE handle =
      shim::addHandle(std::make_shared<shim::OpenedProcess>(pid, pidfd < 0 ? -1 : pidfd));
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  std::shared_ptr<shim::ProcessObject> object = shim::lookupHandleAs<shim::ProcessObject>(process);
  if (object == nullptr) return FALSE;
  if (!object->child->terminate(exitCode)) return shim::fail(ERROR_ACCESS_DENIED);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
