// What the program's accessible objects answer on the accessibility bus:
// org.a11y.atspi.Accessible, Application (on the root), Component (on every
// window part), Action (on a part a screen reader can press), Cache, and
// their properties through
// org.freedesktop.DBus.Properties (and Introspectable, for D-Bus tools); and
// the events the program sends: a part's new name, a window's activity.
#pragma once

#include <dbus/dbus.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "classlib/accessibility/atspi_tree.h"

namespace atspi {

struct Context {
  const Tree* tree = nullptr;
  std::string bus_name;      // ours on the accessibility bus
  std::string desktop_name;  // the registry's root, once it embedded us
  std::string desktop_path = kNullPath;
  // The registry's unique name as the bus last told it: the one peer that
  // may set the application's id.
  std::string registry_name;
  std::string application_name;
  int application_id = 0;  // the registry sets it
  // Where a window's client area starts on the screen; (0, 0) where the
  // window system does not say.
  std::function<std::pair<int, int>(backend::NativeWindow)> window_origin;
};

// The reply to a method call on one of our objects (an error for what is not
// ours or not known), or nullptr where none is due.
DBusMessage* Answer(DBusMessage* call, Context& context);

// object:property-change:accessible-name for the object, with its new name.
DBusMessage* NameChanged(const Context& context, const Object& object);

// object:state-changed:active and window:activate (or window:deactivate)
// for a frame whose window became active or stopped being it; either may be
// nullptr where it could not be made.
std::vector<DBusMessage*> ActiveChanged(const Context& context, const Object& frame);

}  // namespace atspi
