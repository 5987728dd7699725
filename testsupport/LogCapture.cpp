/*
 * Registers a sink for the debugger output and cuts the incoming pieces into lines under a mutex,
 * so that lines and contains can be called while other threads log. Text without its CR LF yet
 * stays pending and is not visible.
 */
#include "testsupport/LogCapture.h"

#include "shim/kernel/DebugOutput.h"

namespace testsupport {

LogCapture::LogCapture() {
  shim::setDebugOutputSink([this](const std::u16string& piece) { receive(piece); });
}

LogCapture::~LogCapture() { shim::setDebugOutputSink(nullptr); }

std::vector<std::u16string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool LogCapture::contains(std::u16string_view part) const {
  std::lock_guard lock(mutex_);
  for (const std::u16string& line : lines_) {
    if (line.find(part) != std::u16string::npos) return true;
  }
  return false;
}

void LogCapture::receive(const std::u16string& piece) {
  std::lock_guard lock(mutex_);
  pending_ += piece;
  for (std::size_t end; (end = pending_.find(u"\r\n")) != std::u16string::npos;) {
    std::u16string line = pending_.substr(0, end);
    pending_.erase(0, end + 2);
    // Only the first two separators count: "T5Z ; 7 ; a ; b" is kept as "a ; b", and a line with
    // fewer stays whole.
    const std::size_t first = line.find(u" ; ");
    const std::size_t second = first == std::u16string::npos ? first : line.find(u" ; ", first + 3);
    lines_.push_back(second == std::u16string::npos ? line : line.substr(second + 3));
  }
}

}  // namespace testsupport
