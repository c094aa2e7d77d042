// What the program's accessible objects answer on the accessibility bus:
// org.a11y.atspi.Accessible, Application (on the root), Component (on every
// window part), Action (on a part a screen reader can press), Cache, and
// their properties through
// org.freedesktop.DBus.Properties (and Introspectable, for D-Bus tools); and
// the events the program sends: a part's new name, a window's activity.
#pragma once

#include <dbus/dbus.h>

#include <vector>

#include "classlib/accessibility/atspi_context.h"
#include "classlib/accessibility/atspi_tree.h"

namespace atspi {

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
