// A region kept as disjoint rectangles: the window core's update regions and
// visible areas.
#pragma once

#include <vector>

#include "shim/kernel/Types.h"

namespace shim::user {

bool rectEmpty(const RECT& r);
RECT rectIntersection(const RECT& a, const RECT& b);
RECT rectOffset(const RECT& r, LONG dx, LONG dy);
bool rectContains(const RECT& r, POINT p);

class RectRegion {
 public:
  RectRegion() = default;
  explicit RectRegion(const RECT& r) { add(r); }

  bool empty() const { return rects_.empty(); }
  const std::vector<RECT>& rects() const { return rects_; }
  // The smallest rectangle holding the region; empty for an empty region.
  RECT bounds() const;

  void add(const RECT& r);
  void subtract(const RECT& r);
  void intersect(const RECT& r);
  void offset(LONG dx, LONG dy);
  void clear() { rects_.clear(); }

 private:
  std::vector<RECT> rects_;
};

}  // namespace shim::user
