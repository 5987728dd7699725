#include "shim/inet/ScriptedPeer.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace shim {

ScriptedPeer::ScriptedPeer() {
  static std::atomic<unsigned> counter{0};
  name_ = "korvan-peer-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // An abstract name starts with a NUL byte.
  std::memcpy(address.sun_path + 1, name_.data(), name_.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size());
  if (listener_ >= 0 && (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
                         listen(listener_, 4) != 0)) {
    close(listener_);
    listener_ = -1;
  }
}

ScriptedPeer::~ScriptedPeer() {
  if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);  // wakes a waiting accept
  join();
  if (listener_ >= 0) close(listener_);
}

void ScriptedPeer::answerNext(std::string bytes) {
  join();
  request_.clear();
  thread_ = std::thread([this, bytes = std::move(bytes)] {
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n =
          send(connection, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    shutdown(connection, SHUT_WR);
    char buffer[4096];
    for (ssize_t n; (n = read(connection, buffer, sizeof buffer)) > 0;) {
      request_.append(buffer, static_cast<std::size_t>(n));
    }
    close(connection);
  });
}

std::string ScriptedPeer::join() {
  if (thread_.joinable()) thread_.join();
  return request_;
}

}  // namespace shim
