// The look of our own frame, after GNOME's default one (Adwaita), so that the
// window sits at home beside the desktop's other windows on mutter and
// weston: a light bar 37 pixels tall with a one-pixel highlight at the top
// and a darker line at the bottom, top corners rounded on an 8-pixel radius,
// the caption bold and centred, a flat round close button that shows itself
// only under the pointer, and a shadow. A window that is not activated gets
// the flat backdrop look and a fainter shadow. Every value is written here:
// nothing is read from a theme at run time.
#include "classlib/wayland/wayland_frame_look.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "classlib/wayland/wayland_frame.h"

namespace wayland {
namespace {

constexpr int kCornerRadius = 8;
constexpr int kGlyphSize = 8;
const TFontSpec kTitleFont{"Sans", -13, true, TFontCharset::Default};

struct Shadow {
  double offset_y, blur, spread, alpha;  // as a CSS box-shadow
  double ring_alpha;                     // the one-pixel outline around the window
};

struct BarLook {
  TRgb highlight, top, bottom, line, text;
  Shadow shadow;
};

const BarLook kActive{{0xf9, 0xf8, 0xf8}, {0xe1, 0xde, 0xdb}, {0xda, 0xd6, 0xd2},
                      {0xbf, 0xb8, 0xb1}, {0x2e, 0x34, 0x36}, {3, 9, 1, 0.5, 0.23}};
const BarLook kBackdrop{{0xfd, 0xfd, 0xfd}, {0xf6, 0xf5, 0xf4}, {0xf6, 0xf5, 0xf4},
                        {0xd5, 0xd0, 0xcc}, {0x92, 0x95, 0x95}, {2, 6, 2, 0.2, 0.18}};
// The dark style's bar, flat: provisional values after the dark header.
const BarLook kActiveDark{{0x30, 0x30, 0x30}, {0x30, 0x30, 0x30}, {0x30, 0x30, 0x30},
                          {0x1b, 0x1b, 0x1b}, {0xff, 0xff, 0xff}, {3, 9, 1, 0.5, 0.23}};
const BarLook kBackdropDark{{0x24, 0x24, 0x24}, {0x24, 0x24, 0x24}, {0x24, 0x24, 0x24},
                            {0x1b, 0x1b, 0x1b}, {0x91, 0x91, 0x91}, {2, 6, 2, 0.2, 0.18}};
// The close button under the pointer: a light raised disc; held down, a
// darker flat one.
const TRgb kHoverTop{0xf8, 0xf8, 0xf7}, kHoverBottom{0xed, 0xeb, 0xe9}, kPressed{0xd6, 0xd1, 0xcd},
    kButtonBorder{0xcd, 0xc7, 0xc2};

void SetFrameColor(cairo_t* cairo, TRgb rgb, double alpha = 1) {
  cairo_set_source_rgba(cairo, rgb.r / 255.0, rgb.g / 255.0, rgb.b / 255.0, alpha);
}

cairo_pattern_t* Gradient(double top, double bottom, TRgb from, TRgb to) {
  cairo_pattern_t* pattern = cairo_pattern_create_linear(0, top, 0, bottom);
  cairo_pattern_add_color_stop_rgb(pattern, 0, from.r / 255.0, from.g / 255.0, from.b / 255.0);
  cairo_pattern_add_color_stop_rgb(pattern, 1, to.r / 255.0, to.g / 255.0, to.b / 255.0);
  return pattern;
}

// A rectangle whose top corners are rounded, in logical pixels.
void RoundedTop(cairo_t* cairo, double left, double top, double right, double bottom, double radius) {
  cairo_new_sub_path(cairo);
  cairo_arc(cairo, left + radius, top + radius, radius, M_PI, 1.5 * M_PI);
  cairo_arc(cairo, right - radius, top + radius, radius, 1.5 * M_PI, 2 * M_PI);
  cairo_line_to(cairo, right, bottom);
  cairo_line_to(cairo, left, bottom);
  cairo_close_path(cairo);
}

// A blurred rectangle's coverage along one axis: a box convolved with a
// Gaussian, at the middle of each device pixel.
std::vector<double> Coverage(int pixels, double from, double to, double sigma) {
  std::vector<double> coverage(static_cast<std::size_t>(pixels));
  const double k = 1 / (sigma * std::sqrt(2.0));
  for (int i = 0; i < pixels; ++i) {
    const double x = i + 0.5;
    coverage[static_cast<std::size_t>(i)] = 0.5 * (std::erf((x - from) * k) - std::erf((x - to) * k));
  }
  return coverage;
}

// The shadow of the window's rectangle, as GTK draws a box-shadow: the
// product of the two axes' coverage, which is exact for a rectangle.
void PaintShadow(cairo_t* cairo, const TRect& geometry, const Shadow& shadow, double scale, int width,
                 int height) {
  const double sigma = std::max(0.5, shadow.blur / 2 * scale);
  const std::vector<double> columns = Coverage(width, (geometry.Left - shadow.spread) * scale,
                                               (geometry.Right + shadow.spread) * scale, sigma);
  const std::vector<double> rows =
      Coverage(height, (geometry.Top - shadow.spread + shadow.offset_y) * scale,
               (geometry.Bottom + shadow.spread + shadow.offset_y) * scale, sigma);
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  unsigned char* data = cairo_image_surface_get_data(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double alpha =
          shadow.alpha * columns[static_cast<std::size_t>(x)] * rows[static_cast<std::size_t>(y)];
      data[y * stride + x] = static_cast<unsigned char>(std::lround(alpha * 255));
    }
  }
  cairo_surface_mark_dirty(mask);
  cairo_set_source_rgb(cairo, 0, 0, 0);
  cairo_mask_surface(cairo, mask, 0, 0);
  cairo_surface_destroy(mask);
}

// The outline one pixel outside the window, following its rounded corners.
void PaintRing(cairo_t* cairo, const TRect& geometry, double ring_alpha) {
  cairo_set_fill_rule(cairo, CAIRO_FILL_RULE_EVEN_ODD);
  RoundedTop(cairo, geometry.Left - 1, geometry.Top - 1, geometry.Right + 1, geometry.Bottom + 1,
             kCornerRadius + 1);
  RoundedTop(cairo, geometry.Left, geometry.Top, geometry.Right, geometry.Bottom, kCornerRadius);
  cairo_set_source_rgba(cairo, 0, 0, 0, ring_alpha);
  cairo_fill(cairo);
  cairo_set_fill_rule(cairo, CAIRO_FILL_RULE_WINDING);
}

void PaintBarFace(cairo_t* cairo, const TRect& bar, const BarLook& look) {
  cairo_save(cairo);
  RoundedTop(cairo, bar.Left, bar.Top, bar.Right, bar.Bottom, kCornerRadius);
  cairo_clip(cairo);
  cairo_pattern_t* fill = Gradient(bar.Top + 1, bar.Bottom - 1, look.top, look.bottom);
  cairo_set_source(cairo, fill);
  cairo_paint(cairo);
  cairo_pattern_destroy(fill);
  cairo_rectangle(cairo, bar.Left, bar.Top, bar.Width(), 1);
  SetFrameColor(cairo, look.highlight);
  cairo_fill(cairo);
  cairo_rectangle(cairo, bar.Left, bar.Bottom - 1, bar.Width(), 1);
  SetFrameColor(cairo, look.line);
  cairo_fill(cairo);
  cairo_restore(cairo);
}

// The close button's cross, centred on (cx, cy), as a path.
void Cross(cairo_t* cairo, double cx, double cy) {
  const double half = kGlyphSize / 2.0;
  cairo_move_to(cairo, cx - half, cy - half);
  cairo_line_to(cairo, cx + half, cy + half);
  cairo_move_to(cairo, cx + half, cy - half);
  cairo_line_to(cairo, cx - half, cy + half);
  cairo_set_line_width(cairo, 1.5);
}

void PaintButton(cairo_t* cairo, const TRect& button, const NativeWindow& window, TRgb glyph) {
  const double cx = button.Left + button.Width() / 2.0, cy = button.Top + button.Height() / 2.0;
  if (window.close_hover) {
    cairo_arc(cairo, cx, cy, button.Width() / 2.0 - 0.5, 0, 2 * M_PI);
    if (window.close_pressed) {
      SetFrameColor(cairo, kPressed);
      cairo_fill_preserve(cairo);
    } else {
      cairo_pattern_t* fill = Gradient(button.Top, button.Bottom, kHoverTop, kHoverBottom);
      cairo_set_source(cairo, fill);
      cairo_fill_preserve(cairo);
      cairo_pattern_destroy(fill);
    }
    cairo_set_line_width(cairo, 1);
    SetFrameColor(cairo, kButtonBorder);
    cairo_stroke(cairo);
  }
  // The cross, embossed on the bar by a light copy a pixel lower, as the
  // desktop's symbolic icons are.
  if (!window.close_hover) {
    Cross(cairo, cx, cy + 1);
    cairo_set_source_rgba(cairo, 1, 1, 1, 0.5);
    cairo_stroke(cairo);
  }
  Cross(cairo, cx, cy);
  SetFrameColor(cairo, glyph);
  cairo_stroke(cairo);
}

// The caption, bold, centred on the bar where the close button leaves room,
// drawn in device pixels with the face at the device size.
void PaintTitle(cairo_t* cairo, const NativeWindow& window, const TRect& bar, const TRect& button,
                const BarLook& look, double scale) {
  const Face& face = FaceFor(kTitleFont, scale);
  if (!face.font) return;
  cairo_text_extents_t extents{};
  cairo_scaled_font_text_extents(face.font, window.caption.c_str(), &extents);
  const double left_limit = (bar.Left + 6) * scale, right_limit = (button.Left - 2) * scale;
  double x = std::round((bar.Left + bar.Right) * scale / 2 - extents.x_advance / 2);
  x = std::max(left_limit, std::min(x, right_limit - extents.x_advance));
  const double line = face.ascent + face.descent;
  const double top = std::round(bar.Top * scale + ((bar.Height() - 1) * scale - line) / 2);
  cairo_save(cairo);
  cairo_rectangle(cairo, left_limit, bar.Top * scale, right_limit - left_limit, bar.Height() * scale);
  cairo_clip(cairo);
  cairo_set_scaled_font(cairo, face.font);
  SetFrameColor(cairo, look.text);
  cairo_move_to(cairo, x, top + face.ascent);
  cairo_show_text(cairo, window.caption.c_str());
  cairo_restore(cairo);
}

}  // namespace

