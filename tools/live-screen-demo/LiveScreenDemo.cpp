// live_screen_demo: a label, an edit box and a button on the virtual screen,
// shown in the live screen's window. A tap on the button counts; the
// window's close button ends the demo. Runs on the device KORVAN_DEVICE names
// (by default the user's), scaled by KORVAN_SCREEN_SCALE when set.
#include <cstdlib>
#include <string>

#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/GdiTypes.h"
#include "shim/screen/LiveScreen.h"
#include "shim/shell/StandIn.h"
#include "shim/user/Harness.h"
#include "shim/user/Messages.h"
#include "shim/user/Queues.h"
#include "shim/user/Styles.h"

namespace {

constexpr int kButtonId = 100;
HWND label = nullptr;
int taps = 0;

LRESULT demoProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kButtonId && HIWORD(wParam) == BN_CLICKED) {
        const std::string text = "Taps: " + std::to_string(++taps);
        SetWindowTextW(label, std::u16string(text.begin(), text.end()).c_str());
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int main() {
  shim::initWindowStandIn();
  shim::ui::setScreen(320, 240, 96);
  WNDCLASSW demo{};
  demo.lpfnWndProc = demoProcedure;
  demo.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  demo.lpszClassName = u"LiveScreenDemo";
  RegisterClassW(&demo);
  HWND main = CreateWindowW(u"LiveScreenDemo", u"Live screen", WS_POPUP | WS_VISIBLE, 0, 0, 320,
                            240, nullptr, nullptr, nullptr, nullptr);
  label = CreateWindowW(u"Static", u"Tap the button", WS_CHILD | WS_VISIBLE, 20, 20, 200, 20, main,
                        nullptr, nullptr, nullptr);
  CreateWindowW(u"Edit", u"Type here", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 20, 60,
                200, 24, main, nullptr, nullptr, nullptr);
  CreateWindowW(u"Button", u"Tap me", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 100, 100, 30, main,
                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId)), nullptr, nullptr);

  shim::screen::LiveScreenOptions options;
  if (const auto scale = shim::screen::parseScreenScale(std::getenv("KORVAN_SCREEN_SCALE"))) {
    options.scale = *scale;
  }
  if (!shim::screen::openLiveScreen(options)) return 1;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  shim::screen::closeLiveScreen();
  return 0;
}
