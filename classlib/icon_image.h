// Decoding an .ico file's best image into 32-bit ARGB pixels, for window
// systems that take an icon as pixels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct TIconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;  // rows top-down
};

// Takes the largest image of 4, 8 or 32 bits per pixel; returns an empty
// image when the bytes are not such an icon.
TIconImage DecodeIcon(std::span<const std::uint8_t> ico);
