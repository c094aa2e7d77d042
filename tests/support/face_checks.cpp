/*
 * Checks captured images of the window pixel by pixel: plain colour predicates underneath, gtest
 * expectations built on them. IsReadingBlue and IsDark tell the reading's ink from the caption's,
 * and kReadingBox says where each may lie. The Expect functions return nothing and report through
 * gtest alone. Image::At checks no bounds, so an image must have the right size before a check
 * walks it; only ExpectFace asserts that itself.
 */
#include "tests/support/face_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace window_test {

// The length is tested before the decimals are indexed, so a short text is never read past its
// end. "2400.00" has its first separator at 4 and length 7, which fits; "1.234.56" has it at 1 and
// length 8 instead of 4, and fails.
bool IsReadingText(std::string_view text, char separator) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const std::size_t point = text.find(separator);
  return point != std::string_view::npos && point > 0 && text.size() == point + 3 &&
         std::all_of(text.begin(), text.begin() + point, digit) && digit(text[point + 1]) &&
         digit(text[point + 2]);
}

// The limit on green keeps out the panel's own blue (83, 141, 251): its red and blue pass, its
// green of 141 does not.
bool IsReadingBlue(const Rgb& p) { return p.b >= 200 && p.r < 90 && p.g < 90; }
bool IsDark(const Rgb& p) { return p.r < 80 && p.g < 80 && p.b < 80; }
bool Equals(const Rgb& p, int r, int g, int b) { return p.r == r && p.g == g && p.b == b; }

// Offsets can be taken only once the whole image has given the least x and y. The sort then orders
// them by column, and by row within a column. An image without blue gives an empty list.
std::vector<std::pair<int, int>> ReadingInk(const Image& image) {
  std::vector<std::pair<int, int>> ink;
  int left = image.width, top = image.height;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (!IsReadingBlue(image.At(x, y))) continue;
      left = std::min(left, x), top = std::min(top, y);
      ink.push_back({x, y});
    }
  }
  for (auto& [x, y] : ink) x -= left, y -= top;
  std::sort(ink.begin(), ink.end());
  return ink;
}

bool SamePixels(const Image& a, const Image& b) {
  return a.width == b.width && a.height == b.height &&
         std::equal(a.pixels.begin(), a.pixels.end(), b.pixels.begin(),
                    [](const Rgb& p, const Rgb& q) { return p.r == q.r && p.g == q.g && p.b == q.b; });
}

// Device pixels go back to logical ones by division, cut towards zero: at scale 2, device columns
// 324 and 325 both fall in logical column 162, the box's first.
int CountBlue(const Image& image, bool inside_reading_box, double scale) {
  int count = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (IsReadingBlue(image.At(x, y)) &&
          kReadingBox.Contains(static_cast<int>(x / scale), static_cast<int>(y / scale)) ==
              inside_reading_box) {
        ++count;
      }
    }
  }
  return count;
}

// The box is read unscaled, so the image must be at scale 1. The row counts from the image's top,
// and is -1 without ink. The box's bottom right pixel serves as the background and must be bare.
int LowestInkRow(const Image& image) {
  const Rgb background = image.At(kReadingBox.right - 1, kReadingBox.bottom - 1);
  int lowest = -1;
  for (int y = kReadingBox.top; y < kReadingBox.bottom; ++y) {
    for (int x = kReadingBox.left; x < kReadingBox.right; ++x) {
      const Rgb& p = image.At(x, y);
      if (std::abs(p.r - background.r) + std::abs(p.g - background.g) + std::abs(p.b - background.b) > 60) {
        lowest = y;
      }
    }
  }
  return lowest;
}

namespace {

bool Same(const Rgb& a, const Rgb& b) { return Equals(a, b.r, b.g, b.b); }
int Brightness(const Rgb& p) { return p.r + p.g + p.b; }

// The colour of a logical pixel; at a scale above 1, every device pixel of
// it must have that colour.
class Logical {
 public:
  Logical(const Image& image, double scale) : image_(image), scale_(scale) {}
  Rgb At(int x, int y) const {
    const Rgb& first = image_.At(Device(x), Device(y));
    for (int device_y = Device(y); device_y < Device(y + 1); ++device_y) {
      for (int device_x = Device(x); device_x < Device(x + 1); ++device_x) {
        EXPECT_TRUE(Same(image_.At(device_x, device_y), first))
            << "logical pixel " << x << "," << y << " is not one colour";
      }
    }
    return first;
  }

