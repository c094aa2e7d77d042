// The window-system backend beneath the class library: Win32 on Windows,
// headless for the tests, and on Linux Wayland or X11, whichever Open()
// reaches (classlib/linux/ makes that choice once, for the program's life).
// A backend's state stays in its own files.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "classlib/types.h"

namespace backend {

// Drawing into a window's back buffer, in client coordinates.
class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void FillRect(const TRect& rect, TRgb color) = 0;
  // Draws one line of text with its cell's top-left corner at (x, y), nothing
  // outside clip.
  virtual void TextOut(int x, int y, const TRect& clip, const std::string& utf8, const TFontSpec& font,
                       TRgb color) = 0;
};

struct ClientSize {
  int width = 0;
  int height = 0;
};

// What a native window reports back to its owner.
class WindowClient {
 public:
  virtual ~WindowClient() = default;
  virtual void PaintWindow(Canvas& canvas) = 0;
  virtual void CloseRequested() = 0;
  // The window system gave the window another client size; it must be
  // painted whole at that size.
  virtual void Resized(int client_width, int client_height) = 0;
  // The window now shows on a screen of another density: the client lays
  // itself out again for it and answers the client size the window must
  // take. One that keeps its layout answers 0 x 0, and the window its size.
  virtual ClientSize DensityChanged(int /*pixels_per_inch*/) { return {}; }
  // A key pressed in the window (its X keysym, with the modifiers applied)
  // that no screen reader took, and a press of the first mouse button in the
  // client area. The program's forms take neither; the Linux message box
  // answers both.
  virtual void KeyPressed(std::uint32_t /*keysym*/) {}
  virtual void Clicked(int /*x*/, int /*y*/) {}
};

using NativeWindow = void*;

struct WindowSpec {
  std::string caption;      // UTF-8
  std::string class_name;   // the application's name, lower case
  std::string class_title;  // the application's title
  int client_width = 0;
  int client_height = 0;
  int pixels_per_inch = 96;       // the density the client is laid out for
  bool tool_window = false;       // small caption, close only, fixed size
  bool default_position = false;  // the window system places it
  int left = 0;                   // the position when default_position is false
  int top = 0;
  std::span<const std::uint8_t> icon;  // an .ico file's bytes, may be empty
  // Makes the window a dialog of this one, which the window system keeps it
  // above and groups it with.
  NativeWindow owner = nullptr;
};

struct ScreenMetrics {
  int width = 0;
  int height = 0;
  int pixels_per_inch = 96;
};

// Connects to the window system; on failure says why in one line.
bool Open(std::string* error);
void Close();

ScreenMetrics Screen();
TRgb SystemColor(int index);
TTextExtent MeasureText(const TFontSpec& font, const std::string& utf8);
std::string DecimalSeparator();
std::string ProgramPath();

NativeWindow CreateNativeWindow(const WindowSpec& request, WindowClient* client);
void ShowNativeWindow(NativeWindow window);
void InvalidateNativeWindow(NativeWindow window);
void DestroyNativeWindow(NativeWindow window);

// Milliseconds on a monotonic clock.
std::int64_t NowMilliseconds();
// Handles the window system's pending events (painting what is invalid), and
// when none are left waits for more until the deadline. Returns after
// handling at least one event or when the deadline has passed.
void WaitForEvents(std::int64_t deadline_milliseconds);
// True once the program must end without a close from the user (a signal, a
// lost connection); the code is the exit code to end with.
bool QuitRequested(int* exit_code);
// The regional settings may have changed since the last call.
bool TakeSettingsChanged();

// Runs the timer ticks that are due and returns when the next falls due.
using TickPump = std::function<std::int64_t()>;
// A modal message with an OK button, owned by `owner` (the main window, or
// null while there is none); returns when the user dismisses it or the
// program must end. Modal for input, not for time: while it is open the
// program's windows repaint and `pump` keeps the timers ticking.
void ShowMessageBox(const std::string& title, const std::string& text, NativeWindow owner,
                    const TickPump& pump);

}  // namespace backend
