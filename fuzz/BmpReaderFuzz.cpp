// The bitmap readers on arbitrary bytes: the first byte picks the reader
// (even: a ".bmp" file, odd: a packed DIB), the rest is its input. What they
// accept is drawn into a 16 x 16 DIB section, copied and blended, so a
// bitmap with a wrong size or stride shows up under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "shim/gdi/Gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> input(data + 1, size - 1);
  HBITMAP bitmap = (data[0] & 1) ? shim::gdi::decodePackedDib(input) : shim::gdi::decodeBmp(input);
  if (bitmap == nullptr) return 0;
  BITMAP record{};
  if (GetObjectW(bitmap, sizeof record, &record) == 0 || record.bmWidth < 1 ||
      record.bmHeight < 1 || (record.bmBitsPixel != 24 && record.bmBitsPixel != 32)) {
    std::abort();
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 16;
  info.bmiHeader.biHeight = 16;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  HBITMAP target = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
  HDC source = CreateCompatibleDC(nullptr);
  HDC dest = CreateCompatibleDC(nullptr);
  HGDIOBJ oldSource = SelectObject(source, bitmap);
  HGDIOBJ oldDest = SelectObject(dest, target);
  StretchBlt(dest, 0, 0, 16, 16, source, 0, 0, record.bmWidth, record.bmHeight, SRCCOPY);
  AlphaBlend(dest, 0, 0, 16, 16, source, 0, 0, record.bmWidth, record.bmHeight,
             BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
  TransparentBlt(dest, 0, 0, 16, 16, source, 0, 0, record.bmWidth, record.bmHeight,
                 GetPixel(source, 0, 0));
  SelectObject(source, oldSource);
  SelectObject(dest, oldDest);
  DeleteDC(source);
  DeleteDC(dest);
  DeleteObject(target);
  DeleteObject(bitmap);
  return 0;
}
