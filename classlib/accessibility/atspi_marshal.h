// Writing AT-SPI's values into D-Bus messages: strings (always valid UTF-8,
// which libdbus insists on), object references (bus name, object path) and
// the small structs replies are made of.
#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <string>
#include <vector>

#include "classlib/accessibility/atspi_tree.h"

namespace atspi {

inline void AppendString(DBusMessageIter* iter, const std::string& text) {
  const char* value = dbus_validate_utf8(text.c_str(), nullptr) ? text.c_str() : "";
  dbus_message_iter_append_basic(iter, DBUS_TYPE_STRING, &value);
}

inline void AppendInt(DBusMessageIter* iter, std::int32_t value) {
  dbus_int32_t v = value;
  dbus_message_iter_append_basic(iter, DBUS_TYPE_INT32, &v);
}

inline void AppendUint(DBusMessageIter* iter, std::uint32_t value) {
  dbus_uint32_t v = value;
  dbus_message_iter_append_basic(iter, DBUS_TYPE_UINT32, &v);
}

inline void AppendBool(DBusMessageIter* iter, bool value) {
  dbus_bool_t v = value ? TRUE : FALSE;
  dbus_message_iter_append_basic(iter, DBUS_TYPE_BOOLEAN, &v);
}

// A (so) reference; an empty path is the null object.
inline void AppendReference(DBusMessageIter* iter, const std::string& bus_name, const std::string& path) {
  DBusMessageIter reference;
  dbus_message_iter_open_container(iter, DBUS_TYPE_STRUCT, nullptr, &reference);
  AppendString(&reference, path.empty() ? std::string() : bus_name);
  const char* object_path = path.empty() ? kNullPath : path.c_str();
  dbus_message_iter_append_basic(&reference, DBUS_TYPE_OBJECT_PATH, &object_path);
  dbus_message_iter_close_container(iter, &reference);
}

inline void AppendInts(DBusMessageIter* iter, const std::vector<std::int32_t>& values) {
  DBusMessageIter fields;
  dbus_message_iter_open_container(iter, DBUS_TYPE_STRUCT, nullptr, &fields);
  for (const std::int32_t value : values) AppendInt(&fields, value);
  dbus_message_iter_close_container(iter, &fields);
}

}  // namespace atspi
