#include "classlib/scaling.h"

#include <cmath>

#include "classlib/backend.h"
#include "classlib/form.h"

void ScaleFormToDensity(TForm& form, int pixels_per_inch) {
  form.SetPixelsPerInch(pixels_per_inch);
  if (pixels_per_inch == kDesignPixelsPerInch) return;
  const TFont design_font = form.Font();
  TFont font = design_font;
  font.Height = MulDiv(font.Height, pixels_per_inch, kDesignPixelsPerInch);
  form.SetFont(font);
  // The stand-in for the window font need not be 13 pixels high at the design
  // density; measuring both sizes with the same face keeps the ratio true.
  // Not with a face of fixed sizes: MS Sans Serif is a bitmap font on
  // Windows and under Wine 10, and above 96 Wine 10 draws it from its set for
  // 120, whose smallest is 16 pixels high: -11 and -14 both come out 16, and
  // the form would keep its design size. Its outline cut measures the ratio.
  TFont design_measure = design_font, scaled_measure = font;
  TTextExtent design = backend::MeasureText(design_measure.ToSpec(), "0");
  if (!design.Scalable) {
    design_measure.Name = scaled_measure.Name = kOutlineWindowFace;
    design = backend::MeasureText(design_measure.ToSpec(), "0");
  }
  const int design_height = design.Height;
  const int scaled_height = backend::MeasureText(scaled_measure.ToSpec(), "0").Height;
  if (design_height <= 0 || scaled_height <= 0) return;
  const int new_text_height =
      static_cast<int>(std::lround(static_cast<double>(kDesignTextHeight) * scaled_height / design_height));
  if (new_text_height != kDesignTextHeight) form.ScaleBy(new_text_height, kDesignTextHeight);
}

void RescaleFormToDensity(TForm& form, int pixels_per_inch) {
  form.RestoreDesignLayout();
  ScaleFormToDensity(form, pixels_per_inch);
}
