// The shared handle of one window through which services report back to it
// by window message (the tick timer posts its due timers through it). A
// dialog creates one for its window and hands copies of the shared pointer to
// such services; a sink whose window has gone answers isValid false.
#pragma once

#include "shim/kernel/Types.h"

namespace kfutils {

class WindowsEventSink {
 public:
  explicit WindowsEventSink(HWND window = nullptr) : window_(window) {}
  WindowsEventSink(const WindowsEventSink&) = delete;
  WindowsEventSink& operator=(const WindowsEventSink&) = delete;

  // The operations keep this order; they are virtual so that tests can record.
  // Posts the message to the window; 0 without a window or when the post fails.
  virtual LRESULT post(UINT message, WPARAM wParam, LPARAM lParam);
  // Sends the message to the window and answers its result; 0 without a window.
  virtual LRESULT send(UINT message, WPARAM wParam, LPARAM lParam);
  virtual HWND handle() const;
  // True while the handle names an existing window.
  virtual bool isValid() const;
  virtual ~WindowsEventSink();

 private:
  HWND window_;
};

}  // namespace kfutils
