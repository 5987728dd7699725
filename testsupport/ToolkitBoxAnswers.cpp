#include "testsupport/ToolkitBoxAnswers.h"

#include <array>
#include <sstream>

#include "shim/commctrl/StandardControls.h"
#include "shim/user/Dialogs.h"
#include "shim/user/User.h"

namespace testsupport {
namespace {

constexpr std::array<int, 4> kBoxTemplates{13638, 29004, 13636, 13640};
constexpr int kFirstButton = 20005;
constexpr int kButtonCount = 5;
constexpr std::array<int, 4> kPictures{20089, 20090, 20091, 20092};
constexpr int kCheckBox = 20079;
constexpr int kText = 20095;
constexpr int kCloseCross = 2;

std::u16string textOf(HWND window) {
  std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

bool isVisible(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr && IsWindowVisible(control) != FALSE;
}

ShownBox describe(HWND box) {
  ShownBox shown;
  shown.window = box;
  HMODULE module = nullptr;
  shim::dialogOrigin(box, &module, &shown.templateId);
  shown.thread = GetWindowThreadProcessId(box, nullptr);
  shown.owner = GetWindow(box, GW_OWNER);
  shown.caption = textOf(box);
  if (HWND text = GetDlgItem(box, kText)) shown.text = textOf(text);
  for (int id = kFirstButton; id < kFirstButton + kButtonCount; ++id) {
    HWND button = GetDlgItem(box, id);
    if (button == nullptr || IsWindowVisible(button) == FALSE) continue;
    // A themed button is owner-drawn and keeps its push-button type in its
    // user data.
    LONG_PTR type = GetWindowLongW(button, GWL_STYLE) & 0xF;
    if (type == BS_OWNERDRAW) type = GetWindowLongPtrW(button, GWL_USERDATA) & 0xF;
    const bool isDefault = type == BS_DEFPUSHBUTTON;
    shown.buttons.push_back({id, textOf(button), isDefault});
  }
  if (HWND focus = GetFocus(); focus != nullptr && IsChild(box, focus) != FALSE) {
    shown.focused = GetDlgCtrlID(focus);
  }
  for (int picture : kPictures) {
    if (isVisible(box, picture)) shown.picture = picture;
  }
  shown.checkBoxShown = isVisible(box, kCheckBox);
  return shown;
}

std::string utf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

std::vector<std::u16string> ShownBox::labels() const {
  std::vector<std::u16string> result;
  for (const Button& button : buttons) result.push_back(button.label);
  return result;
}

std::vector<std::u16string> ShownBox::defaults() const {
  std::vector<std::u16string> result;
  for (const Button& button : buttons) {
    if (button.isDefault) result.push_back(button.label);
  }
  return result;
}

bool isToolkitBox(HWND window) {
  HMODULE module = nullptr;
  int templateId = 0;
  if (!shim::dialogOrigin(window, &module, &templateId)) return false;
  for (int id : kBoxTemplates) {
    if (id == templateId) return true;
  }
  return false;
}

ToolkitBoxAnswers::ToolkitBoxAnswers() {
  hook_.emplace(shim::ui::answerWindows(&isToolkitBox, [this](HWND box) { answer(box); }));
}

void ToolkitBoxAnswers::tap(std::u16string label) {
  std::lock_guard lock(mutex_);
  answers_.push_back({Answer::Kind::Tap, std::move(label)});
}

void ToolkitBoxAnswers::closeWithCross() {
  std::lock_guard lock(mutex_);
  answers_.push_back({Answer::Kind::Cross, {}});
}

void ToolkitBoxAnswers::pressEnter() {
  std::lock_guard lock(mutex_);
  answers_.push_back({Answer::Kind::Enter, {}});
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

void ToolkitBoxAnswers::answer(HWND box) {
  const ShownBox shown = describe(box);
  std::optional<Answer> next;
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
  std::ostringstream report;
  report << "message box \"" << utf8(shown.caption) << "\": \"" << utf8(shown.text) << "\"";
  if (!next) {
    shim::ui::reportFailure(report.str() + " shown with no answer queued");
    shim::ui::tapControl(box, kCloseCross);
    return;
  }
  switch (next->kind) {
    case Answer::Kind::Enter:
      shim::ui::keyPress(VK_RETURN);
      return;
    case Answer::Kind::Cross:
      shim::ui::tapControl(box, kCloseCross);
      return;
    case Answer::Kind::Tap:
      for (const ShownBox::Button& button : shown.buttons) {
        if (button.label == next->label) {
          shim::ui::tapControl(box, button.id);
          return;
        }
      }
      shim::ui::reportFailure(report.str() + " has no button \"" + utf8(next->label) + "\"");
      shim::ui::tapControl(box, kCloseCross);
      return;
  }
}

}  // namespace testsupport
