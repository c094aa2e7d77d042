/*
 * Copies the backend's screen metrics into the one shared TScreen, whose size is 0 by 0 until
 * Refresh runs.
 */
#include "classlib/screen.h"

#include "classlib/backend.h"

namespace {
TScreen screen_instance;
}

TScreen* Screen = &screen_instance;

void TScreen::Refresh() {
  const backend::ScreenMetrics metrics = backend::Screen();
  width_ = metrics.width;
  height_ = metrics.height;
  pixels_per_inch_ = metrics.pixels_per_inch > 0 ? metrics.pixels_per_inch : 96;
}
