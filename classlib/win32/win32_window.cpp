// Native windows on Win32: the application's own window, which carries the
// taskbar entry, and forms as windows owned by it; a memory DC per window as
// back buffer, copied on WM_PAINT and WM_PRINTCLIENT.
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "classlib/icon_image.h"
#include "classlib/win32/win32_accessible.h"
#include "classlib/win32/win32_canvas.h"
#include "classlib/win32/win32_dark_frame.h"
#include "classlib/win32/win32_density.h"
#include "classlib/win32/win32_state.h"

namespace win32 {
namespace {

constexpr wchar_t kApplicationClass[] = L"ZarnApplication";
constexpr wchar_t kFormClass[] = L"ZarnForm";

// Null when the file holds no usable image. Otherwise the caller owns the icon and frees it with
// DestroyIcon.
HICON IconFromFile(std::span<const std::uint8_t> ico, int size) {
  const auto image = MainIconImage(ico);
  if (image.empty()) return nullptr;
  return CreateIconFromResourceEx(const_cast<PBYTE>(image.data()), static_cast<DWORD>(image.size()), TRUE,
                                  0x00030000, size, size, LR_DEFAULTCOLOR);
}

// The client area is painted whole at whatever size it is given.
void ResizeBuffer(NativeWindow& window, int width, int height) {
  // A minimised window reports 0 by 0; the old buffer is kept for when it comes back. An unchanged
  // size needs no new bitmap and no call to the client.
  if (width <= 0 || height <= 0 || (width == window.width && height == window.height)) return;
  const HDC screen = GetDC(nullptr);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(nullptr, screen);
  // The new bitmap goes in first because GDI does not delete a bitmap that is still selected into
  // a DC.
  SelectObject(window.buffer_dc, bitmap);
  DeleteObject(window.buffer_bitmap);
  window.buffer_bitmap = bitmap;
  window.width = width;
  window.height = height;
  // The new bitmap has no picture yet, so the next PaintWindow must draw before it copies.
  window.dirty = true;
  window.client->Resized(width, height);
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* window = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!window) return DefWindowProcW(hwnd, message, wparam, lparam);
  // No C++ exception may unwind through the system's frames: keep it for the
  // message loop, which shows it.
  try {
    switch (message) {
      case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(hwnd, &paint);
        PaintWindow(*window, dc);
        EndPaint(hwnd, &paint);
        return 0;
      }
      case WM_PRINTCLIENT: PaintWindow(*window, reinterpret_cast<HDC>(wparam)); return 0;
      case WM_SIZE: ResizeBuffer(*window, LOWORD(lparam), HIWORD(lparam)); return 0;
      case WM_ERASEBKGND: return 1;  // the back buffer covers every pixel
      case WM_DPICHANGED:
        // Moved to a monitor of another density (its vertical one, which the
        // layout follows), or its density changed.
        ApplyDensity(*window, HIWORD(wparam), reinterpret_cast<const RECT*>(lparam));
        return 0;
      case WM_CLOSE: window->client->CloseRequested(); return 0;
      case WM_SETTINGCHANGE:
        if (lparam && lstrcmpiW(reinterpret_cast<LPCWSTR>(lparam), L"intl") == 0) NoteSettingsChanged();
        if (IsColourSetChange(lparam)) MatchFrameToApps(*window);
        break;
      case WM_GETOBJECT:
        // The client area is ours to describe; the frame and the rest stay the system's.
        if (static_cast<LONG>(lparam) == OBJID_CLIENT && window->accessible) {
          if (const LRESULT answer = window->accessible->Answer(wparam)) return answer;
        }
        break;
      default: break;
    }
  } catch (...) {
    State().pending_exception = std::current_exception();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK ApplicationProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SETTINGCHANGE:
      if (lparam && lstrcmpiW(reinterpret_cast<LPCWSTR>(lparam), L"intl") == 0) NoteSettingsChanged();
      break;
    // Closing from the taskbar ends the program with code 0. The window itself stays until
    // DestroyApplicationWindow.
    case WM_CLOSE: NoteQuit(0); return 0;
    default: break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Runs once, from ApplicationWindow. CreateNativeWindow calls that first, so the form class exists
// before a form is made.
void RegisterClasses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const HICON icon = LoadIconW(instance, L"MAINICON");
  const std::pair<const wchar_t*, WNDPROC> classes[] = {{kApplicationClass, ApplicationProc},
                                                        {kFormClass, FormProc}};
  for (const auto& [name, procedure] : classes) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hIcon = icon;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = name;
    RegisterClassExW(&window_class);
  }
}

}  // namespace

void RethrowPendingException() {
  // The slot is emptied before the throw, so the same exception is not thrown again at the next
  // message.
  if (State().pending_exception) std::rethrow_exception(std::exchange(State().pending_exception, nullptr));
}

