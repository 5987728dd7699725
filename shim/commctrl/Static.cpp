// "Static": text (left, centred, right; word-wrapped), a bitmap or an icon.
// An image static loads, when it is created, the image its creation text
// names ("#105" from a dialog template) from the module of its CREATESTRUCT.
#include <string>

#include "shim/commctrl/ControlSupport.h"
#include "shim/user/Resources.h"

namespace shim::controls {
namespace {

// The handle of the image shown sits in this slot of the control: setImage writes it, getImage and
// paintImage read it. registerStatic asks for kSlotCount slots, so the index must stay below that
// count.
constexpr int kImageSlot = 1;
constexpr int kSlotCount = 2;

DWORD styleOf(HWND control) { return static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE)); }

// The type is a number in the low style bits, not a set of flags, so it is masked and compared
// whole. SS_ICON is 3 and SS_CENTER is 1: a plain bit test for SS_CENTER would also match an icon
// static.
DWORD typeOf(HWND control) { return styleOf(control) & SS_TYPEMASK; }

// The image type a static of this style shows, or -1 for a text static.
int imageTypeOf(HWND control) {
  switch (typeOf(control)) {
    case SS_BITMAP:
      return static_cast<int>(IMAGE_BITMAP);
    case SS_ICON:
      return static_cast<int>(IMAGE_ICON);
    default:
      return -1;
  }
}

// Gives the size in pixels, or 0 by 0 for a null image or one whose details cannot be read.
SIZE imageSize(HANDLE image, int type) {
  SIZE size{0, 0};
  if (image == nullptr) return size;
  BITMAP bitmap{};
  if (type == static_cast<int>(IMAGE_BITMAP)) {
    if (GetObjectW(reinterpret_cast<HGDIOBJ>(image), sizeof(bitmap), &bitmap) != 0)
      size = {bitmap.bmWidth, bitmap.bmHeight};
    return size;
  }
  // GetIconInfo creates new bitmaps for its caller, so both are deleted below; the icon itself is
  // left alone.
  ICONINFO info{};
  if (!GetIconInfo(reinterpret_cast<HICON>(image), &info)) return size;
  HBITMAP shape = info.hbmColor != nullptr ? info.hbmColor : info.hbmMask;
  if (GetObjectW(shape, sizeof(bitmap), &bitmap) != 0) {
    // An icon without a colour bitmap stacks its two masks in one bitmap of double height, so a 32
    // by 64 mask means a 32 by 32 icon.
    size = {bitmap.bmWidth, info.hbmColor != nullptr ? bitmap.bmHeight : bitmap.bmHeight / 2};
  }
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return size;
}

