// Helpers of the download tests: bodies, digests, server scripts and a flag
// that threads wait for.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

#include "testsupport/LocalHttpServer.h"
#include "testsupport/TextConversion.h"
#include "zelutils/formats/Digests.h"

namespace instlogic::testing {

// Bytes that differ from position to position.
inline std::string patternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
  return bytes;
}

// A bulletin of this installer's format offering version 2.0 of the test
// product's feature "Main", without a newer installer.
inline constexpr const char* kPlainBulletin = R"(<?xml version="1.0" encoding="utf-8"?>
<Bulletin>
 <Installer InstallerVersion="5.1"/>
 <Version Ver="2.0">
  <Feature Name="Feature/Main" Prompt="Main" Version="2.0" Digest="AA" compressed-size="10"/>
 </Version>
</Bulletin>
)";

// The SHA-1 as the download manager compares it: 40 upper-case hex digits.
inline std::string sha1Hex(const std::string& bytes) {
  zelutils::Sha1 sha1;
  sha1.update(bytes.size(), bytes.data());
  zelutils::CowString hex;
  sha1.hexDigest(hex);
  return testsupport::utf8(hex);
}

// A body that never ends: the worker stays busy with it until the job or the
// manager is cancelled.
inline testsupport::RawHttpScript endlessBody() {
  testsupport::RawHttpScript script;
  script.steps.push_back({"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"});
  script.steps.push_back({std::string(1000, 'x'), std::chrono::milliseconds(1), 0});
  return script;
}

// How many GET requests for the target the server received.
inline std::size_t requestsFor(const testsupport::LocalHttpServer& server,
                               const std::string& target) {
  std::size_t count = 0;
  for (const std::string& request : server.requests()) {
    count += request.starts_with("GET " + target + " ");
  }
  return count;
}

// A flag one thread sets and others wait for.
class Flag {
 public:
  void set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return set_; });
  }
  bool isSet() const {
    std::lock_guard lock(mutex_);
    return set_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace instlogic::testing
