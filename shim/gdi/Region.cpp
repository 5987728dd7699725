/*
 * Does set arithmetic on pixel areas by slicing them into horizontal bands. Region::combine cuts
 * both operands at their top and bottom edges, turns each slice into x spans with spansAt, merges
 * the spans in combineSpans and stacks the results back into rectangles. The point lookups rely on
 * the resulting order and stop at the first rectangle that starts too low. Rectangles enter
 * through the constructor, which takes at most one, or through combine, and offset shifts them all
 * alike, so the order holds.
 */
#include "shim/gdi/Region.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace shim::gdi {
namespace {

struct Span {
  LONG left;
  LONG right;
};

// The x spans of a region's band that covers row band [top, bottom) (bands
// never overlap partially after the edges of both regions are merged).
void spansAt(const std::vector<RECT>& rects, LONG top, std::vector<Span>& out) {
  out.clear();
  for (const RECT& r : rects) {
    if (r.top > top) break;
    if (r.top <= top && top < r.bottom) out.push_back(Span{r.left, r.right});
  }
}

// Tells whether x lies in a span, first moving i past spans that end at or before x. As i never
// moves back, one walk must ask with rising x values and keep a separate index for each list.
bool inside(const std::vector<Span>& spans, std::size_t& i, LONG x) {
  while (i < spans.size() && spans[i].right <= x) ++i;
  return i < spans.size() && spans[i].left <= x;
}

bool keep(Region::Op op, bool a, bool b) {
  switch (op) {
    case Region::Op::And:
      return a && b;
    case Region::Op::Or:
      return a || b;
    case Region::Op::Xor:
      return a != b;
    case Region::Op::Diff:
      return a && !b;
  }
  return false;
}

// Cuts the row at every span edge, so membership is constant between two neighbouring edges and
// the left end decides the whole piece. For a = [0, 10) and b = [5, 15) the edges are 0, 5, 10,
// 15: Xor keeps [0, 5) and [10, 15), while Or joins its three pieces into [0, 15).
void combineSpans(const std::vector<Span>& a, const std::vector<Span>& b, Region::Op op,
                  std::vector<Span>& out) {
  out.clear();
  std::vector<LONG> edges;
  edges.reserve(2 * (a.size() + b.size()));
  for (const Span& s : a) edges.insert(edges.end(), {s.left, s.right});
  for (const Span& s : b) edges.insert(edges.end(), {s.left, s.right});
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::size_t ia = 0, ib = 0;
  for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
    LONG x = edges[k];
    if (!keep(op, inside(a, ia, x), inside(b, ib, x))) continue;
    // Joining touching pieces keeps the spans of a band apart, which operator== depends on.
    if (!out.empty() && out.back().right == x) {
      out.back().right = edges[k + 1];
    } else {
      out.push_back(Span{x, edges[k + 1]});
    }
  }
}

}  // namespace

RECT intersectRects(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  return isEmptyRect(r) ? RECT{0, 0, 0, 0} : r;
}

RECT unionRects(const RECT& a, const RECT& b) {
  if (isEmptyRect(a)) return isEmptyRect(b) ? RECT{0, 0, 0, 0} : b;
  if (isEmptyRect(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

Region::Region(const RECT& rect) {
  if (!isEmptyRect(rect)) rects_.push_back(rect);
}

RECT Region::box() const {
  RECT box{0, 0, 0, 0};
  for (const RECT& r : rects_) box = unionRects(box, r);
  return box;
}

int Region::complexity() const {
  if (rects_.empty()) return NULLREGION;
  return rects_.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool Region::contains(LONG x, LONG y) const {
  for (const RECT& r : rects_) {
    if (r.top > y) break;
    if (y < r.bottom && r.left <= x && x < r.right) return true;
  }
  return false;
}

bool Region::intersects(const RECT& rect) const {
  if (isEmptyRect(rect)) return false;
  for (const RECT& r : rects_) {
    if (!isEmptyRect(intersectRects(r, rect))) return true;
  }
  return false;
}

bool Region::offset(LONG dx, LONG dy) {
  constexpr std::int64_t lo = std::numeric_limits<LONG>::min();
  constexpr std::int64_t hi = std::numeric_limits<LONG>::max();
  RECT b = box();
  if (rects_.empty()) return true;
  // Testing the bounding box covers every rectangle, and doing it before the first write leaves
  // the region unchanged on failure. The sums are 64-bit because a LONG sum could overflow inside
  // the test itself.
  if (std::int64_t{b.left} + dx < lo || std::int64_t{b.right} + dx > hi ||
      std::int64_t{b.top} + dy < lo || std::int64_t{b.bottom} + dy > hi) {
    return false;
  }
  for (RECT& r : rects_) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  }
  return true;
}

// Joining [0, 10) x [0, 10) with [5, 15) x [5, 15) gives the y edges 0, 5, 10, 15 and so three
// bands, with the spans [0, 10), [0, 15) and [5, 15).
bool Region::combine(const Region& a, const Region& b, Op op) {
  std::vector<LONG> ys;
  for (const RECT& r : a.rects_) ys.insert(ys.end(), {r.top, r.bottom});
  for (const RECT& r : b.rects_) ys.insert(ys.end(), {r.top, r.bottom});
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

  std::vector<RECT> result;
  std::vector<Span> sa, sb, spans, previous;
  std::size_t previousStart = 0;  // first rectangle of the previous band
  LONG previousBottom = 0;
  for (std::size_t k = 0; k + 1 < ys.size(); ++k) {
    LONG top = ys[k], bottom = ys[k + 1];
    spansAt(a.rects_, top, sa);
    spansAt(b.rects_, top, sb);
    combineSpans(sa, sb, op, spans);
    if (spans.empty()) {
      previous.clear();
      continue;
    }
    // A band equal to the one right above it extends that band downward.
    bool extend =
        !previous.empty() && previousBottom == top && previous.size() == spans.size() &&
        std::equal(spans.begin(), spans.end(), previous.begin(), [](const Span& x, const Span& y) {
          return x.left == y.left && x.right == y.right;
        });
    if (extend) {
      for (std::size_t i = previousStart; i < result.size(); ++i) result[i].bottom = bottom;
    } else {
      if (result.size() + spans.size() > kMaxRects) return false;
      previousStart = result.size();
      for (const Span& s : spans) result.push_back(RECT{s.left, top, s.right, bottom});
      previous = spans;
    }
    previousBottom = bottom;
  }
  // Stored only now, because a or b may be this region and is read until the last band, and
  // because the early return must leave the old rectangles in place.
  rects_ = std::move(result);
  return true;
}

bool operator==(const Region& a, const Region& b) {
  // Comparing lists is enough: bands and spans are merged wherever possible, so equal pixel sets
  // have equal rectangles.
  return a.rects_.size() == b.rects_.size() &&
         std::equal(a.rects_.begin(), a.rects_.end(), b.rects_.begin(),
                    [](const RECT& x, const RECT& y) {
                      return x.left == y.left && x.top == y.top && x.right == y.right &&
                             x.bottom == y.bottom;
                    });
}

}  // namespace shim::gdi
