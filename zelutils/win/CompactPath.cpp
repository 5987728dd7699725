#include "zelutils/win/CompactPath.h"

#include "shim/gdi/Gdi.h"
#include "shim/user/Messages.h"
#include "shim/user/Painting.h"
#include "shim/user/Queues.h"
#include "zelutils/fs/FileFunctions.h"

namespace zelutils {

namespace {

constexpr char16_t kSeparator = u'\\';

int findSeparator(const CowString& text, int from) {
  for (int i = from; i < text.length(); ++i) {
    if (text[i] == kSeparator) return i;
  }
  return -1;
}

int findLastSeparator(const CowString& text) {
  for (int i = text.length() - 1; i >= 0; --i) {
    if (text[i] == kSeparator) return i;
  }
  return -1;
}

bool holdsEllipsis(const CowString& text) {
  for (int i = 0; i + 2 < text.length(); ++i) {
    if (text[i] == u'.' && text[i + 1] == u'.' && text[i + 2] == u'.') return true;
  }
  return false;
}

// The window's DC with the window's font selected for as long as it lives.
class WindowTextMeasure {
 public:
  explicit WindowTextMeasure(HWND window) : window_(window), dc_(GetDC(window)) {
    const auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    if (dc_ != nullptr && font != nullptr) oldFont_ = SelectObject(dc_, font);
  }
  ~WindowTextMeasure() {
    if (dc_ == nullptr) return;
    if (oldFont_ != nullptr) SelectObject(dc_, oldFont_);
    ReleaseDC(window_, dc_);
  }
  WindowTextMeasure(const WindowTextMeasure&) = delete;
  WindowTextMeasure& operator=(const WindowTextMeasure&) = delete;

  // The text's width in pixels; 0 when the window has no DC.
  int width(const CowString& text) const {
    SIZE size{};
    if (dc_ == nullptr || !GetTextExtentPoint32W(dc_, text.c_str(), text.length(), &size)) {
      return 0;
    }
    return size.cx;
  }

 private:
  HWND window_;
  HDC dc_;
  HGDIOBJ oldFont_ = nullptr;
};

// Replaces the first folder of three or more characters behind the first
// separator by "...", then folds the following folders into it, while the
// text is wider than `available`. The last element is never removed.
void compactToWidth(CowString& path, const WindowTextMeasure& measure, int available) {
  int separator = findSeparator(path, 0);
  bool compacted = false;
  int width = measure.width(path);
  while (separator >= 0 && width > available) {
    const int next = findSeparator(path, separator + 1);
    if (next < 0) break;
    if (!compacted) {
      const int nameLength = next - separator - 1;
      if (nameLength < 3) {
        separator = next;
        continue;
      }
      path.erase(separator + 1, nameLength);
      for (int i = 0; i < 3; ++i) path.insert(separator + 1, u'.');
      separator += 4;  // the separator behind the dots
      compacted = true;
    } else {
      path.erase(separator, next - separator);  // "\folder" behind the dots
    }
    width = measure.width(path);
  }
}

}  // namespace

CowString compactPathToWidth(HWND window, const CowString& path, bool keepFileName) {
  CowString result = toBackslashes(path);
  if (holdsEllipsis(result)) return result;
  if (!keepFileName) {
    const int last = findLastSeparator(result);
    if (last >= 0) result = result.left(last + 1);
  }
  const bool trailingSeparator = result.length() > 3 && result[result.length() - 1] == kSeparator;
  if (trailingSeparator) result = result.left(result.length() - 1);

  if (window != nullptr && !result.isEmpty()) {
    RECT client{};
    if (GetClientRect(window, &client)) {
      const int clientWidth = client.right - client.left;
      const int available = clientWidth - clientWidth / 10;
      if (available > 0) {
        const WindowTextMeasure measure(window);
        compactToWidth(result, measure, available);
      }
    }
  }
  if (trailingSeparator) result += u"\\";
  return result;
}

}  // namespace zelutils
