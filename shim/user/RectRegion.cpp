/*
 * Keeps a region as half-open rectangles that do not overlap, so a point lies in at most one of
 * them. Adding cuts the newcomer against the stored rectangles and keeps only what is left, while
 * subtracting cuts the stored ones instead; both use the same splitting helper. Empty rectangles
 * are dropped on the way in. Neighbouring pieces are not merged, so repeated edits can lengthen
 * the list.
 */
#include "shim/user/RectRegion.h"

#include <algorithm>

namespace shim::user {

namespace {

// The parts of `a` outside `b`, at most four rectangles.
void appendDifference(const RECT& a, const RECT& b, std::vector<RECT>& out) {
  const RECT common = rectIntersection(a, b);
  if (rectEmpty(common)) {
    out.push_back(a);
    return;
  }
  // The bands above and below take the full width of `a`, the side pieces only the height of
  // `common`, so the pieces cannot overlap. Cutting {4,4,6,6} out of {0,0,10,10} gives {0,0,10,4},
  // {0,6,10,10}, {0,4,4,6} and {6,4,10,6}.
  if (a.top < common.top) out.push_back(RECT{a.left, a.top, a.right, common.top});
  if (common.bottom < a.bottom) out.push_back(RECT{a.left, common.bottom, a.right, a.bottom});
  if (a.left < common.left) out.push_back(RECT{a.left, common.top, common.left, common.bottom});
  if (common.right < a.right) out.push_back(RECT{common.right, common.top, a.right, common.bottom});
}

}  // namespace

bool rectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT rectIntersection(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (rectEmpty(r)) return RECT{0, 0, 0, 0};
  return r;
}

RECT rectOffset(const RECT& r, LONG dx, LONG dy) {
  return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

bool rectContains(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

RECT RectRegion::bounds() const {
  if (rects_.empty()) return RECT{0, 0, 0, 0};
  RECT b = rects_.front();
  for (const RECT& r : rects_) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

void RectRegion::add(const RECT& r) {
  if (rectEmpty(r)) return;
  std::vector<RECT> pieces{r};
  for (const RECT& existing : rects_) {
    std::vector<RECT> next;
    for (const RECT& piece : pieces) appendDifference(piece, existing, next);
    pieces.swap(next);
    // The stored rectangles already cover `r`, so the region stays as it is.
    if (pieces.empty()) return;
  }
  rects_.insert(rects_.end(), pieces.begin(), pieces.end());
}

void RectRegion::subtract(const RECT& r) {
  if (rectEmpty(r)) return;
  std::vector<RECT> next;
  for (const RECT& existing : rects_) appendDifference(existing, r, next);
  rects_.swap(next);
}

void RectRegion::intersect(const RECT& r) {
  std::vector<RECT> next;
  for (const RECT& existing : rects_) {
    const RECT common = rectIntersection(existing, r);
    if (!rectEmpty(common)) next.push_back(common);
  }
  rects_.swap(next);
}

void RectRegion::offset(LONG dx, LONG dy) {
  for (RECT& r : rects_) r = rectOffset(r, dx, dy);
}

}  // namespace shim::user
