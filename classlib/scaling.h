// Fitting a form designed at 96 pixels per inch to the screen's density.
#pragma once

class TForm;

inline constexpr int kDesignPixelsPerInch = 96;
// The text height of the window font at the design density.
inline constexpr int kDesignTextHeight = 13;
// The outline cut of the window font (MS Sans Serif, a bitmap font), which
// measures the scale where the window font is drawn in fixed sizes.
inline constexpr const char* kOutlineWindowFace = "Microsoft Sans Serif";

// The window font first follows the density; then the client size and every
// part (positions, sizes, fonts) scale by the window font's new text height
// over its design height. At the design density nothing changes.
void ScaleFormToDensity(TForm& form, int pixels_per_inch);
// The same rule for a form whose window moved to a screen of another
// density: from the design layout the form kept, never from the one it has,
// so that a way there and back gives the first layout exactly.
void RescaleFormToDensity(TForm& form, int pixels_per_inch);
