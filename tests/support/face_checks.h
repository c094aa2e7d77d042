// What the window's face must look like on real pixels, shared by the X11
// and the Wine tests. Images are the 265x32 client area at 96 dpi.
#pragma once

#include "tests/support/image.h"

namespace window_test {

struct Box {
  int left, top, right, bottom;  // right and bottom exclusive
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};
inline constexpr Box kReadingBox{162, 3, 236, 27};

bool IsReadingBlue(const Rgb& p);
bool IsDark(const Rgb& p);
bool Equals(const Rgb& p, int r, int g, int b);
int CountBlue(const Image& image, bool inside_reading_box);
// The lowest row of the reading box with any ink on the label's background.
int LowestInkRow(const Image& image);

// Checks the panel, its frame, the bevel, the caption and the reading. The
// bevel's colours are the system's: exact_bevel names them (X11's fixed
// palette); otherwise each edge pair must be uniform and the top-left darker.
void ExpectFace(const Image& image, bool exact_bevel);

}  // namespace window_test
