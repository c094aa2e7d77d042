// Where the window's parts lie and what they draw, as its description lays
// them out at 96 dpi: the one place the tests find them on the pixels. A
// figure a test asserts the window must have (265x32, two decimals) the test
// writes itself, since taking it from here would make it unable to fail.
#pragma once

#include <string>

#include "classlib/types.h"
#include "tests/support/image.h"

namespace window_test {

struct Box {
  int left, top, right, bottom;  // right and bottom exclusive
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// The reading label (Label2) and the caption (Label1), with their fonts.
inline constexpr Box kReadingBox{162, 3, 236, 27};
inline const std::string kCaptionText = "Скорость процессора MHz";
inline const TFontSpec kReadingFont{"Arial Narrow", -19, true, TFontCharset::Russian};
inline const TFontSpec kCaptionFont{"Arial", -11, true, TFontCharset::Russian};

// A font's character height in pixels, as a renderer takes it.
inline double PixelsOf(const TFontSpec& font) { return -font.Height; }

// The reading label's box, cut out of an image of the client area.
inline Image ReadingBoxOf(const Image& face) {
  return face.Crop(kReadingBox.left, kReadingBox.top, kReadingBox.Width(), kReadingBox.Height());
}

}  // namespace window_test
