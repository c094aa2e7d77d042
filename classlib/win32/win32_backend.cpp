// The Win32 connection: screen, system colours, the locale's decimal
// separator, the clock and the message wait.
#include <algorithm>
#include <utility>

#include "classlib/win32/win32_ole.h"
#include "classlib/win32/win32_state.h"

namespace win32 {
namespace {

BackendState state;

UINT DelayUntil(std::int64_t due) {
  return static_cast<UINT>(
      std::clamp<std::int64_t>(due - backend::NowMilliseconds(), USER_TIMER_MINIMUM, 60'000));
}

// Runs inside MessageBox's loop: delivers the due ticks, then sets the
// thread timer for the next one.
void CALLBACK OnModalTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  if (!state.modal_pump) return;
  const std::int64_t next = (*state.modal_pump)();
  SetTimer(nullptr, timer, DelayUntil(next), OnModalTimer);
}

// The window the box belongs to: the main window once it shows, else the
// application's own. Owned by the main window, the box stays above it and the
// main window takes no input while it is up, as on the Linux window systems;
// a screen reader's user who comes back to the program lands on the box, not
// on the window behind it.
HWND BoxOwner(backend::NativeWindow owner, HWND application_window) {
  const HWND form = owner ? static_cast<NativeWindow*>(owner)->hwnd : nullptr;
  return form && IsWindowVisible(form) ? form : application_window;
}

}  // namespace

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), narrow.data(), length,
                      nullptr, nullptr);
  return narrow;
}

BackendState& State() { return state; }

void NoteSettingsChanged() { state.settings_changed = true; }

void NoteQuit(int exit_code) {
  state.quit = true;
  state.quit_code = exit_code;
}

}  // namespace win32

namespace backend {

bool Open(std::string*) { return true; }

void Close() {
  win32::DestroyApplicationWindow();
  win32::ReleaseGdiCaches();
  win32::ReleaseOle();
}

ScreenMetrics Screen() {
  const HDC dc = GetDC(nullptr);
  const int pixels_per_inch = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return ScreenMetrics{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), pixels_per_inch};
}

TRgb SystemColor(int index) {
  const COLORREF color = GetSysColor(index);
  return TRgb{GetRValue(color), GetGValue(color), GetBValue(color)};
}

std::string DecimalSeparator() {
  wchar_t separator[8] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) <= 1) return ".";
  return win32::Narrow(separator);
}

std::string ProgramPath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return win32::Narrow(path);
}

std::int64_t NowMilliseconds() { return static_cast<std::int64_t>(GetTickCount64()); }

void WaitForEvents(std::int64_t deadline_milliseconds) {
  for (;;) {
    bool handled = false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        win32::NoteQuit(static_cast<int>(message.wParam));
        return;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
      handled = true;
      win32::RethrowPendingException();
    }
    if (handled) return;
    const std::int64_t timeout = deadline_milliseconds - NowMilliseconds();
    if (timeout <= 0) return;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min<std::int64_t>(timeout, 60'000)),
                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

bool QuitRequested(int* exit_code) {
  if (!win32::State().quit) return false;
  *exit_code = win32::State().quit_code;
  return true;
}

bool TakeSettingsChanged() { return std::exchange(win32::State().settings_changed, false); }

void ShowMessageBox(const std::string& title, const std::string& text, NativeWindow owner,
                    const TickPump& pump) {
  // MessageBox runs a loop of its own that knows nothing of our timers; a
  // thread timer's WM_TIMER is dispatched by that loop too, and keeps the
  // ticks coming while the box is open.
  const TickPump* outer_pump = std::exchange(win32::State().modal_pump, &pump);
  const UINT_PTR timer = SetTimer(nullptr, 0, win32::DelayUntil(pump()), win32::OnModalTimer);
  MessageBoxW(win32::BoxOwner(owner, win32::ApplicationWindow(title)), win32::Widen(text).c_str(),
              win32::Widen(title).c_str(), MB_OK | MB_ICONERROR);
  KillTimer(nullptr, timer);
  win32::State().modal_pump = outer_pump;
}

}  // namespace backend
