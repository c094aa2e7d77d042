// Small value types shared by the class library and its backends.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;  // right and bottom exclusive
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool Empty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const TRect&) const = default;
};

struct TRgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const TRgb&) const = default;
};

// The values are the window system's own character-set numbers.
enum class TFontCharset : int { Default = 1, Russian = 204 };

// What a backend needs to pick a face: a negative height is the character
// height in pixels without internal leading, a positive one the cell height.
struct TFontSpec {
  std::string Name;
  int Height = 0;
  bool Bold = false;
  TFontCharset Charset = TFontCharset::Default;
  // Ordered and hashable: the backends keep one face per distinct request.
  auto operator<=>(const TFontSpec&) const = default;
};

template <>
struct std::hash<TFontSpec> {
  std::size_t operator()(const TFontSpec& font) const noexcept {
    std::size_t h = std::hash<std::string>{}(font.Name);
    for (const int part : {font.Height, font.Bold ? 1 : 0, static_cast<int>(font.Charset)}) {
      h = h * 31 + std::hash<int>{}(part);
    }
    return h;
  }
};

struct TTextExtent {
  int Width = 0;
  int Height = 0;        // the whole line cell, internal leading included
  bool Scalable = true;  // false: a face drawn in a few fixed sizes (a bitmap font)
};
