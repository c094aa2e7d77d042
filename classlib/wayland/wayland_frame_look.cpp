// The look of our own frame, after the header bars of GNOME's own programs
// (libadwaita 1.7, GNOME 48), so that the window sits at home beside them on
// mutter and weston: a flat bar 46 pixels tall in the window's background
// colour, light or dark as the desktop's style is, its top corners rounded on
// a 15-pixel radius and outlined by a faint light line, the caption bold and
// centred, the close button's cross on a disc of the caption's colour at a
// tenth (more under the pointer, more again while held), and the layered
// shadow of a libadwaita window. A window that is not activated shows the
// caption and the button at half strength and a smaller shadow, as
// libadwaita's backdrop does. Every value is written here: nothing is read
// from a theme at run time.
//
// libadwaita 1.2 (GNOME 43) drew its header bars raised instead: a grey bar
// (#ebebeb) one pixel taller with a shade line along its bottom, and a close
// disc of 20 pixels; today's look is the one followed.
#include "classlib/wayland/wayland_frame_look.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "classlib/wayland/wayland_frame.h"

namespace wayland {
namespace {

constexpr int kCornerRadius = 15;
constexpr int kDiscRadius = 12;
constexpr int kGlyphSize = 8;
constexpr double kGlyphStroke = 2;
// The desktop's interface font at 11 points, bold.
const TFontSpec kTitleFont{"Sans", -15, true, TFontCharset::Default};

// One layer of a shadow, as a CSS box-shadow: offset down, blur radius and
// spread in logical pixels, and the black's opacity.
struct ShadowLayer {
  double offset_y, blur, spread, alpha;
};
struct Shadow {
  ShadowLayer layers[3];
  double ring_alpha;  // the one-pixel outline around the window
};
// The backdrop's shadow reaches less far; the room around the window is the
// active one's (kShadowRoom), so the window does not jump between them.
constexpr Shadow kActiveShadow{{{2, 8, 2, 0.13}, {3, 20, 10, 0.09}, {6, 32, 16, 0.04}}, 0.005};
constexpr Shadow kBackdropShadow{{{1, 3, 3, 0.09}, {2, 14, 5, 0.05}, {4, 28, 12, 0.03}}, 0.02};

// The bar's background, and the ink of its caption and cross: black with a
// touch of blue at 80 per cent on light, white on dark.
struct Style {
  TRgb bar, ink;
  double ink_alpha;
};
constexpr Style kLight{{0xfa, 0xfa, 0xfb}, {0x00, 0x00, 0x06}, 0.8};
constexpr Style kDark{{0x22, 0x22, 0x26}, {0xff, 0xff, 0xff}, 1.0};
constexpr double kOutlineAlpha = 0.07;  // white, inside the window's edge
// The disc behind the cross: the ink at these strengths.
constexpr double kDiscRest = 0.10, kDiscHover = 0.15, kDiscPressed = 0.30;
// A window that is not activated shows the caption and the button at this.
constexpr double kBackdropOpacity = 0.5;

void SetFrameColor(cairo_t* cairo, TRgb rgb, double alpha = 1) {
  cairo_set_source_rgba(cairo, rgb.r / 255.0, rgb.g / 255.0, rgb.b / 255.0, alpha);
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

// The shadow of the window's rectangle, as GTK draws a box-shadow: each
// layer the product of its two axes' coverage, which is exact for a
// rectangle, laid over the ones before it.
void PaintShadow(cairo_t* cairo, const TRect& geometry, const Shadow& shadow, double scale, int width,
                 int height) {
  constexpr std::size_t kLayers = std::size(Shadow{}.layers);
  std::vector<double> columns[kLayers], rows[kLayers];
  for (std::size_t i = 0; i < kLayers; ++i) {
    const ShadowLayer& layer = shadow.layers[i];
    const double sigma = std::max(0.5, layer.blur / 2 * scale);
    columns[i] = Coverage(width, (geometry.Left - layer.spread) * scale,
                          (geometry.Right + layer.spread) * scale, sigma);
    rows[i] = Coverage(height, (geometry.Top - layer.spread + layer.offset_y) * scale,
                       (geometry.Bottom + layer.spread + layer.offset_y) * scale, sigma);
  }
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  unsigned char* data = cairo_image_surface_get_data(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // What each layer lets through, layer over layer.
      double remaining = 1;
      for (std::size_t i = 0; i < kLayers; ++i) {
        remaining *= 1 - shadow.layers[i].alpha * columns[i][static_cast<std::size_t>(x)] *
                             rows[i][static_cast<std::size_t>(y)];
      }
      data[y * stride + x] = static_cast<unsigned char>(std::lround((1 - remaining) * 255));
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

// The bar in the window's background, with the light outline just inside
// its top and sides (the face below keeps its own edge).
void PaintBarFace(cairo_t* cairo, const TRect& bar, const Style& style) {
  cairo_save(cairo);
  RoundedTop(cairo, bar.Left, bar.Top, bar.Right, bar.Bottom, kCornerRadius);
  cairo_clip(cairo);
  SetFrameColor(cairo, style.bar);
  cairo_paint(cairo);
  cairo_set_fill_rule(cairo, CAIRO_FILL_RULE_EVEN_ODD);
  RoundedTop(cairo, bar.Left, bar.Top, bar.Right, bar.Bottom, kCornerRadius);
  RoundedTop(cairo, bar.Left + 1, bar.Top + 1, bar.Right - 1, bar.Bottom, kCornerRadius - 1);
  cairo_set_source_rgba(cairo, 1, 1, 1, kOutlineAlpha);
  cairo_fill(cairo);
  cairo_restore(cairo);
}

// The close button: its disc, and the cross on it as the desktop's
// window-close symbol draws it, 8 pixels across in strokes of 2.
void PaintButton(cairo_t* cairo, const TRect& button, const NativeWindow& window, const Style& style) {
  const double cx = button.Left + button.Width() / 2.0, cy = button.Top + button.Height() / 2.0;
  const double disc = window.close_pressed && window.close_hover ? kDiscPressed
                      : window.close_hover                       ? kDiscHover
                                                                 : kDiscRest;
  cairo_arc(cairo, cx, cy, kDiscRadius, 0, 2 * M_PI);
  SetFrameColor(cairo, style.ink, style.ink_alpha * disc);
  cairo_fill(cairo);
  const double half = kGlyphSize / 2.0;
  cairo_move_to(cairo, cx - half, cy - half);
  cairo_line_to(cairo, cx + half, cy + half);
  cairo_move_to(cairo, cx + half, cy - half);
  cairo_line_to(cairo, cx - half, cy + half);
  cairo_set_line_width(cairo, kGlyphStroke);
  SetFrameColor(cairo, style.ink, style.ink_alpha);
  cairo_stroke(cairo);
}

// The caption, bold, centred on the bar where the close button leaves room,
// drawn in device pixels with the face at the device size.
void PaintTitle(cairo_t* cairo, const NativeWindow& window, const TRect& bar, const TRect& button,
                const Style& style, double scale) {
  const Face& face = FaceFor(kTitleFont, scale);
  if (!face.font) return;
  cairo_text_extents_t extents{};
  cairo_scaled_font_text_extents(face.font, window.caption.c_str(), &extents);
  const double left_limit = (bar.Left + 12) * scale, right_limit = (button.Left - 2) * scale;
  double x = std::round((bar.Left + bar.Right) * scale / 2 - extents.x_advance / 2);
  x = std::max(left_limit, std::min(x, right_limit - extents.x_advance));
  const double line = face.ascent + face.descent;
  const double top = std::round(bar.Top * scale + (bar.Height() * scale - line) / 2);
  cairo_save(cairo);
  cairo_rectangle(cairo, left_limit, bar.Top * scale, right_limit - left_limit, bar.Height() * scale);
  cairo_clip(cairo);
  cairo_set_scaled_font(cairo, face.font);
  SetFrameColor(cairo, style.ink, style.ink_alpha);
  cairo_move_to(cairo, x, top + face.ascent);
  cairo_show_text(cairo, window.caption.c_str());
  cairo_restore(cairo);
}

}  // namespace

void PaintFrame(const NativeWindow& window, cairo_t* cairo, double scale) {
  const Style& style = window.dark ? kDark : kLight;
  const TRect geometry = Geometry(window), bar = Bar(window);
  const int width = static_cast<int>(std::lround(SurfaceWidth(window) * scale));
  const int height = static_cast<int>(std::lround(SurfaceHeight(window) * scale));
  cairo_save(cairo);
  // What lay here before goes: the shadow is translucent.
  cairo_set_operator(cairo, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cairo);
  cairo_set_operator(cairo, CAIRO_OPERATOR_OVER);
  const Shadow& shadow = window.activated ? kActiveShadow : kBackdropShadow;
  PaintShadow(cairo, geometry, shadow, scale, width, height);
  cairo_scale(cairo, scale, scale);
  cairo_set_antialias(cairo, CAIRO_ANTIALIAS_DEFAULT);
  PaintRing(cairo, geometry, shadow.ring_alpha);
  PaintBarFace(cairo, bar, style);
  // The caption and the button together, at half strength in the backdrop.
  cairo_push_group(cairo);
  const TRect button = CloseButton(bar);
  PaintButton(cairo, button, window, style);
  cairo_save(cairo);
  cairo_identity_matrix(cairo);
  PaintTitle(cairo, window, bar, button, style, scale);
  cairo_restore(cairo);
  cairo_pop_group_to_source(cairo);
  cairo_paint_with_alpha(cairo, window.activated ? 1.0 : kBackdropOpacity);
  cairo_restore(cairo);
}

}  // namespace wayland