LRESULT setImage(HWND control, WPARAM type, HANDLE image) {
  // The handle replaced is returned, not deleted, so the sender of STM_SETIMAGE decides what
  // becomes of it.
  const LRESULT previous = slot(control, kImageSlot);
  setSlot(control, kImageSlot, reinterpret_cast<LONG_PTR>(image));
  // An image static takes its image's size unless it centres the image.
  if (imageTypeOf(control) == static_cast<int>(type) && image != nullptr &&
      (styleOf(control) & SS_CENTERIMAGE) == 0) {
    const SIZE size = imageSize(image, static_cast<int>(type));
    SetWindowPos(control, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  InvalidateRect(control, nullptr, TRUE);
  return previous;
}

// The image the creation text names; a missing one leaves the static empty.
void loadImage(HWND control, const CREATESTRUCTW& create) {
  const int type = imageTypeOf(control);
  LPCWSTR name = create.lpszName;
  // The IS_INTRESOURCE test has to come before name[0]: a numeric resource name is an integer in
  // pointer form and cannot be dereferenced.
  if (type < 0 || name == nullptr || (!IS_INTRESOURCE(name) && name[0] == u'\0')) return;
  HANDLE image = type == static_cast<int>(IMAGE_BITMAP)
                     ? static_cast<HANDLE>(LoadBitmapW(create.hInstance, name))
                     : static_cast<HANDLE>(LoadIconW(create.hInstance, name));
  if (image != nullptr) setImage(control, static_cast<WPARAM>(type), image);
}

LRESULT getImage(HWND control, WPARAM type) {
  if (imageTypeOf(control) != static_cast<int>(type)) return 0;
  return slot(control, kImageSlot);
}

void paintImage(HWND control, HDC dc, const RECT& client) {
  const int type = imageTypeOf(control);
  auto image = reinterpret_cast<HANDLE>(slot(control, kImageSlot));
  if (image == nullptr) return;
  const SIZE size = imageSize(image, type);
  int x = 0;
  int y = 0;
  if ((styleOf(control) & SS_CENTERIMAGE) != 0) {
    // The client rectangle starts at 0, so right and bottom are its width and height. A 40 pixel
    // image in a 100 pixel client starts at 30; in a 20 pixel client it starts at -10 and loses 10
    // pixels on both sides.
    x = (client.right - size.cx) / 2;
    y = (client.bottom - size.cy) / 2;
  }
  if (type == static_cast<int>(IMAGE_ICON)) {
    DrawIconEx(dc, x, y, reinterpret_cast<HICON>(image), size.cx, size.cy, 0, nullptr, DI_NORMAL);
    return;
  }
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, reinterpret_cast<HGDIOBJ>(image));
  BitBlt(dc, x, y, size.cx, size.cy, memory, 0, 0, SRCCOPY);
  // The bitmap is taken out of the memory DC before the DC goes, since a bitmap can be selected
  // into just one DC at a time and the next paint selects it again.
  SelectObject(memory, old);
  DeleteDC(memory);
}

void paintText(HWND control, HDC dc, RECT client) {
  const int length = GetWindowTextLengthW(control);
  if (length == 0) return;
  // One unit more than the length, because GetWindowTextW counts the terminator in the size it is
  // given.
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  GetWindowTextW(control, text.data(), length + 1);
  UINT format = DT_WORDBREAK;
  if ((styleOf(control) & SS_NOPREFIX) != 0) format |= DT_NOPREFIX;
  switch (typeOf(control)) {
    case SS_CENTER:
      format |= DT_CENTER;
      break;
    case SS_RIGHT:
      format |= DT_RIGHT;
      break;
    default:
      format |= DT_LEFT;
      break;
  }
  HGDIOBJ oldFont = SelectObject(dc, controlFont(control));
  DrawTextW(dc, text.c_str(), length, &client, format);
  SelectObject(dc, oldFont);
}

void paint(HWND control) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(control, &ps);
  RECT client{};
  GetClientRect(control, &client);
  // The background is filled for text and images alike, so it shows around a small image and
  // through the transparent parts of an icon.
  HBRUSH brush = askColours(control, dc, WM_CTLCOLORSTATIC, COLOR_STATIC, COLOR_STATICTEXT);
  FillRect(dc, &client, brush);
  if (imageTypeOf(control) >= 0) {
    paintImage(control, dc, client);
  } else {
    paintText(control, dc, client);
  }
  EndPaint(control, &ps);
}

LRESULT staticProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  if (const Handled common = handleCommon(control, message, wParam, lParam); common.handled) {
    return common.answer;
  }
  switch (message) {
    case WM_CREATE:
      loadImage(control, *reinterpret_cast<const CREATESTRUCTW*>(lParam));
      return 0;
    case WM_PAINT:
      paint(control);
      return 0;
    case WM_NCHITTEST:
      // Without SS_NOTIFY the static lets the mouse through to the window of the same thread
      // beneath it.
      return (styleOf(control) & SS_NOTIFY) != 0 ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONDOWN:
      if ((styleOf(control) & SS_NOTIFY) != 0) notifyParent(control, STN_CLICKED);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case STM_SETIMAGE:
      return setImage(control, wParam, reinterpret_cast<HANDLE>(lParam));
    case STM_GETIMAGE:
      return getImage(control, wParam);
    case STM_SETICON:
      // STM_SETICON carries the icon in wParam, whereas STM_SETIMAGE has the type there and the
      // handle in lParam.
      return setImage(control, IMAGE_ICON, reinterpret_cast<HANDLE>(wParam));
    case STM_GETICON:
      return getImage(control, IMAGE_ICON);
    default:
      return DefWindowProcW(control, message, wParam, lParam);
  }
}

}  // namespace

void registerStatic() { registerControlClass(WC_STATIC, staticProcedure, 0, kSlotCount); }

}  // namespace shim::controls