void PaintFrame(const NativeWindow& window, cairo_t* cairo, double scale) {
  const BarLook& look = window.dark ? (window.activated ? kActiveDark : kBackdropDark)
                                    : (window.activated ? kActive : kBackdrop);
  const TRect geometry = Geometry(window), bar = Bar(window);
  const int width = static_cast<int>(std::lround(SurfaceWidth(window) * scale));
  const int height = static_cast<int>(std::lround(SurfaceHeight(window) * scale));
  cairo_save(cairo);
  // What lay here before goes: the shadow is translucent.
  cairo_set_operator(cairo, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cairo);
  cairo_set_operator(cairo, CAIRO_OPERATOR_OVER);
  PaintShadow(cairo, geometry, look.shadow, scale, width, height);
  cairo_scale(cairo, scale, scale);
  cairo_set_antialias(cairo, CAIRO_ANTIALIAS_DEFAULT);
  PaintRing(cairo, geometry, look.shadow.ring_alpha);
  PaintBarFace(cairo, bar, look);
  const TRect button = CloseButton(bar);
  PaintButton(cairo, button, window, look.text);
  cairo_identity_matrix(cairo);
  PaintTitle(cairo, window, bar, button, look, scale);
  cairo_restore(cairo);
}

}  // namespace wayland
