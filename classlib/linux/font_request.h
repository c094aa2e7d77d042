// The fontconfig request both Linux backends make for a font: family, pixel
// size, weight and language, so that Wayland and X11 pick the same face.
#pragma once

#include <fontconfig/fontconfig.h>

#include "classlib/types.h"

namespace linux_backend {

// A new pattern, not yet substituted; the caller destroys it. `scale`
// multiplies the pixel size (device pixels per logical pixel).
FcPattern* FontRequest(const TFontSpec& font, double scale = 1.0);
// Whether fontconfig finds any font file at all.
bool AnyFontInstalled();

}  // namespace linux_backend
