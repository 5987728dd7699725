// Test doubles of the uninstall tests: a progress sink that records what it
// is told and answers as planned, and a platform access that runs a test's
// hook before each exists call and plays a lost connection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "instlogic/uninstall/UninstallCommand.h"
#include "testsupport/RecordingPlatformAccess.h"

namespace uninstalltest {

using zelutils::CowString;

class TestSink : public instlogic::UninstallProgressSink {
 public:
  // The isCancelled call (counted from 1) from which on the answer is yes;
  // 0: never.
  int cancelFromCall = 0;
  int cancelQuestions = 0;
  // The answers to askReconnect in order; no once they are used up.
  std::vector<bool> reconnectAnswers;
  int reconnectQuestions = 0;
  std::vector<std::pair<std::u16string, std::uint32_t>> reports;  // text, percent

  bool isCancelled() override {
    ++cancelQuestions;
    return cancelFromCall != 0 && cancelQuestions >= cancelFromCall;
  }
  void progress(const CowString& text, std::uint32_t percent, std::uint32_t flag) override {
    EXPECT_EQ(flag, 0u);
    reports.emplace_back(std::u16string(text.view()), percent);
  }
  bool askReconnect(std::int32_t, std::int32_t) override {
    const auto index = static_cast<std::size_t>(reconnectQuestions++);
    return index < reconnectAnswers.size() && reconnectAnswers[index];
  }
};

class ScriptedDeviceAccess : public testsupport::RecordingPlatformAccess {
 public:
  using RecordingPlatformAccess::RecordingPlatformAccess;

  // Runs before every exists call is passed on.
  std::function<void(const CowString& path)> beforeExists;
  // A lost connection: checkConnectionLost answers yes, getDeviceType with
  // force answers deviceStatus, and each reconnect takes the next result
  // (false once they are used up).
  bool connectionLost = false;
  std::int32_t deviceStatus = platform::DeviceNotFound;
  std::vector<bool> reconnectResults;
  int reconnects = 0;

  bool exists(const CowString& path, bool* isFolder) override {
    if (beforeExists) beforeExists(path);
    return RecordingPlatformAccess::exists(path, isFolder);
  }
  bool checkConnectionLost(platform::CancelSink* cancel) override {
    return connectionLost || RecordingPlatformAccess::checkConnectionLost(cancel);
  }
  std::int32_t getDeviceType(std::int32_t& kind, bool force) override {
    if (connectionLost && force) return deviceStatus;
    return RecordingPlatformAccess::getDeviceType(kind, force);
  }
  bool reconnect() override {
    const auto index = static_cast<std::size_t>(reconnects++);
    return index < reconnectResults.size() && reconnectResults[index];
  }
};

}  // namespace uninstalltest
