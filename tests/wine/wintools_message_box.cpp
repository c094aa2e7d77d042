// wintools messagebox TITLE [box-only]: a screen reader's view of the message box that
// the program of the window titled TITLE shows, one fact a line:
//   box CLASS CAPTION        the program's visible top-level dialog
//   foreground 0|1 CLASS CAPTION   whether it took the foreground (and what has it)
//   owner main|application|none|other   the window it belongs to
//   main enabled 0|1         whether the main window takes input meanwhile
//   node PATH ROLE STATE WINDOWCLASS ACTION NAME   (tab-separated) each element
//                            of the box from OBJID_WINDOW (path w) and
//                            OBJID_CLIENT (path c), child by child
//   reading during TEXT      the reading that the main window's object gives
//                            while the box is up (not with box-only)
//   measurements during N    the probe's measurements seen meanwhile (up to 2)
//   press ROLE HR | none     the box's button's default action, done
//   closed 0|1               whether that closed the box
//   gone 0|1                 (where it did not) whether a key from the user did
//   main enabled 0|1
//   measurements after N     (up to 1) and
//   reading after TEXT       the program going on once the box has gone
// Exits 2 where there is no window, 3 where no box comes.
#include "tests/wine/wintools_message_box.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/wine/wintools_msaa.h"

namespace wintools {
namespace {

constexpr ULONGLONG kPatience = 60'000;  // a busy machine under Wine: generous

bool WaitFor(const std::function<bool()>& condition, ULONGLONG milliseconds) {
  const ULONGLONG give_up = GetTickCount64() + milliseconds;
  while (!condition()) {
    if (GetTickCount64() >= give_up) return false;
    Sleep(50);
  }
  return true;
}

std::string ClassOf(HWND window) {
  wchar_t name[64] = {};
  const int length = GetClassNameW(window, name, 64);
  return Utf8(name, length);
}

std::string TextOf(HWND window) {
  wchar_t text[256] = {};
  const int length = GetWindowTextW(window, text, 256);
  return Utf8(text, length);
}

// A visible top-level dialog of the process, not the main window itself.
struct BoxSearch {
  DWORD process;
  HWND main;
  HWND found = nullptr;
};

BOOL CALLBACK FindBox(HWND window, LPARAM search_address) {
  auto& search = *reinterpret_cast<BoxSearch*>(search_address);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != search.process || window == search.main || !IsWindowVisible(window)) return TRUE;
  if (ClassOf(window) != "#32770") return TRUE;
  search.found = window;
  return FALSE;
}

// Names and texts on one line: tabs and line breaks become spaces.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// An object, or one of its simple elements.
struct Element {
  IAccessible* object = nullptr;
  LONG id = CHILDID_SELF;
};

long RoleOf(const Element& element) {
  VARIANT role;
  VariantInit(&role);
  element.object->get_accRole(ChildId(element.id), &role);
  const long value = role.vt == VT_I4 ? role.lVal : -1L;
  VariantClear(&role);
  return value;
}

std::string DefaultActionOf(const Element& element) {
  BSTR action = nullptr;
  if (FAILED(element.object->get_accDefaultAction(ChildId(element.id), &action)) || !action) return {};
  std::string utf8 = Utf8(action, static_cast<int>(SysStringLen(action)));
  SysFreeString(action);
  return utf8;
}

// The class of the window an element belongs to, as readers use it where
// the role says little.
std::string WindowClassOf(const Element& element) {
  HWND window = nullptr;
  return SUCCEEDED(WindowFromAccessibleObject(element.object, &window)) && window ? ClassOf(window) : "";
}

void PrintNode(const std::string& path, const Element& element) {
  VARIANT state;
  VariantInit(&state);
  element.object->get_accState(ChildId(element.id), &state);
  std::printf("node\t%s\t%ld\t0x%lx\t%s\t%s\t%s\n", path.c_str(), RoleOf(element),
              state.vt == VT_I4 ? state.lVal : -1L, WindowClassOf(element).c_str(),
              OneLine(DefaultActionOf(element)).c_str(), OneLine(NameOf(element.object, element.id)).c_str());
  VariantClear(&state);
}

// Walks the tree as a reader does, printing each element. Keeps the box's
// button: the first push button, or where none has that role, the first
// element of a button's window (with a reference of its own).
class Walk {
 public:
  ~Walk() {
    for (Element& kept : {std::ref(push_button_), std::ref(button_window_)}) {
      if (kept.object) kept.object->Release();
    }
  }
  void From(const std::string& path, IAccessible* object, int depth) {
    PrintNode(path, {object, CHILDID_SELF});
    Consider({object, CHILDID_SELF});
    LONG count = 0;
    if (depth >= 4 || FAILED(object->get_accChildCount(&count)) || count <= 0 || count > 64) return;
    std::vector<VARIANT> children(static_cast<std::size_t>(count));
    LONG obtained = 0;
    if (FAILED(AccessibleChildren(object, 0, count, children.data(), &obtained))) return;
    for (LONG i = 0; i < obtained; ++i) {
      const std::string child_path = path + "." + std::to_string(i + 1);
      IAccessible* child = nullptr;
      if (children[i].vt == VT_I4) {
        PrintNode(child_path, {object, children[i].lVal});
        Consider({object, children[i].lVal});
      } else if (children[i].vt == VT_DISPATCH && children[i].pdispVal &&
                 SUCCEEDED(
                     children[i].pdispVal->QueryInterface(kIAccessible, reinterpret_cast<void**>(&child)))) {
        From(child_path, child, depth + 1);
        WindowsClient(child_path, child, object, depth + 1);
        child->Release();
      }
      VariantClear(&children[i]);
    }
    std::fflush(stdout);
  }
  const Element& Button() const { return push_button_.object ? push_button_ : button_window_; }

