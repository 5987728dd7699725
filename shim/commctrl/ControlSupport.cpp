/*
 * Holds the plumbing that the standard controls share: per-window values, messages to the parent,
 * font measuring, small drawing helpers and class registration. registerControlClass reserves
 * extra bytes in each window, and slot and setSlot read and write them. handleCommon stores the
 * WM_SETFONT handle there, and controlFont later fetches it for measuring. InitCommonControls
 * registers the control classes under one lock, so it has to run before a window of those classes
 * is created.
 */
#include "shim/commctrl/ControlSupport.h"

#include <algorithm>
#include <mutex>

namespace shim::controls {

// Slot n starts at byte n * sizeof(LONG_PTR), so with 8-byte values slot 2 is at byte 16. The
// index must be below the extraSlots count given when the class was registered.
LONG_PTR slot(HWND control, int index) { return GetWindowLongPtrW(control, slotBytes(index)); }

void setSlot(HWND control, int index, LONG_PTR value) {
  SetWindowLongPtrW(control, slotBytes(index), value);
}

void notifyParent(HWND control, WORD code) {
  HWND parent = GetParent(control);
  if (parent == nullptr) return;
  const int id = GetWindowLongW(control, GWL_ID);
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

// The header should be the first member of the full record, because the parent gets only its
// address and casts it back. It is filled before the parent check, so it is complete even when
// nothing is sent.
LRESULT notifyParent(HWND control, NMHDR& header, UINT code) {
  header.hwndFrom = control;
  header.idFrom = static_cast<UINT_PTR>(GetWindowLongW(control, GWL_ID));
  header.code = code;
  HWND parent = GetParent(control);
  if (parent == nullptr) return 0;
  return SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// The DC gets its defaults before the question is sent, so that the parent's handler can override
// them; setting them afterwards would undo its choice. The caller must not delete the returned
// brush, which belongs to the parent or the system.
HBRUSH askColours(HWND control, HDC dc, UINT message, int backgroundIndex, int textIndex,
                  HWND asked) {
  SetTextColor(dc, GetSysColor(IsWindowEnabled(control) ? textIndex : COLOR_GRAYTEXT));
  SetBkColor(dc, GetSysColor(backgroundIndex));
  SetBkMode(dc, OPAQUE);
  HWND parent = asked != nullptr ? asked : GetParent(control);
  LRESULT answer = 0;
  if (parent != nullptr) {
    answer = SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc),
                          reinterpret_cast<LPARAM>(control));
  }
  if (answer != 0) return reinterpret_cast<HBRUSH>(answer);
  return GetSysColorBrush(backgroundIndex);
}

HFONT controlFont(HWND control) {
  auto font = reinterpret_cast<HFONT>(slot(control, kFontSlot));
  return font != nullptr ? font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

// The metrics start zeroed, so if the font can't be measured the result is 1 and not 0. The old
// font goes back before the DC is released.
int fontHeight(HWND control) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, controlFont(control));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return std::max<int>(1, metrics.tmHeight);
}

// The length is passed explicitly because a string view need not end in a null character.
int fontTextWidth(HWND control, std::u16string_view text) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, controlFont(control));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size.cx;
}

SIZE imageListIconSize(HIMAGELIST images) {
  int cx = 0;
  int cy = 0;
  if (images == nullptr || !ImageList_GetIconSize(images, &cx, &cy)) return SIZE{0, 0};
  return SIZE{cx, cy};
}

Handled handleCommon(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETFONT:
      // Only the handle is stored. The font stays the sender's and must outlive its use here; a
      // null handle brings back the stock font in controlFont.
      setSlot(control, kFontSlot, static_cast<LONG_PTR>(wParam));
      if (LOWORD(static_cast<DWORD_PTR>(lParam)) != 0) InvalidateRect(control, nullptr, TRUE);
      return {true, 0};
    case WM_GETFONT:
      return {true, slot(control, kFontSlot)};
    case WM_ENABLE:
      InvalidateRect(control, nullptr, TRUE);
      return {true, 0};
    case WM_SETTEXT: {
      // The default procedure stores the new text first, so the repaint requested next shows it.
      const LRESULT answer = DefWindowProcW(control, message, wParam, lParam);
      InvalidateRect(control, nullptr, TRUE);
      return {true, answer};
    }
    case WM_ERASEBKGND:
      return {true, 1};  // the paint fills the background with the parent's brush
    default:
      return {false, 0};
  }
}

