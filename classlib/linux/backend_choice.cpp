// The Linux backend: Wayland where a compositor answers, X11 otherwise, chosen
// once when the backend opens, as toolkits choose. The program's BACKEND
// variable (ZARNCPU_BACKEND), x11 or wayland, forces one of them.
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <utility>

#include "classlib/accessibility/atspi_bridge.h"
#include "classlib/linux/event_wait.h"
#include "classlib/linux/message_box.h"
#include "classlib/linux/shown_value.h"
#include "classlib/linux/signals.h"
#include "classlib/linux/window_system.h"
#include "classlib/program_name.h"
#include "classlib/system_palette.h"

namespace {

linux_backend::WindowSystem* chosen = nullptr;

bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

}  // namespace

namespace backend {

bool Open(std::string* error) {
  // First, so that a signal while a display server is awaited ends the
  // program in order.
  linux_backend::InstallSignalHandlers();
  const std::string variable = program_name::Variable("BACKEND");
  const char* forced = std::getenv(variable.c_str());
  const std::string_view choice = forced ? forced : "";
  linux_backend::WindowSystem& wayland = wayland::System();
  linux_backend::WindowSystem& x11 = x11::System();
  if (choice == "wayland" || choice == "x11") {
    linux_backend::WindowSystem& only = choice == "wayland" ? wayland : x11;
    if (!only.Open(error)) return false;
    chosen = &only;
  } else if (!choice.empty()) {
    *error = variable + " must be \"wayland\" or \"x11\", not " + linux_backend::Shown(choice);
    return false;
  } else if (!IsSet("WAYLAND_DISPLAY") && !IsSet("WAYLAND_SOCKET")) {
    // A compositor announces itself to its clients through these; a session
    // that names only an X display (ssh -X, say) stays on X11.
    if (!x11.Open(error)) return false;
    chosen = &x11;
  } else {
    std::string wayland_error;
    if (wayland.Open(&wayland_error)) {
      chosen = &wayland;
    } else if (linux_backend::QuitPending()) {
      // A signal ended the wait: nothing to tell.
      error->clear();
      return false;
    } else if (std::string x11_error; x11.Open(&x11_error)) {
      // Told, since the user's session asked for Wayland; the program goes on.
      program_name::SayLine(wayland_error + "; using the X display " +
                            linux_backend::ShownVariable("DISPLAY") + " instead");
      chosen = &x11;
    } else {
      // Both attempts in the one line.
      *error = wayland_error + "; " + x11_error;
      return false;
    }
  }
  atspi::WindowSystemHooks hooks;
  hooks.display_bus_address = [] { return chosen->AccessibilityBusAddress(); };
  hooks.watch_display_bus_address = [](std::function<void()> changed) {
    chosen->WatchAccessibilityBusAddress(std::move(changed));
  };
  hooks.window_origin = [](NativeWindow window) { return chosen->WindowOrigin(window); };
  atspi::Start(std::move(hooks));
  return true;
}

void Close() {
  atspi::Stop();
  if (chosen) chosen->Close();
  chosen = nullptr;
}

ScreenMetrics Screen() { return chosen->Screen(); }
TRgb SystemColor(int index) { return ClassicSystemColor(index); }
TTextExtent MeasureText(const TFontSpec& font, const std::string& utf8) {
  return chosen->MeasureText(font, utf8);
}

NativeWindow CreateNativeWindow(const WindowSpec& request, WindowClient* client) {
  return chosen->CreateNativeWindow(request, client);
}
void ShowNativeWindow(NativeWindow window) { chosen->ShowNativeWindow(window); }
void InvalidateNativeWindow(NativeWindow window) { chosen->InvalidateNativeWindow(window); }
void DestroyNativeWindow(NativeWindow window) {
  if (chosen) chosen->DestroyNativeWindow(window);
}

void WaitForEvents(std::int64_t deadline_milliseconds) {
  linux_backend::WaitForEvents(deadline_milliseconds);
}
void ShowMessageBox(const std::string& title, const std::string& text, NativeWindow owner,
                    const TickPump& pump) {
  linux_backend::ShowMessageBox(title, text, owner, pump);
}

bool QuitRequested(int* exit_code) { return linux_backend::QuitPending(exit_code); }

bool TakeSettingsChanged() {
  // Neither window system announces a change of regional settings to a
  // running program.
  return false;
}

std::int64_t NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}

std::string ProgramPath() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return program_name::Get();
  return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace backend