 private:
  // A child window's object that lists no children of its own: a reader
  // goes on from its window to that window's client object (path ".client").
  void WindowsClient(const std::string& path, IAccessible* child, IAccessible* parent, int depth) {
    LONG count = 0;
    if (SUCCEEDED(child->get_accChildCount(&count)) && count > 0) return;
    HWND window = nullptr, parent_window = nullptr;
    if (FAILED(WindowFromAccessibleObject(child, &window)) || !window) return;
    WindowFromAccessibleObject(parent, &parent_window);
    if (window == parent_window) return;
    if (IAccessible* client = ObjectOf(window, OBJID_CLIENT)) {
      From(path + ".client", client, depth);
      client->Release();
    }
  }
  void Consider(const Element& element) {
    Element* keep = nullptr;
    if (!push_button_.object && RoleOf(element) == ROLE_SYSTEM_PUSHBUTTON) {
      keep = &push_button_;
    } else if (!button_window_.object && element.id == CHILDID_SELF && WindowClassOf(element) == "Button" &&
               !NameOf(element.object, element.id).empty()) {
      keep = &button_window_;
    }
    if (!keep) return;
    *keep = element;
    keep->object->AddRef();
  }
  Element push_button_, button_window_;
};

// The reading label's text, as the main window's object gives it.
std::string ReadingOf(IAccessible* client) {
  const std::string names = ChildNames(client);  // "caption|reading|"
  const auto bar = names.find('|');
  return bar == std::string::npos || names.size() < bar + 2 ? ""
                                                            : names.substr(bar + 1, names.size() - bar - 2);
}

// The first reading shown while `still` holds, or nothing.
std::string FirstReading(IAccessible* client, const std::function<bool()>& still) {
  std::string reading;
  WaitFor(
      [&] {
        reading = ReadingOf(client);
        return !reading.empty() || !still();
      },
      kPatience);
  return reading;
}

// Counts the probe's measurements while `still` holds, until `want`: each
// raises the program's priority class for its pause, as any process allowed
// to query the program sees.
int Measurements(HANDLE process, int want, const std::function<bool()>& still) {
  int seen = 0;
  bool raised = false;
  WaitFor(
      [&] {
        const bool now = GetPriorityClass(process) != NORMAL_PRIORITY_CLASS;
        if (now && !raised) ++seen;
        raised = now;
        return seen >= want || !still();
      },
      kPatience);
  return seen;
}

const char* OwnerOf(HWND box, HWND main) {
  const HWND owner = GetWindow(box, GW_OWNER);
  if (!owner) return "none";
  if (owner == main) return "main";
  return GetWindow(main, GW_OWNER) == owner ? "application" : "other";
}

}  // namespace