// Made on the first call and then reused: a title passed later has no effect.
HWND ApplicationWindow(const std::string& title) {
  HWND& application_window = State().application_window;
  if (application_window) return application_window;
  RegisterClasses();
  // A window of no size, shown: it holds the program's taskbar entry under
  // the application's title, and owns the forms so they have none of their own.
  application_window = CreateWindowExW(0, kApplicationClass, Widen(title).c_str(),
                                       WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                                       GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2,
                                       0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ShowWindow(application_window, SW_SHOWNOACTIVATE);
  return application_window;
}

// Windows destroys owned windows along with their owner, so forms should have gone through
// DestroyNativeWindow before this.
void DestroyApplicationWindow() {
  HWND& application_window = State().application_window;
  if (application_window) DestroyWindow(application_window);
  application_window = nullptr;
}

// The client draws only after an invalidation or a resize; uncovering the window just copies the
// buffer again. The dirty flag is cleared after drawing, so if the client throws, the next paint
// tries again.
void PaintWindow(NativeWindow& window, HDC dc) {
  if (window.dirty) {
    GdiCanvas canvas(window.buffer_dc);
    window.client->PaintWindow(canvas);
    window.dirty = false;
  }
  BitBlt(dc, 0, 0, window.width, window.height, window.buffer_dc, 0, 0, SRCCOPY);
}

}  // namespace win32

namespace backend {

NativeWindow CreateNativeWindow(const WindowSpec& request, WindowClient* client) {
  const HWND owner = win32::ApplicationWindow(request.class_title);
  auto* native = new win32::NativeWindow;
  native->client = client;
  // A bitmap of no pixels cannot be selected into a DC: at least one, as on X11.
  native->width = std::max(1, request.client_width);
  native->height = std::max(1, request.client_height);

  const DWORD style =
      request.tool_window ? WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN : WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  const DWORD ex_style = request.tool_window ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
  RECT frame{0, 0, native->width, native->height};
  AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  const int x = request.default_position ? CW_USEDEFAULT : request.left;
  const int y = request.default_position ? CW_USEDEFAULT : request.top;

  const HDC screen = GetDC(nullptr);
  native->buffer_dc = CreateCompatibleDC(screen);
  native->buffer_bitmap = CreateCompatibleBitmap(screen, native->width, native->height);
  native->saved_bitmap = SelectObject(native->buffer_dc, native->buffer_bitmap);
  ReleaseDC(nullptr, screen);

  native->hwnd = CreateWindowExW(ex_style, win32::kFormClass, win32::Widen(request.caption).c_str(), style, x,
                                 y, frame.right - frame.left, frame.bottom - frame.top, owner, nullptr,
                                 GetModuleHandleW(nullptr), native);
  // Dark from its first paint where the user's apps are dark.
  win32::MatchFrameToApps(*native);
  // Laid out for the system's density; the monitor it opens on may have another.
  const int density = win32::WindowDensity(native->hwnd, request.pixels_per_inch);
  if (density != request.pixels_per_inch) win32::ApplyDensity(*native, density, nullptr);
  native->big_icon = win32::IconFromFile(request.icon, GetSystemMetrics(SM_CXICON));
  native->small_icon = win32::IconFromFile(request.icon, GetSystemMetrics(SM_CXSMICON));
  if (native->big_icon)
    SendMessageW(native->hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(native->big_icon));
  if (native->small_icon) {
    SendMessageW(native->hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(native->small_icon));
  }
  return native;
}

void ShowNativeWindow(NativeWindow handle) {
  auto* native = static_cast<win32::NativeWindow*>(handle);
  ShowWindow(native->hwnd, SW_SHOWNORMAL);
  // Sends WM_PAINT at once, so the form has its picture before the message loop runs again.
  UpdateWindow(native->hwnd);
}

void InvalidateNativeWindow(NativeWindow handle) {
  auto* native = static_cast<win32::NativeWindow*>(handle);
  // Without this, WM_PAINT would copy the old picture. FALSE skips erasing, which the buffer makes
  // needless.
  native->dirty = true;
  InvalidateRect(native->hwnd, nullptr, FALSE);
}

void DestroyNativeWindow(NativeWindow handle) {
  auto* native = static_cast<win32::NativeWindow*>(handle);
  // Disconnect comes first, so a reader that still holds the object finds it cut off from the
  // window. Release then drops the owner's reference, which frees the object if it was the last.
  if (native->accessible) {
    native->accessible->Disconnect();
    native->accessible->Release();
  }
  // DestroyWindow sends more messages to FormProc. With the pointer cleared they go to
  // DefWindowProc and no longer reach the client or the NativeWindow being taken apart.
  SetWindowLongPtrW(native->hwnd, GWLP_USERDATA, 0);
  DestroyWindow(native->hwnd);
  // Putting the original bitmap back frees ours from the DC, so that it can be deleted.
  SelectObject(native->buffer_dc, native->saved_bitmap);
  DeleteObject(native->buffer_bitmap);
  DeleteDC(native->buffer_dc);
  // The icons go after the window that was showing them.
  if (native->big_icon) DestroyIcon(native->big_icon);
  if (native->small_icon) DestroyIcon(native->small_icon);
  delete native;
}

}  // namespace backend
