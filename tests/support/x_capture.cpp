// Captures of windows and of what a window showed last, and the images' own
// helpers.
#include <X11/Xft/Xft.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/x_session.h"

namespace window_test {

// The folder and any missing parents are made first, and an older artefact of the same name is
// overwritten. The loop writes whatever pixels holds, so the file matches its header only while
// pixels has width * height entries, row by row.
void Image::SaveArtefact(const std::string& name) const {
  std::filesystem::create_directories(ZARNCPU_TEST_ARTEFACTS);
  std::ofstream out(std::string(ZARNCPU_TEST_ARTEFACTS) + "/" + name, std::ios::binary);
  out << "P6\n" << width << ' ' << height << "\n255\n";
  for (const Rgb& p : pixels)
    out.put(static_cast<char>(p.r)).put(static_cast<char>(p.g)).put(static_cast<char>(p.b));
}

Image Image::Crop(int left, int top, int crop_width, int crop_height) const {
  // Only what lies inside the image: a window's shadow may reach past the
  // output's edge.
  const int right = std::min(left + crop_width, width), bottom = std::min(top + crop_height, height);
  // The right and bottom edges were taken from the caller's left and top, so clamping must come
  // after them: left -5 with crop_width 20 gives right 15, then left 0 and a width of 15, not 20.
  left = std::max(left, 0);
  top = std::max(top, 0);
  // A rectangle wholly outside gives a negative difference; at zero the loops don't run and the
  // result has no pixels.
  crop_width = std::max(right - left, 0);
  crop_height = std::max(bottom - top, 0);
  Image part;
  part.width = crop_width;
  part.height = crop_height;
  part.pixels.reserve(static_cast<std::size_t>(crop_width) * crop_height);
  for (int y = top; y < top + crop_height; ++y) {
    for (int x = left; x < left + crop_width; ++x) part.pixels.push_back(At(x, y));
  }
  return part;
}

// Rows start stride bytes apart, which may be more than 4 * width when they are padded.
Image Image::FromXrgbRows(const unsigned char* data, int width, int height, std::size_t stride) {
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.reserve(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint32_t p = 0;
      // Copying the four bytes avoids an unaligned read. In this machine's order 0x00336699 yields
      // red 51, green 102 and blue 153; the top byte is dropped.
      std::memcpy(&p, data + y * stride + 4 * static_cast<std::size_t>(x), sizeof p);
      image.pixels.push_back(Rgb{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                                 static_cast<int>(p & 0xFF)});
    }
  }
  return image;
}

// Call this while the window is still mapped: naming the pixmap fails for one that isn't viewable.
// The pixmap holds the storage of that moment, and a later resize gives the window a new one. The
// caller frees it.
Pixmap XSession::RetainContents(Window window) {
  XCompositeRedirectWindow(display_, window, CompositeRedirectAutomatic);
  const Pixmap contents = XCompositeNameWindowPixmap(display_, window);
  // Both requests reach the server before this returns, so a close asked for afterwards cannot
  // overtake them.
  XSync(display_, False);
  return contents;
}

// The caller passes the size noted earlier, since the window may be gone; one larger than the
// pixmap yields an empty image.
Image XSession::CaptureRetained(Pixmap contents, int width, int height) {
  return CaptureDrawable(contents, width, height);
}

Image XSession::Capture(Window window) {
  const auto [width, height] = ClientSize(window);
  return CaptureDrawable(window, width, height);
}

Image XSession::CaptureDrawable(Drawable drawable, int width, int height) {
  Image image;
  XImage* x = XGetImage(display_, drawable, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                        AllPlanes, ZPixmap);
  // The constructor's error handler swallows X errors, so a failed request, such as for an
  // unmapped window, shows up only as this null and an empty image.
  if (!x) return image;
  // Screenshots of whole screens are polled for: the usual 32-bit pixels in
  // this (little-endian) machine's order are read straight from the rows.
  if (x->bits_per_pixel == 32 && x->byte_order == LSBFirst) {
    image = Image::FromXrgbRows(reinterpret_cast<const unsigned char*>(x->data), width, height,
                                static_cast<std::size_t>(x->bytes_per_line));
    // This frees the pixel data too, so the rows must have been copied by now.
    XDestroyImage(x);
    return image;
  }
  image.width = width;
  image.height = height;
  image.pixels.reserve(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int col = 0; col < width; ++col) {
      // XGetPixel sorts out byte order and pixel size; the shifts still expect red, green and blue
      // in eight bits each, red highest.
      const unsigned long p = XGetPixel(x, col, y);
      image.pixels.push_back(Rgb{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                                 static_cast<int>(p & 0xFF)});
    }
  }
  XDestroyImage(x);
  return image;
}

