/*
 * Gives control tests a parent window that logs what its children send it and paints itself in one
 * known colour. The test fixture creates that parent first, hangs buttons under it, then checks
 * either the parent's log or the pixels read back from the screen. The brush serves both
 * background erasing and colour requests, so it has to outlive the window.
 */
#include "kfUiUtils/tests/ControlFixture.h"

#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/mfc/WinThread.h"

namespace controltest {

using kfUiUtils::tests::RecordedMessage;

RecordingParent::RecordingParent() : brush_(CreateSolidBrush(kParentBrushColour)) {}

RecordingParent::~RecordingParent() {
  if (m_hWnd != nullptr) DestroyWindow();
  DeleteObject(brush_);
}

bool RecordingParent::create() {
  return CreateEx(0, AfxRegisterWndClass(0), u"Parent", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240,
                  nullptr, nullptr);
}

int RecordingParent::count(UINT message) const {
  int n = 0;
  for (const RecordedMessage& entry : log) n += entry.message == message ? 1 : 0;
  return n;
}

// Searches from the newest entry backwards. The pointer leads into log, so it goes stale once
// another message is logged or the log is cleared.
const RecordedMessage* RecordingParent::last(UINT message) const {
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    if (it->message == message) return &*it;
  }
  return nullptr;
}

bool RecordingParent::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // Logging doesn't consume the message: it still reaches the base class below. Other messages
  // below WM_USER, such as WM_NOTIFY, aren't logged.
  if (message == WM_COMMAND || message >= WM_USER) log.push_back({message, wParam, lParam});
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
    result = reinterpret_cast<LRESULT>(brush_);
    return true;
  }
  // The window class has no background brush, so without this the area around the controls would
  // stay unpainted.
  if (message == WM_ERASEBKGND) {
    RECT client{};
    GetClientRect(&client);
    FillRect(reinterpret_cast<HDC>(wParam), &client, brush_);
    result = 1;
    return true;
  }
  return CWnd::onMessage(message, wParam, lParam, result);
}

ControlTest::ControlTest() { EXPECT_TRUE(parent.create()); }

ControlTest::~ControlTest() { parent.DestroyWindow(); }

// Converts edges to a size: left 10 and right 110 give a width of 100. For a child window the menu
// argument carries the id.
HWND ControlTest::makeButton(const char16_t* text, DWORD style, const RECT& rect, int id) const {
  HWND button =
      CreateWindowExW(0, WC_BUTTON, text, WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                      rect.right - rect.left, rect.bottom - rect.top, parent.m_hWnd,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(SYSTEM_FONT)), FALSE);
  return button;
}

int ControlTest::clickSounds() {
  int clicks = 0;
  for (const std::string& line : shim::ui::callLog()) {
    clicks += line.find("click.wav") != std::string::npos ? 1 : 0;
  }
  return clicks;
}

COLORREF ControlTest::pixelAt(HWND window, int x, int y) {
  UpdateWindow(window);
  HDC dc = GetDC(window);
  const COLORREF colour = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return colour;
}

// Right and bottom are exclusive, so {0, 0, 10, 5} checks 50 pixels and an empty area gives 0.
// UpdateWindow runs a pending paint first; otherwise stale pixels would be counted.
int ControlTest::pixelsOtherThan(HWND window, const RECT& area, COLORREF colour) {
  UpdateWindow(window);
  HDC dc = GetDC(window);
  int n = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) n += GetPixel(dc, x, y) != colour ? 1 : 0;
  }
  ReleaseDC(window, dc);
  return n;
}

}  // namespace controltest
