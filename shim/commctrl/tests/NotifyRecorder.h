// A parent window for the common controls' tests: records each WM_NOTIFY as
// it arrives (the record lives only during the send) and answers as the test
// says.
#pragma once

#include <functional>
#include <vector>

#include "shim/commctrl/CommonControls.h"
#include "shim/user/tests/UserTestSupport.h"

namespace commontest {

struct Notice {
  UINT code = 0;
  int item = -1;    // iItem, or the tree item's lParam
  int subItem = 0;  // iSubItem, header width or tree action
  UINT oldState = 0;
  UINT newState = 0;
  DWORD stage = 0;     // custom draw
  UINT itemState = 0;  // custom draw
};

// Reads a notification into a Notice; `answer` decides the reply (it may
// change the record, or call back into the control).
using Answer = std::function<LRESULT(NMHDR& header, const Notice& notice)>;

class CommonControlTest : public usertest::WindowTestBase {
 protected:
  CommonControlTest();
  HWND control(LPCWSTR className, DWORD style, RECT rect, int id = 100);
  std::vector<UINT> codes(bool withCustomDraw = false) const;
  // The last notification other than NM_CUSTOMDRAW.
  Notice last() const;
  std::vector<Notice> notices;
  Answer answer;
  HWND parent;
};

}  // namespace commontest
