// The frame Windows draws, dark where the user's apps are dark.
#include "classlib/win32/win32_dark_frame.h"

namespace win32 {
namespace {

// The attribute that asks for the dark frame: 20 from Windows 10 20H1 on
// (DWMWA_USE_IMMERSIVE_DARK_MODE), 19 on the builds between 1809 and it,
// which know 20 as nothing.
constexpr DWORD kDarkModeAttribute = 20;
constexpr DWORD kDarkModeAttributeBefore20H1 = 19;
constexpr DWORD kFirstBuildWithDarkFrame = 17763;  // Windows 10 1809
constexpr DWORD kFirstBuildWithAttribute20 = 18985;
constexpr DWORD kFirstBuildOfWindows11 = 22000;

using SetWindowAttributeFunction = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
using GetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);

// The system's build, as ntdll tells it (GetVersionEx answers what the
// manifest lets it); 0 where it cannot be told.
DWORD WindowsBuild() {
  static const DWORD build = [] {
    const auto get_version = Lookup<GetVersionFunction>(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    return get_version && get_version(&version) == 0 ? version.dwBuildNumber : 0;
  }();
  return build;
}

// DwmSetWindowAttribute where the system has a dark frame to offer, looked
// up once (dwmapi.dll stays loaded). The DLL comes from the system folder
// only, never from beside the program: every system that gets this far has
// that search.
SetWindowAttributeFunction SetWindowAttribute() {
  static const SetWindowAttributeFunction function = [] {
    if (WindowsBuild() < kFirstBuildWithDarkFrame) return SetWindowAttributeFunction{nullptr};
    const HMODULE dwmapi = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return Lookup<SetWindowAttributeFunction>(dwmapi, "DwmSetWindowAttribute");
  }();
  return function;
}

// Windows 10 draws the caption anew in the new colours only when it next
// paints it as active or inactive; Windows 11 repaints by itself. Painting
// it once in the other state and back (what programs that follow the mode
// do there) leaves it as it was, in the new colours.
void RepaintCaption(HWND hwnd) {
  if (WindowsBuild() >= kFirstBuildOfWindows11 || !IsWindowVisible(hwnd)) return;
  const bool active = GetActiveWindow() == hwnd && GetForegroundWindow() == hwnd;
  SendMessageW(hwnd, WM_NCACTIVATE, static_cast<WPARAM>(!active), 0);
  SendMessageW(hwnd, WM_NCACTIVATE, static_cast<WPARAM>(active), 0);
}

}  // namespace

bool AppsAreDark() {
  DWORD light = 1;
  DWORD size = sizeof light;
  // RRF_RT_REG_DWORD refuses a value of any other type, which leaves it light.
  const LSTATUS read =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return read == ERROR_SUCCESS && light == 0;
}

bool IsColourSetChange(LPARAM lparam) {
  return lparam && lstrcmpiW(reinterpret_cast<LPCWSTR>(lparam), L"ImmersiveColorSet") == 0;
}

void MatchFrameToApps(NativeWindow& window) {
  const bool dark = AppsAreDark();
  if (dark == window.dark_frame) return;
  const auto set_attribute = SetWindowAttribute();
  if (!set_attribute) return;
  const BOOL value = dark ? TRUE : FALSE;
  const DWORD attribute =
      WindowsBuild() >= kFirstBuildWithAttribute20 ? kDarkModeAttribute : kDarkModeAttributeBefore20H1;
  if (FAILED(set_attribute(window.hwnd, attribute, &value, sizeof value))) return;
  window.dark_frame = dark;
  RepaintCaption(window.hwnd);
}

}  // namespace win32
