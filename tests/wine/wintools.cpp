// Helpers that the Wine tests run inside the Windows prefix:
//   wintools probe           one measurement; prints the priorities around it
//   wintools gui TITLE       GDI and USER objects of the process owning TITLE
//   wintools intl            broadcasts a change of regional settings
//   wintools client TITLE    where the client area lies in the window, and its size
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "measure/cpu_speed.h"

namespace {

int Probe() {
  const DWORD class_before = GetPriorityClass(GetCurrentProcess());
  const int thread_before = GetThreadPriority(GetCurrentThread());
  const DWORD start = GetTickCount();
  const double megahertz = MeasureCpuSpeed();
  const DWORD elapsed = GetTickCount() - start;
  const DWORD class_after = GetPriorityClass(GetCurrentProcess());
  const int thread_after = GetThreadPriority(GetCurrentThread());
  std::printf("class %lu %lu thread %d %d elapsed %lu reading %.2f\n", class_before, class_after,
              thread_before, thread_after, elapsed, megahertz);
  return class_before == class_after && thread_before == thread_after ? 0 : 1;
}

int GuiObjects(const char* title) {
  const HWND window = FindWindowA(nullptr, title);
  if (!window) return 2;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
  if (!process) return 3;
  std::printf("gdi %lu user %lu\n", GetGuiResources(process, GR_GDIOBJECTS),
              GetGuiResources(process, GR_USEROBJECTS));
  CloseHandle(process);
  return 0;
}

int ClientArea(const char* title) {
  const HWND window = FindWindowA(nullptr, title);
  if (!window) return 2;
  RECT frame, client;
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  std::printf("client %ld %ld %ld %ld\n", origin.x - frame.left, origin.y - frame.top, client.right,
              client.bottom);
  return 0;
}

int BroadcastIntl() {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"),
                      SMTO_ABORTIFHUNG, 5000, &result);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "probe") == 0) return Probe();
  if (argc >= 3 && std::strcmp(argv[1], "gui") == 0) return GuiObjects(argv[2]);
  if (argc >= 2 && std::strcmp(argv[1], "intl") == 0) return BroadcastIntl();
  if (argc >= 3 && std::strcmp(argv[1], "client") == 0) return ClientArea(argv[2]);
  std::fprintf(stderr, "usage: wintools probe | gui TITLE | intl | client TITLE\n");
  return 64;
}
