// A host file descriptor that is closed when its holder goes out of scope.
#pragma once

#include <unistd.h>

#include <utility>

namespace shim {

class HostDescriptor {
 public:
  explicit HostDescriptor(int fd = -1) : fd_(fd) {}
  ~HostDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  HostDescriptor(const HostDescriptor&) = delete;
  HostDescriptor& operator=(const HostDescriptor&) = delete;

  int get() const { return fd_; }
  // Hands the descriptor on: the holder no longer closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace shim
