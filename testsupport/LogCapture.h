// Collects the text of every diagnostic log line written while it lives, for
// tests that compare exact log lines. It listens on the debugger output
// (shim::setDebugOutputSink), joins the pieces of long lines and keeps each
// line's text without its "T<time>Z ; <thread> ; " prefix and CR LF.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();  // restores the default debugger output
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::u16string> lines() const;
  // Whether a line holds the text.
  bool contains(std::u16string_view part) const;

 private:
  void receive(const std::u16string& piece);

  mutable std::mutex mutex_;
  std::u16string pending_;
  std::vector<std::u16string> lines_;
};

}  // namespace testsupport
