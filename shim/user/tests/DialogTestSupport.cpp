/*
 * Records the messages that reach the test controls and the dialog procedure, and lets a test
 * replace the procedure's answers. One window procedure plays all five control classes and tells
 * them apart by class name. Controls and dialogs write to one shared log, which tests read back as
 * copies. The fixture empties the log before and after each test.
 */
#include "shim/user/tests/DialogTestSupport.h"

#include <algorithm>
#include <mutex>

namespace dialogtest {
namespace {

// Guards both the log and the handler. It is not recursive, so no message may be sent while it is
// held.
std::mutex gMutex;
std::vector<Seen> gSeen;
DialogHandler gHandler;

void record(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(gMutex);
  gSeen.push_back(Seen{window, message, wParam, lParam});
}

void click(HWND button) {
  SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

LRESULT controlProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only these messages are logged for controls, so a WM_COMMAND in the log was received by a
  // dialog procedure.
  if (message == WM_GETDLGCODE || message == EM_SETSEL || message == BM_CLICK ||
      message == WM_SETFONT || message == WM_CREATE || message == WM_KEYDOWN ||
      message == WM_CHAR) {
    record(window, message, wParam, lParam);
  }
  WCHAR name[32] = {};
  GetClassNameW(window, name, 32);
  const std::u16string_view kind(name);
  switch (message) {
    case WM_GETDLGCODE:
      if (kind == u"TestButton") {
        return (GetWindowLongW(window, GWL_STYLE) & 1) != 0 ? DLGC_DEFPUSHBUTTON
                                                            : DLGC_UNDEFPUSHBUTTON;
      }
      if (kind == u"TestEdit") return DLGC_HASSETSEL | DLGC_WANTCHARS;
      if (kind == u"TestRadio") return DLGC_RADIOBUTTON;
      if (kind == u"TestStatic") return DLGC_STATIC;
      return GetWindowLongW(window, GWL_USERDATA);
    case WM_LBUTTONUP:
      if (kind == u"TestButton") click(window);
      return 0;
    case BM_CLICK:
      // The check state lives in the four extra window bytes reserved at registration. Other radio
      // buttons of the group are not unchecked.
      if (kind == u"TestRadio") SetWindowLongW(window, 0, BST_CHECKED);
      click(window);
      return 0;
    case BM_SETCHECK:
      SetWindowLongW(window, 0, static_cast<LONG>(wParam));
      return 0;
    case BM_GETCHECK:
      return GetWindowLongW(window, 0);
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

INT_PTR DialogTest::recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The handler is copied under the lock and called after it is released, because a handler that
  // moves the focus or sends messages leads back into the recording code.
  DialogHandler handler;
  {
    std::lock_guard lock(gMutex);
    gSeen.push_back(Seen{window, message, wParam, lParam});
    handler = gHandler;
  }
  if (handler) {
    if (auto answer = handler(window, message, wParam, lParam)) return *answer;
  }
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

DialogTest::DialogTest() {
  clearSeen();
  for (const char16_t* name :
       {u"TestButton", u"TestEdit", u"TestRadio", u"TestStatic", u"TestCoded"}) {
    WNDCLASSW control{};
    control.lpfnWndProc = controlProcedure;
    control.cbWndExtra = 4;
    control.lpszClassName = name;
    RegisterClassW(&control);
  }
}

DialogTest::~DialogTest() {
  // The handler is global and would outlive the test, along with any captured references to its
  // locals.
  setHandler(nullptr);
  clearSeen();
}

void DialogTest::setHandler(DialogHandler handler) {
  std::lock_guard lock(gMutex);
  gHandler = std::move(handler);
}

std::vector<Seen> DialogTest::seen(std::vector<UINT> wanted) {
  std::lock_guard lock(gMutex);
  std::vector<Seen> out;
  for (const Seen& s : gSeen) {
    if (wanted.empty() || std::find(wanted.begin(), wanted.end(), s.message) != wanted.end()) {
      out.push_back(s);
    }
  }
  return out;
}

void DialogTest::clearSeen() {
  std::lock_guard lock(gMutex);
  gSeen.clear();
}

std::vector<std::pair<int, HWND>> DialogTest::commands() {
  std::vector<std::pair<int, HWND>> out;
  for (const Seen& s : seen({WM_COMMAND})) {
    out.emplace_back(LOWORD(s.wParam), reinterpret_cast<HWND>(s.lParam));
  }
  return out;
}

}  // namespace dialogtest
