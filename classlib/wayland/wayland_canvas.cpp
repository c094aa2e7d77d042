// Drawing into a window's buffer with cairo, and its faces: the face
// fontconfig picks for the request (as the X11 backend asks), opened through
// cairo's FreeType font face at the device pixel size.
#include "classlib/wayland/wayland_canvas.h"

#include <cairo-ft.h>

#include <cmath>

#include "classlib/linux/font_request.h"

namespace wayland {
namespace {

void SetColor(cairo_t* cairo, TRgb rgb) {
  cairo_set_source_rgb(cairo, rgb.r / 255.0, rgb.g / 255.0, rgb.b / 255.0);
}

Face OpenFace(const TFontSpec& request, double scale) {
  FcPattern* pattern = linux_backend::FontRequest(request, scale);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return {};
  double pixels = 0;
  if (FcPatternGetDouble(match, FC_PIXEL_SIZE, 0, &pixels) != FcResultMatch) pixels = 12 * scale;
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
  FcPatternDestroy(match);
  cairo_matrix_t size, device;
  cairo_matrix_init_scale(&size, pixels, pixels);
  cairo_matrix_init_identity(&device);
  cairo_font_options_t* options = cairo_font_options_create();
  Face opened;
  opened.font = cairo_scaled_font_create(face, &size, &device, options);
  cairo_font_options_destroy(options);
  cairo_font_face_destroy(face);
  // The line's ascent and descent as FreeType rounds them, which is what the
  // X11 backend's faces report: the same text lands on the same rows.
  if (FT_Face ft = cairo_ft_scaled_font_lock_face(opened.font)) {
    opened.ascent = static_cast<int>(ft->size->metrics.ascender >> 6);
    opened.descent = static_cast<int>(-(ft->size->metrics.descender >> 6));
    cairo_ft_scaled_font_unlock_face(opened.font);
  }
  return opened;
}

}  // namespace

const Face& FaceFor(const TFontSpec& request, double scale) {
  auto& faces = State().faces;
  const auto key = std::make_pair(request, scale);
  if (auto found = faces.find(key); found != faces.end()) return found->second;
  return faces.emplace(key, OpenFace(request, scale)).first->second;
}

TTextExtent MeasureText(const TFontSpec& request, const std::string& utf8) {
  const Face& face = FaceFor(request, 1.0);
  if (!face.font) return {};
  cairo_text_extents_t extents{};
  cairo_scaled_font_text_extents(face.font, utf8.c_str(), &extents);
  return TTextExtent{static_cast<int>(std::lround(extents.x_advance)), face.ascent + face.descent};
}

int CairoCanvas::DeviceX(int x) const { return static_cast<int>(std::lround((origin_x_ + x) * scale_)); }
int CairoCanvas::DeviceY(int y) const { return static_cast<int>(std::lround((origin_y_ + y) * scale_)); }

void CairoCanvas::FillRect(const TRect& rect, TRgb rgb) {
  if (rect.Empty()) return;
  // Both edges rounded to device pixels: a one-pixel line is one or two
  // device pixels wide, never a blurred three.
  const int left = DeviceX(rect.Left), top = DeviceY(rect.Top);
  cairo_rectangle(cairo_, left, top, DeviceX(rect.Right) - left, DeviceY(rect.Bottom) - top);
  SetColor(cairo_, rgb);
  cairo_fill(cairo_);
}

void CairoCanvas::TextOut(int x, int y, const TRect& clip, const std::string& utf8, const TFontSpec& request,
                          TRgb rgb) {
  const Face& face = FaceFor(request, scale_);
  if (!face.font || clip.Empty()) return;
  cairo_save(cairo_);
  const int left = DeviceX(clip.Left), top = DeviceY(clip.Top);
  cairo_rectangle(cairo_, left, top, DeviceX(clip.Right) - left, DeviceY(clip.Bottom) - top);
  cairo_clip(cairo_);
  cairo_set_scaled_font(cairo_, face.font);
  SetColor(cairo_, rgb);
  cairo_move_to(cairo_, DeviceX(x), DeviceY(y) + face.ascent);
  cairo_show_text(cairo_, utf8.c_str());
  cairo_restore(cairo_);
}

void CairoCanvas::Clip(const TRect& rect) {
  const int left = DeviceX(rect.Left), top = DeviceY(rect.Top);
  cairo_rectangle(cairo_, left, top, DeviceX(rect.Right) - left, DeviceY(rect.Bottom) - top);
  cairo_clip(cairo_);
}

}  // namespace wayland
