// The pixels under every bitmap and under the screen. A surface is 1 bit per
// pixel (masks and monochrome bitmaps: 0 black, 1 white), 24 bits (bytes B,
// G, R; DIB sections of 24 bits, whose caller writes the rows itself) or 32
// bits (bytes B, G, R, X, where X is alpha for 32-bit DIB sections). Rows are
// 4-byte aligned and kept top-down or, as device-independent bitmaps usually
// are, bottom-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "shim/gdi/GdiTypes.h"

namespace shim::gdi {

// A pixel value as the surface keeps it: B | G << 8 | R << 16 | X << 24.
using Pixel = std::uint32_t;

constexpr Pixel pixelOf(COLORREF c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
constexpr COLORREF colorOf(Pixel p) {
  return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
}

class Surface {
 public:
  // Largest side and number of pixels a surface may have.
  static constexpr int kMaxSide = 32767;
  static constexpr std::uint64_t kMaxPixels = 64ull * 1024 * 1024;

  // A black surface; throws std::invalid_argument for a size or depth out of
  // range (callers check with validSize first) and std::bad_alloc.
  Surface(int width, int height, int bitsPerPixel, bool bottomUp = false);

  // True when width and height are 1 to kMaxSide and width x height is at
  // most kMaxPixels (computed in 64 bits).
  static bool validSize(std::int64_t width, std::int64_t height);
  // Bytes of one row: the bits rounded up to 32-bit words.
  static std::size_t strideOf(int width, int bitsPerPixel);

  int width() const { return width_; }
  int height() const { return height_; }
  int bitsPerPixel() const { return bitsPerPixel_; }
  bool bottomUp() const { return bottomUp_; }
  std::size_t stride() const { return stride_; }
  RECT bounds() const { return RECT{0, 0, width_, height_}; }

  // The buffer as a DIB section's caller sees it (first stored row first).
  std::uint8_t* bits() { return bytes_.data(); }
  const std::uint8_t* bits() const { return bytes_.data(); }
  std::size_t byteSize() const { return bytes_.size(); }

  // Row y counted from the top, whatever the storage order.
  std::uint8_t* row(int y) { return bytes_.data() + rowOffset(y); }
  const std::uint8_t* row(int y) const { return bytes_.data() + rowOffset(y); }

  // Pixel access without bounds checks (callers clip first). A 1-bit surface
  // reads 0 or 0xFFFFFF and stores 1 for a value nearer white than black;
  // getBit and setBit reach its bits directly.
  Pixel get(int x, int y) const;
  void set(int x, int y, Pixel value);
  bool getBit(int x, int y) const;
  void setBit(int x, int y, bool value);

  // Fills [r) (clipped to the surface) with one value.
  void fill(const RECT& r, Pixel value);

  // Changes the size, keeping nothing (the screen's resize); black.
  void reset(int width, int height);

 private:
  std::size_t rowOffset(int y) const {
    return static_cast<std::size_t>(bottomUp_ ? height_ - 1 - y : y) * stride_;
  }

  int width_;
  int height_;
  int bitsPerPixel_;
  bool bottomUp_;
  std::size_t stride_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace shim::gdi
