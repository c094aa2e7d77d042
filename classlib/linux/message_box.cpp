/*
 * Runs a modal dialog as a nested event loop on the caller's stack. Input, a frame close or a
 * screen reader's press merely clears a flag in Box; the loop sees it after the wait returns, and
 * only then is the window taken down.
 */
#include "classlib/linux/message_box.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cctype>

#include "classlib/accessibility/accessibility.h"
#include "classlib/linux/message_box_face.h"
#include "classlib/linux/signals.h"

namespace linux_backend {
namespace {

class Box final : public backend::WindowClient {
 public:
  explicit Box(const std::string& text) : face_(text) {}
  const MessageBoxFace& Face() const { return face_; }
  // Called from within the window's own callbacks, so it must not destroy the window there.
  void Dismiss() { open_ = false; }
  bool IsOpen() const { return open_; }

 private:
  void PaintWindow(backend::Canvas& canvas) override { face_.Paint(canvas); }
  void CloseRequested() override { Dismiss(); }
  void Resized(int, int) override {}
  void KeyPressed(std::uint32_t keysym) override {
    if (keysym == XKB_KEY_Return || keysym == XKB_KEY_KP_Enter || keysym == XKB_KEY_Escape ||
        keysym == XKB_KEY_space) {
      Dismiss();
    }
  }
  void Clicked(int x, int y) override {
    if (face_.OnButton(x, y)) Dismiss();
  }

  MessageBoxFace face_;
  bool open_ = true;
};

}  // namespace

void ShowMessageBox(const std::string& title, const std::string& text, backend::NativeWindow owner,
                    const backend::TickPump& pump) {
  Box box(text);
  backend::WindowSpec request;
  request.caption = title;
  // The application's names, as the main window's.
  request.class_title = title;
  request.class_name = title;
  // tolower is undefined for negative values, which the bytes of a non-ASCII title can be where
  // char is signed.
  for (char& c : request.class_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  request.client_width = box.Face().width;
  request.client_height = box.Face().height;
  request.default_position = true;
  request.owner = owner;
  backend::NativeWindow window = backend::CreateNativeWindow(request, &box);
  backend::ShowNativeWindow(window);
  // The closure holds box by reference, so box has to outlive the dialog's nodes; DialogGone comes
  // before it leaves scope.
  accessibility::DialogShown(window, box.Face().AccessibleNodes(title, [&box] { box.Dismiss(); }));
  // The pump runs before each test and returns the deadline for the next wait. A pending quit also
  // ends the loop, with the box still open.
  for (std::int64_t next_tick = pump(); box.IsOpen() && !QuitPending(); next_tick = pump()) {
    backend::WaitForEvents(next_tick);
  }
  accessibility::DialogGone(window);
  backend::DestroyNativeWindow(window);
}

}  // namespace linux_backend
