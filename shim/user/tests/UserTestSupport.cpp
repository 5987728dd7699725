/*
 * Backs the window tests with two window classes whose common procedure logs each message and then
 * lets the running test answer it. The log and the handler are process-wide and guarded by one
 * mutex, since windows of several threads reach the procedure. The fixture's constructor empties
 * the log and registers the classes; its destructor drops the handler and empties the log again.
 */
#include "shim/user/tests/UserTestSupport.h"

#include <algorithm>

namespace usertest {

namespace {

std::mutex recordsMutex;
std::vector<Record> recorded;
Handler currentHandler;

LRESULT recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Handler handler;
  {
    // The lock ends before the handler runs: a handler may send a message, which enters this
    // procedure again on the same thread, and std::mutex is not recursive.
    std::lock_guard lock(recordsMutex);
    recorded.push_back(Record{window, message, wParam, lParam});
    handler = currentHandler;
  }
  if (handler) {
    if (auto answer = handler(window, message, wParam, lParam)) return *answer;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

WindowTestBase::WindowTestBase() {
  clearRecords();
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = recordingProcedure;
  windowClass.lpszClassName = u"TestWindow";
  windowClass.cbWndExtra = 16;
  RegisterClassW(&windowClass);
  windowClass.style = CS_DBLCLKS;
  windowClass.lpszClassName = u"TestDoubleTap";
  RegisterClassW(&windowClass);
}

WindowTestBase::~WindowTestBase() {
  // Handlers capture the test's locals by reference, so none may outlive the test.
  setHandler(nullptr);
  clearRecords();
}

HWND WindowTestBase::create(DWORD style, HWND parent, RECT rect, DWORD exStyle, LPCWSTR className) {
  return CreateWindowExW(exStyle, className, u"", style, rect.left, rect.top,
                         rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr,
                         nullptr);
}

void WindowTestBase::setHandler(Handler handler) {
  std::lock_guard lock(recordsMutex);
  currentHandler = std::move(handler);
}

std::vector<Record> WindowTestBase::records(std::vector<UINT> wanted) {
  std::lock_guard lock(recordsMutex);
  std::vector<Record> out;
  for (const Record& r : recorded) {
    if (wanted.empty() || std::find(wanted.begin(), wanted.end(), r.message) != wanted.end()) {
      out.push_back(r);
    }
  }
  return out;
}

std::vector<UINT> WindowTestBase::messagesTo(HWND window, std::vector<UINT> wanted) {
  std::vector<UINT> out;
  for (const Record& r : records(wanted)) {
    if (r.window == window) out.push_back(r.message);
  }
  return out;
}

void WindowTestBase::clearRecords() {
  std::lock_guard lock(recordsMutex);
  recorded.clear();
}

}  // namespace usertest
