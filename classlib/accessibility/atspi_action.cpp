// A push button's one action. Its press runs while the bus is being
// answered: it only notes that the button was pressed, and the window acts
// on it once the event wait returns.
#include "classlib/accessibility/atspi_action.h"

#include <cstring>

#include "classlib/accessibility/atspi_marshal.h"

namespace atspi {
namespace {

// What each action is called, without and with translation, and what it
// does; the program has no translations, so the localized name is English.
struct ActionText {
  const char* name;
  const char* localized_name;
  const char* description;
  const char* key_binding;  // the box has no mnemonic: Enter, Space and Escape close it alike
};
constexpr ActionText kClick{"click", "Click", "Clicks the button", ""};

bool Named(const char* member, const char* name) { return std::strcmp(member, name) == 0; }

}  // namespace

bool HasAction(const Object& object) { return !object.IsApplication() && object.Node().press != nullptr; }

int ActionCount(const Object& object) { return HasAction(object) ? 1 : 0; }

DBusMessage* AnswerAction(DBusMessage* call, const Object& object) {
  const char* member = dbus_message_get_member(call);
  DBusMessage* reply = nullptr;
  DBusMessageIter iter;
  if (Named(member, "GetActions")) {
    // (localized name, description, key binding) for each action.
    reply = dbus_message_new_method_return(call);
    DBusMessageIter actions, action;
    dbus_message_iter_init_append(reply, &iter);
    dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "(sss)", &actions);
    for (int i = 0; i < ActionCount(object); ++i) {
      dbus_message_iter_open_container(&actions, DBUS_TYPE_STRUCT, nullptr, &action);
      AppendString(&action, kClick.localized_name);
      AppendString(&action, kClick.description);
      AppendString(&action, kClick.key_binding);
      dbus_message_iter_close_container(&actions, &action);
    }
    dbus_message_iter_close_container(&iter, &actions);
    return reply;
  }
  // Every other member takes the action's index (its signature was checked).
  dbus_int32_t index = -1;
  dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID);
  const bool known = index >= 0 && index < ActionCount(object);
  if (Named(member, "DoAction")) {
    // The answer says whether the action ran: an index that names none did
    // nothing.
    if (known) object.Node().press();
    reply = dbus_message_new_method_return(call);
    dbus_message_iter_init_append(reply, &iter);
    AppendBool(&iter, known);
    return reply;
  }
  const char* text = Named(member, "GetName")            ? kClick.name
                     : Named(member, "GetLocalizedName") ? kClick.localized_name
                     : Named(member, "GetDescription")   ? kClick.description
                     : Named(member, "GetKeyBinding")    ? kClick.key_binding
                                                         : nullptr;
  if (!text) return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
  // There is no text to give for an action that is not there, as there is
  // no locale for a category that is not.
  if (!known) return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "no such action");
  reply = dbus_message_new_method_return(call);
  dbus_message_iter_init_append(reply, &iter);
  AppendString(&iter, text);
  return reply;
}

}  // namespace atspi
