/*
 * Stores pixels in one zero-filled byte buffer and converts between a 32-bit pixel value and the
 * stored depth. The constructor and reset check the size, then derive the stride and allocate;
 * get, set and the bit accessors find their bytes through row, which hides the storage order.
 * Pixel access does no bounds check, while fill clips its rectangle first.
 */
#include "shim/gdi/Surface.h"

#include <algorithm>
#include <stdexcept>

namespace shim::gdi {

bool Surface::validSize(std::int64_t width, std::int64_t height) {
  // The side limits are tested first, so the product cannot overflow. 8192 x 8192 is exactly
  // kMaxPixels and passes; 32767 x 32767 fails.
  return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide &&
         static_cast<std::uint64_t>(width * height) <= kMaxPixels;
}

std::size_t Surface::strideOf(int width, int bitsPerPixel) {
  // A 24-bit row of 10 pixels has 240 bits: (240 + 31) / 32 is 8 words, or 32 bytes, of which 2
  // are padding.
  return ((static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32) * 4;
}

Surface::Surface(int width, int height, int bitsPerPixel, bool bottomUp)
    : width_(width), height_(height), bitsPerPixel_(bitsPerPixel), bottomUp_(bottomUp) {
  if (!validSize(width, height)) throw std::invalid_argument("surface size out of range");
  if (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32) {
    throw std::invalid_argument("surface depth not supported");
  }
  stride_ = strideOf(width, bitsPerPixel);
  bytes_.assign(stride_ * static_cast<std::size_t>(height), 0);
}

void Surface::reset(int width, int height) {
  if (!validSize(width, height)) throw std::invalid_argument("surface size out of range");
  width_ = width;
  height_ = height;
  stride_ = strideOf(width, bitsPerPixel_);
  // May move the buffer, so pointers from bits() or row() must be fetched again after a reset.
  bytes_.assign(stride_ * static_cast<std::size_t>(height), 0);
}

bool Surface::getBit(int x, int y) const { return (row(y)[x >> 3] >> (7 - (x & 7))) & 1; }

void Surface::setBit(int x, int y, bool value) {
  std::uint8_t& byte = row(y)[x >> 3];
  // The leftmost pixel is the highest bit: x = 10 lies in byte 1 under mask 0x20.
  std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
  byte = value ? (byte | mask) : (byte & ~mask);
}

Pixel Surface::get(int x, int y) const {
  const std::uint8_t* p = row(y);
  switch (bitsPerPixel_) {
    case 32:
      p += static_cast<std::size_t>(x) * 4;
      return Pixel{p[0]} | Pixel{p[1]} << 8 | Pixel{p[2]} << 16 | Pixel{p[3]} << 24;
    case 24:
      p += static_cast<std::size_t>(x) * 3;
      return Pixel{p[0]} | Pixel{p[1]} << 8 | Pixel{p[2]} << 16;
    default:
      return getBit(x, y) ? 0xFFFFFF : 0;
  }
}

void Surface::set(int x, int y, Pixel value) {
  std::uint8_t* p = row(y);
  switch (bitsPerPixel_) {
    case 32:
      p += static_cast<std::size_t>(x) * 4;
      p[3] = static_cast<std::uint8_t>(value >> 24);
      [[fallthrough]];
    case 24:
      if (bitsPerPixel_ == 24) p += static_cast<std::size_t>(x) * 3;
      p[0] = static_cast<std::uint8_t>(value);
      p[1] = static_cast<std::uint8_t>(value >> 8);
      p[2] = static_cast<std::uint8_t>(value >> 16);
      return;
    default: {
      unsigned sum = (value & 0xFF) + ((value >> 8) & 0xFF) + ((value >> 16) & 0xFF);
      // 384 is three times 128, so grey 128 becomes white and grey 127, with sum 381, black.
      setBit(x, y, sum >= 384);
    }
  }
}

void Surface::fill(const RECT& r, Pixel value) {
  LONG left = std::max<LONG>(r.left, 0), right = std::min<LONG>(r.right, width_);
  LONG top = std::max<LONG>(r.top, 0), bottom = std::min<LONG>(r.bottom, height_);
  if (left >= right || top >= bottom) return;
  for (LONG y = top; y < bottom; ++y) {
    if (bitsPerPixel_ == 32) {
      std::uint32_t* p = reinterpret_cast<std::uint32_t*>(row(y)) + left;
      std::fill(p, p + (right - left), value);
    } else {
      for (LONG x = left; x < right; ++x) set(x, y, value);
    }
  }
}

}  // namespace shim::gdi
