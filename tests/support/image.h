// A capture of a window's client area, as plain pixels.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace window_test {

struct Rgb {
  int r, g, b;
};

struct Image {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  const Rgb& At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  // Written under the build tree's test-artefacts/ folder, for a person to look at.
  void SaveArtefact(const std::string& name) const;
  // The part of the rectangle that lies inside the image.
  Image Crop(int left, int top, int width, int height) const;
  // From rows of 32-bit pixels 0x..RRGGBB in the machine's byte order, `stride`
  // bytes apart: X's 24-bit images and cairo's alike.
  static Image FromXrgbRows(const unsigned char* data, int width, int height, std::size_t stride);
};

}  // namespace window_test
