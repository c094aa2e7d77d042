// Drawing into a window's buffer with cairo, and its faces: the face
// fontconfig picks for the request (as the X11 backend asks), opened through
// cairo's FreeType font face at the device pixel size. A character that face
// lacks is drawn in the face fontconfig finds with it, on the same baseline.
#include "classlib/wayland/wayland_canvas.h"

#include <cairo-ft.h>

#include <cmath>

#include "classlib/linux/font_request.h"

namespace wayland {
namespace {

void SetColor(cairo_t* cairo, TRgb rgb) {
  cairo_set_source_rgb(cairo, rgb.r / 255.0, rgb.g / 255.0, rgb.b / 255.0);
}

// The face fontconfig matches for a request (which it destroys).
FcPattern* Match(FcPattern* pattern) {
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  return match;
}

// A match opened at its pixel size (which it destroys), condensed by its
// matrix where it has one: cairo's FreeType face leaves FC_MATRIX to the
// font matrix, as Pango sets it.
Face OpenFace(FcPattern* match, double scale) {
  if (!match) return {};
  double pixels = 0;
  if (FcPatternGetDouble(match, FC_PIXEL_SIZE, 0, &pixels) != FcResultMatch) pixels = 12 * scale;
  const double horizontal = linux_backend::HorizontalScale(match);
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
  FcPatternDestroy(match);
  cairo_matrix_t size, device;
  cairo_matrix_init_scale(&size, pixels * horizontal, pixels);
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
  return faces.emplace(key, OpenFace(linux_backend::MatchFace(request, scale, Match), scale)).first->second;
}

bool HasCharacter(const Face& face, char32_t character) {
  FT_Face ft = cairo_ft_scaled_font_lock_face(face.font);
  const bool has = ft && FT_Get_Char_Index(ft, character) != 0;
  if (ft) cairo_ft_scaled_font_unlock_face(face.font);
  return has;
}

const Face& FallbackFaceFor(const TFontSpec& request, double scale, char32_t character) {
  auto& faces = State().fallback_faces;
  const auto key = std::make_tuple(request, scale, character);
  if (auto found = faces.find(key); found != faces.end())
    return found->second.font ? found->second : FaceFor(request, scale);
  Face& face = faces[key] = OpenFace(Match(linux_backend::FallbackRequest(request, character, scale)), scale);
  // No installed face has it: the own face's box says so.
  if (face.font && !HasCharacter(face, character)) {
    cairo_scaled_font_destroy(face.font);
    face = Face{};
  }
  return face.font ? face : FaceFor(request, scale);
}

namespace {

// Calls `each` with every run of the text and the face that draws it.
template <class Each>
void ForEachRun(const TFontSpec& request, double scale, const std::string& utf8, Each each) {
  const Face& own = FaceFor(request, scale);
  const auto has = [&](char32_t character) { return HasCharacter(own, character); };
  for (const linux_backend::TextRun& run : linux_backend::SplitForFallback(utf8, has)) {
    each(run.fallback_for ? FallbackFaceFor(request, scale, run.fallback_for) : own, std::string(run.utf8));
  }
}

double Advance(const Face& face, const std::string& utf8) {
  cairo_text_extents_t extents{};
  cairo_scaled_font_text_extents(face.font, utf8.c_str(), &extents);
  return extents.x_advance;
}

}  // namespace

TTextExtent WaylandSystem::MeasureText(const TFontSpec& request, const std::string& utf8) {
  const Face& face = FaceFor(request, 1.0);
  if (!face.font) return {};
  double width = 0;
  ForEachRun(request, 1.0, utf8,
             [&](const Face& run_face, const std::string& run) { width += Advance(run_face, run); });
  return TTextExtent{static_cast<int>(std::lround(width)), face.ascent + face.descent};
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
  SetColor(cairo_, rgb);
  // Every run on the own face's baseline.
  cairo_move_to(cairo_, DeviceX(x), DeviceY(y) + face.ascent);
  ForEachRun(request, scale_, utf8, [&](const Face& run_face, const std::string& run) {
    cairo_set_scaled_font(cairo_, run_face.font);
    cairo_show_text(cairo_, run.c_str());  // moves the current point on by the run's advance
  });
  cairo_restore(cairo_);
}

void CairoCanvas::Clip(const TRect& rect) {
  const int left = DeviceX(rect.Left), top = DeviceY(rect.Top);
  cairo_rectangle(cairo_, left, top, DeviceX(rect.Right) - left, DeviceY(rect.Bottom) - top);
  cairo_clip(cairo_);
}

}  // namespace wayland
