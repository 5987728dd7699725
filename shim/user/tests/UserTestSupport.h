// A recording window class for the window stand-in's tests.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "shim/user/User.h"
#include "testsupport/UiTest.h"

namespace usertest {

struct Record {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

// Registers "TestWindow" (and "TestDoubleTap" with CS_DBLCLKS); every message
// their windows receive is recorded, then given to the test's handler, else
// to DefWindowProcW.
class WindowTestBase : public testsupport::UiTest {
 protected:
  WindowTestBase();
  ~WindowTestBase() override;

  HWND create(DWORD style, HWND parent = nullptr, RECT rect = {0, 0, 100, 100}, DWORD exStyle = 0,
              LPCWSTR className = u"TestWindow");
  void setHandler(Handler handler);
  // The recorded messages among `wanted` (all when empty), in order.
  std::vector<Record> records(std::vector<UINT> wanted = {});
  std::vector<UINT> messagesTo(HWND window, std::vector<UINT> wanted);
  void clearRecords();
};

}  // namespace usertest
