/*
 * Turns icon bytes into pixels in two steps: StoredImages walks the directory and returns views of
 * the bitmaps, and DecodeBitmap checks one and unpacks it. A bitmap that fails a check comes back
 * empty, which the public functions use to pass over it. The views point into the caller's bytes,
 * which must outlive them.
 */
#include "classlib/icon_image.h"

namespace {

std::uint32_t Read32(std::span<const std::uint8_t> b, std::size_t at) {
  // Little-endian, with no bounds check of its own. The top byte is cast first because shifting it
  // as an int could overflow.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t Read16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

TIconImage DecodeBitmap(std::span<const std::uint8_t> dib) {
  if (dib.size() < 40 || Read32(dib, 0) < 40) return {};
  const int width = static_cast<int>(Read32(dib, 4));
  const int height = static_cast<int>(Read32(dib, 8)) / 2;  // colour rows, then mask rows
  const int bits = Read16(dib, 14);
  if (width <= 0 || height <= 0 || width > 256 || height > 256) return {};
  if (bits != 4 && bits != 8 && bits != 32) return {};
  // A stored count of zero means a full palette: 16 colours at 4 bits, 256 at 8.
  const std::size_t colours = bits <= 8 ? (Read32(dib, 32) ? Read32(dib, 32) : 1u << bits) : 0;
  const std::size_t palette_at = Read32(dib, 0);
  const std::size_t pixels_at = palette_at + colours * 4;
  // Rows are padded to four bytes: 10 pixels at 4 bits are 40 bits, stored in 8 bytes.
  const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  const std::size_t mask_stride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
  const std::size_t mask_at = pixels_at + stride * height;
  // This one check covers the palette, pixel and mask reads below. At 32 bits the mask is never
  // read, so it may be absent.
  if (mask_at + (bits == 32 ? 0 : mask_stride * height) > dib.size()) return {};

  TIconImage image{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
  for (int row = 0; row < height; ++row) {
    const std::size_t line = pixels_at + stride * (height - 1 - row);  // stored bottom-up
    for (int x = 0; x < width; ++x) {
      std::uint32_t pixel = 0;
      if (bits == 32) {
        pixel = Read32(dib, line + 4 * x);  // already BGRA, i.e. ARGB little-endian
      } else {
        // At 4 bits the high half is the left pixel: byte 0x3A gives 3, then 10.
        std::size_t index = bits == 8 ? dib[line + x] : (dib[line + x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
        // Keeps the palette read inside the palette.
        if (index >= colours) index = 0;
        // The leftmost pixel is the top bit: x = 10 reads bit 5 of the row's second byte.
        const bool transparent = (dib[mask_at + mask_stride * (height - 1 - row) + x / 8] >> (7 - x % 8)) & 1;
        pixel = transparent ? 0 : 0xFF000000u | (Read32(dib, palette_at + 4 * index) & 0xFFFFFF);
      }
      image.argb[static_cast<std::size_t>(row) * width + x] = pixel;
    }
  }
  return image;
}

// The stored bitmaps of the icon's images, in the order its directory lists them.
std::vector<std::span<const std::uint8_t>> StoredImages(std::span<const std::uint8_t> ico) {
  if (ico.size() < 6 || Read16(ico, 0) != 0 || Read16(ico, 2) != 1) return {};
  std::vector<std::span<const std::uint8_t>> images;
  const int count = Read16(ico, 4);
  for (int i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
    if (entry + 16 > ico.size()) break;
    const std::size_t size = Read32(ico, entry + 8), offset = Read32(ico, entry + 12);
    // Subtracting avoids a sum that could wrap. A bad entry is skipped, while a cut-off directory
    // ends the loop.
    if (offset > ico.size() || size > ico.size() - offset) continue;
    images.push_back(ico.subspan(offset, size));
  }
  return images;
}

}  // namespace

std::span<const std::uint8_t> MainIconImage(std::span<const std::uint8_t> ico) {
  for (const auto image : StoredImages(ico)) {
    if (!DecodeBitmap(image).argb.empty()) return image;
  }
  return {};
}

TIconImage DecodeIcon(std::span<const std::uint8_t> ico) { return DecodeBitmap(MainIconImage(ico)); }

std::vector<TIconImage> DecodeIconImages(std::span<const std::uint8_t> ico) {
  std::vector<TIconImage> decoded;
  for (const auto image : StoredImages(ico)) {
    TIconImage pixels = DecodeBitmap(image);
    if (!pixels.argb.empty()) decoded.push_back(std::move(pixels));
  }
  return decoded;
}
