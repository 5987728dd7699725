// MessageBoxW: the harness's responder answers first; otherwise the box is a
// dialog of the dialog manager with its text and buttons, shown on the
// calling thread in its own modal loop. Where nobody could see or answer it
// (no live view, no hook of the harness) it takes its default button unseen.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "shim/gdi/Screen.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/user/Dialogs.h"
#include "shim/user/WindowTable.h"

using namespace shim::user;

namespace {

struct ButtonSet {
  std::array<int, 3> ids;
  int count;
};

// By the low four bits of the type: OK, OK/Cancel, Abort/Retry/Ignore,
// Yes/No/Cancel, Yes/No, Retry/Cancel.
constexpr ButtonSet kButtonSets[6] = {{{IDOK}, 1},
                                      {{IDOK, IDCANCEL}, 2},
                                      {{IDABORT, IDRETRY, IDIGNORE}, 3},
                                      {{IDYES, IDNO, IDCANCEL}, 3},
                                      {{IDYES, IDNO}, 2},
                                      {{IDRETRY, IDCANCEL}, 2}};

const ButtonSet& buttonsOf(UINT type) { return kButtonSets[std::min<UINT>(type & 0x0F, 5)]; }

int defaultButtonOf(UINT type) {
  const ButtonSet& set = buttonsOf(type);
  return set
      .ids[std::min<std::size_t>((type >> 8) & 0x0F, static_cast<std::size_t>(set.count - 1))];
}

bool hasButton(const ButtonSet& set, int id) {
  return std::find(set.ids.begin(), set.ids.begin() + set.count, id) != set.ids.begin() + set.count;
}

std::u16string_view buttonText(int id) {
  switch (id) {
    case IDOK:
      return u"OK";
    case IDCANCEL:
      return u"Cancel";
    case IDABORT:
      return u"Abort";
    case IDRETRY:
      return u"Retry";
    case IDIGNORE:
      return u"Ignore";
    case IDYES:
      return u"Yes";
    default:
      return u"No";
  }
}

std::string hex(UINT value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

struct BoxState {
  UINT type;
  int defaultButton;
};

// The buttons end the box with their ids. Escape (IDCANCEL) ends it as
// Cancel where it has one, as OK where OK is its only button, and does
// nothing otherwise.
INT_PTR boxProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto* initial = reinterpret_cast<const BoxState*>(lParam);
    SetWindowLongPtrW(box, DWLP_USER, lParam);
    SendMessageW(box, DM_SETDEFID, static_cast<WPARAM>(initial->defaultButton), 0);
    SetFocus(GetDlgItem(box, initial->defaultButton));
    return FALSE;
  }
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
  const auto* state = reinterpret_cast<const BoxState*>(GetWindowLongPtrW(box, DWLP_USER));
  if (state == nullptr) return FALSE;
  const ButtonSet& set = buttonsOf(state->type);
  int id = LOWORD(wParam);
  if (id == IDCANCEL && !hasButton(set, IDCANCEL) && set.count == 1) id = IDOK;
  if (hasButton(set, id)) EndDialog(box, id);
  return TRUE;
}

// Dialog units of the box: the text above, the buttons centred below.
constexpr int kMargin = 7;
constexpr int kWidth = 150;
constexpr int kButtonWidth = 40;
constexpr int kButtonHeight = 14;
constexpr int kButtonGap = 6;
constexpr int kLineHeight = 8;
constexpr int kMaxLines = 9;
constexpr DWORD kDefaultPushButton = 0x1;  // the button class's BS_DEFPUSHBUTTON

// Lines the text takes at the box's width (a character is about four
// dialog units wide), at least one, at most kMaxLines.
int linesOf(std::u16string_view text) {
  constexpr int kPerLine = (kWidth - 2 * kMargin) / 4;
  int lines = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(text.find(u'\n', start), text.size());
    const auto length = static_cast<int>(end - start);
    lines += std::max(1, (length + kPerLine - 1) / kPerLine);
    if (end >= text.size()) break;
    start = end + 1;
  }
  return std::clamp(lines, 1, kMaxLines);
}

INT_PTR showBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) {
  const ButtonSet& set = buttonsOf(type);
  BoxState state{type, defaultButtonOf(type)};
  const int textHeight = linesOf(text) * kLineHeight;
  const int buttonsTop = kMargin + textHeight + kMargin;
  std::vector<shim::DialogItemTemplate> items;
  items.push_back(
      {u"Static", text, 0, -1, kMargin, kMargin, kWidth - 2 * kMargin, textHeight, WS_VISIBLE});
  const int rowWidth = set.count * kButtonWidth + (set.count - 1) * kButtonGap;
  for (int i = 0; i < set.count; ++i) {
    const int id = set.ids[static_cast<std::size_t>(i)];
    const DWORD kind = id == state.defaultButton ? kDefaultPushButton : 0;
    items.push_back({u"Button", buttonText(id), 0, id,
                     (kWidth - rowWidth) / 2 + i * (kButtonWidth + kButtonGap), buttonsTop,
                     kButtonWidth, kButtonHeight, WS_VISIBLE | WS_TABSTOP | kind});
  }
  shim::DialogTemplate box;
  box.cx = kWidth;
  box.cy = buttonsTop + kButtonHeight + kMargin;
  box.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
  box.exStyle = (type & MB_TOPMOST) != 0 ? WS_EX_TOPMOST : 0;
  box.title = caption;
  box.fontFace = u"Tahoma";
  box.pointSize = 9;
  box.items = items.data();
  box.itemCount = items.size();
  return DialogBoxIndirectParamW(nullptr, &box, owner, &boxProcedure,
                                 reinterpret_cast<LPARAM>(&state));
}

// A person sees the live view; a test answers through its idle hooks.
bool somebodyCanAnswer() {
  if (shim::gdi::hasScreenListeners()) return true;
  State& s = state();
  std::lock_guard lock(s.mutex);
  return !s.idleHooks.empty();
}

}  // namespace

namespace shim {

int messageBoxDefaultAnswer(UINT type) { return defaultButtonOf(type); }

}  // namespace shim

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  std::shared_ptr<const shim::ui::MessageBoxResponder> responder;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    responder = s.messageBoxResponder;
  }
  const std::u16string_view textView = text == nullptr ? u"" : text;
  const std::u16string_view captionView = caption == nullptr ? u"Error" : caption;
  std::optional<int> answer;
  if (responder != nullptr && *responder) answer = (*responder)(textView, captionView, type, owner);
  const char* how = "answered ";
  if (!answer && somebodyCanAnswer()) {
    const INT_PTR shown = showBox(owner, textView, captionView, type);
    if (shown > 0) {
      answer = static_cast<int>(shown);
      how = "shown ";
    }
  }
  if (!answer) {
    answer = defaultButtonOf(type);
    how = "default ";
  }
  shim::ui::appendCallLog(std::string("MessageBoxW ") + how + std::to_string(*answer) + " type " +
                          hex(type) + " caption \"" + shim::toUtf8(captionView) + "\" text \"" +
                          shim::toUtf8(textView) + "\"");
  return *answer;
}
