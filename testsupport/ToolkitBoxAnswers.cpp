/*
 * Hooks into the harness so that a toolkit box that has gone idle is read, recorded and given the
 * next queued answer. The test queues answers and reads the record from its own thread while boxes
 * may be shown on another, so the queue, the record and the inspection callback share one mutex.
 */
#include "testsupport/ToolkitBoxAnswers.h"

#include "kfUiUtils/dialogs/DlgBase.h"
#include "kfUiUtils/msgbox/MsgBoxLayout.h"

namespace testsupport {
namespace {

const shim::ui::BoxLayout& boxLayout() {
  static const shim::ui::BoxLayout layout = kfUiUtils::msgBoxLayout();
  return layout;
}

}  // namespace

bool isToolkitBox(HWND window) { return shim::ui::isBox(window, boxLayout()); }

// The hook captures `this`, which is why the class cannot be copied. As the last member, it is
// destroyed before the queue and mutex it uses.
ToolkitBoxAnswers::ToolkitBoxAnswers() {
  hook_.emplace(shim::ui::answerWindows(&isToolkitBox, [this](HWND box) { answer(box); }));
}

void ToolkitBoxAnswers::tap(std::u16string label) {
  std::lock_guard lock(mutex_);
  answers_.push_back({shim::ui::BoxAnswer::tap(std::move(label)), {}});
}

void ToolkitBoxAnswers::closeWithCross() {
  std::lock_guard lock(mutex_);
  answers_.push_back({shim::ui::BoxAnswer::cross(), {}});
}

void ToolkitBoxAnswers::pressEnter() {
  std::lock_guard lock(mutex_);
  answers_.push_back({shim::ui::BoxAnswer::enter(), {}});
}

void ToolkitBoxAnswers::act(std::function<void(HWND box)> answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back({shim::ui::BoxAnswer::cross(), std::move(answer)});
}

void ToolkitBoxAnswers::beforeAnswer(std::function<void(HWND)> inspect) {
  std::lock_guard lock(mutex_);
  inspect_ = std::move(inspect);
}

std::vector<ShownBox> ToolkitBoxAnswers::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

std::size_t ToolkitBoxAnswers::pendingAnswers() const {
  std::lock_guard lock(mutex_);
  return answers_.size();
}

// The lock covers only the bookkeeping. The callbacks run without it, because they may call tap()
// or shown(), which take the same non-recursive mutex and would deadlock.
void ToolkitBoxAnswers::answer(HWND box) {
  const ShownBox shown = shim::ui::readBox(box, boxLayout());
  std::optional<Queued> next;
  std::function<void(HWND)> inspect;
  {
    std::lock_guard lock(mutex_);
    shown_.push_back(shown);
    inspect = inspect_;
    if (!answers_.empty()) {
      next = answers_.front();
      answers_.pop_front();
    }
  }
  if (inspect) inspect(box);
  if (next && next->own) {
    next->own(box);
    return;
  }
  // A person answers a box they have seen, not with a double tap's second.
  shim::ui::advanceClock(kfUiUtils::millisecondsBeforePressesAct(box));
  // The failure is reported and the box still closed, so that the code waiting on it can go on.
  if (!next) {
    shim::ui::reportFailure(shown.describe() + " shown with no answer queued");
    shim::ui::answerBox(shown, shim::ui::BoxAnswer::cross(), boxLayout());
    return;
  }
  const std::string refused = shim::ui::answerBox(shown, next->given, boxLayout());
  if (!refused.empty()) {
    shim::ui::reportFailure(refused);
    shim::ui::answerBox(shown, shim::ui::BoxAnswer::cross(), boxLayout());
  }
}

}  // namespace testsupport
