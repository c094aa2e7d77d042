// Helpers that the Wine tests run inside the Windows prefix:
//   wintools probe           one measurement; prints the priorities around it,
//                            its length in microseconds and its reading
//   wintools ticks TITLE N   waits until the window's program has measured N
//                            times (its priority class raised and restored)
//   wintools client TITLE    where the client area lies in the window, and its size
//   wintools ink             where the caption label's text ends on the right,
//                            drawn in Liberation Sans, regular and bold
//   wintools tree TITLE      what a screen reader sees of the window's client
//                            area: role, state, place (on the screen) and name
//                            of the client object, its parent and its children
//   wintools namechanges TITLE MS
//                            listens before the window is there; from when it
//                            appears until MS milliseconds after its first
//                            announcement, counts the names its client area
//                            announces and the changes of its children's names
//                            seen by asking; then the tree
//   wintools hold TITLE      holds the window's client object until the window
//                            is gone, then says what asking it once more gives
//   wintools dpichanged TITLE DPI DX DY
//                            tells the window it now shows at DPI, as Windows
//                            does when it moves to a monitor of that density,
//                            suggesting its own rectangle moved by DX, DY; then
//                            where the window and its client are
//   wintools messagebox TITLE [box-only]
//                            what a screen reader finds of the message box of
//                            the window's program, and pressing its button;
//                            the window's own object too unless box-only
//   wintools version         the Windows build the system says it is
//   wintools settingchange AREA
//                            tells every top-level window that the settings of
//                            AREA changed, as Windows does when the user
//                            changes them; returns once each has had it
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "measure/cpu_speed.h"
#include "tests/wine/wintools_density.h"
#include "tests/wine/wintools_message_box.h"
#include "tests/wine/wintools_msaa.h"

