// A MessageDisplay that records what it is asked to show and installs itself
// while it lives. Only the operations a test names are recorded; the others
// keep the default behaviour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shim/kernel/CodePages.h"
#include "zelutils/MessageDisplay.h"

namespace zelutils::tests {

class RecordingMessageDisplay : public MessageDisplay {
 public:
  RecordingMessageDisplay() { setMessageDisplay(this); }
  ~RecordingMessageDisplay() override { setMessageDisplay(nullptr); }

  std::int32_t ask(const CowString& text, std::uint32_t flags) override {
    shown.push_back("ask " + std::to_string(flags) + ": " + shim::toUtf8(text.view()));
    return answer;
  }
  void showWarning(const CowString& text) override {
    shown.push_back("warning: " + shim::toUtf8(text.view()));
  }
  void showInfo(const CowString& text) override {
    shown.push_back("info: " + shim::toUtf8(text.view()));
  }

  std::int32_t answer = kAnswerYes;
  std::vector<std::string> shown;
};

}  // namespace zelutils::tests
