// The headless backend's controls for tests: a virtual clock, a recording
// canvas, a scripted screen and the events a user would cause.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "classlib/accessibility/accessibility.h"
#include "classlib/backend.h"

namespace headless {

struct PaintOp {
  enum Kind { kFill, kText } kind;
  TRect rect;  // the filled rectangle, or the clip of a text
  TRgb color;
  std::string text;
  TFontSpec font;
  int x = 0, y = 0;  // where a text's cell starts
};

struct WindowRecord {
  backend::WindowSpec request;
  bool shown = false;
  std::int64_t created_at = 0;
  std::vector<PaintOp> last_paint;
  int paints = 0;
  // What screen readers were told: the tree last given, and each name change.
  std::vector<accessibility::Node> accessible_tree;
  struct NameChange {
    int node;
    std::string name;
  };
  std::vector<NameChange> name_changes;
};

// Back to a fresh state: clock at 0, 800x600 at 96 dpi, no windows.
void Reset();
void SetScreen(int width, int height, int pixels_per_inch);
void SetDecimalSeparator(const std::string& separator);
// The face of that name is drawn in these cell heights only, as a bitmap font
// is (until Reset).
void SetFixedSizeFace(const std::string& name, const std::vector<int>& cells);
// Moves the virtual clock on, as a handler that takes that long would.
void Advance(std::int64_t milliseconds);
// The user closes a window (by order of creation): delivered on the next wait.
void PostClose(std::size_t window_index = 0);
// The regional settings change: announced on the next wait.
void PostSettingsChange();
void RequestQuit(int exit_code);

const std::vector<WindowRecord*>& Windows();
const std::vector<std::string>& MessageBoxes();  // "title: text"
// What a window showed last before it was destroyed: its last frame.
const std::vector<PaintOp>& LastPaintOfTheLastDestroyedWindow();
// How long the user takes to dismiss each message box (0: at once).
void SetMessageBoxOpenFor(std::int64_t milliseconds);
// The window moves to a screen of that density, as Windows tells its
// windows; answers the client size its client asks for.
backend::ClientSize ChangeDensity(int pixels_per_inch, std::size_t window_index = 0);
// Paints a window now, as an expose would, and returns what it drew.
const std::vector<PaintOp>& PaintNow(std::size_t window_index = 0);

}  // namespace headless
