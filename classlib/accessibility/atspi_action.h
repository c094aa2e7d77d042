// org.a11y.atspi.Action on the parts a screen reader can press (the message
// box's OK button): one action, named "click" as toolkits name a button's,
// which runs the part's press.
#pragma once

#include <dbus/dbus.h>

#include "classlib/accessibility/atspi_tree.h"

namespace atspi {

inline constexpr const char* kAction = "org.a11y.atspi.Action";

// Whether the object answers Action: only a part with a press does.
bool HasAction(const Object& object);
// How many actions the object has (its NActions property).
int ActionCount(const Object& object);

DBusMessage* AnswerAction(DBusMessage* call, const Object& object);

}  // namespace atspi
