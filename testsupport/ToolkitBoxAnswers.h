// Answers the toolkit's message boxes in UI tests as a person would, on
// whichever thread shows them: each box (made from one of the box's
// templates) is recorded when it is idle on screen, then given the next
// queued answer: a tap on the visible button with a label, the title bar's
// close cross, or Enter. A box with no answer queued, or whose answer cannot
// be given, is reported as a failure and closed with the cross. Finding,
// reading and answering are the harness's (shim/user/Answers.h).
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shim/kernel/Types.h"
#include "shim/user/Answers.h"
#include "shim/user/Harness.h"

namespace testsupport {

// What a box showed when it was answered.
using ShownBox = shim::ui::ShownBox;

class ToolkitBoxAnswers {
 public:
  ToolkitBoxAnswers();
  ToolkitBoxAnswers(const ToolkitBoxAnswers&) = delete;
  ToolkitBoxAnswers& operator=(const ToolkitBoxAnswers&) = delete;

  // Queues an answer for the next box, given once the box would take it
  // (after the toolkit's guard of presses).
  void tap(std::u16string label);
  void closeWithCross();
  void pressEnter();
  // Queues the test's own answer: it runs with the box, on its thread, at
  // once (the test moves time itself).
  void act(std::function<void(HWND box)> answer);
  // Runs on the box's thread before each answer (a snapshot, a check).
  void beforeAnswer(std::function<void(HWND box)> inspect);

  std::vector<ShownBox> shown() const;
  std::size_t pendingAnswers() const;

 private:
  void answer(HWND box);

  // A queued answer: the harness's, or the test's own.
  struct Queued {
    shim::ui::BoxAnswer given;
    std::function<void(HWND)> own;
  };

  mutable std::mutex mutex_;
  std::deque<Queued> answers_;
  std::vector<ShownBox> shown_;
  std::function<void(HWND)> inspect_;
  std::optional<shim::ui::IdleHookScope> hook_;
};

// The templates of the toolkit's message box (PPC, PPC Wide, QVGA, IC).
bool isToolkitBox(HWND window);

}  // namespace testsupport
