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
  const int design_height = backend::MeasureText(design_font.ToSpec(), "0").Height;
  const int scaled_height = backend::MeasureText(font.ToSpec(), "0").Height;
  if (design_height <= 0 || scaled_height <= 0) return;
  const int new_text_height =
      static_cast<int>(std::lround(static_cast<double>(kDesignTextHeight) * scaled_height / design_height));
  if (new_text_height != kDesignTextHeight) form.ScaleBy(new_text_height, kDesignTextHeight);
}

void RescaleFormToDensity(TForm& form, int pixels_per_inch) {
  form.RestoreDesignLayout();
  ScaleFormToDensity(form, pixels_per_inch);
}
