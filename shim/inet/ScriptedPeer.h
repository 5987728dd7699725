// The far end of a transfer for tests and fuzzing without any network: a
// listener on an abstract Unix socket (no file, no port) that answers each
// connection with fixed bytes. Used with shim::setHttpConnectionRedirect.
#pragma once

#include <string>
#include <thread>

namespace shim {

class ScriptedPeer {
 public:
  ScriptedPeer();  // listens on a fresh name
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  bool listening() const { return listener_ >= 0; }
  const std::string& name() const { return name_; }

  // On a thread of its own: accepts the next connection, writes the bytes,
  // ends its sending side and reads until the client closes.
  void answerNext(std::string bytes);
  // Waits for that answer to be over; the request's bytes it read.
  std::string join();

 private:
  int listener_ = -1;
  std::string name_;
  std::thread thread_;
  std::string request_;
};

}  // namespace shim
