/*
 * Turns a drawing into a list of coloured offsets, then slides that list over an image to find
 * where it shows.
 */
#include "tests/support/ink.h"

#include <algorithm>
#include <cstdlib>

namespace window_test {

Ink InkOf(const Image& image, const Rgb& background) {
  Ink ink;
  int left = image.width, top = image.height, right = -1;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Rgb& p = image.At(x, y);
      if (p.r == background.r && p.g == background.g && p.b == background.b) continue;
      ink.pixels.push_back({x, y, p});
      left = std::min(left, x), top = std::min(top, y), right = std::max(right, x);
    }
  }
  for (auto& pixel : ink.pixels) pixel.x -= left, pixel.y -= top;
  ink.width = right - left + 1;
  return ink;
}

std::vector<int> PlacesOf(const Ink& ink, const Image& image, int from, int tolerance) {
  std::vector<int> places;
  // all_of over no pixels is true, so empty ink would otherwise be found at every place.
  if (ink.pixels.empty()) return places;
  for (int top = 0; top < image.height; ++top) {
    for (int left = from; left < image.width; ++left) {
      // Only the ink's own pixels are compared, each within the tolerance by itself; ink that
      // would stick out of the image is no match.
      const bool whole = std::all_of(ink.pixels.begin(), ink.pixels.end(), [&](const Ink::Pixel& p) {
        const int x = left + p.x, y = top + p.y;
        if (x >= image.width || y >= image.height) return false;
        const Rgb& q = image.At(x, y);
        return std::abs(q.r - p.rgb.r) + std::abs(q.g - p.rgb.g) + std::abs(q.b - p.rgb.b) <= tolerance;
      });
      // Places come row by row, so a column can appear more than once.
      if (whole) places.push_back(left);
    }
  }
  return places;
}

}  // namespace window_test
