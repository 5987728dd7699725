/*
 * Handles a static control's painting, erasing and image changes itself, while the base control
 * keeps the current bitmap handle. In an owning control each replaced handle is deleted when the
 * next one arrives, and the last one when the window is destroyed.
 */
#include "kfUiUtils/controls/BitmapStatic.h"

#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "shim/gdi/Gdi.h"

namespace kfUiUtils {

bool CBitmapStatic::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(m_hWnd, &paint);
      HBITMAP shown = GetBitmap();
      if (shown != nullptr) {
        const SIZE size = detail::bitmapSize(shown);
        drawBitmap(dc, 0, 0, size.cx, size.cy, shown, false);
      }
      EndPaint(m_hWnd, &paint);
      result = 0;
      return true;
    }
    case STM_SETIMAGE: {
      bitmap_ = reinterpret_cast<HBITMAP>(lParam);
      const auto previous = reinterpret_cast<HGDIOBJ>(Default());
      // Setting the same bitmap again must not delete it, hence the comparison. The sender gets 0,
      // since the previous handle may be gone by now.
      if (ownsBitmap_ && previous != nullptr && previous != bitmap_) DeleteObject(previous);
      Invalidate();
      result = 0;
      return true;
    }
    case WM_DESTROY: {
      // Takes the bitmap off the control before deleting it, so the control's own destruction no
      // longer refers to it.
      const auto last = reinterpret_cast<HGDIOBJ>(DefWindowProc(STM_SETIMAGE, IMAGE_BITMAP, 0));
      if (ownsBitmap_ && last != nullptr) DeleteObject(last);
      bitmap_ = nullptr;
      result = Default();
      return true;
    }
    case WM_ERASEBKGND:
      eraseWithParentBrush(m_hWnd, reinterpret_cast<HDC>(wParam), WM_CTLCOLORSTATIC);
      result = 1;
      return true;
    default:
      return CStatic::onMessage(message, wParam, lParam, result);
  }
}

}  // namespace kfUiUtils