namespace {

using namespace wintools;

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

// A measurement shows from outside as the process's priority class raised
// for half a second: the ticks, even where the reading stays the same.
int Ticks(const char* title, int wanted) {
  const HWND window = FindWindowA(nullptr, title);
  if (!window) return 2;
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (!process) return 3;
  const DWORD normal = NORMAL_PRIORITY_CLASS;
  const ULONGLONG started = GetTickCount64(), give_up = started + 30'000;
  int seen = 0;
  bool raised = false;
  while (seen < wanted && GetTickCount64() < give_up) {
    const DWORD now = GetPriorityClass(process);
    if (!raised && now != normal && now != 0) ++seen;
    raised = now != normal && now != 0;
    Sleep(5);
  }
  CloseHandle(process);
  std::printf("ticks %d in %llu ms\n", seen, GetTickCount64() - started);
  return seen >= wanted ? 0 : 4;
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

// The client object, its parent and its children, one line each.
void PrintTree(HWND window, IAccessible* client) {
  RECT frame;
  GetWindowRect(window, &frame);
  std::printf("window at %ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left,
              frame.bottom - frame.top);
  Describe("client", client, CHILDID_SELF);
  IDispatch* parent_dispatch = nullptr;
  IAccessible* parent = nullptr;
  if (client->get_accParent(&parent_dispatch) == S_OK && parent_dispatch &&
      SUCCEEDED(parent_dispatch->QueryInterface(kIAccessible, reinterpret_cast<void**>(&parent)))) {
    Describe("parent", parent, CHILDID_SELF);
    parent->Release();
  }
  if (parent_dispatch) parent_dispatch->Release();
  LONG count = 0;
  client->get_accChildCount(&count);
  VARIANT children[16];
  LONG obtained = 0;
  if (count > 16 || FAILED(AccessibleChildren(client, 0, count, children, &obtained))) obtained = 0;
  for (LONG i = 0; i < obtained; ++i) {
    const std::string what = "child " + std::to_string(i + 1);
    IAccessible* object = nullptr;
    if (children[i].vt == VT_I4) {
      Describe(what.c_str(), client, children[i].lVal);
    } else if (children[i].vt == VT_DISPATCH && children[i].pdispVal &&
               SUCCEEDED(
                   children[i].pdispVal->QueryInterface(kIAccessible, reinterpret_cast<void**>(&object)))) {
      Describe(what.c_str(), object, CHILDID_SELF);
      object->Release();
    }
    VariantClear(&children[i]);
  }
  // Where a pointer at each child's middle lands, and the steps between them.
  std::printf("hit");
  for (LONG id = 1; id <= count; ++id) {
    LONG left = 0, top = 0, width = 0, height = 0;
    client->accLocation(&left, &top, &width, &height, ChildId(id));
    VARIANT hit;
    VariantInit(&hit);
    client->accHitTest(left + width / 2, top + height / 2, &hit);
    std::printf(" %ld", hit.vt == VT_I4 ? hit.lVal : -1L);
    VariantClear(&hit);
  }
  std::printf("\nnavigate");
  const std::pair<LONG, LONG> steps[] = {{NAVDIR_FIRSTCHILD, CHILDID_SELF},
                                         {NAVDIR_NEXT, 1},
                                         {NAVDIR_NEXT, 2},
                                         {NAVDIR_PREVIOUS, 2},
                                         {NAVDIR_LASTCHILD, CHILDID_SELF}};
  for (const auto& [direction, from] : steps) {
    VARIANT to;
    VariantInit(&to);
    client->accNavigate(direction, ChildId(from), &to);
    std::printf(" %ld", to.vt == VT_I4 ? to.lVal : -1L);
    VariantClear(&to);
  }
  std::printf("\n");
  std::fflush(stdout);
}

// Runs `use` on the client object of the window titled `title`, with COM
// set up around it; 2 where there is no such window, 3 where it has no
// client object, otherwise what `use` returns.
template <typename Use>
int WithClientObject(const char* title, Use use) {
  const HWND window = FindWindowA(nullptr, title);
  if (!window) return 2;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IAccessible* client = ObjectOf(window, OBJID_CLIENT);
  if (!client) return 3;
  const int code = use(window, client);
  client->Release();
  CoUninitialize();
  return code;
}

// Holds the client object until the window is gone, then asks it once more.
int Hold(const char* title) {
  return WithClientObject(title, [](HWND window, IAccessible* client) {
    std::printf("holding\n");
    std::fflush(stdout);
    const ULONGLONG give_up = GetTickCount64() + 30'000;
    while (IsWindow(window) && GetTickCount64() < give_up) Sleep(20);
    LONG count = 0;
    const HRESULT asked = client->get_accChildCount(&count);
    std::printf("after hr=0x%08lx\n", static_cast<unsigned long>(asked));
    return IsWindow(window) ? 4 : 0;
  });
}

int Tree(const char* title) {
  return WithClientObject(title, [](HWND window, IAccessible* client) {
    PrintTree(window, client);
    return 0;
  });
}

struct Watch {
  std::wstring title;
  HWND window = nullptr;
  bool counting = false;
  ULONGLONG from = 0;         // when the window appeared
  ULONGLONG first_event = 0;  // when the first announcement came
  int events = 0;
};
Watch watch;

bool Titled(HWND hwnd) {
  wchar_t text[128] = {};
  return GetWindowTextW(hwnd, text, 128) > 0 && watch.title == text;
}

// Every name the window's client area announces, with the name read back
// at once, as a screen reader does.
void CALLBACK OnNameChange(HWINEVENTHOOK, DWORD, HWND hwnd, LONG object_id, LONG child_id, DWORD, DWORD) {
  if (!watch.window && Titled(hwnd)) watch.window = hwnd;
  if (hwnd != watch.window || object_id != OBJID_CLIENT || !watch.counting) return;
  IAccessible* object = nullptr;
  VARIANT child;
  VariantInit(&child);
  std::string name = "?";
  if (SUCCEEDED(AccessibleObjectFromEvent(hwnd, static_cast<DWORD>(object_id), static_cast<DWORD>(child_id),
                                          &object, &child))) {
    name = NameOf(object, child.vt == VT_I4 ? child.lVal : CHILDID_SELF);
    object->Release();
  }
  ++watch.events;
  if (!watch.first_event) watch.first_event = GetTickCount64();
  std::printf("event %llu child=%ld name=%s\n", GetTickCount64() - watch.from, child_id, name.c_str());
  std::fflush(stdout);
}

// Pumps the hook's calls for a while.
void Pump(DWORD milliseconds) {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, QS_ALLINPUT);
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

int NameChanges(const char* title, long milliseconds) {
  watch.title.assign(title, title + std::strlen(title));
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr,
                                             OnNameChange, 0, 0, WINEVENT_OUTOFCONTEXT);
  if (!hook) return 4;
  std::printf("hooked\n");
  std::fflush(stdout);
  // The window, with its labels in its client area.
  const ULONGLONG give_up = GetTickCount64() + 60'000;
  IAccessible* client = nullptr;
  LONG count = 0;
  while (GetTickCount64() < give_up && count == 0) {
    if (!watch.window) watch.window = FindWindowA(nullptr, title);
    if (watch.window && !watch.from) watch.from = GetTickCount64();
    if (client) client->Release();
    client = watch.window ? ObjectOf(watch.window, OBJID_CLIENT) : nullptr;
    if (client) client->get_accChildCount(&count);
    if (count == 0) Pump(20);
  }
  if (!client || count == 0) return 2;
  std::string names = ChildNames(client);
  std::printf("from %llu names=%s\n", GetTickCount64() - watch.from, names.c_str());
  watch.counting = true;
  int changes = 0;
  // Until MS after the first announcement (the first reading's), or a
  // while after the window appeared when none comes.
  const auto until = [milliseconds] {
    return watch.first_event ? watch.first_event + static_cast<ULONGLONG>(milliseconds) : watch.from + 20'000;
  };
  while (GetTickCount64() < until()) {
    Pump(50);
    const std::string seen = ChildNames(client);
    if (seen != names) {
      ++changes;
      std::printf("change %llu names=%s\n", GetTickCount64() - watch.from, seen.c_str());
    }
    names = seen;
  }
  watch.counting = false;
  UnhookWinEvent(hook);
  std::printf("events %d changes %d\n", watch.events, changes);
  PrintTree(watch.window, client);
  client->Release();
  CoUninitialize();
  return 0;
}

// As ntdll tells it, which Wine takes from the program's own settings
// (AppDefaults\\wintools.exe\\Version) as it does for any program.
int Version() {
  using GetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  const auto get_version = reinterpret_cast<GetVersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!get_version || get_version(&version) != 0) return 6;
  std::printf("build %lu\n", version.dwBuildNumber);
  return 0;
}

