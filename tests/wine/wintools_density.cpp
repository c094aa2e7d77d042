// How the helper stands in for Windows when a window moves to a monitor of
// another density.
#include "tests/wine/wintools_density.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace wintools {

int SendDensityChange(const char* title, int pixels_per_inch, int dx, int dy) {
  const HWND window = FindWindowA(nullptr, title);
  if (!window) return 2;
  RECT frame{};
  GetWindowRect(window, &frame);
  const RECT suggested{frame.left + dx, frame.top + dy, frame.right + dx, frame.bottom + dy};
  // The message's pointer must be good in the window's process, where the
  // window reads it as sent; and good here at the same address too, should
  // the system copy what it points at on the way.
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  const HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, process_id);
  void* remote =
      process ? VirtualAllocEx(process, nullptr, sizeof suggested, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)
              : nullptr;
  if (!remote || !WriteProcessMemory(process, remote, &suggested, sizeof suggested, nullptr)) {
    std::printf("cannot write the rectangle into process %lu\n", process_id);
    return 3;
  }
  void* local = VirtualAlloc(remote, sizeof suggested, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (local == remote) std::memcpy(local, &suggested, sizeof suggested);
  std::printf("suggested %ld %ld %ld %ld\n", suggested.left, suggested.top, suggested.right - suggested.left,
              suggested.bottom - suggested.top);
  // A measurement holds the window's thread for half a second.
  DWORD_PTR result = 0;
  const auto dpi = static_cast<WORD>(pixels_per_inch);
  const bool answered = SendMessageTimeoutW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                                            reinterpret_cast<LPARAM>(remote), SMTO_NORMAL, 30'000, &result);
  RECT client{};
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  std::printf("%s frame %ld %ld %ld %ld client %ld %ld\n", answered ? "answered" : "unanswered", frame.left,
              frame.top, frame.right - frame.left, frame.bottom - frame.top, client.right, client.bottom);
  if (local) VirtualFree(local, 0, MEM_RELEASE);
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  return answered ? 0 : 4;
}

}  // namespace wintools