int ReadMessageBox(const char* title, bool window_object) {
  HWND main = nullptr;
  if (!WaitFor([&] { return (main = FindWindowA(nullptr, title)) != nullptr; }, kPatience)) return 2;
  BoxSearch search{0, main};
  GetWindowThreadProcessId(main, &search.process);
  if (!WaitFor([&] { return !EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search)) && search.found; },
               kPatience))
    return 3;
  const HWND box = search.found;
  std::printf("box %s %s\n", ClassOf(box).c_str(), TextOf(box).c_str());
  // The window manager hands it the focus a moment after it maps.
  const bool foreground = WaitFor([&] { return GetForegroundWindow() == box; }, 10'000);
  const HWND instead = GetForegroundWindow();
  std::printf("foreground %d %s %s\n", foreground ? 1 : 0, instead ? ClassOf(instead).c_str() : "none",
              instead ? TextOf(instead).c_str() : "");
  std::printf("owner %s\n", OwnerOf(box, main));
  std::printf("main enabled %d\n", IsWindowEnabled(main) ? 1 : 0);
  std::fflush(stdout);

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Walk walk;
  for (const auto& [path, object_id] : {std::pair{"w", OBJID_WINDOW}, std::pair{"c", OBJID_CLIENT}}) {
    if (IAccessible* object = ObjectOf(box, object_id)) {
      walk.From(path, object, 0);
      object->Release();
    }
  }

  // The main window reads on while the box is up: our object answers from
  // inside the box's loop, and the timers tick there.
  IAccessible* client = window_object ? ObjectOf(main, OBJID_CLIENT) : nullptr;
  const auto box_up = [box] { return IsWindowVisible(box) != FALSE; };
  if (client) std::printf("reading during %s\n", FirstReading(client, box_up).c_str());
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, search.process);
  std::printf("measurements during %d\n", process ? Measurements(process, 2, box_up) : -1);
  std::fflush(stdout);

  bool closed = false;
  if (const Element& button = walk.Button(); button.object) {
    const HRESULT pressed = button.object->accDoDefaultAction(ChildId(button.id));
    std::printf("press %ld 0x%08lx\n", RoleOf(button), static_cast<unsigned long>(pressed));
    closed = SUCCEEDED(pressed) && WaitFor([box] { return !IsWindow(box); }, 15'000);
  } else {
    std::printf("press none\n");
  }
  std::printf("closed %d\n", closed ? 1 : 0);
  std::fflush(stdout);
  // Where the reader cannot press it, its user presses Enter on the box
  // (the test does, through the X server).
  if (!closed) {
    closed = WaitFor([box] { return !IsWindow(box); }, kPatience);
    std::printf("gone %d\n", closed ? 1 : 0);
  }
  std::printf("main enabled %d\n", IsWindowEnabled(main) ? 1 : 0);
  std::fflush(stdout);
  if (closed && process) {
    const auto main_up = [main] { return IsWindow(main) != FALSE; };
    std::printf("measurements after %d\n", Measurements(process, 1, main_up));
    if (client) std::printf("reading after %s\n", FirstReading(client, main_up).c_str());
  }
  if (process) CloseHandle(process);
  if (client) client->Release();
  CoUninitialize();
  return 0;
}

}  // namespace wintools
