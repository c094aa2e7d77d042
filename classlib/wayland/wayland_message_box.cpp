// A modal message with an OK button, for an exception that escaped a handler:
// a second toplevel whose parent is the program's main window. It closes with
// its button, its frame's close, or Enter, Escape or Space.
#include <linux/input-event-codes.h>

#include <cctype>

#include "classlib/accessibility/accessibility.h"
#include "classlib/linux/message_box_face.h"
#include "classlib/linux/signals.h"
#include "classlib/linux/window_system.h"
#include "classlib/wayland/wayland_state.h"

namespace wayland {
namespace {

class Box final : public backend::WindowClient {
 public:
  explicit Box(const std::string& text) : face_(text, MeasureText) {}
  const linux_backend::MessageBoxFace& Face() const { return face_; }
  bool open = true;

 private:
  void PaintWindow(backend::Canvas& canvas) override { face_.Paint(canvas); }
  void CloseRequested() override { open = false; }
  void Resized(int, int) override {}

  linux_backend::MessageBoxFace face_;
};

}  // namespace

void ShowMessageBox(const std::string& title, const std::string& text, const backend::TickPump& pump) {
  DisplayState& s = State();
  Box box(text);
  backend::WindowSpec request;
  request.caption = title;
  // The application's name, as the main window's app_id.
  request.class_name = title;
  for (char& c : request.class_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  request.client_width = box.Face().width;
  request.client_height = box.Face().height;
  // Owned by the main window, as a Windows message box is: compositors keep
  // it above its owner.
  NativeWindow* owner = s.windows.empty() ? nullptr : s.windows.front();
  auto* window = static_cast<NativeWindow*>(CreateWindow(request, &box, owner));
  window->input.click = [&box](double x, double y) {
    if (box.Face().OnButton(x, y)) box.open = false;
  };
  window->input.key = [&box](std::uint32_t key) {
    if (key == KEY_ENTER || key == KEY_KPENTER || key == KEY_ESC || key == KEY_SPACE) box.open = false;
  };
  ShowNativeWindow(window);
  accessibility::DialogShown(window, box.Face().AccessibleNodes(title, [&box] { box.open = false; }));
  // Modal for input, not for time: the ordinary event wait runs, so the
  // windows repaint and the timers keep ticking until the user dismisses it.
  for (std::int64_t next_tick = pump(); box.open && !linux_backend::QuitPending(); next_tick = pump()) {
    WaitForEvents(next_tick);
  }
  accessibility::DialogGone(window);
  DestroyNativeWindow(window);
}

}  // namespace wayland