int SettingChange(const char* area) {
  const std::wstring wide(area, area + std::strlen(area));
  DWORD_PTR answer = 0;
  const LRESULT sent =
      SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(wide.c_str()),
                          SMTO_ABORTIFHUNG, 10'000, &answer);
  std::printf("settingchange %s %s\n", area, sent ? "sent" : "failed");
  return sent ? 0 : 5;
}

// Where the monitors have another density than 96, Wine 10 gives a program
// that is not DPI-aware coordinates scaled to 96 (a 347x42 client reads
// 278x34 at 120); the tests hold what the helper says against the X server's
// pixels, so it asks for them as they are. Wine 8 scales nothing.
void SeePhysicalPixels() {
  using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  const auto set_context = reinterpret_cast<SetContext>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
  if (set_context) set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

}  // namespace

int main(int argc, char** argv) {
  SeePhysicalPixels();
  if (argc >= 3 && std::strcmp(argv[1], "tree") == 0) return Tree(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "hold") == 0) return Hold(argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "namechanges") == 0) return NameChanges(argv[2], std::atol(argv[3]));
  if (argc >= 3 && std::strcmp(argv[1], "messagebox") == 0)
    return wintools::ReadMessageBox(argv[2], !(argc >= 4 && std::strcmp(argv[3], "box-only") == 0));
  if (argc >= 6 && std::strcmp(argv[1], "dpichanged") == 0)
    return wintools::SendDensityChange(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  if (argc >= 3 && std::strcmp(argv[1], "settingchange") == 0) return SettingChange(argv[2]);
  if (argc >= 2 && std::strcmp(argv[1], "version") == 0) return Version();
  if (argc >= 2 && std::strcmp(argv[1], "probe") == 0) return Probe();
  if (argc >= 2 && std::strcmp(argv[1], "ink") == 0) return Ink();
  if (argc >= 3 && std::strcmp(argv[1], "client") == 0) return ClientArea(argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "ticks") == 0) return Ticks(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr,
               "usage: wintools probe | ticks TITLE N | client TITLE | ink | tree TITLE | namechanges TITLE "
               "MS | hold TITLE | "
               "dpichanged TITLE DPI DX DY | messagebox TITLE [box-only] | version | settingchange AREA\n");
  return 64;
}
