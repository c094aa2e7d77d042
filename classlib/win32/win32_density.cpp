// Windows that follow the density of the monitor they show on.
#include "classlib/win32/win32_density.h"

namespace win32 {
namespace {

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

// user32's own, where it has them (Windows 10 1607 on); looked up once.
struct DensityFunctions {
  GetDpiForWindowFunction get_dpi_for_window = nullptr;
  AdjustWindowRectExForDpiFunction adjust_window_rect_ex_for_dpi = nullptr;
  bool under_wine = false;  // ntdll says which Wine it is
};

const DensityFunctions& Functions() {
  static const DensityFunctions functions = [] {
    DensityFunctions found;
    if (const HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
      found.get_dpi_for_window = Lookup<GetDpiForWindowFunction>(user32, "GetDpiForWindow");
      found.adjust_window_rect_ex_for_dpi =
          Lookup<AdjustWindowRectExForDpiFunction>(user32, "AdjustWindowRectExForDpi");
    }
    if (const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll"))
      found.under_wine = GetProcAddress(ntdll, "wine_get_version") != nullptr;
    return found;
  }();
  return functions;
}

// The window's outer size for a client of this size at this density.
SIZE FrameSize(HWND hwnd, int client_width, int client_height, int pixels_per_inch) {
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  RECT frame{0, 0, client_width, client_height};
  if (const auto adjust = Functions().adjust_window_rect_ex_for_dpi) {
    adjust(&frame, style, FALSE, ex_style, static_cast<UINT>(pixels_per_inch));
  } else {
    AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  }
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

}  // namespace

int WindowDensity(HWND hwnd, int fallback) {
  // Wine gives all its monitors one density, which its server takes from
  // LogPixels when it first lists them and keeps while it runs: set anew
  // (winecfg) while any Wine program runs, Wine 10 goes on giving a
  // per-monitor-aware window the old one, while this process's system
  // density, read at its start, is the one now set (Wine 8 gives a window
  // the system density). So under Wine the window keeps the system's; it
  // still follows WM_DPICHANGED.
  if (Functions().under_wine) return fallback;
  const auto get_dpi = Functions().get_dpi_for_window;
  const int pixels_per_inch = get_dpi ? static_cast<int>(get_dpi(hwnd)) : 0;
  return pixels_per_inch > 0 ? pixels_per_inch : fallback;
}

void ApplyDensity(NativeWindow& window, int pixels_per_inch, const RECT* suggested) {
  const backend::ClientSize wanted = window.client->DensityChanged(pixels_per_inch);
  if (wanted.width > 0 && wanted.height > 0) {
    const SIZE frame = FrameSize(window.hwnd, wanted.width, wanted.height, pixels_per_inch);
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (suggested ? 0 : SWP_NOMOVE);
    SetWindowPos(window.hwnd, nullptr, suggested ? suggested->left : 0, suggested ? suggested->top : 0,
                 frame.cx, frame.cy, flags);
    // Where the frame the system draws is not the one it reckoned with (Wine
    // draws it at one density for all), the client still gets its own size.
    RECT client{};
    GetClientRect(window.hwnd, &client);
    const int grow_x = wanted.width - client.right, grow_y = wanted.height - client.bottom;
    if (grow_x != 0 || grow_y != 0) {
      SetWindowPos(window.hwnd, nullptr, 0, 0, frame.cx + grow_x, frame.cy + grow_y,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    }
  }
  window.dirty = true;
  InvalidateRect(window.hwnd, nullptr, FALSE);
}

}  // namespace win32
