/*
 * Intersects two rectangles; if they are apart or merely touch, the result is the all-zero
 * rectangle.
 */
#include "classlib/types.h"

TRect IntersectRects(const TRect& a, const TRect& b) {
  TRect r{a.Left > b.Left ? a.Left : b.Left, a.Top > b.Top ? a.Top : b.Top,
          a.Right < b.Right ? a.Right : b.Right, a.Bottom < b.Bottom ? a.Bottom : b.Bottom};
  if (r.Empty()) return TRect{};
  return r;
}
