// The primary screen: its size and pixel density.
#pragma once

class TScreen {
 public:
  int Width() const { return width_; }
  int Height() const { return height_; }
  int PixelsPerInch() const { return pixels_per_inch_; }
  // Reads the metrics from the window system.
  void Refresh();

 private:
  int width_ = 0;
  int height_ = 0;
  int pixels_per_inch_ = 96;
};

extern TScreen* Screen;
