// Simple pictures for the placeholder bitmaps: a check box looks like a check
// box, a message-box icon like its kind, so that screens made with the
// placeholders can be read by a person.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace placeholders {

// An RGB picture, row 0 at the top.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB

  Picture(int w, int h, std::uint32_t fill)
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  void set(int x, int y, std::uint32_t colour) {
    if (x >= 0 && y >= 0 && x < width && y < height) {
      pixels[static_cast<std::size_t>(y) * width + x] = colour;
    }
  }
};

// The colour the toolkit draws as transparent when a bitmap's top-left pixel
// holds it.
inline constexpr std::uint32_t kKeyColour = 0xFF00FF;
// The list header's background in the default colour scheme (colour 6).
inline constexpr std::uint32_t kHeaderBackground = 0xB7B7B7;

// True when `shape` names a picture this file can draw.
bool isKnownShape(const std::string& shape);

// True for shapes drawn edge to edge (backgrounds), which carry no key colour.
bool isOpaqueShape(const std::string& shape);

// Draws the shape at the size. Shapes other than the opaque ones keep a
// one-pixel ring of the key colour, so the top-left pixel is always the key.
Picture drawShape(const std::string& shape, int width, int height);

}  // namespace placeholders