// FillRect leaves out the right and bottom edges, hence the -1: for a rectangle 0, 0, 10, 5 the
// lower strip covers row 4 only.
void drawFrame(HDC dc, const RECT& rect, HBRUSH brush) {
  const RECT sides[] = {{rect.left, rect.top, rect.right, rect.top + 1},
                        {rect.left, rect.bottom - 1, rect.right, rect.bottom},
                        {rect.left, rect.top, rect.left + 1, rect.bottom},
                        {rect.right - 1, rect.top, rect.right, rect.bottom}};
  for (const RECT& side : sides) FillRect(dc, &side, brush);
}

// Right and bottom are outside, so a point on the border of two adjoining rectangles belongs to
// just one of them.
bool contains(const RECT& rect, POINT point) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
         point.y < rect.bottom;
}

// The list has two images, or three with the blank, and the caller must destroy it.
HIMAGELIST makeCheckBoxImages(int size, bool blankFirst) {
  HIMAGELIST list = ImageList_Create(size, size, ILC_COLORDDB | ILC_MASK, 3, 1);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen DC because a fresh memory DC holds a monochrome bitmap and would yield
  // another one.
  HBITMAP image = CreateCompatibleBitmap(screen, size, size);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, image);
  const COLORREF key = RGB(255, 0, 255);
  HBRUSH keyBrush = CreateSolidBrush(key);
  const RECT all{0, 0, size, size};
  if (blankFirst) {
    FillRect(dc, &all, keyBrush);
    SelectObject(dc, old);
    ImageList_AddMasked(list, image, key);
    SelectObject(dc, image);
  }
  for (const UINT state : {UINT{DFCS_BUTTONCHECK}, DFCS_BUTTONCHECK | DFCS_CHECKED}) {
    FillRect(dc, &all, keyBrush);
    RECT box{1, 1, size - 1, size - 1};
    DrawFrameControl(dc, &box, DFC_BUTTON, state | DFCS_FLAT);
    // A bitmap can be selected into only one DC at a time, so it is taken out while the image list
    // reads it and put back for the next drawing.
    SelectObject(dc, old);
    ImageList_AddMasked(list, image, key);
    SelectObject(dc, image);
  }
  SelectObject(dc, old);
  DeleteObject(keyBrush);
  DeleteObject(image);
  DeleteDC(dc);
  return list;
}

// The casts to short keep the sign: a low word of 0xFFFB becomes -5, as happens when a captured
// mouse moves left of the window.
POINT pointOf(LPARAM lParam) {
  return POINT{static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam))),
               static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lParam)))};
}

void registerControlClass(LPCWSTR name, WNDPROC procedure, UINT style, int extraSlots) {
  WNDCLASSW existing{};
  if (GetClassInfoW(nullptr, name, &existing)) return;
  WNDCLASSW windowClass{};
  windowClass.style = style;
  windowClass.lpfnWndProc = procedure;
  // The system zeroes these bytes for a new window, so each slot starts at 0.
  windowClass.cbWndExtra = slotBytes(extraSlots);
  windowClass.lpszClassName = name;
  RegisterClassW(&windowClass);
}

void updateVerticalBar(HWND control, int rows, int page, int top, BarRule rule) {
  const bool wanted = rule == BarRule::Always || rows > page;
  const bool shown = (GetWindowLongW(control, GWL_STYLE) & static_cast<LONG>(WS_VSCROLL)) != 0;
  // Called only on a change, since showing or hiding the bar resizes the client area and can bring
  // a WM_SIZE back to the control.
  if (wanted != shown) ShowScrollBar(control, SB_VERT, wanted ? TRUE : FALSE);
  if (!wanted) return;
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  // The range includes its last value. With 100 rows and a page of 10, nMax is 99 and the last top
  // row is 90.
  info.nMax = std::max(0, rows - 1);
  info.nPage = static_cast<UINT>(std::max(page, 0));
  info.nPos = top;
  SetScrollInfo(control, SB_VERT, &info, TRUE);
}

}  // namespace shim::controls

namespace {
// registerControlClass looks a class up and then registers it; the lock keeps two threads in
// InitCommonControls from interleaving those steps.
std::mutex registrationMutex;
}

void InitCommonControls() {
  std::lock_guard lock(registrationMutex);
  shim::controls::registerButton();
  shim::controls::registerComboBox();
  shim::controls::registerEdit();
  shim::controls::registerHeader();
  shim::controls::registerListView();
  shim::controls::registerListBox();
  shim::controls::registerProgressBar();
  shim::controls::registerStatic();
  shim::controls::registerTreeView();
}

// Only the size is checked. The requested class set is not read, so every valid call registers
// them all.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  if (init == nullptr || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  InitCommonControls();
  return TRUE;
}
