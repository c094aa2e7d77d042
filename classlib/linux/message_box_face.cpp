/*
 * Lays out the message box once, in the constructor, from the measured size of its text. Painting,
 * hit testing and the accessible nodes all use that same layout, so what is drawn, clicked and
 * read aloud stays in one place.
 */
#include "classlib/linux/message_box_face.h"

#include <algorithm>
#include <utility>

#include "classlib/system_palette.h"

namespace linux_backend {
namespace {

constexpr int kPadding = 12;
constexpr int kButtonWidth = 75, kButtonHeight = 23;
const TFontSpec kMessageFont{"Sans", -12, false, TFontCharset::Default};

}  // namespace

MessageBoxFace::MessageBoxFace(const std::string& message) : text(message) {
  const TTextExtent extent = backend::MeasureText(kMessageFont, text);
  // Text of 200 by 15 gives a face of 224 by 74 and a button from (74, 39) to (149, 62). Text
  // narrower than the button still leaves room for the button and its padding.
  width = std::max(extent.Width, kButtonWidth) + 2 * kPadding;
  height = extent.Height + kButtonHeight + 3 * kPadding;
  button = TRect{(width - kButtonWidth) / 2, height - kPadding - kButtonHeight, (width + kButtonWidth) / 2,
                 height - kPadding};
}

void MessageBoxFace::Paint(backend::Canvas& canvas) const {
  const TRgb face = ClassicSystemColor(kColorButtonFace), ink = ClassicSystemColor(kColorWindowText),
             shadow = ClassicSystemColor(kColorButtonShadow),
             light = ClassicSystemColor(kColorButtonHighlight);
  canvas.FillRect(TRect{0, 0, width, height}, face);
  canvas.TextOut(kPadding, kPadding, TRect{0, 0, width, height}, text, kMessageFont, ink);
  const TRect& b = button;
  // Three fills make a raised edge: the shadow stays visible along the right and bottom, the light
  // along the left and top, each one pixel wide.
  canvas.FillRect(b, shadow);
  canvas.FillRect(TRect{b.Left, b.Top, b.Right - 1, b.Bottom - 1}, light);
  canvas.FillRect(TRect{b.Left + 1, b.Top + 1, b.Right - 1, b.Bottom - 1}, face);
  const TTextExtent ok = backend::MeasureText(kMessageFont, "OK");
  canvas.TextOut(b.Left + (b.Width() - ok.Width) / 2, b.Top + (b.Height() - ok.Height) / 2, b, "OK",
                 kMessageFont, ink);
}

bool MessageBoxFace::OnButton(double x, double y) const {
  // Right and bottom are outside: a button from 74 to 149 takes x = 74 but not 149.
  return x >= button.Left && x < button.Right && y >= button.Top && y < button.Bottom;
}

std::vector<accessibility::Node> MessageBoxFace::AccessibleNodes(const std::string& title,
                                                                 std::function<void()> press) const {
  const TTextExtent extent = backend::MeasureText(kMessageFont, text);
  // The rectangles are in the same coordinates as Paint uses, and press goes to the button's node
  // alone.
  return {{accessibility::Role::kAlert, title, -1, TRect{0, 0, width, height}},
          {accessibility::Role::kLabel, text, 0,
           TRect{kPadding, kPadding, kPadding + extent.Width, kPadding + extent.Height}},
          {accessibility::Role::kPushButton, "OK", 0, button, -1, std::move(press)}};
}

}  // namespace linux_backend
