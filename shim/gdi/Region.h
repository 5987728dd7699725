// A region: a set of pixels kept as disjoint rectangles in horizontal bands
// (rectangles of one band share top and bottom, sorted by left, never
// touching; bands sorted by top). Rectangles are [left, right) x [top, bottom).
// The window core keeps visible and update regions in it; HRGN objects and
// the clip of a device context hold one.
#pragma once

#include <cstddef>
#include <vector>

#include "shim/gdi/GdiTypes.h"

namespace shim::gdi {

class Region {
 public:
  // A combination that would need more rectangles fails and leaves the
  // region as it was.
  static constexpr std::size_t kMaxRects = 8192;

  enum class Op { And, Or, Xor, Diff };

  Region() = default;
  // The rectangle's pixels; an empty rectangle gives an empty region.
  explicit Region(const RECT& rect);

  bool empty() const { return rects_.empty(); }
  const std::vector<RECT>& rects() const { return rects_; }
  // The smallest rectangle holding every pixel; all zero when empty.
  RECT box() const;
  // NULLREGION, SIMPLEREGION (one rectangle) or COMPLEXREGION.
  int complexity() const;

  bool contains(LONG x, LONG y) const;
  // True when some pixel of the rectangle lies in the region.
  bool intersects(const RECT& rect) const;

  // Moves every rectangle; false (unchanged) when a coordinate would leave
  // the 32-bit range.
  bool offset(LONG dx, LONG dy);

  // Sets this region to `a op b`; false (unchanged) when the result would
  // exceed kMaxRects. `a` or `b` may be this region.
  bool combine(const Region& a, const Region& b, Op op);

  // Shorthands of combine with this region as `a`.
  bool intersect(const Region& other) { return combine(*this, other, Op::And); }
  bool unite(const Region& other) { return combine(*this, other, Op::Or); }
  bool subtract(const Region& other) { return combine(*this, other, Op::Diff); }

  friend bool operator==(const Region& a, const Region& b);

 private:
  std::vector<RECT> rects_;
};

// Helpers on [left, right) x [top, bottom) rectangles.
inline bool isEmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
RECT intersectRects(const RECT& a, const RECT& b);  // empty result: all zero
RECT unionRects(const RECT& a, const RECT& b);      // empty inputs ignored

}  // namespace shim::gdi
