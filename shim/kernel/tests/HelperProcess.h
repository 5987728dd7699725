// Starting the stand-in's test helper (TestHelper.cpp) as a second process
// on the same device.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace helperprocess {

// Starts the helper program with the given arguments; -1 when it cannot.
inline pid_t start(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), KORVAN_TEST_HELPER);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Its exit status; -1 when it did not exit normally.
inline int wait(pid_t pid) {
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace helperprocess
