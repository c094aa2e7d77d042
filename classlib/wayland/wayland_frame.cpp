#include "classlib/wayland/wayland_frame.h"

#include "classlib/system_palette.h"

namespace wayland {
namespace {

// The classic scheme's active caption: white bold text on navy.
const TRgb kCaptionColor{0, 0, 128}, kCaptionText{255, 255, 255};
const TRgb kBorder = ClassicSystemColor(kColorButtonShadow), kFace = ClassicSystemColor(kColorButtonFace),
           kLight = ClassicSystemColor(kColorButtonHighlight), kGlyph = ClassicSystemColor(kColorWindowText);
const TFontSpec kCaptionFont{"Sans", -11, true, TFontCharset::Default};
constexpr int kButtonWidth = 16, kButtonHeight = 14, kButtonMargin = 2;

TRect CloseButton(const NativeWindow& window) {
  const int right = SurfaceWidth(window) - kFrameBorder - kButtonMargin;
  const int top = kFrameBorder + (kTitleHeight - kButtonHeight) / 2;
  return TRect{right - kButtonWidth, top, right, top + kButtonHeight};
}

bool Inside(const TRect& rect, double x, double y) {
  return x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom;
}

}  // namespace

int ClientLeft(const NativeWindow& window) { return window.own_frame ? kFrameBorder : 0; }
int ClientTop(const NativeWindow& window) { return window.own_frame ? kFrameBorder + kTitleHeight : 0; }
int SurfaceWidth(const NativeWindow& window) {
  return window.client_width + (window.own_frame ? 2 * kFrameBorder : 0);
}
int SurfaceHeight(const NativeWindow& window) {
  return window.client_height + (window.own_frame ? 2 * kFrameBorder + kTitleHeight : 0);
}

FramePart HitTest(const NativeWindow& window, double x, double y) {
  if (!window.own_frame) return FramePart::kClient;
  if (Inside(CloseButton(window), x, y)) return FramePart::kClose;
  const int width = SurfaceWidth(window);
  if (Inside(TRect{kFrameBorder, kFrameBorder, width - kFrameBorder, ClientTop(window)}, x, y)) {
    return FramePart::kTitle;
  }
  const TRect client{ClientLeft(window), ClientTop(window), ClientLeft(window) + window.client_width,
                     ClientTop(window) + window.client_height};
  return Inside(client, x, y) ? FramePart::kClient : FramePart::kBorder;
}

void PaintFrame(const NativeWindow& window, CairoCanvas& canvas) {
  const int width = SurfaceWidth(window), height = SurfaceHeight(window);
  const int b = kFrameBorder;
  canvas.FillRect(TRect{0, 0, width, b}, kBorder);
  canvas.FillRect(TRect{0, height - b, width, height}, kBorder);
  canvas.FillRect(TRect{0, 0, b, height}, kBorder);
  canvas.FillRect(TRect{width - b, 0, width, height}, kBorder);

  const TRect title{b, b, width - b, ClientTop(window)};
  canvas.FillRect(title, kCaptionColor);
  const TRect button = CloseButton(window);
  const TTextExtent caption = MeasureText(kCaptionFont, window.caption);
  const TRect caption_clip{title.Left, title.Top, button.Left - kButtonMargin, title.Bottom};
  canvas.TextOut(title.Left + 4, title.Top + (title.Height() - caption.Height) / 2, caption_clip,
                 window.caption, kCaptionFont, kCaptionText);

  // A raised button with a cross, as the classic scheme draws it.
  canvas.FillRect(button, kGlyph);
  canvas.FillRect(TRect{button.Left, button.Top, button.Right - 1, button.Bottom - 1}, kLight);
  canvas.FillRect(TRect{button.Left + 1, button.Top + 1, button.Right - 1, button.Bottom - 1}, kBorder);
  canvas.FillRect(TRect{button.Left + 1, button.Top + 1, button.Right - 2, button.Bottom - 2}, kFace);
  const int glyph_left = button.Left + 4, glyph_top = button.Top + 3;
  const int pressed = window.close_pressed ? 1 : 0;
  canvas.Cross(
      TRect{glyph_left + pressed, glyph_top + pressed, glyph_left + 8 + pressed, glyph_top + 7 + pressed},
      kGlyph, 2);
}

}  // namespace wayland
