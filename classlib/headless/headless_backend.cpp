// A backend without a window system, for tests: nothing is shown, painting is
// recorded and time is a counter that moves only when waited on or advanced.
#include <algorithm>
#include <memory>
#include <utility>

#include "classlib/headless/headless.h"
#include "classlib/program_name.h"
#include "classlib/system_palette.h"

namespace headless {
namespace {

// Appends to a list it does not own; ops has to be set before the first drawing call.
struct RecordingCanvas final : backend::Canvas {
  std::vector<PaintOp>* ops;
  void FillRect(const TRect& rect, TRgb color) override {
    ops->push_back({PaintOp::kFill, rect, color, {}, {}});
  }
  void TextOut(int x, int y, const TRect& clip, const std::string& utf8, const TFontSpec& font,
               TRgb color) override {
    ops->push_back({PaintOp::kText, clip, color, utf8, font, x, y});
  }
};

// The NativeWindow handle handed out is a pointer to this struct. It starts dirty, so the first
// wait after it is shown paints it.
struct Window {
  WindowRecord record;
  backend::WindowClient* client = nullptr;
  bool dirty = true;
  bool close_posted = false;
};

// Shared by the test controls and the backend functions. records points into the objects that
// windows owns, so both lists have to change together. Replacing the whole state in Reset destroys
// the windows, and handles or record pointers taken earlier are then invalid.
struct State {
  std::int64_t now = 0;
  backend::ScreenMetrics screen{800, 600, 96};
  std::string separator = ".";
  std::string fixed_size_face;
  std::vector<int> fixed_cells;  // ascending
  std::vector<std::unique_ptr<Window>> windows;
  std::vector<WindowRecord*> records;
  std::vector<PaintOp> last_paint_of_destroyed;
  std::vector<std::string> messages;
  std::int64_t message_box_open_for = 0;
  bool settings_changed = false;
  bool quit = false;
  int quit_code = 0;
} state;

void Paint(Window& window) {
  // Cleared first, so that last_paint holds one frame and not a history.
  window.record.last_paint.clear();
  RecordingCanvas canvas;
  canvas.ops = &window.record.last_paint;
  window.client->PaintWindow(canvas);
  window.record.paints++;
  window.dirty = false;
}

int CodePoints(const std::string& utf8) {
  int count = 0;
  // Counts the bytes that do not continue a character: a two-byte letter, C3 A9, counts once.
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

}  // namespace

void Reset() { state = State{}; }
void SetScreen(int width, int height, int pixels_per_inch) {
  state.screen = {width, height, pixels_per_inch};
}
void SetDecimalSeparator(const std::string& separator) { state.separator = separator; }
void SetFixedSizeFace(const std::string& name, const std::vector<int>& cells) {
  state.fixed_size_face = name;
  state.fixed_cells = cells;
  // MeasureText searches these by bisection, which needs ascending order.
  std::sort(state.fixed_cells.begin(), state.fixed_cells.end());
}
void Advance(std::int64_t milliseconds) { state.now += milliseconds; }
// Only sets a flag; WaitForEvents delivers it. An index without a window throws std::out_of_range.
void PostClose(std::size_t window_index) { state.windows.at(window_index)->close_posted = true; }
void PostSettingsChange() { state.settings_changed = true; }
void RequestQuit(int exit_code) { state.quit = true, state.quit_code = exit_code; }
const std::vector<WindowRecord*>& Windows() { return state.records; }
const std::vector<std::string>& MessageBoxes() { return state.messages; }
const std::vector<PaintOp>& LastPaintOfTheLastDestroyedWindow() { return state.last_paint_of_destroyed; }
void SetMessageBoxOpenFor(std::int64_t milliseconds) { state.message_box_open_for = milliseconds; }

backend::ClientSize ChangeDensity(int pixels_per_inch, std::size_t window_index) {
  Window& window = *state.windows.at(window_index);
  // The client rescales first; the record then takes the size it answered, so a test reads the
  // window as it stands after the move.
  const backend::ClientSize size = window.client->DensityChanged(pixels_per_inch);
  window.record.request.client_width = size.width;
  window.record.request.client_height = size.height;
  window.record.request.pixels_per_inch = pixels_per_inch;
  return size;
}

// Paints even a window that is hidden or not dirty. The next paint overwrites the returned list,
// so copy it to compare two frames.
const std::vector<PaintOp>& PaintNow(std::size_t window_index) {
  Window& window = *state.windows.at(window_index);
  Paint(window);
  return window.record.last_paint;
}

}  // namespace headless

namespace backend {

using headless::state;

bool Open(std::string*) { return true; }
void Close() {}
ScreenMetrics Screen() { return state.screen; }

TRgb SystemColor(int index) { return ClassicSystemColor(index); }

// Metrics of an imaginary face: each character half an em wide, the cell a
// fifth taller than the em (so the window font's cell is 13 at -11).
// A face of fixed sizes is drawn in the largest of its cells that the wanted
// cell holds, or its smallest, as a bitmap font is; its em follows the cell.
TTextExtent MeasureText(const TFontSpec& font, const std::string& utf8) {
  // A negative height is the em itself; a positive one is the cell, of which the em is five
  // sixths. Height 12 gives em 10, and the next line gets back to cell 12.
  int em = font.Height < 0 ? -font.Height : font.Height * 5 / 6;
  int cell = em + (em + 2) / 5;
  const bool fixed = !state.fixed_cells.empty() && font.Name == state.fixed_size_face;
  if (fixed) {
    // Finds the first size above the wanted cell; the one before it is the largest that fits. With
    // sizes 13 and 16, a wanted 14 gives 13, and a wanted 12, below them all, also gives 13.
    const auto above = std::upper_bound(state.fixed_cells.begin(), state.fixed_cells.end(), cell);
    cell = above == state.fixed_cells.begin() ? *above : *(above - 1);
    em = cell * 5 / 6;
  }
  // Half an em is rounded up: at em 11 each character is 6 wide, so three take 18.
  return TTextExtent{headless::CodePoints(utf8) * ((em + 1) / 2), cell, !fixed};
}

std::string DecimalSeparator() { return state.separator; }
// Where the program would be installed.
std::string ProgramPath() { return "/usr/local/bin/" + program_name::Get(); }

NativeWindow CreateNativeWindow(const WindowSpec& request, WindowClient* client) {
  auto window = std::make_unique<headless::Window>();
  window->record.request = request;
  window->record.created_at = state.now;
  window->client = client;
  // The address stays good after the move below and when the list grows, because only the
  // unique_ptr moves, not the Window.
  state.records.push_back(&window->record);
  state.windows.push_back(std::move(window));
  return state.windows.back().get();
}

void ShowNativeWindow(NativeWindow window) { static_cast<headless::Window*>(window)->record.shown = true; }
void InvalidateNativeWindow(NativeWindow window) { static_cast<headless::Window*>(window)->dirty = true; }

void DestroyNativeWindow(NativeWindow handle) {
  // The last frame is copied and the record's pointer dropped before the window is erased, since
  // both live inside it.
  state.last_paint_of_destroyed = static_cast<headless::Window*>(handle)->record.last_paint;
  std::erase(state.records, &static_cast<headless::Window*>(handle)->record);
  std::erase_if(state.windows, [handle](const auto& window) { return window.get() == handle; });
}

std::int64_t NowMilliseconds() { return state.now; }

void WaitForEvents(std::int64_t deadline_milliseconds) {
  bool handled = false;
  for (auto& window : state.windows) {
    // A hidden window stays dirty and is painted on the first wait after it is shown.
    if (window->record.shown && window->dirty) headless::Paint(*window);
    if (window->close_posted) {
      // Cleared before the client is told, so that one posted close is delivered once.
      window->close_posted = false;
      window->client->CloseRequested();
      handled = true;
    }
  }
  // The clock stands still when there is something for the caller to handle; painting alone does
  // not count.
  if (handled || state.quit || state.settings_changed) return;
  // Waiting takes no real time: at 100 with a deadline of 250 the clock jumps to 250, while a
  // deadline of 50 leaves it at 100.
  if (deadline_milliseconds > state.now) state.now = deadline_milliseconds;
}

bool QuitRequested(int* exit_code) {
  // exit_code is written only when a quit was requested, and the request stays set until Reset.
  if (!state.quit) return false;
  *exit_code = state.quit_code;
  return true;
}

// Reads and clears in one step, so several changes posted before a call are reported as one.
bool TakeSettingsChanged() { return std::exchange(state.settings_changed, false); }

void ShowMessageBox(const std::string& title, const std::string& text, NativeWindow, const TickPump& pump) {
  state.messages.push_back(title + ": " + text);
  // The user reads it for a while; the clock and the timers go on meanwhile.
  const std::int64_t dismissed_at = state.now + state.message_box_open_for;
  // Each pump answers the next time to wake at. Opened at 1000 for 500, with answers 1200, 1400
  // and 1600, the clock steps to 1200 and 1400, the loop ends, and the clock is set to 1500. The
  // pump runs at least once, even for a box dismissed at once.
  for (std::int64_t next = pump(); next <= dismissed_at; next = pump()) state.now = std::max(state.now, next);
  state.now = std::max(state.now, dismissed_at);
}

}  // namespace backend

// The accessibility seam, recorded: the tree last given and each name change.
namespace accessibility {

void SetTree(backend::NativeWindow window, const std::vector<Node>& nodes) {
  static_cast<headless::Window*>(window)->record.accessible_tree = nodes;
}

void NameChanged(backend::NativeWindow window, int node, const std::string& name) {
  headless::WindowRecord& record = static_cast<headless::Window*>(window)->record;
  // Keeps the recorded tree as a screen reader would now see it. The index has to lie within the
  // tree given last, or at() throws.
  record.accessible_tree.at(static_cast<std::size_t>(node)).name = name;
  record.name_changes.push_back({node, name});
}

void WindowShown(backend::NativeWindow) {}
void WindowGone(backend::NativeWindow) {}

}  // namespace accessibility
