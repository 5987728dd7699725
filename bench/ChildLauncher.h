// Child processes of the benchmarks, timed and with their peak resident
// memory from wait4. The children are started by a small launcher process
// (the benchmark program again, started at the very beginning with
// "--launcher <requests fd> <answers fd>"): a child's peak can never be below
// the size of the process it was forked from, and the launcher stays small
// while the benchmark grows with its generated data. Its main answers
// "--launcher" with launcherMain.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

struct ChildRun {
  bool ok = false;
  int status = 0;
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time
  long peakKiB = 0;
};

inline bool readAll(int fd, void* buffer, std::size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  while (size != 0) {
    const ssize_t n = read(fd, bytes, size);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

inline bool writeAll(int fd, const void* buffer, std::size_t size) {
  const auto* bytes = static_cast<const char*>(buffer);
  while (size != 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Forks, runs the program with its output discarded and waits for it.
// Leading "NAME=value" arguments go into the child's environment, as env(1)
// would put them, without a process of its own in the time.
inline ChildRun forkAndWait(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::size_t program = 0;
  while (program + 1 < argv.size() && std::strchr(argv[program], '=') != nullptr) ++program;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    for (std::size_t i = 0; i < program; ++i) putenv(argv[i]);
    execvp(argv[program], argv.data() + program);
    _exit(127);
  }
  ChildRun run;
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.status = status;
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peakKiB = usage.ru_maxrss;
  return run;
}

// The launcher: reads requests (a length, then the arguments separated by
// NUL) and answers each with the ChildRun of that program.
inline int launcherMain(int requests, int answers) {
  std::uint32_t size = 0;
  while (readAll(requests, &size, sizeof size)) {
    std::string blob(size, '\0');
    if (!readAll(requests, blob.data(), size)) return 1;
    std::vector<std::string> arguments;
    for (std::size_t begin = 0; begin < blob.size();) {
      const std::size_t end = blob.find('\0', begin);
      arguments.push_back(blob.substr(begin, end - begin));
      begin = end + 1;
    }
    const ChildRun run = forkAndWait(arguments);
    if (!writeAll(answers, &run, sizeof run)) return 1;
  }
  return 0;
}

inline int gToLauncher = -1;
inline int gFromLauncher = -1;

// Starts the launcher while this process is still small.
inline bool startLauncher() {
  int requests[2];
  int answers[2];
  if (pipe(requests) != 0 || pipe(answers) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(requests[1]);
    close(answers[0]);
    const std::string in = std::to_string(requests[0]);
    const std::string out = std::to_string(answers[1]);
    execl("/proc/self/exe", "bench-launcher", "--launcher", in.c_str(), out.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(requests[0]);
  close(answers[1]);
  fcntl(requests[1], F_SETFD, FD_CLOEXEC);
  fcntl(answers[0], F_SETFD, FD_CLOEXEC);
  gToLauncher = requests[1];
  gFromLauncher = answers[0];
  return true;
}

inline ChildRun runChild(const std::vector<std::string>& arguments) {
  std::string blob;
  for (const auto& a : arguments) blob += a + '\0';
  const auto size = static_cast<std::uint32_t>(blob.size());
  ChildRun run;
  if (!writeAll(gToLauncher, &size, sizeof size) ||
      !writeAll(gToLauncher, blob.data(), blob.size()) ||
      !readAll(gFromLauncher, &run, sizeof run)) {
    return ChildRun{};
  }
  return run;
}

}  // namespace bench
