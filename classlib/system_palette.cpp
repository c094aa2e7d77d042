/*
 * Maps a colour index to a fixed RGB value; an index without a case of its own gets a light grey.
 */
#include "classlib/system_palette.h"

TRgb ClassicSystemColor(int index) {
  switch (index) {
    case kColorDesktop: return TRgb{58, 110, 165};
    case kColorWindowText: return TRgb{0, 0, 0};
    case kColorButtonFace: return TRgb{212, 208, 200};
    case kColorButtonShadow: return TRgb{128, 128, 128};
    case kColorButtonHighlight: return TRgb{255, 255, 255};
    default: return TRgb{192, 192, 192};
  }
}