 private:
  // Both ends of a logical pixel are rounded the same way, so neighbours meet without gap or
  // overlap: at scale 1.5, pixel 0 covers device columns 0 and 1, and pixel 1 covers column 2
  // alone.
  int Device(int logical) const { return static_cast<int>(std::lround(logical * scale_)); }

  const Image& image_;
  double scale_;
};

}  // namespace

void ExpectFace(const Image& image, bool exact_bevel, double scale) {
  ASSERT_EQ(image.width, std::lround(265 * scale));
  ASSERT_EQ(image.height, std::lround(32 * scale));
  const Logical logical(image, scale);
  // Stored as 0x00BBGGRR: a swapped byte order would show red 251, blue 83.
  const Rgb blue_panel{83, 141, 251}, pale{203, 219, 248};
  for (int y = 0; y < 32; ++y) {
    for (int x : {0, 1, 2, 3, 261, 262, 263, 264})
      EXPECT_TRUE(Same(logical.At(x, y), blue_panel)) << x << "," << y;
    for (int x : {4, 260}) EXPECT_TRUE(Equals(logical.At(x, y), 255, 255, 255)) << x << "," << y;
    for (int x : {5, 6, 7, 259}) EXPECT_TRUE(Same(logical.At(x, y), pale)) << x << "," << y;
  }
  // The bevel: one stroke for the left and top edges, another for the right
  // and bottom, so the box looks sunk into the panel.
  const Rgb shadow = logical.At(8, 2), light = logical.At(258, 29);
  if (exact_bevel) {
    EXPECT_TRUE(Equals(shadow, 128, 128, 128));
    EXPECT_TRUE(Equals(light, 255, 255, 255));
  }
  EXPECT_LT(Brightness(shadow), Brightness(light));
  // Each corner belongs to one stroke: the bottom left pixel (8, 29) to the shadow, the top right
  // (258, 2) to the light. So the top edge ends at 257 and the bottom edge starts at 9.
  for (int y = 3; y <= 29; ++y) EXPECT_TRUE(Same(logical.At(8, y), shadow)) << "left edge " << y;
  for (int x = 8; x <= 257; ++x) EXPECT_TRUE(Same(logical.At(x, 2), shadow)) << "top edge " << x;
  for (int y = 2; y <= 28; ++y) EXPECT_TRUE(Same(logical.At(258, y), light)) << "right edge " << y;
  for (int x = 9; x <= 258; ++x) EXPECT_TRUE(Same(logical.At(x, 29), light)) << "bottom edge " << x;
  // Between the caption and the reading, inside the bevel: the pale box.
  EXPECT_TRUE(Same(logical.At(158, 15), pale));

  // The caption's dark text lies in Label1's box, to the left of the reading
  // (bounds in logical pixels, rounded outwards).
  int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (!IsDark(image.At(x, y))) continue;
      const int logical_x = static_cast<int>(x / scale), logical_y = static_cast<int>(y / scale);
      left = std::min(left, logical_x), right = std::max(right, logical_x + 1);
      top = std::min(top, logical_y), bottom = std::max(bottom, logical_y + 1);
    }
  }
  EXPECT_GE(left, 8);
  EXPECT_LE(right, kReadingBox.left);
  EXPECT_GE(top, 8);
  EXPECT_LE(bottom, 8 + 14);
  // With no dark pixel at all, the starting values pass the four checks above; this one then
  // fails, since right - left is negative.
  EXPECT_GT(right - left, 120) << "the whole caption is there";
  // The reading's blue lies in Label2's box only.
  EXPECT_GT(CountBlue(image, true, scale), 20);
  EXPECT_EQ(CountBlue(image, false, scale), 0);
}

