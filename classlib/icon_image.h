// Decoding an .ico file's main image, its first, into 32-bit ARGB pixels, for
// window systems that take an icon as pixels. The program's .ico holds its
// 32x32 artwork first and other sizes after it for Windows' file manager.
// Decoded from the one .ico at run time, not drawn again at build time, so
// that every window system shows the pixels Windows shows, from one file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct TIconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;  // rows top-down
};

// The stored bitmap (a DIB with its mask) of the icon's first image, of 4, 8
// or 32 bits per pixel, for window systems that take that form; empty when
// the bytes are not such an icon.
std::span<const std::uint8_t> MainIconImage(std::span<const std::uint8_t> ico);
// That image decoded; an empty image when there is none.
TIconImage DecodeIcon(std::span<const std::uint8_t> ico);
// Every image of the icon decoded, in the icon's order, the main one first:
// what a window system that picks a size for each place is offered.
std::vector<TIconImage> DecodeIconImages(std::span<const std::uint8_t> ico);
