/*
 * Builds, but does not send, the signal that a child of the root object came or went; the caller
 * owns the message, or gets null if libdbus cannot create it.
 */
#include "classlib/accessibility/atspi_dialog.h"

#include "classlib/accessibility/atspi_marshal.h"

namespace atspi {

DBusMessage* ChildrenChanged(const Context& context, const Object& child, int index, bool added) {
  DBusMessage* signal = dbus_message_new_signal(kRootPath, "org.a11y.atspi.Event.Object", "ChildrenChanged");
  if (!signal) return nullptr;
  DBusMessageIter iter, variant, properties;
  dbus_message_iter_init_append(signal, &iter);
  AppendString(&iter, added ? "add" : "remove");
  AppendInt(&iter, index);
  AppendInt(&iter, 0);
  // The variant's declared type has to match the struct that AppendReference writes into it.
  dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "(so)", &variant);
  AppendReference(&variant, context.bus_name, context.tree->PathOf(child));
  dbus_message_iter_close_container(&iter, &variant);
  dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{sv}", &properties);
  dbus_message_iter_close_container(&iter, &properties);
  return signal;
}

}  // namespace atspi
