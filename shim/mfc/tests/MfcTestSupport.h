// The class library's test fixture: the window stand-in's (UiTest) with a
// dialog template in the program's module, a top-level main window class and
// a count of DBGCHK reports.
#pragma once

#include <atomic>
#include <vector>

#include "shim/commctrl/StandardControls.h"
#include "shim/mfc/Dialog.h"
#include "shim/mfc/WinThread.h"
#include "shim/user/Harness.h"
#include "shim/user/Resources.h"
#include "testsupport/UiTest.h"

namespace mfctest {

// Template kPlainDialog: OK (1), Cancel (2), an edit box (kEdit), a push
// button (kButton); caption "Program".
inline constexpr UINT kPlainDialog = 100;
inline constexpr int kEdit = 1001;
inline constexpr int kButton = 1002;

class MfcTest : public testsupport::UiTest {
 protected:
  MfcTest();
  ~MfcTest() override;

  // DBGCHK reports since the fixture started.
  static int checks() { return checks_.load(); }
  // A visible top-level window connected to `object`.
  static void createTopLevel(CWnd& object, LPCWSTR title = u"Main");

 private:
  static std::atomic<int> checks_;
};

// Records the messages its onMessage sees and answers the ones it is told.
class RecordingWnd : public CWnd {
 public:
  std::vector<UINT> seen;
  UINT answered = WM_USER + 1;
  LRESULT answer = 42;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    seen.push_back(message);
    if (message == answered) {
      result = answer;
      return true;
    }
    return CWnd::onMessage(message, wParam, lParam, result);
  }
  bool saw(UINT message) const {
    for (UINT m : seen) {
      if (m == message) return true;
    }
    return false;
  }
};

}  // namespace mfctest
