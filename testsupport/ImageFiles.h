// Small image files made by tests: 24-bit BMP files and JPEG files,
// as bytes, from a function that gives each pixel's colour.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "shim/gdi/GdiTypes.h"

namespace testsupport {

using PixelFunction = std::function<COLORREF(int x, int y)>;

// A bottom-up 24-bit BMP whose pixel (x, y), counted from the top, is
// pixel(x, y).
std::vector<std::uint8_t> bmpFileBytes(int width, int height, const PixelFunction& pixel);
// How jpegFileBytes encodes: gray keeps one component (the red channel);
// progressive writes a progressive file in place of a baseline one.
struct JpegShape {
  bool gray = false;
  bool progressive = false;
};

// A JPEG at quality 100 without chroma subsampling.
std::vector<std::uint8_t> jpegFileBytes(int width, int height, const PixelFunction& pixel,
                                        JpegShape shape = {});

}  // namespace testsupport
