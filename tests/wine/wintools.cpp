// Helpers that the Wine tests run inside the Windows prefix:
//   wintools probe           one measurement; prints the priorities around it,
//                            its length in microseconds and its reading
//   wintools client TITLE    where the client area lies in the window, and its size
//   wintools ink             where the caption label's text ends on the right,
//                            drawn in Liberation Sans, regular and bold
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "measure/cpu_speed.h"

namespace {

int Probe() {
  const DWORD class_before = GetPriorityClass(GetCurrentProcess());
  const int thread_before = GetThreadPriority(GetCurrentThread());
  // On the performance counter, which the probe times its sleeps by: the
  // tick count's whole milliseconds could make 510.2 ms read as 509.
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  const double megahertz = MeasureCpuSpeed();
  QueryPerformanceCounter(&end);
  const auto elapsed =
      static_cast<unsigned long>((end.QuadPart - start.QuadPart) * 1'000'000 / frequency.QuadPart);
  const DWORD class_after = GetPriorityClass(GetCurrentProcess());
  const int thread_after = GetThreadPriority(GetCurrentThread());
  std::printf("class %lu %lu thread %d %d elapsed_us %lu reading %.2f\n", class_before, class_after,
              thread_before, thread_after, elapsed, megahertz);
  return class_before == class_after && thread_before == thread_after ? 0 : 1;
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

// The caption's text at the label's height, black on the panel's pale fill,
// drawn from x = 0 in a memory DC: where its ink ends on the right. A bold
// face sets the text wider; at this size that shows more surely than darkness.
int InkRightEdge(const wchar_t* face, int weight) {
  constexpr int kWidth = 200, kHeight = 20;
  const HDC screen = GetDC(nullptr);
  const HDC dc = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
  ReleaseDC(nullptr, screen);
  const HGDIOBJ saved_bitmap = SelectObject(dc, bitmap);
  const HFONT font =
      CreateFontW(-11, 0, 0, 0, weight, FALSE, FALSE, FALSE, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
  const HGDIOBJ saved_font = SelectObject(dc, font);
  RECT all{0, 0, kWidth, kHeight};
  const HBRUSH pale = CreateSolidBrush(RGB(203, 219, 248));
  FillRect(dc, &all, pale);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  const wchar_t text[] =
      L"\x0421\x043a\x043e\x0440\x043e\x0441\x0442\x044c "
      L"\x043f\x0440\x043e\x0446\x0435\x0441\x0441\x043e\x0440\x0430 MHz";
  TextOutW(dc, 0, 0, text, static_cast<int>(wcslen(text)));
  int right = -1;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const COLORREF p = GetPixel(dc, x, y);
      const int darker = 203 + 219 + 248 - GetRValue(p) - GetGValue(p) - GetBValue(p);
      if (darker > 60 && x > right) right = x;
    }
  }
  SelectObject(dc, saved_font);
  SelectObject(dc, saved_bitmap);
  DeleteObject(font);
  DeleteObject(bitmap);
  DeleteObject(pale);
  DeleteDC(dc);
  return right;
}

int Ink() {
  const int regular = InkRightEdge(L"Liberation Sans", FW_NORMAL);
  const int bold = InkRightEdge(L"Liberation Sans", FW_BOLD);
  std::printf("regular %d bold %d\n", regular, bold);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "probe") == 0) return Probe();
  if (argc >= 2 && std::strcmp(argv[1], "ink") == 0) return Ink();
  if (argc >= 3 && std::strcmp(argv[1], "client") == 0) return ClientArea(argv[2]);
  std::fprintf(stderr, "usage: wintools probe | client TITLE | ink\n");
  return 64;
}
