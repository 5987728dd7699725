#include "kfutils/WindowsEventSink.h"

namespace kfutils {
namespace {

// The window calls of the sink, in one place. The process has no window
// table yet, so no handle names a window: posts and sends fail and no window
// exists.
BOOL postToWindow(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
LRESULT sendToWindow(HWND, UINT, WPARAM, LPARAM) { return 0; }
BOOL windowExists(HWND) { return FALSE; }

}  // namespace

LRESULT WindowsEventSink::post(UINT message, WPARAM wParam, LPARAM lParam) {
  if (window_ == nullptr) return 0;
  return postToWindow(window_, message, wParam, lParam);
}

LRESULT WindowsEventSink::send(UINT message, WPARAM wParam, LPARAM lParam) {
  if (window_ == nullptr) return 0;
  return sendToWindow(window_, message, wParam, lParam);
}

HWND WindowsEventSink::handle() const { return window_; }

bool WindowsEventSink::isValid() const { return window_ != nullptr && windowExists(window_) != 0; }

WindowsEventSink::~WindowsEventSink() = default;

}  // namespace kfutils
