// Collects what the process log writes while it lives, through the debugger
// copy of every line.
#pragma once

#include <mutex>
#include <string>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/DebugOutput.h"

namespace zelutils::tests {

class LogCapture {
 public:
  LogCapture() {
    shim::setDebugOutputSink([this](const std::u16string& piece) {
      std::lock_guard lock(mutex_);
      text_ += shim::toUtf8(piece);
    });
  }
  ~LogCapture() { shim::setDebugOutputSink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything written so far, in UTF-8.
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
  // How often part was written.
  int count(const std::string& part) const {
    const std::string all = text();
    int found = 0;
    for (auto at = all.find(part); at != std::string::npos; at = all.find(part, at + part.size())) {
      ++found;
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace zelutils::tests