int XSession::FontCellHeight(const std::string& family, double pixels) {
  XftFont* font = XftFontOpen(display_, DefaultScreen(display_), XFT_FAMILY, XftTypeString, family.c_str(),
                              XFT_PIXEL_SIZE, XftTypeDouble, pixels, XFT_WEIGHT, XftTypeInteger,
                              XFT_WEIGHT_MEDIUM, nullptr);
  // Zero means that no font opened; a family that isn't installed usually gets fontconfig's
  // substitute and that one's height.
  if (!font) return 0;
  const int height = font->ascent + font->descent;
  XftFontClose(display_, font);
  return height;
}

Image XSession::RenderText(const TextFace& face, const std::string& utf8, const Rgb& background,
                           const Rgb& ink) {
  XftFont* font = XftFontOpen(display_, DefaultScreen(display_), XFT_FAMILY, XftTypeString,
                              face.family.c_str(), XFT_PIXEL_SIZE, XftTypeDouble, face.pixels, XFT_WEIGHT,
                              XftTypeInteger, face.bold ? XFT_WEIGHT_BOLD : XFT_WEIGHT_MEDIUM, FC_LANG,
                              XftTypeString, face.lang.c_str(), nullptr);
  return RenderInFont(font, utf8, background, ink);
}

Image XSession::RenderMatch(FcPattern* match, const std::string& utf8, const Rgb& background,
                            const Rgb& ink) {
  XftFont* font = match ? XftFontOpenPattern(display_, match) : nullptr;
  // Xft takes over the pattern only when the open succeeds, so it is destroyed here just on
  // failure.
  if (!font && match) FcPatternDestroy(match);
  return RenderInFont(font, utf8, background, ink);
}

// Takes over the font and closes it; a null font gives an empty image.
Image XSession::RenderInFont(XftFont* font, const std::string& utf8, const Rgb& background, const Rgb& ink) {
  if (!font) return {};
  const int screen = DefaultScreen(display_);
  Visual* visual = DefaultVisual(display_, screen);
  const Colormap colormap = DefaultColormap(display_, screen);
  XGlyphInfo extent{};
  XftTextExtentsUtf8(display_, font, reinterpret_cast<const FcChar8*>(utf8.data()),
                     static_cast<int>(utf8.size()), &extent);
  // Four pixels of margin on each side leave room for ink beyond the advance width: an advance of
  // 50, ascent 15 and descent 4 make 58 x 27, with the baseline at y 19.
  const int width = extent.xOff + 8, height = font->ascent + font->descent + 8;
  const Pixmap pixmap =
      XCreatePixmap(display_, RootWindow(display_, screen), static_cast<unsigned>(width),
                    static_cast<unsigned>(height), static_cast<unsigned>(DefaultDepth(display_, screen)));
  XftDraw* draw = XftDrawCreate(display_, pixmap, visual, colormap);
  auto color = [](const Rgb& rgb) {
    // Multiplying by 257 spreads 0..255 over the full 16 bits: 255 becomes 65535.
    return XRenderColor{static_cast<unsigned short>(rgb.r * 257), static_cast<unsigned short>(rgb.g * 257),
                        static_cast<unsigned short>(rgb.b * 257), 0xffff};
  };
  const XRenderColor back_value = color(background), ink_value = color(ink);
  XftColor back, fore;
  XftColorAllocValue(display_, visual, colormap, &back_value, &back);
  XftColorAllocValue(display_, visual, colormap, &ink_value, &fore);
  // A new pixmap's contents are undefined, so the background has to cover it before the text is
  // drawn.
  XftDrawRect(draw, &back, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XftDrawStringUtf8(draw, &fore, font, 4, 4 + font->ascent, reinterpret_cast<const FcChar8*>(utf8.data()),
                    static_cast<int>(utf8.size()));
  XftDrawDestroy(draw);
  XftColorFree(display_, visual, colormap, &back);
  XftColorFree(display_, visual, colormap, &fore);
  XftFontClose(display_, font);
  // The server handles one connection's requests in order, so this sees the finished drawing
  // without a sync; the pixmap must outlive it.
  Image image = CaptureDrawable(pixmap, width, height);
  XFreePixmap(display_, pixmap);
  return image;
}

}  // namespace window_test
