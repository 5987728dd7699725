/*
 * Draws the placeholder pictures in code: drawShape turns a shape name and a size into a Picture.
 * Gradients, wait frames, the tile and the two list arrows fill their picture edge to edge. Other
 * shapes start on the key colour, are drawn either as a check or radio mark or from the drawings()
 * table, and get a one-pixel ring of the key colour at the end. Drawings work through Pen, mostly
 * in fractions of width and height, so one drawing serves many sizes. Ask isKnownShape first,
 * because drawShape has no picture to return for an unknown name.
 */
#include "tools/placeholder-bitmaps/Pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>

namespace placeholders {
namespace {

constexpr std::uint32_t kInk = 0x303030;
// The ink of disabled marks and of the dimmed keyboard.
constexpr std::uint32_t kGreyInk = 0xA0A0A0;
constexpr std::uint32_t kFocusInk = 0x1060C0;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// Drawing on a picture in pixel coordinates; a pixel belongs to a shape when
// its centre does, so edges stay hard against the key colour.
class Pen {
 public:
  explicit Pen(Picture& picture) : p_(picture) {}

  // Visits the whole picture for each shape, so parts that reach outside are simply cut off. There
  // is no blending: a later shape replaces the pixels of an earlier one, which is why outlines are
  // often made by painting a large shape and a smaller one over it.
  void fill(const std::function<bool(double, double)>& inside, std::uint32_t colour) {
    for (int y = 0; y < p_.height; ++y) {
      for (int x = 0; x < p_.width; ++x) {
        if (inside(x + 0.5, y + 0.5)) p_.set(x, y, colour);
      }
    }
  }
  // The right and lower edges are excluded: rect(1, 1, 3, 3) colours columns and rows 1 and 2.
  // Rectangles that share an edge therefore neither overlap nor leave a gap, and one that contains
  // no pixel centre draws nothing.
  void rect(double x0, double y0, double x1, double y1, std::uint32_t colour) {
    fill([=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; }, colour);
  }
  // The thickness t grows inwards from the given box. Once t reaches half the width or height, the
  // inner box is empty and the frame becomes a solid rectangle.
  void frame(double x0, double y0, double x1, double y1, double t, std::uint32_t colour) {
    fill(
        [=](double x, double y) {
          const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
          const bool inner = x >= x0 + t && x < x1 - t && y >= y0 + t && y < y1 - t;
          return in && !inner;
        },
        colour);
  }
  // Squaring loses the sign of a radius, so one shrunk below zero paints like its positive
  // counterpart. Callers that subtract a rim need a picture large enough to keep the radius
  // positive.
  void ellipse(double cx, double cy, double rx, double ry, std::uint32_t colour) {
    fill([=](double x, double y) { return sq((x - cx) / rx) + sq((y - cy) / ry) <= 1.0; }, colour);
  }
  void disc(double cx, double cy, double r, std::uint32_t colour) { ellipse(cx, cy, r, r, colour); }
  // Covers every pixel centre within t / 2 of the segment, which gives round ends that reach
  // beyond both points.
  void line(double x0, double y0, double x1, double y1, double t, std::uint32_t colour) {
    fill([=](double x, double y) { return distanceToSegment(x, y, x0, y0, x1, y1) <= t / 2; },
         colour);
  }
  // Joins neighbouring points, so n points give n - 1 lines and a single point draws nothing. The
  // outline is not closed; a caller repeats the first point for that. The round line ends fill the
  // corners.
  void polyline(std::initializer_list<std::array<double, 2>> points, double t,
                std::uint32_t colour) {
    const std::array<double, 2>* previous = nullptr;
    for (const auto& point : points) {
      if (previous != nullptr) line((*previous)[0], (*previous)[1], point[0], point[1], t, colour);
      previous = &point;
    }
  }
  // A point is inside when it lies on the same side of all three edges. Testing for mixed signs
  // instead of one fixed sign lets the corners come in either turning direction, and a zero counts
  // as inside.
  void triangle(double ax, double ay, double bx, double by, double cx, double cy,
                std::uint32_t colour) {
    fill(
        [=](double x, double y) {
          const double d1 = cross(x, y, ax, ay, bx, by);
          const double d2 = cross(x, y, bx, by, cx, cy);
          const double d3 = cross(x, y, cx, cy, ax, ay);
          const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
          const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
          return !(negative && positive);
        },
        colour);
  }
  // A character of the 5 x 7 cell font below, each cell `scale` pixels.
  void glyph(char c, double left, double top, double scale, std::uint32_t colour);

