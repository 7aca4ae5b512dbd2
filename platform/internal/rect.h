// Rectangle arithmetic of the whole layer: the window tree, the gdi
// service's clipping and the controls' layout all use these and no others.
//
// A RECT's right and bottom edges are outside it. A rectangle with no width
// or no height is empty, and Intersect hands every empty result back as
// {0, 0, 0, 0}, so that an update region that was cleared and one that was
// clipped away compare equal with SameRect; Union treats an empty side as
// absent. Everything is inline because the gdi service clips once per
// character it draws.
#pragma once

#include <algorithm>

#include "platform/win_types.h"

namespace host {

inline bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

inline RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  return IsEmpty(r) ? RECT{0, 0, 0, 0} : r;
}

// The bounding rectangle of two rectangles that are not empty.
inline RECT Bounds(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// The bounding rectangle of two rectangles; an empty one adds nothing.
inline RECT Union(const RECT& a, const RECT& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return Bounds(a, b);
}

inline RECT Offset(const RECT& r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

inline bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// inner lies wholly inside outer (edges may touch).
inline bool Contains(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

inline bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace host
