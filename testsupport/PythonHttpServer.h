// Python's http.server (Debian's python3) on 127.0.0.1 serving a host folder:
// an independent server to check the system's HTTP code and the test server
// against. It runs as a child process for the object's lifetime.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace testsupport {

class PythonHttpServer {
 public:
  // Serves the folder; its output goes to files in logs. port() is 0 when
  // python3 did not start.
  PythonHttpServer(const std::filesystem::path& folder, const std::filesystem::path& logs);
  ~PythonHttpServer();
  PythonHttpServer(const PythonHttpServer&) = delete;
  PythonHttpServer& operator=(const PythonHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by the target.
  std::string url(const std::string& target) const;
  // How many GET requests for the target the server logged so far.
  std::size_t loggedRequests(const std::string& target) const;

 private:
  std::filesystem::path out_;
  std::filesystem::path err_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace testsupport