 private:
  static double sq(double v) { return v * v; }
  // Its sign tells on which side of the line through a and b the point p lies; zero means on the
  // line.
  static double cross(double px, double py, double ax, double ay, double bx, double by) {
    return (px - bx) * (ay - by) - (ax - bx) * (py - by);
  }
  // Finds the nearest point of the segment and measures to it. For p = (13, 4) and the segment
  // from (0, 0) to (10, 0), t is 130 / 100, clamped to 1, and the distance to the end (10, 0) is
  // 5.
  static double distanceToSegment(double px, double py, double ax, double ay, double bx,
                                  double by) {
    const double dx = bx - ax;
    const double dy = by - ay;
    // The squared length, which is what the projection below has to be divided by.
    const double length = dx * dx + dy * dy;
    // With both ends equal there is nothing to divide by; t = 0 measures to that point, so the
    // line becomes a dot.
    double t = length == 0 ? 0 : ((px - ax) * dx + (py - ay) * dy) / length;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
  }

  // Held by reference, so the picture must outlive the pen.
  Picture& p_;
};

// Fills a box of 5 x 7 cells whose upper left corner is at left and top; a character without an
// entry in the font draws nothing.
void Pen::glyph(char c, double left, double top, double scale, std::uint32_t colour) {
  static const std::map<char, std::array<const char*, 7>> kFont = {
      {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
      {'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
      {'i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."}},
  };
  const auto found = kFont.find(c);
  if (found == kFont.end()) return;
  for (int row = 0; row < 7; ++row) {
    for (int column = 0; column < 5; ++column) {
      if (found->second[row][column] == '#') {
        // Neighbouring cells compute their common edge from the same column or row number, so a
        // fractional scale leaves no gaps between them.
        rect(left + column * scale, top + row * scale, left + (column + 1) * scale,
             top + (row + 1) * scale, colour);
      }
    }
  }
}

// A drawing in a box of the picture's size, inside the key-colour ring.
using Drawing = std::function<void(Pen&, double w, double h)>;

// Check boxes and radio buttons: "box", "box-tick", "box-mixed", "radio" and
// "radio-dot", each also with "-disabled" or "-focused".
struct MarkStyle {
  // The border colour is painted as the full shape and the face over it; the ink is for the tick,
  // the mixed square or the dot.
  std::uint32_t border;
  std::uint32_t face;
  std::uint32_t ink;
};

// Any other modifier, the empty one included, gets the normal style.
MarkStyle markStyle(const std::string& modifier) {
  if (modifier == "disabled") return {kGreyInk, 0xE4E4E4, kGreyInk};
  if (modifier == "focused") return {kFocusInk, kWhite, kInk};
  return {0x505050, kWhite, kInk};
}

// The points are fractions of the size but t is in pixels. At 16 x 16 the tick runs from (3.84,
// 8.32) through (6.72, 11.52) to (12.16, 4.48).
void drawTick(Pen& pen, double w, double h, double t, std::uint32_t colour) {
  pen.polyline({{w * 0.24, h * 0.52}, {w * 0.42, h * 0.72}, {w * 0.76, h * 0.28}}, t, colour);
}

// Does not check the base: whatever does not begin with "box" becomes a radio button, so isMark
// has to be asked first. The drawing captures by value, because it outlives the arguments.
Drawing markDrawing(const std::string& base, const std::string& modifier) {
  const MarkStyle style = markStyle(modifier);
  const double border = modifier == "focused" ? 2.0 : 1.0;
  if (base.rfind("box", 0) == 0) {
    return [=](Pen& pen, double w, double h) {
      // The inset of 1 leaves room for the key-colour ring. In a width of 13 the border colour
      // spans 1 to 12 and the face 2 to 11, or 3 to 10 when focused.
      pen.rect(1, 1, w - 1, h - 1, style.border);
      pen.rect(1 + border, 1 + border, w - 1 - border, h - 1 - border, style.face);
      // The stroke is at least 1.5 pixels, so below a width of 12 it stops getting thinner.
      if (base == "box-tick") drawTick(pen, w, h, std::max(1.5, w / 8), style.ink);
      if (base == "box-mixed") pen.rect(w * 0.32, h * 0.32, w * 0.68, h * 0.68, style.ink);
    };
  }
  return [=](Pen& pen, double w, double h) {
    // Half the smaller side less the ring, so the circle stays round in a picture that is not
    // square.
    const double r = std::min(w, h) / 2 - 1;
    pen.disc(w / 2, h / 2, r, style.border);
    pen.disc(w / 2, h / 2, r - border, style.face);
    if (base == "radio-dot") pen.disc(w / 2, h / 2, r * 0.45, style.ink);
  };
}

// A round badge with a white sign: message-box and page icons.
Drawing badge(std::uint32_t colour, const std::function<void(Pen&, double, double)>& sign) {
  // Copies the sign into the drawing, since the function passed in may be a temporary. The sign is
  // drawn last, over both discs.
  return [=](Pen& pen, double w, double h) {
    const double r = std::min(w, h) / 2 - 1;
    pen.disc(w / 2, h / 2, r, 0x404040);
    // The dark rim is one pixel wide up to a radius of 12 and grows after that: a 48-pixel badge
    // has radius 23 and a rim of about 1.9.
    pen.disc(w / 2, h / 2, r - std::max(1.0, r / 12), colour);
    sign(pen, w, h);
  };
}

Drawing glyphBadge(std::uint32_t colour, char c) {
  return badge(colour, [c](Pen& pen, double w, double h) {
    // A cell is a twelfth of the smaller side, and 2.5 and 3.5 cells are half the glyph. At 48 x
    // 48 the cells are 4 pixels, and the 20 x 28 glyph starts at (14, 10).
    const double scale = std::min(w, h) / 12;
    pen.glyph(c, w / 2 - 2.5 * scale, h / 2 - 3.5 * scale, scale, kWhite);
  });
}

// The tab reaches below the body's upper edge so that no gap can open between them; the frame
// comes last and cuts the tab off with the body's outline.
void drawFolder(Pen& pen, double w, double h) {
  pen.rect(w * 0.1, h * 0.22, w * 0.45, h * 0.34, 0xC89020);
  pen.rect(w * 0.1, h * 0.3, w * 0.9, h * 0.82, 0xE8B040);
  pen.frame(w * 0.1, h * 0.3, w * 0.9, h * 0.82, 1, 0x8A6010);
}

// A folder's outline in one ink, for the signs on buttons.
void drawFolderOutline(Pen& pen, double w, double h) {
  pen.frame(w * 0.08, h * 0.18, w * 0.46, h * 0.32, 1.2, kInk);
  pen.frame(w * 0.08, h * 0.28, w * 0.92, h * 0.86, 1.2, kInk);
}

// The table is built on the first call and kept. Marks, the tile, gradients and wait frames are
// not in it, as drawShape handles their names itself; the two arrows are, though they get another
// background.
const std::map<std::string, Drawing>& drawings() {
  static const std::map<std::string, Drawing> kDrawings = {
      {"tick", [](Pen& pen, double w, double h) { drawTick(pen, w, h, w / 6, 0x1E8C3A); }},
      {"menu-check", [](Pen& pen, double w, double h) { drawTick(pen, w, h, w / 7, kInk); }},
      {"ball",
       [](Pen& pen, double w, double h) {
         pen.disc(w / 2, h / 2, w * 0.3, 0x707070);
         pen.disc(w / 2, h / 2, w * 0.3 - 1.2, kWhite);
       }},
      {"arrow-up",
       [](Pen& pen, double w, double h) {
         pen.triangle(w * 0.5, h * 0.25, w * 0.15, h * 0.72, w * 0.85, h * 0.72, 0x505050);
       }},
      {"arrow-down",
       [](Pen& pen, double w, double h) {
         pen.triangle(w * 0.15, h * 0.28, w * 0.85, h * 0.28, w * 0.5, h * 0.75, 0x505050);
       }},
      {"eye-open",
       [](Pen& pen, double w, double h) {
         pen.ellipse(w / 2, h / 2, w * 0.44, h * 0.3, kInk);
         // The 1.2 is in pixels, not a fraction, so the outline keeps about the same width at
         // every size.
         pen.ellipse(w / 2, h / 2, w * 0.44 - 1.2, h * 0.3 - 1.2, kWhite);
         pen.disc(w / 2, h / 2, h * 0.2, 0x2050A0);
       }},
      {"eye-closed",
       [](Pen& pen, double w, double h) {
         pen.polyline(
             {{w * 0.08, h * 0.45}, {w * 0.3, h * 0.62}, {w * 0.7, h * 0.62}, {w * 0.92, h * 0.45}},
             1.4, kInk);
         // Three short strokes hang from the flat middle part of the lid.
         for (double x : {0.3, 0.5, 0.7}) pen.line(w * x, h * 0.62, w * x, h * 0.82, 1.2, kInk);
       }},
      {"stop", badge(0xD02828,
                     [](Pen& pen, double w, double h) {
                       const double t = w / 9;
                       pen.line(w * 0.33, h * 0.33, w * 0.67, h * 0.67, t, kWhite);
                       pen.line(w * 0.67, h * 0.33, w * 0.33, h * 0.67, t, kWhite);
                     })},
      {"information", glyphBadge(0x2F6FD0, 'i')},
      {"question", glyphBadge(0x2F6FD0, '?')},
      {"exclamation",
       [](Pen& pen, double w, double h) {
         // The dark triangle shows as a rim round the smaller yellow one, so it has to be painted
         // first.
         pen.triangle(w / 2, h * 0.06, w * 0.04, h * 0.92, w * 0.96, h * 0.92, 0x404040);
         pen.triangle(w / 2, h * 0.14, w * 0.1, h * 0.88, w * 0.9, h * 0.88, 0xF5C400);
         const double scale = std::min(w, h) / 12;
         // Centred at 0.58 of the height instead of the middle, where the triangle is wider.
         pen.glyph('!', w / 2 - 2.5 * scale, h * 0.58 - 3.5 * scale, scale, 0x202020);
       }},
      {"success",
       badge(0x2E9A48, [](Pen& pen, double w, double h) { drawTick(pen, w, h, w / 8, kWhite); })},
      {"globe",
       [](Pen& pen, double w, double h) {
         const double r = std::min(w, h) / 2 - 2;
         pen.disc(w / 2, h / 2, r, 0x2F6FD0);
         pen.disc(w / 2, h / 2, r - 1.5, 0x8EC0F0);
         pen.ellipse(w / 2, h / 2, r * 0.45, r - 1.5, 0x2F6FD0);
         // Leaves the outline of the ellipse above by painting the lighter colour back inside it.
         // The horizontal line has to follow, or this would cover its middle.
         pen.ellipse(w / 2, h / 2, r * 0.45 - 1.5, r - 3, 0x8EC0F0);
         pen.line(w / 2 - r, h / 2, w / 2 + r, h / 2, 1.5, 0x2F6FD0);
       }},
      {"server",
       [](Pen& pen, double w, double h) {
         // Three units of 0.24 height at steps of 0.30, which leaves gaps of 0.06: 0.12 to 0.36,
         // 0.42 to 0.66 and 0.72 to 0.96.
         for (double top : {0.12, 0.42, 0.72}) {
           pen.rect(w * 0.2, h * top, w * 0.8, h * (top + 0.24), 0x505A66);
           pen.rect(w * 0.28, h * (top + 0.09), w * 0.55, h * (top + 0.15), 0xB8C0C8);
           pen.disc(w * 0.7, h * (top + 0.12), w * 0.04, 0x40D060);
         }
       }},
      {"shield",
       [](Pen& pen, double w, double h) {
         pen.rect(w * 0.18, h * 0.1, w * 0.82, h * 0.55, 0x404040);
         // Starts at 0.54, just above the rectangle's lower edge at 0.55, so that rounding to
         // pixel centres leaves no empty row between the two.
         pen.triangle(w * 0.18, h * 0.54, w * 0.82, h * 0.54, w * 0.5, h * 0.94, 0x404040);
         pen.rect(w * 0.22, h * 0.14, w * 0.78, h * 0.55, 0xE0A820);
         pen.triangle(w * 0.22, h * 0.54, w * 0.78, h * 0.54, w * 0.5, h * 0.88, 0xE0A820);
         pen.polyline({{w * 0.34, h * 0.48}, {w * 0.46, h * 0.62}, {w * 0.68, h * 0.34}}, w / 12,
                      kWhite);
       }},
      {"logo",
       [](Pen& pen, double w, double h) {
         pen.rect(w * 0.08, h * 0.08, w * 0.92, h * 0.92, 0x1F4F9F);
         pen.rect(w * 0.12, h * 0.12, w * 0.88, h * 0.88, 0x3A78D0);
         pen.rect(w * 0.44, h * 0.2, w * 0.56, h * 0.5, kWhite);
         // The arrow head overlaps the shaft by 0.02 of the height, so the two join at any size.
         pen.triangle(w * 0.28, h * 0.48, w * 0.72, h * 0.48, w * 0.5, h * 0.7, kWhite);
         pen.rect(w * 0.24, h * 0.74, w * 0.76, h * 0.8, kWhite);
       }},
      {"close",
       [](Pen& pen, double w, double h) {
         pen.line(w * 0.28, h * 0.28, w * 0.72, h * 0.72, 2, kInk);
         pen.line(w * 0.72, h * 0.28, w * 0.28, h * 0.72, 2, kInk);
       }},
      {"back",
       [](Pen& pen, double w, double h) {
         pen.triangle(w * 0.18, h * 0.5, w * 0.5, h * 0.22, w * 0.5, h * 0.78, kInk);
         pen.rect(w * 0.45, h * 0.42, w * 0.82, h * 0.58, kInk);
       }},
      {"ok", [](Pen& pen, double w, double h) { drawTick(pen, w, h, 2.2, kInk); }},
      {"home",
       [](Pen& pen, double w, double h) {
         pen.triangle(w * 0.5, h * 0.15, w * 0.12, h * 0.5, w * 0.88, h * 0.5, kInk);
         pen.rect(w * 0.24, h * 0.48, w * 0.76, h * 0.85, kInk);
         // Painted in the key colour, so the door is a hole that takes on whatever lies behind the
         // picture.
         pen.rect(w * 0.43, h * 0.6, w * 0.57, h * 0.85, kKeyColour);
       }},
      {"ok-home",
       [](Pen& pen, double w, double h) {
         pen.polyline({{w * 0.3, h * 0.32}, {w * 0.5, h * 0.14}, {w * 0.7, h * 0.32}}, 1.5, kInk);
         pen.polyline({{w * 0.28, h * 0.62}, {w * 0.43, h * 0.78}, {w * 0.74, h * 0.46}}, 2, kInk);
       }},
      {"more",
       [](Pen& pen, double w, double h) {
         for (double x : {0.25, 0.5, 0.75}) pen.disc(w * x, h / 2, w * 0.08, kInk);
       }},
      {"keyboard",
       [](Pen& pen, double w, double h) {
         pen.frame(w * 0.08, h * 0.25, w * 0.92, h * 0.78, 1, kInk);
         for (double y : {0.36, 0.5}) {
           // Keys are two pixels wide and high whatever the size; their places alone scale.
           for (double x : {0.2, 0.35, 0.5, 0.65, 0.8}) {
             pen.rect(w * x - 1, h * y, w * x + 1, h * y + 2, kInk);
           }
         }
         pen.rect(w * 0.3, h * 0.63, w * 0.7, h * 0.63 + 2, kInk);
       }},
      {"keyboard-dim",
       [](Pen& pen, double w, double h) {
         pen.frame(w * 0.08, h * 0.25, w * 0.92, h * 0.78, 1, kGreyInk);
       }},
      // The soft keyboard's special keys and title-bar switches.
      {"key-backspace",
       [](Pen& pen, double w, double h) {
         pen.triangle(w * 0.1, h * 0.5, w * 0.42, h * 0.2, w * 0.42, h * 0.8, kInk);
         pen.rect(w * 0.4, h * 0.42, w * 0.9, h * 0.58, kInk);
       }},
      {"key-delete",
       [](Pen& pen, double w, double h) {
         // The mirror image of "key-backspace": each horizontal fraction f becomes 1 - f. A change
         // to one belongs in the other.
         pen.triangle(w * 0.9, h * 0.5, w * 0.58, h * 0.2, w * 0.58, h * 0.8, kInk);
         pen.rect(w * 0.1, h * 0.42, w * 0.6, h * 0.58, kInk);
       }},
      {"key-space",
       [](Pen& pen, double w, double h) {
         pen.polyline(
             {{w * 0.12, h * 0.45}, {w * 0.12, h * 0.7}, {w * 0.88, h * 0.7}, {w * 0.88, h * 0.45}},
             1.6, kInk);
       }},
      {"key-left",
       [](Pen& pen, double w, double h) {
         pen.triangle(w * 0.2, h * 0.5, w * 0.75, h * 0.18, w * 0.75, h * 0.82, kInk);
       }},
      {"key-right",
       [](Pen& pen, double w, double h) {
         pen.triangle(w * 0.8, h * 0.5, w * 0.25, h * 0.18, w * 0.25, h * 0.82, kInk);
       }},
      {"key-shift",
       [](Pen& pen, double w, double h) {
         // The first point is repeated at the end to close the outline.
         pen.polyline({{w * 0.5, h * 0.1},
                       {w * 0.1, h * 0.5},
                       {w * 0.32, h * 0.5},
                       {w * 0.32, h * 0.88},
                       {w * 0.68, h * 0.88},
                       {w * 0.68, h * 0.5},
                       {w * 0.9, h * 0.5},
                       {w * 0.5, h * 0.1}},
                      1.3, kInk);
       }},
      {"key-caps",
       [](Pen& pen, double w, double h) {
         pen.triangle(w * 0.5, h * 0.06, w * 0.06, h * 0.46, w * 0.94, h * 0.46, kInk);
         pen.rect(w * 0.3, h * 0.44, w * 0.7, h * 0.64, kInk);
         pen.rect(w * 0.16, h * 0.76, w * 0.84, h * 0.94, kInk);
       }},
      {"key-home",
       [](Pen& pen, double w, double h) {
         pen.rect(w * 0.12, h * 0.18, w * 0.24, h * 0.82, kInk);
         pen.triangle(w * 0.26, h * 0.5, w * 0.6, h * 0.2, w * 0.6, h * 0.8, kInk);
         pen.rect(w * 0.58, h * 0.42, w * 0.9, h * 0.58, kInk);
       }},
      {"key-end",
       [](Pen& pen, double w, double h) {
         // The mirror image of "key-home", with each horizontal fraction f turned into 1 - f.
         pen.rect(w * 0.76, h * 0.18, w * 0.88, h * 0.82, kInk);
         pen.triangle(w * 0.74, h * 0.5, w * 0.4, h * 0.2, w * 0.4, h * 0.8, kInk);
         pen.rect(w * 0.1, h * 0.42, w * 0.42, h * 0.58, kInk);
       }},
      {"key-numbers",
       [](Pen& pen, double w, double h) {
         for (double y : {0.25, 0.5, 0.75}) {
           for (double x : {0.25, 0.5, 0.75})
             pen.rect(w * x - 1.5, h * y - 1.5, w * x + 1.5, h * y + 1.5, kInk);
         }
       }},
      {"key-set",
       [](Pen& pen, double w, double h) {
         pen.frame(w * 0.1, h * 0.15, w * 0.62, h * 0.6, 1.2, kInk);
         pen.frame(w * 0.38, h * 0.4, w * 0.9, h * 0.85, 1.2, kInk);
       }},
      {"key-set-cyrillic",
       [](Pen& pen, double w, double h) {
         pen.frame(w * 0.1, h * 0.15, w * 0.62, h * 0.6, 1.2, kInk);
         // Solid where "key-set" has a second frame; this is what tells the two keys apart.
         pen.rect(w * 0.38, h * 0.4, w * 0.9, h * 0.85, kInk);
       }},
      {"menu",
       [](Pen& pen, double w, double h) {
         for (double y : {0.28, 0.48, 0.68}) pen.rect(w * 0.18, h * y, w * 0.82, h * y + 2, kInk);
       }},
      {"folder", [](Pen& pen, double w, double h) { drawFolder(pen, w, h); }},
      {"folder-up",
       [](Pen& pen, double w, double h) {
         drawFolderOutline(pen, w, h);
         pen.triangle(w * 0.5, h * 0.36, w * 0.28, h * 0.6, w * 0.72, h * 0.6, kInk);
         pen.rect(w * 0.43, h * 0.58, w * 0.57, h * 0.78, kInk);
       }},
      {"folder-new",
       [](Pen& pen, double w, double h) {
         drawFolderOutline(pen, w, h);
         // Both bars of the plus are centred on (0.5, 0.58), the middle of the folder's body
         // roughly, not of the picture.
         pen.rect(w * 0.43, h * 0.4, w * 0.57, h * 0.76, kInk);
         pen.rect(w * 0.31, h * 0.51, w * 0.69, h * 0.65, kInk);
       }},
      {"view-list",
       [](Pen& pen, double w, double h) {
         for (double y : {0.22, 0.44, 0.66}) {
           pen.rect(w * 0.14, h * y, w * 0.26, h * y + 2, kInk);
           pen.rect(w * 0.34, h * y, w * 0.86, h * y + 2, kInk);
         }
       }},
      {"view-details",
       [](Pen& pen, double w, double h) {
         pen.frame(w * 0.12, h * 0.18, w * 0.88, h * 0.82, 1, kInk);
         // The inner lines are one pixel thick like the frame, whatever the size.
         pen.rect(w * 0.12, h * 0.38, w * 0.88, h * 0.38 + 1, kInk);
         pen.rect(w * 0.12, h * 0.6, w * 0.88, h * 0.6 + 1, kInk);
         pen.rect(w * 0.45, h * 0.18, w * 0.45 + 1, h * 0.82, kInk);
       }},
  };
  return kDrawings;
}

// "spin-N", N from 1 to 8: a wait frame, eight dots round the middle, the Nth
// dark, on a light square edge to edge.
bool spinFrame(const std::string& shape, int& frame) {
  // The length check admits a single digit, so "spin-10" is refused. frame is written before its
  // range is checked: "spin-9" sets 9 and returns false, so the number counts only after a true
  // result.
  if (shape.size() != 6 || shape.rfind("spin-", 0) != 0) return false;
  frame = shape[5] - '0';
  return frame >= 1 && frame <= 8;
}

// "gradient-N", N from 1 to 5: a title-bar background, edge to edge: the
// first dark (its schemes write the caption in white), the others light
// (their schemes write it in black).
bool gradientNumber(const std::string& shape, int& number) {
  // Nine characters and one digit. As with spinFrame, number is meaningful only when the result is
  // true.
  if (shape.size() != 10 || shape.rfind("gradient-", 0) != 0) return false;
  number = shape[9] - '0';
  return number >= 1 && number <= 5;
}

// "box-tick-disabled" gives the base "box-tick" and the modifier "disabled"; a name without a
// suffix is all base, with an empty modifier.
void splitMark(const std::string& shape, std::string& base, std::string& modifier) {
  base = shape;
  modifier.clear();
  for (const char* suffix : {"-disabled", "-focused"}) {
    const std::string s = suffix;
    // Compares the end of the full name, not of the shortened base, so one suffix at most comes
    // off: "box-disabled-focused" leaves "box-disabled", which is no mark. The size check keeps
    // the base from becoming empty.
    if (shape.size() > s.size() && shape.compare(shape.size() - s.size(), s.size(), s) == 0) {
      base = shape.substr(0, shape.size() - s.size());
      modifier = s.substr(1);
    }
  }
}

bool isMark(const std::string& shape) {
  std::string base, modifier;
  splitMark(shape, base, modifier);
  return base == "box" || base == "box-tick" || base == "box-mixed" || base == "radio" ||
         base == "radio-dot";
}

// Mixes the three eight-bit channels separately, from a at t = 0 to b at t = 1. Outside that range
// a channel could leave 0 to 255 and spill into its neighbours.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, double t) {
  std::uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const double ca = (a >> shift) & 0xFF;
    const double cb = (b >> shift) & 0xFF;
    out |= static_cast<std::uint32_t>(std::lround(ca + (cb - ca) * t)) << shift;
  }
  return out;
}

}  // namespace

// Covers the same names as the branches of drawShape; a shape handled there by a branch of its own
// must be added here too. The numbers the helpers find are not needed.
bool isKnownShape(const std::string& shape) {
  int n = 0;
  return shape == "tile" || isMark(shape) || spinFrame(shape, n) || gradientNumber(shape, n) ||
         drawings().count(shape) != 0;
}

// Lists the shapes that drawShape returns without the key-colour ring, so the two have to change
// together.
bool isOpaqueShape(const std::string& shape) {
  int n = 0;
  return shape == "tile" || shape == "arrow-up" || shape == "arrow-down" ||
         gradientNumber(shape, n) || spinFrame(shape, n);
}

// Expects a name that isKnownShape accepts and a width and height of at least 1. The patterned
// names are tried first, and number holds the digit of the one that matched.
Picture drawShape(const std::string& shape, int width, int height) {
  int number = 0;
  if (gradientNumber(shape, number)) {
    // Five colours for the numbers 1 to 5 that gradientNumber lets through, hence the index number
    // - 1.
    static constexpr std::uint32_t kTops[] = {0x2E4A78, 0xE6F2E6, 0xF4ECE0, 0xECE6F4, 0xEEEEEE};
    static constexpr std::uint32_t kBottoms[] = {0x16263F, 0xB8D8B8, 0xE0C8A4, 0xCCC0E4, 0xC8C8C8};
    Picture picture(width, height, 0);
    for (int y = 0; y < height; ++y) {
      // Runs from 0 in the first row to 1 in the last; a single row would divide by zero.
      const double t = height > 1 ? static_cast<double>(y) / (height - 1) : 0;
      for (int x = 0; x < width; ++x) {
        // The last row is a separate line, the bottom colour moved a quarter of the way to black:
        // 0x16263F gives 0x111D2F, as 22, 38 and 63 become 17, 29 and 47.
        picture.set(x, y,
                    y == height - 1 ? blend(kBottoms[number - 1], 0x000000, 0.25)
                                    : blend(kTops[number - 1], kBottoms[number - 1], t));
      }
    }
    return picture;
  }
  if (shape == "tile") return Picture(width, height, 0xEEEEEE);
  if (spinFrame(shape, number)) {
    // The wait window copies its frames as they are: a light square.
    Picture picture(width, height, 0xF4F4F4);
    Pen pen(picture);
    // Doubles, so that w / 2 keeps its half for odd sizes.
    const double w = width;
    const double h = height;
    pen.frame(0, 0, w, h, 1, 0xA0A0A0);
    const double pi = std::acos(-1.0);
    const double r = std::min(w, h) * 0.32;
    for (int k = 0; k < 8; ++k) {
      // Subtracting a quarter turn puts dot 0 at the top, and as y grows downwards the dots go
      // clockwise: frame 1 darkens the top one and frame 3 the one on the right.
      const double angle = k * pi / 4 - pi / 2;
      pen.disc(w / 2 + r * std::cos(angle), h / 2 + r * std::sin(angle), std::min(w, h) * 0.09,
               k == number - 1 ? 0x1060C0 : 0xC0C8D0);
    }
    return picture;
  }

  if (shape == "arrow-up" || shape == "arrow-down") {
    // The list header keys its arrows on its own background colour: the
    // default scheme's, edge to edge.
    Picture picture(width, height, kHeaderBackground);
    Pen pen(picture);
    // Returned without the ring, which would show as a border on the header's colour.
    drawings().at(shape)(pen, width, height);
    return picture;
  }

  // From here on the background is the key colour, and drawings such as "home" rely on that for
  // their holes.
  Picture picture(width, height, kKeyColour);
  Pen pen(picture);
  const double w = width;
  const double h = height;
  if (isMark(shape)) {
    std::string base, modifier;
    splitMark(shape, base, modifier);
    markDrawing(base, modifier)(pen, w, h);
  } else {
    // at() throws std::out_of_range for a name that is not in the table.
    drawings().at(shape)(pen, w, h);
  }
  // The ring stays the key colour whatever a drawing reached.
  for (int x = 0; x < width; ++x) {
    picture.set(x, 0, kKeyColour);
    picture.set(x, height - 1, kKeyColour);
  }
  for (int y = 0; y < height; ++y) {
    picture.set(0, y, kKeyColour);
    picture.set(width - 1, y, kKeyColour);
  }
  return picture;
}

}  // namespace placeholders
