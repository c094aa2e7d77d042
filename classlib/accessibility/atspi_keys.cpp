// Keys to the registry's device event controller: one NotifyListenersSync
// call for each press and release, with the DeviceEvent a GTK 3 window sends
// for the same key, and a short wait for the answer during which the bus's
// requests are still answered (Orca may ask about us before it decides).
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "classlib/accessibility/accessibility.h"
#include "classlib/accessibility/atspi_bridge.h"
#include "classlib/accessibility/atspi_bus.h"
#include "classlib/accessibility/atspi_marshal.h"
#include "classlib/backend.h"

namespace atspi {
namespace {

// As long as GTK's AT-SPI bridge waits for the same call: a registry that
// does not answer by then is taken to have let the key through. Qt's 100 ms
// proved too short on a busy machine: Orca answers through the registry, and
// a key it took for a command (KP_Enter, where am I) closed the message box.
constexpr std::int64_t kAnswerWaitMilliseconds = 1000;

// A registry that missed the last wait is not waited for again until an
// answer comes: keys held down must not each cost the whole wait.
bool registry_late = false;

// GTK 3's event_string: the character a key types when it is a visible one
// (also with Ctrl held: "a" for Ctrl+A), otherwise the keysym's name ("Tab",
// "Shift_L", "space", "KP_Up").
std::string EventString(std::uint32_t keysym) {
  const std::uint32_t character = xkb_keysym_to_utf32(keysym);
  if (character > 0x20 && character != 0x7f && !(character >= 0x80 && character < 0xa0)) {
    char text[8] = {};
    if (xkb_keysym_to_utf8(keysym, text, sizeof text) > 1) return text;
  }
  char name[64] = {};
  return xkb_keysym_get_name(keysym, name, sizeof name) > 0 ? name : "";
}

DBusMessage* DeviceEvent(const accessibility::KeyEvent& key) {
  DBusMessage* call = dbus_message_new_method_call(
      "org.a11y.atspi.Registry", "/org/a11y/atspi/registry/deviceeventcontroller",
      "org.a11y.atspi.DeviceEventController", "NotifyListenersSync");
  if (!call) return nullptr;
  DBusMessageIter iter, event;
  dbus_message_iter_init_append(call, &iter);
  dbus_message_iter_open_container(&iter, DBUS_TYPE_STRUCT, nullptr, &event);
  AppendUint(&event, key.pressed ? 0 : 1);
  AppendInt(&event, static_cast<std::int32_t>(key.keysym));
  // The registry reads the struct as (uinnisb): keycode and modifiers are
  // 16-bit.
  dbus_int16_t keycode = static_cast<dbus_int16_t>(key.keycode);
  dbus_int16_t modifiers = static_cast<dbus_int16_t>(key.modifiers & 0xff);
  dbus_message_iter_append_basic(&event, DBUS_TYPE_INT16, &keycode);
  dbus_message_iter_append_basic(&event, DBUS_TYPE_INT16, &modifiers);
  AppendInt(&event, static_cast<std::int32_t>(key.timestamp & 0x7fffffff));
  const std::string text = EventString(key.keysym);
  AppendString(&event, text);
  // GTK 3 marks every key that has a string as text, names included.
  AppendBool(&event, !text.empty());
  dbus_message_iter_close_container(&iter, &event);
  return call;
}

}  // namespace

}  // namespace atspi

namespace accessibility {

bool PassKeyOn(const KeyEvent& key) {
  atspi::BusConnection* bus = atspi::ReadyBus();
  if (!bus) return false;
  DBusMessage* call = atspi::DeviceEvent(key);
  if (!call) return false;
  // Shared with the reply handler, which may run after a wait that gave up.
  auto answer = std::make_shared<std::optional<bool>>();
  bus->Call(call, [answer](DBusMessage* reply) {
    atspi::registry_late = false;
    dbus_bool_t consumed = FALSE;
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN)
      dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &consumed, DBUS_TYPE_INVALID);
    *answer = consumed != FALSE;
  });
  if (!atspi::registry_late) {
    atspi::WaitOnBusAlone(backend::NowMilliseconds() + atspi::kAnswerWaitMilliseconds,
                          [&answer] { return answer->has_value(); });
  }
  if (answer->has_value()) return **answer;
  atspi::registry_late = true;
  return false;
}

}  // namespace accessibility
