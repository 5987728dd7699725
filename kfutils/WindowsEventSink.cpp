/*
 * Forwards messages to the one window given at construction. A null handle is answered with 0
 * before the platform is called; a handle whose window is gone is still passed on, and isValid
 * tells that case.
 */
#include "kfutils/WindowsEventSink.h"

#include "shim/user/Queues.h"
#include "shim/user/Windows.h"

namespace kfutils {

LRESULT WindowsEventSink::post(UINT message, WPARAM wParam, LPARAM lParam) {
  if (window_ == nullptr) return 0;
  return PostMessageW(window_, message, wParam, lParam);
}

LRESULT WindowsEventSink::send(UINT message, WPARAM wParam, LPARAM lParam) {
  if (window_ == nullptr) return 0;
  return SendMessageW(window_, message, wParam, lParam);
}

HWND WindowsEventSink::handle() const { return window_; }

bool WindowsEventSink::isValid() const { return window_ != nullptr && IsWindow(window_) != FALSE; }

WindowsEventSink::~WindowsEventSink() = default;

}  // namespace kfutils
