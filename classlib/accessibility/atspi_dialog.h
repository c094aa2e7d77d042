// The event that tells screen readers a window joined the application or
// left it (object:children-changed on the application), as toolkits send it
// when a dialog opens and closes.
#pragma once

#include <dbus/dbus.h>

#include "classlib/accessibility/atspi_objects.h"

namespace atspi {

// `child` is the window's frame, `index` its place among the application's
// children (where it was, for one that left).
DBusMessage* ChildrenChanged(const Context& context, const Object& child, int index, bool added);

}  // namespace atspi
