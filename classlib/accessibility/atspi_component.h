// org.a11y.atspi.Component on the window parts: where each is, in screen,
// window or parent coordinates, and which part is at a point. Nothing can be
// moved, resized or focused from outside.
#pragma once

#include <dbus/dbus.h>

#include "classlib/accessibility/atspi_context.h"

namespace atspi {

DBusMessage* AnswerComponent(DBusMessage* call, const Context& context, const Object& object);

}  // namespace atspi
