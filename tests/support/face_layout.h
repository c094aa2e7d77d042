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

// Our own frame on Wayland where the compositor draws none, in logical
// pixels: the bar above the face (its top rows hold the rounded corners),
// the shadow's room beside, above and below the window, and the close
// button's middle, in from the bar's right end and down from its top.
inline constexpr int kOwnBarHeight = 46, kOwnCornerRows = 15;
inline constexpr int kOwnShadowSide = 48, kOwnShadowTop = 42, kOwnShadowBottom = 54;
inline constexpr int kOwnCloseFromRight = 23, kOwnCloseFromTop = 23;

// A font's character height in pixels, as a renderer takes it.
inline double PixelsOf(const TFontSpec& font) { return -font.Height; }

// The reading label's box, cut out of an image of the client area.
inline Image ReadingBoxOf(const Image& face) {
  return face.Crop(kReadingBox.left, kReadingBox.top, kReadingBox.Width(), kReadingBox.Height());
}

}  // namespace window_test
