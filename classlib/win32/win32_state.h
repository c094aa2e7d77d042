// State shared by the Win32 backend's files; nothing outside classlib/win32 sees it.
#pragma once

#include <windows.h>

#include <exception>
#include <map>
#include <string>
#include <unordered_map>

#include "classlib/backend.h"

namespace win32 {

// Everything the backend keeps between calls, in one place.
struct BackendState {
  HWND application_window = nullptr;
  // An exception a window procedure caught, for the message loop to show.
  std::exception_ptr pending_exception;
  std::unordered_map<TFontSpec, HFONT> fonts;
  std::map<COLORREF, HBRUSH> brushes;
  bool settings_changed = false;
  bool quit = false;
  int quit_code = 0;
  // The ticks to keep coming while a message box runs its own loop.
  const backend::TickPump* modal_pump = nullptr;
};

BackendState& State();

class AccessibleWindow;

struct NativeWindow {
  HWND hwnd = nullptr;
  HDC buffer_dc = nullptr;
  HBITMAP buffer_bitmap = nullptr;
  HGDIOBJ saved_bitmap = nullptr;
  HICON big_icon = nullptr;
  HICON small_icon = nullptr;
  int width = 0;
  int height = 0;
  bool dirty = true;
  // Whether the system was asked to draw the frame dark (win32_dark_frame.cpp).
  bool dark_frame = false;
  backend::WindowClient* client = nullptr;
  // What screen readers see of the window; made with its first tree.
  AccessibleWindow* accessible = nullptr;
};

// A function of a DLL loaded at run time, in the type it has; null where the
// DLL or the function is missing.
template <typename Function>
Function Lookup(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

// Fonts and brushes are made once per distinct value and kept until Close(),
// so painting never creates GDI objects.
HFONT FontFor(const TFontSpec& request);
// A new font for the request, in its face or the one that stands in for it
// (win32_face.cpp).
HFONT CreateFace(const TFontSpec& request);
HBRUSH BrushFor(TRgb color);
void ReleaseGdiCaches();

// Paints the back buffer if it is invalid and copies it to dc.
void PaintWindow(NativeWindow& window, HDC dc);

// The application's own window: the taskbar entry and the owner of forms.
HWND ApplicationWindow(const std::string& title);
void DestroyApplicationWindow();

void NoteSettingsChanged();
// Rethrows an exception that a window procedure caught.
void RethrowPendingException();
void NoteQuit(int exit_code);

}  // namespace win32
