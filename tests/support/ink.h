// A drawing's ink, and where it shows in an image: how the face tests find a
// glyph, a reading or a caption on real pixels.
#pragma once

#include <vector>

#include "tests/support/image.h"

namespace window_test {

// A drawing's pixels that are not the background's, as offsets from the
// top-left corner of their bounds: the antialiased edges too, where a
// missing-glyph box's thin lines mostly are.
struct Ink {
  struct Pixel {
    int x, y;
    Rgb rgb;
  };
  std::vector<Pixel> pixels;
  int width = 0;
};
Ink InkOf(const Image& image, const Rgb& background);

// The left columns of the places in `image`, from column `from` on, where
// every pixel of `ink` shows: exactly, or within `tolerance` (the sum of the
// channels' differences) where another rasteriser drew it (cairo's FreeType
// face sized where Xft's is transformed, which moves antialiased edges by a
// level or two).
std::vector<int> PlacesOf(const Ink& ink, const Image& image, int from = 0, int tolerance = 0);

}  // namespace window_test