namespace {

// The reading's blue in runs of columns, left to right.
struct Run {
  int left, right, top, bottom;  // right and bottom exclusive
};
// A column without blue ends a run, so digits must stand a column apart to count separately: blue
// in columns 170, 171 and 173 gives the runs 170 to 172 and 173 to 174.
std::vector<Run> BlueRuns(const Image& image) {
  std::vector<Run> runs;
  for (int x = kReadingBox.left; x < kReadingBox.right; ++x) {
    int top = kReadingBox.bottom, bottom = -1;
    for (int y = kReadingBox.top; y < kReadingBox.bottom; ++y) {
      if (IsReadingBlue(image.At(x, y))) top = std::min(top, y), bottom = std::max(bottom, y + 1);
    }
    if (bottom < 0) continue;
    if (!runs.empty() && runs.back().right == x) {
      Run& run = runs.back();
      run.right = x + 1, run.top = std::min(run.top, top), run.bottom = std::max(run.bottom, bottom);
    } else {
      runs.push_back({x, x + 1, top, bottom});
    }
  }
  return runs;
}

}  // namespace

void ExpectWholeReading(const Image& image, bool clear_edge) {
  const Rgb background = image.At(kReadingBox.left, kReadingBox.bottom - 1);
  for (int y = kReadingBox.top; y < kReadingBox.bottom && clear_edge; ++y) {
    EXPECT_TRUE(Same(image.At(kReadingBox.right - 1, y), background))
        << "ink in the box's last column, row " << y;
  }
  const std::vector<Run> runs = BlueRuns(image);
  // The indexes counted from the end need this many runs. "2400.00" gives seven: the point is run
  // 4 and the last decimal run 6.
  ASSERT_GE(runs.size(), 4u) << "fewer than a digit, a point and two decimals";
  const Run& point = runs[runs.size() - 3];
  const Run& last = runs.back();
  const int digit_height = last.bottom - last.top;
  EXPECT_GE(digit_height, 10) << "the last decimal is not a whole digit";
  EXPECT_LE(point.bottom - point.top, digit_height / 3) << "no point before the two decimals";
  EXPECT_EQ(point.bottom, last.bottom) << "the point is not on the digits' baseline";
  for (std::size_t i = 0; i + 3 < runs.size(); ++i) {
    EXPECT_EQ(runs[i].bottom - runs[i].top, digit_height) << "character " << i << " is not a whole digit";
  }
  EXPECT_EQ(runs[runs.size() - 2].bottom - runs[runs.size() - 2].top, digit_height);
  // The last digit as wide as the widest before it: not cut by the box.
  int widest = 0;
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
    if (i != runs.size() - 3) widest = std::max(widest, runs[i].right - runs[i].left);
  }
  // Digits may differ in width, so a narrow last one is doubted only where its ink touches the
  // box's edge.
  if (last.right == kReadingBox.right) {
    EXPECT_GE(last.right - last.left, widest)
        << "the last digit ends at the box's edge, narrower than the others";
  }
}

void ExpectCaptionClearOfTheReading(const Image& image) {
  int right = -1;
  for (int y = kReadingBox.top; y < kReadingBox.bottom; ++y) {
    for (int x = 9; x < kReadingBox.left; ++x) {
      if (IsDark(image.At(x, y))) right = std::max(right, x + 1);
    }
  }
  // right is exclusive: a last dark column of 159 gives 160 and passes, while 160 gives 161 and
  // fails.
  EXPECT_LE(right, kReadingBox.left - 2) << "the caption runs up to the reading's box";
}

// Visits logical rows 8 to 26 and columns 8 to 235, clear of the bevel's top and bottom strokes.
// The image must reach that far at the given scale.
int BlocksOfMixedColour(const Image& image, int scale) {
  int mixed = 0;
  for (int y = 8; y < 27; ++y) {
    for (int x = 8; x < kReadingBox.right; ++x) {
      const Rgb& first = image.At(x * scale, y * scale);
      bool one_colour = true;
      for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx)
          one_colour &= Same(image.At(x * scale + dx, y * scale + dy), first);
      }
      if (!one_colour) ++mixed;
    }
  }
  return mixed;
}

// At scale 1 a block is a single pixel and never mixed, so this check can hold only from scale 2
// up.
void ExpectTextAtDeviceResolution(const Image& image, int scale) {
  EXPECT_GT(BlocksOfMixedColour(image, scale), 200) << "the text looks drawn at scale 1 and stretched";
}

}  // namespace window_test
