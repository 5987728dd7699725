// Small control classes standing in for the real ones in the dialog
// manager's tests, a recording dialog procedure and a fixture.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "shim/user/User.h"
#include "testsupport/UiTest.h"

namespace dialogtest {

struct Seen {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

using DialogHandler = std::function<std::optional<INT_PTR>(HWND, UINT, WPARAM, LPARAM)>;

// Registers the controls:
//   "TestButton"  push button: DLGC_UNDEFPUSHBUTTON (DLGC_DEFPUSHBUTTON with
//                 style 1); a tap or BM_CLICK sends WM_COMMAND BN_CLICKED.
//   "TestEdit"    DLGC_HASSETSEL | DLGC_WANTCHARS.
//   "TestRadio"   DLGC_RADIOBUTTON; BM_CLICK checks it (BM_GETCHECK).
//   "TestStatic"  DLGC_STATIC.
//   "TestCoded"   answers WM_GETDLGCODE with its GWL_USERDATA.
// Every message to a control or to the dialog procedure is recorded.
class DialogTest : public testsupport::UiTest {
 protected:
  DialogTest();
  ~DialogTest() override;

  // The procedure given to the creation calls: records, then asks the handler.
  static INT_PTR recordingProcedure(HWND, UINT, WPARAM, LPARAM);
  static DLGPROC procedure() { return &recordingProcedure; }
  void setHandler(DialogHandler handler);
  std::vector<Seen> seen(std::vector<UINT> wanted = {});
  void clearSeen();
  // WM_COMMAND ids (low word) and windows the dialog procedure got.
  std::vector<std::pair<int, HWND>> commands();
};

}  // namespace dialogtest
