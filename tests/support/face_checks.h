// What the window's face must look like on real pixels, shared by the X11,
// Wayland and Wine tests. Images are the 265x32 client area at 96 dpi, or on
// Wayland that area in device pixels: round(265s) x round(32s) at scale s.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/face_layout.h"
#include "tests/support/image.h"

namespace window_test {

// A reading as the label writes it: whole megahertz, the locale's decimal
// separator, two decimals.
bool IsReadingText(std::string_view text, char separator);
bool IsReadingBlue(const Rgb& p);
bool IsDark(const Rgb& p);
bool Equals(const Rgb& p, int r, int g, int b);
int CountBlue(const Image& image, bool inside_reading_box, double scale = 1);
// The lowest row of the reading box with any ink on the label's background.
int LowestInkRow(const Image& image);

// The reading's ink (its blue), as offsets from the top-left corner of the
// ink's bounds, in order: two images show the same text in the same face
// where these are equal.
std::vector<std::pair<int, int>> ReadingInk(const Image& image);
bool SamePixels(const Image& a, const Image& b);
// Checks the panel, its frame, the bevel, the caption and the reading. The
// bevel's colours are the system's: exact_bevel names them (X11's fixed
// palette); otherwise each edge pair must be uniform and the top-left darker.
// At a scale above 1 every device pixel of an edge must be the edge's own
// colour: lines drawn on the device grid (the logical pixel x covering the
// device pixels from round(x s) to round((x + 1) s)), not stretched and
// blurred.
void ExpectFace(const Image& image, bool exact_bevel, double scale = 1);
// The reading whole in whatever face, judged from its ink alone: digits, a
// point on their baseline and two whole digits after it, the last of them
// uncut; where `clear_edge`, nothing in the box's last column either. For a
// face the test cannot draw itself (GDI's under Wine).
void ExpectWholeReading(const Image& image, bool clear_edge);
// The caption's dark ink ends two columns or more before the reading's box:
// none of it runs under the reading label.
void ExpectCaptionClearOfTheReading(const Image& image);
// Text drawn at the device's resolution: many scale x scale blocks of the
// labels' text are not of one colour, which a face drawn at scale 1 and
// stretched by the compositor never shows.
void ExpectTextAtDeviceResolution(const Image& image, int scale);
// How many scale x scale blocks of the labels' text hold more than one colour.
int BlocksOfMixedColour(const Image& image, int scale);

}  // namespace window_test
