// "msctls_progress32": a bar filled from the left in proportion to its
// position within its range.
#include "shim/commctrl/ControlSupport.h"

namespace shim::controls {
namespace {

// Keeps a progress bar's range and position in per-window slots and draws the bar from them.
// Messages reach progressProcedure, which offers each to handleCommon first and handles only what
// that leaves. Position changes go through setPosition, so the stored value is clamped before
// paint turns it into a width.
constexpr int kLowSlot = 1;
constexpr int kHighSlot = 2;
constexpr int kPositionSlot = 3;
constexpr int kSlotCount = 4;
constexpr int kStep = 10;

int low(HWND bar) { return static_cast<int>(slot(bar, kLowSlot)); }
int high(HWND bar) { return static_cast<int>(slot(bar, kHighSlot)); }
int position(HWND bar) { return static_cast<int>(slot(bar, kPositionSlot)); }

// Stores the position clamped to the range; answers the old one.
LRESULT setPosition(HWND bar, int value) {
  const int old = position(bar);
  // The low end is applied last, so it wins in an inverted range: with 10 to 5, a value of 7
  // becomes 5, then 10.
  int clamped = value < high(bar) ? value : high(bar);
  if (clamped < low(bar)) clamped = low(bar);
  setSlot(bar, kPositionSlot, clamped);
  if (clamped != old) InvalidateRect(bar, nullptr, TRUE);
  return old;
}

LRESULT setRange(HWND bar, int newLow, int newHigh) {
  // Each end keeps only its low 16 bits in this answer: a high end of 100000 comes back as 34464.
  const LRESULT old = static_cast<LRESULT>(MAKELONG(low(bar), high(bar)));
  setSlot(bar, kLowSlot, newLow);
  setSlot(bar, kHighSlot, newHigh);
  // Both ends must be stored first, as this clamps the old position to the new range.
  setPosition(bar, position(bar));
  // Needed even when the position stays, since its share of the range may have changed.
  InvalidateRect(bar, nullptr, TRUE);
  return old;
}

void paint(HWND bar) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(bar, &ps);
  RECT client{};
  GetClientRect(bar, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  // Widened because the distance between two ints can exceed an int.
  const long long span = static_cast<long long>(high(bar)) - low(bar);
  if (span > 0) {
    const long long done = static_cast<long long>(position(bar)) - low(bar);
    // Multiplies before dividing to keep the fraction: 30 in 0 to 100 on 250 pixels gives 75.
    const int width = static_cast<int>(done * (client.right - client.left) / span);
    const RECT filled{client.left, client.top, client.left + width, client.bottom};
    FillRect(dc, &filled, GetSysColorBrush(COLOR_HIGHLIGHT));
  }
  EndPaint(bar, &ps);
}

LRESULT progressProcedure(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
  if (const Handled common = handleCommon(bar, message, wParam, lParam); common.handled) {
    return common.answer;
  }
  switch (message) {
    case WM_CREATE:
      setSlot(bar, kHighSlot, 100);
      return 0;
    case WM_PAINT:
      paint(bar);
      return 0;
    case PBM_SETRANGE:
      // The halves are unsigned, so negative ends need PBM_SETRANGE32.
      return setRange(bar, LOWORD(static_cast<DWORD_PTR>(lParam)),
                      HIWORD(static_cast<DWORD_PTR>(lParam)));
    case PBM_SETRANGE32:
      return setRange(bar, static_cast<int>(wParam), static_cast<int>(lParam));
    case PBM_SETPOS:
      return setPosition(bar, static_cast<int>(wParam));
    case PBM_GETPOS:
      return position(bar);
    case PBM_STEPIT: {
      const int old = position(bar);
      const long long next = static_cast<long long>(old) + kStep;
      // A step past the end restarts at the low end without carrying the excess: in 0 to 100, 90
      // goes to 100, but 95 goes to 0.
      setPosition(bar, next > high(bar) ? low(bar) : static_cast<int>(next));
      return old;
    }
    default:
      return DefWindowProcW(bar, message, wParam, lParam);
  }
}

}  // namespace

void registerProgressBar() {
  registerControlClass(PROGRESS_CLASSW, progressProcedure, 0, kSlotCount);
}

}  // namespace shim::controls
