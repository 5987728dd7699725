// Small fixtures of the drawing tests: a memory DC on a 32-bit DIB section.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shim/gdi/Gdi.h"

namespace gditest {

// A memory DC holding a top-down 32-bit DIB section, white.
class Canvas {
 public:
  Canvas(int width, int height, int bits = 32) : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bits);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, width, height};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  std::uint32_t* pixels() const { return static_cast<std::uint32_t*>(bits_); }
  COLORREF at(int x, int y) const { return GetPixel(dc_, x, y); }

  // The pixels as rows of characters: each colour of `legend` by its letter,
  // "?" for others.
  std::vector<std::string> picture(const std::vector<std::pair<char, COLORREF>>& legend) const {
    std::vector<std::string> rows;
    for (int y = 0; y < height_; ++y) {
      std::string row;
      for (int x = 0; x < width_; ++x) {
        COLORREF c = at(x, y);
        char letter = '?';
        for (auto& [l, color] : legend) {
          if (color == c) letter = l;
        }
        row += letter;
      }
      rows.push_back(row);
    }
    return rows;
  }

 private:
  int width_, height_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  void* bits_ = nullptr;
};

}  // namespace gditest
