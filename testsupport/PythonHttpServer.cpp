/*
 * Starts python3 as a child process with its output sent to two files, then reads those files to
 * learn the port and to count requests. The constructor returns once the port is known, the start
 * has failed or the wait has run out.
 */
#include "testsupport/PythonHttpServer.h"
#include "testsupport/RealTimeWait.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace testsupport {

PythonHttpServer::PythonHttpServer(const std::filesystem::path& folder,
                                   const std::filesystem::path& logs) {
  out_ = logs / "python.out";
  err_ = logs / "python.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string directory = folder.string();
  // Port 0 lets the system choose; "-u" turns off buffering, so the line with the port reaches the
  // file at once.
  const char* argv[] = {"python3", "-u",        "-m",          "http.server",     "0",
                        "--bind",  "127.0.0.1", "--directory", directory.c_str(), nullptr};
  if (posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // Waits for the line that names the port (the bound only keeps a broken
  // python from hanging the test).
  waitForReal([&] {
    std::ifstream in(out_);
    std::string word;
    while (in >> word) {
      if (word == "port" && in >> port_) break;
    }
    // A failed start ends the wait immediately and leaves the port 0.
    return pid_ <= 0 || port_ != 0;
  });
}

PythonHttpServer::~PythonHttpServer() {
  // The check matters: kill with -1 would signal every process it may reach. waitpid then reaps
  // the child.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string PythonHttpServer::url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + target;
}

std::size_t PythonHttpServer::loggedRequests(const std::string& target) const {
  std::ifstream in(err_);
  std::string line;
  // The space after the target keeps "/a" from counting requests for "/ab".
  std::size_t count = 0;
  while (std::getline(in, line)) count += line.find("\"GET " + target + " ") != std::string::npos;
  return count;
}

}  // namespace testsupport
