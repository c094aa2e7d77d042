// Reading the properties that the program and the window manager set.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>

#include "tests/support/x_session.h"

namespace window_test {
namespace {

// Copies a property's raw bytes and reports its type, format and item count. A missing property or
// a failed request gives no bytes and a count of 0, so callers can loop over the count without a
// separate test.
std::vector<unsigned char> RawProperty(Display* display, Window window, const char* name, Atom* type,
                                       int* format, unsigned long* count) {
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  *count = 0;
  const Atom property = XInternAtom(display, name, False);
  // The length is counted in units of 32 bits, so up to 4 MiB are read. The type is reported but
  // not restricted.
  if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, AnyPropertyType, type, format, count,
                         &remaining, &data) != Success ||
      !data) {
    return {};
  }
  // Xlib hands out 32-bit items as an array of long, eight bytes each on 64-bit Linux. Four frame
  // extents thus take 32 bytes there, not 16.
  const std::size_t unit = *format == 32 ? sizeof(long) : static_cast<std::size_t>(*format / 8);
  std::vector<unsigned char> bytes(data, data + unit * *count);
  XFree(data);
  return bytes;
}

}  // namespace

bool XSession::WindowManagerRunning() {
  Atom type = None;
  int format = 0;
  unsigned long count;
  const auto check =
      RawProperty(display_, DefaultRootWindow(display_), "_NET_SUPPORTING_WM_CHECK", &type, &format, &count);
  // The root window's property names a window that the window manager owns. Without exactly one
  // item there is nothing to copy below.
  if (count != 1) return false;
  Window wm_window = 0;
  std::memcpy(&wm_window, check.data(), sizeof(long));
  XWindowAttributes attributes;
  // The property can outlive a window manager that died, so the window it names must still exist.
  return wm_window != 0 && XGetWindowAttributes(display_, wm_window, &attributes);
}

std::string XSession::Utf8Property(Window window, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count;
  const auto data = RawProperty(display_, window, name, &type, &format, &count);
  // The length comes from the property, not from a terminator; a missing property reads as an
  // empty string.
  return std::string(data.begin(), data.end());
}

std::vector<std::string> XSession::AtomListProperty(Window window, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count;
  const auto data = RawProperty(display_, window, name, &type, &format, &count);
  std::vector<std::string> names;
  for (unsigned long i = 0; i < count; ++i) {
    Atom atom = 0;
    // Steps by the size of long, as RawProperty returns 32-bit items.
    std::memcpy(&atom, data.data() + i * sizeof(long), sizeof(long));
    char* atom_name = XGetAtomName(display_, atom);
    // An atom the server does not know has no name and is left out, so the list can be shorter
    // than the property.
    if (atom_name) names.emplace_back(atom_name), XFree(atom_name);
  }
  return names;
}

std::pair<std::string, std::string> XSession::WmClass(Window window) {
  XClassHint hint{};
  // Without the property both names are empty. Otherwise Xlib allocated the two strings, and they
  // are freed after copying.
  if (!XGetClassHint(display_, window, &hint)) return {};
  std::pair<std::string, std::string> names{hint.res_name ? hint.res_name : "",
                                            hint.res_class ? hint.res_class : ""};
  XFree(hint.res_name);
  XFree(hint.res_class);
  return names;
}

std::vector<long> XSession::CardinalListProperty(Window window, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count;
  const auto data = RawProperty(display_, window, name, &type, &format, &count);
  // Also catches a missing property, whose format is 0.
  if (format != 32) return {};
  std::vector<long> values(count);
  if (count) std::memcpy(values.data(), data.data(), count * sizeof(long));
  return values;
}

std::pair<int, int> XSession::FramePosition(Window window) {
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  // left, right, top, bottom
  const auto extents = CardinalListProperty(window, "_NET_FRAME_EXTENTS");
  // The extents turn the client's corner into the frame's: a client at (100, 120) with 1 at the
  // left and 20 at the top has its frame at (99, 100). Without extents the client's own corner is
  // returned.
  if (extents.size() == 4) x -= static_cast<int>(extents[0]), y -= static_cast<int>(extents[2]);
  return {x, y};
}

std::pair<int, int> XSession::ClientSize(Window window) {
  // Zeroed first, so a window that has vanished reads as 0x0, which WaitForWindowTitled passes
  // over.
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, window, &attributes);
  return {attributes.width, attributes.height};
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace window_test
