// The accessible objects' answers: Accessible, Application, Cache, the
// properties of each and what Introspect says of them. Component lives in
// atspi_component.cpp, Action in atspi_action.cpp.
#include "classlib/accessibility/atspi_objects.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "classlib/accessibility/atspi_action.h"
#include "classlib/accessibility/atspi_component.h"
#include "classlib/accessibility/atspi_marshal.h"
#include "classlib/program_name.h"

namespace atspi {
namespace {

// Most of these names serve three times and must stay in step: Interfaces advertises them,
// Signature keys its table by them, and AnswerCall compares a call's interface with them to choose
// the method that answers. The cache, properties and introspection names are not in what
// Interfaces returns.
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kCache = "org.a11y.atspi.Cache";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kIntrospectable = "org.freedesktop.DBus.Introspectable";
// The cache has a path of its own that is not looked up in the tree: AnswerCall compares against
// it before asking Find.
constexpr const char* kCachePath = "/org/a11y/atspi/cache";

constexpr const char* kToolkitVersion = "1.0";

// AT-SPI's state and relation numbers.
constexpr int kStateFocusable = 11, kStateFocused = 12;
// These are bit positions, not masks: States turns each into a word index and a shift.
constexpr int kStateActive = 1, kStateEnabled = 8, kStateSensitive = 24, kStateShowing = 25,
              kStateVisible = 30;
constexpr std::uint32_t kRelationLabelFor = 1, kRelationLabelledBy = 2;

// Pairs the object's path with our own bus name, so it suits objects of our tree. The registry's
// root lives under another bus name and is written by AppendParent directly.
void AppendObject(DBusMessageIter* iter, const Context& context, const Object& object) {
  AppendReference(iter, context.bus_name, context.tree->PathOf(object));
}

// Falls through three cases: a parent in the tree, then the registry's root for an object that has
// none there, then the null object while desktop_path still holds kNullPath, which is its value
// until the registry has embedded us.
void AppendParent(DBusMessageIter* iter, const Context& context, const Object& object) {
  if (const auto parent = context.tree->Parent(object)) {
    AppendObject(iter, context, *parent);
  } else if (context.desktop_path != kNullPath) {
    AppendReference(iter, context.desktop_name, context.desktop_path);
  } else {
    AppendReference(iter, "", "");
  }
}

// The application is tested before Node() is used, because its name is kept in the context and not
// in a node.
std::string NameOf(const Context& context, const Object& object) {
  return object.IsApplication() ? context.application_name : object.Node().name;
}

// The user's locale for one category, as the C library would choose it.
std::string Locale(const char* category) {
  // The first variable that is set and not empty wins, so an empty one does not hide the next.
  // With LC_ALL="", LC_MESSAGES unset and LANG="de_DE.UTF-8" the result is "de_DE.UTF-8".
  for (const char* variable : {"LC_ALL", category, "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return "C";
}

// Packs the state numbers into two 32-bit words, lowest numbers first. A push button in a shown,
// active window has 8, 24, 25, 30, 11 and 12, which gives 0x43001900 in the first word and 0 in
// the second.
std::vector<std::uint32_t> States(const Object& object) {
  std::vector<std::uint32_t> words(2, 0);
  // The application reports no states but still two words, so the array keeps its length. Leaving
  // here also keeps the lines below from following a window pointer for it.
  if (object.IsApplication()) return words;
  std::vector<int> states{kStateEnabled, kStateSensitive};
  if (object.window->shown) states.insert(states.end(), {kStateShowing, kStateVisible});
  // Being active belongs to node 0 of the window; other nodes of the same window do not repeat it.
  if (object.node == 0 && object.window->active) states.push_back(kStateActive);
  // A message box's button is its one control, and has the focus with it.
  if (object.Node().role == accessibility::Role::kPushButton) {
    states.push_back(kStateFocusable);
    if (object.window->active) states.push_back(kStateFocused);
  }
  // The division picks the word and the remainder the bit: state 30 is bit 30 of word 0, and a
  // state 33 would be bit 1 of word 1. A number of 64 or more would need a longer vector.
  for (const int state : states) words[static_cast<std::size_t>(state / 32)] |= 1u << (state % 32);
  return words;
}

// What is listed here has to agree with the conditions at the end of AnswerCall. An interface
// named here but refused there would be advertised and then answered with UnknownMethod.
std::vector<const char*> Interfaces(const Object& object) {
  if (object.IsApplication()) return {kAccessible, kApplication};
  if (HasAction(object)) return {kAccessible, kAction, kComponent};
  return {kAccessible, kComponent};
}

// The element type is spelled out because an empty list must still go out as an array of
// references; with no objects the loop writes nothing and the signature is unchanged.
void AppendObjects(DBusMessageIter* iter, const Context& context, const std::vector<Object>& objects) {
  DBusMessageIter array;
  dbus_message_iter_open_container(iter, DBUS_TYPE_ARRAY, "(so)", &array);
  for (const Object& object : objects) AppendObject(&array, context, object);
  dbus_message_iter_close_container(iter, &array);
}

// Writes an array of (relation number, targets) pairs. Each nested container is closed before its
// parent is written to again, as libdbus requires.
void AppendRelations(DBusMessageIter* iter, const Context& context, const Object& object) {
  DBusMessageIter relations;
  dbus_message_iter_open_container(iter, DBUS_TYPE_ARRAY, "(ua(so))", &relations);
  const std::pair<std::uint32_t, std::vector<Object>> sets[] = {
      {kRelationLabelFor, context.tree->LabelFor(object)},
      {kRelationLabelledBy, context.tree->LabelledBy(object)}};
  for (const auto& [type, targets] : sets) {
    // A relation without targets is left out altogether, so an object that neither labels nor is
    // labelled gets an empty array.
    if (targets.empty()) continue;
    DBusMessageIter relation;
    dbus_message_iter_open_container(&relations, DBUS_TYPE_STRUCT, nullptr, &relation);
    AppendUint(&relation, type);
    AppendObjects(&relation, context, targets);
    dbus_message_iter_close_container(&relations, &relation);
  }
  dbus_message_iter_close_container(iter, &relations);
}

// The D-Bus type of the object's property, or nullptr where it has none.
const char* PropertyType(const Object& object, const std::string& interface, const std::string& name) {
  // This is the one test of whether an object has a property, shared by Get, GetAll and Set. A new
  // property needs its type here, its value in AppendProperty and its name in the GetAll list. The
  // type must match what AppendProperty appends, because the variant is opened with it.
  if (interface == kAccessible) {
    if (name == "Name" || name == "Description" || name == "Locale" || name == "AccessibleId") return "s";
    if (name == "Parent") return "(so)";
    if (name == "ChildCount") return "i";
  } else if (interface == kApplication && object.IsApplication()) {
    if (name == "ToolkitName" || name == "Version" || name == "ToolkitVersion" || name == "AtspiVersion")
      return "s";
    if (name == "Id") return "i";
  } else if (interface == kAction && HasAction(object)) {
    if (name == "NActions") return "i";
  }
  return nullptr;
}

// Writes the property's value as a variant; false if the object has no such
// property.
bool AppendProperty(DBusMessageIter* iter, const Context& context, const Object& object,
                    const std::string& interface, const std::string& name) {
  const char* type = PropertyType(object, interface, name);
  // Leaves before anything is appended, so the caller can discard its reply and send an error
  // instead.
  if (!type) return false;
  DBusMessageIter variant;
  dbus_message_iter_open_container(iter, DBUS_TYPE_VARIANT, type, &variant);
  // The tests below look at the name alone. That is enough because PropertyType has already
  // matched the interface, and no property name is used by two of the interfaces. One of them must
  // write for each name PropertyType accepts, since a variant has to hold exactly one value.
  if (name == "Name") AppendString(&variant, NameOf(context, object));
  if (name == "Description" || name == "AccessibleId") AppendString(&variant, "");
  if (name == "Locale") AppendString(&variant, Locale("LC_MESSAGES"));
  if (name == "Parent") AppendParent(&variant, context, object);
  if (name == "ChildCount")
    AppendInt(&variant, static_cast<std::int32_t>(context.tree->Children(object).size()));
  // The class library under the program's name, as no other toolkit is.
  if (name == "ToolkitName") AppendString(&variant, program_name::Get() + "-classlib");
  if (name == "Version" || name == "ToolkitVersion") AppendString(&variant, kToolkitVersion);
  if (name == "AtspiVersion") AppendString(&variant, "2.1");
  if (name == "Id") AppendInt(&variant, context.application_id);
  if (name == "NActions") AppendInt(&variant, ActionCount(object));
  dbus_message_iter_close_container(iter, &variant);
  return true;
}

DBusMessage* Error(DBusMessage* call, const char* name, const char* text) {
  return dbus_message_new_error(call, name, text);
}

// Get and GetAll fill the reply made at the start; each other way out has to release it first. The
// context is not const because Set stores the application's id in it.
DBusMessage* AnswerProperties(DBusMessage* call, Context& context, const Object& object) {
  const char* member = dbus_message_get_member(call);
  const char* interface = nullptr;
  const char* name = nullptr;
  DBusMessage* reply = dbus_message_new_method_return(call);
  DBusMessageIter iter;
  dbus_message_iter_init_append(reply, &iter);
  if (std::strcmp(member, "Get") == 0 && dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface,
                                                               DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
    if (AppendProperty(&iter, context, object, interface, name)) return reply;
    dbus_message_unref(reply);
    return Error(call, DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
  }
  if (std::strcmp(member, "GetAll") == 0 &&
      dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID)) {
    // One list covers the three interfaces, and PropertyType picks out those that fit. Asked for
    // the Application interface on the application, it yields five entries: ToolkitName, Version,
    // ToolkitVersion, AtspiVersion and Id.
    static const char* const kNames[] = {"Name",           "Description",  "Parent",      "ChildCount",
                                         "Locale",         "AccessibleId", "ToolkitName", "Version",
                                         "ToolkitVersion", "AtspiVersion", "Id",          "NActions"};
    DBusMessageIter entries;
    dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{sv}", &entries);
    for (const char* property : kNames) {
      // Skipping has to happen before the entry is opened, as a dictionary entry must have both
      // key and value. An interface without properties here, Component for one, gives an empty
      // dictionary and not an error.
      if (!PropertyType(object, interface, property)) continue;
      DBusMessageIter entry;
      dbus_message_iter_open_container(&entries, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
      AppendString(&entry, property);
      AppendProperty(&entry, context, object, interface, property);
      dbus_message_iter_close_container(&entries, &entry);
    }
    dbus_message_iter_close_container(&iter, &entries);
    return reply;
  }
  dbus_message_unref(reply);
  if (std::strcmp(member, "Set") == 0) {
    // The arguments are read without looking at their types because AnswerCall has already
    // compared the call with "ssv": two strings, then a variant that is entered by recursing.
    DBusMessageIter args, variant;
    dbus_message_iter_init(call, &args);
    dbus_message_iter_get_basic(&args, &interface);
    dbus_message_iter_next(&args);
    dbus_message_iter_get_basic(&args, &name);
    dbus_message_iter_next(&args);
    dbus_message_iter_recurse(&args, &variant);
    const char* type = PropertyType(object, interface, name);
    if (!type) return Error(call, DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
    // An unknown name has already been turned away, so setting "Name" on the Accessible interface
    // gets the read-only error while an invented name gets the unknown-property one. Getting past
    // this test also means the object is the application, since PropertyType knows "Id" for no
    // other.
    if (std::strcmp(interface, kApplication) != 0 || std::strcmp(name, "Id") != 0) {
      return Error(call, DBUS_ERROR_PROPERTY_READ_ONLY, "read-only property");
    }
    // The registry numbers the applications it embeds (it sets the id while
    // answering our Embed); no one else may, though toolkits let anyone.
    const char* sender = dbus_message_get_sender(call);
    // While the registry's name is still empty, every sender is refused. The null test has to come
    // before the comparison, because a std::string cannot be compared with a null pointer.
    if (context.registry_name.empty() || !sender || context.registry_name != sender) {
      return Error(call, DBUS_ERROR_ACCESS_DENIED, "only the registry sets the id");
    }
    // The signature "ssv" says nothing about what is inside the variant.
    // dbus_message_iter_get_basic writes as many bytes as the actual type has, so a string or a
    // 64-bit number would overrun the four bytes of `id`.
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_INT32) {
      return Error(call, DBUS_ERROR_INVALID_ARGS, "the id is an int32");
    }
    dbus_int32_t id = 0;
    dbus_message_iter_get_basic(&variant, &id);
    // From here on, reading the Id property returns this number.
    context.application_id = id;
    return dbus_message_new_method_return(call);
  }
  return Error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
}

// Each branch appends its results to a reply made beforehand, so the branch for unknown members
// must release it before answering with an error.
DBusMessage* AnswerAccessible(DBusMessage* call, Context& context, const Object& object) {
  const char* member = dbus_message_get_member(call);
  const Tree& tree = *context.tree;
  DBusMessage* reply = dbus_message_new_method_return(call);
  DBusMessageIter iter;
  dbus_message_iter_init_append(reply, &iter);
  if (std::strcmp(member, "GetChildAtIndex") == 0) {
    dbus_int32_t index = -1;
    dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID);
    const std::vector<Object> children = tree.Children(object);
    // An index outside the list gets the null object and not an error. With three children, 0 to 2
    // name a child, while 3 and -1 give the null reference.
    if (index >= 0 && index < static_cast<int>(children.size())) {
      AppendObject(&iter, context, children[static_cast<std::size_t>(index)]);
    } else {
      AppendReference(&iter, "", "");
    }
  } else if (std::strcmp(member, "GetChildren") == 0) {
    AppendObjects(&iter, context, tree.Children(object));
  } else if (std::strcmp(member, "GetIndexInParent") == 0) {
    AppendInt(&iter, tree.IndexInParent(object));
  } else if (std::strcmp(member, "GetRelationSet") == 0) {
    AppendRelations(&iter, context, object);
  } else if (std::strcmp(member, "GetRole") == 0) {
    AppendUint(&iter, RoleOf(object).role);
  } else if (std::strcmp(member, "GetRoleName") == 0 || std::strcmp(member, "GetLocalizedRoleName") == 0) {
    // Both members give the same string; the role name is not translated.
    AppendString(&iter, RoleOf(object).name);
  } else if (std::strcmp(member, "GetState") == 0) {
    DBusMessageIter words;
    dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "u", &words);
    for (const std::uint32_t word : States(object)) AppendUint(&words, word);
    dbus_message_iter_close_container(&iter, &words);
  } else if (std::strcmp(member, "GetAttributes") == 0) {
    // There are no attributes, but the empty dictionary is still opened and closed so that the
    // reply carries the type a{ss} a caller expects.
    DBusMessageIter attributes;
    dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{ss}", &attributes);
    dbus_message_iter_close_container(&iter, &attributes);
  } else if (std::strcmp(member, "GetApplication") == 0) {
    // A default-constructed Object stands for the application, so the answer is the same whichever
    // object was asked.
    AppendObject(&iter, context, Object{});
  } else if (std::strcmp(member, "GetInterfaces") == 0) {
    DBusMessageIter names;
    dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "s", &names);
    for (const char* name : Interfaces(object)) AppendString(&names, name);
    dbus_message_iter_close_container(&iter, &names);
  } else {
    dbus_message_unref(reply);
    return Error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
  }
  return reply;
}

DBusMessage* AnswerApplication(DBusMessage* call) {
  const char* member = dbus_message_get_member(call);
  DBusMessage* reply = dbus_message_new_method_return(call);
  DBusMessageIter iter;
  dbus_message_iter_init_append(reply, &iter);
  if (std::strcmp(member, "GetLocale") == 0) {
    // LC_MESSAGES, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME.
    static const char* const kCategories[] = {"LC_MESSAGES", "LC_COLLATE", "LC_CTYPE",
                                              "LC_MONETARY", "LC_NUMERIC", "LC_TIME"};
    // The number is used as a position in the table above, so the order of the names there
    // matters. It is unsigned and needs just the upper check: 5 gives LC_TIME, 6 is refused.
    dbus_uint32_t category = 0;
    dbus_message_get_args(call, nullptr, DBUS_TYPE_UINT32, &category, DBUS_TYPE_INVALID);
    if (category >= std::size(kCategories)) {
      dbus_message_unref(reply);
      return Error(call, DBUS_ERROR_INVALID_ARGS, "no such locale category");
    }
    AppendString(&iter, Locale(kCategories[category]));
  } else if (std::strcmp(member, "GetApplicationBusAddress") == 0) {
    // No connection of our own: clients stay on the bus.
    AppendString(&iter, "");
  } else {
    dbus_message_unref(reply);
    return Error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
  }
  return reply;
}

DBusMessage* AnswerCache(DBusMessage* call) {
  // AnswerCall sends calls for the cache's path here whatever their interface, so this test also
  // turns away Properties and Introspect calls on that path.
  if (!dbus_message_is_method_call(call, kCache, "GetItems")) {
    return Error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
  }
  // Clients ask each object what they need; nothing is handed out in bulk.
  DBusMessage* reply = dbus_message_new_method_return(call);
  DBusMessageIter iter, items;
  dbus_message_iter_init_append(reply, &iter);
  // The item's full type is written out because, with no items, it is all that tells a client what
  // kind of array this is.
  dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)", &items);
  dbus_message_iter_close_container(&iter, &items);
  return reply;
}

// Which interfaces an object has, for D-Bus tools; their members are in
// at-spi2-core's interface descriptions.
DBusMessage* AnswerIntrospect(DBusMessage* call, const Object& object) {
  if (!dbus_message_is_method_call(call, kIntrospectable, "Introspect")) {
    return Error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
  }
  std::string xml = "<node>";
  // The names are the constants from the top of the file and hold no characters that XML would
  // need escaped. The object's own name, which could, is not put in.
  for (const char* name : Interfaces(object)) xml += std::string("<interface name=\"") + name + "\"/>";
  xml += std::string("<interface name=\"") + kProperties + "\"/><interface name=\"" + kIntrospectable +
         "\"/></node>";
  DBusMessage* reply = dbus_message_new_method_return(call);
  DBusMessageIter iter;
  dbus_message_iter_init_append(reply, &iter);
  AppendString(&iter, xml);
  return reply;
}

// The arguments each member takes, as its D-Bus signature; nullptr for a
// member we do not know (answered as such).
const char* Signature(const std::string& interface, const char* member) {
  // An empty signature and a nullptr result mean different things: "" is a known member that takes
  // no arguments, so a call bringing some is refused, while nullptr makes AnswerCall skip the
  // check.
  struct Member {
    const char* interface;
    const char* name;
    const char* signature;
  };
  // A member that an answer method handles needs a row here as well. Without one its arguments
  // reach that method unchecked, and Set, for example, reads them without testing.
  static const Member kMembers[] = {
      {kAccessible, "GetChildAtIndex", "i"},
      {kAccessible, "GetChildren", ""},
      {kAccessible, "GetIndexInParent", ""},
      {kAccessible, "GetRelationSet", ""},
      {kAccessible, "GetRole", ""},
      {kAccessible, "GetRoleName", ""},
      {kAccessible, "GetLocalizedRoleName", ""},
      {kAccessible, "GetState", ""},
      {kAccessible, "GetAttributes", ""},
      {kAccessible, "GetApplication", ""},
      {kAccessible, "GetInterfaces", ""},
      {kApplication, "GetLocale", "u"},
      {kApplication, "GetApplicationBusAddress", ""},
      {kComponent, "Contains", "iiu"},
      {kComponent, "GetAccessibleAtPoint", "iiu"},
      {kComponent, "GetExtents", "u"},
      {kComponent, "GetPosition", "u"},
      {kComponent, "GetSize", ""},
      {kComponent, "GetLayer", ""},
      {kComponent, "GetMDIZOrder", ""},
      {kComponent, "GrabFocus", ""},
      {kComponent, "GetAlpha", ""},
      {kComponent, "SetExtents", "iiiiu"},
      {kComponent, "SetPosition", "iiu"},
      {kComponent, "SetSize", "ii"},
      {kComponent, "ScrollTo", "u"},
      {kComponent, "ScrollToPoint", "uii"},
      {kAction, "GetDescription", "i"},
      {kAction, "GetName", "i"},
      {kAction, "GetLocalizedName", "i"},
      {kAction, "GetKeyBinding", "i"},
      {kAction, "GetActions", ""},
      {kAction, "DoAction", "i"},
      {kCache, "GetItems", ""},
      {kProperties, "Get", "ss"},
      {kProperties, "GetAll", "s"},
      {kProperties, "Set", "ssv"},
      {kIntrospectable, "Introspect", ""},
  };
  for (const Member& known : kMembers) {
    // The member is handed to strcmp and must not be null; AnswerCall calls this function only
    // when there is one.
    if (interface == known.interface && std::strcmp(member, known.name) == 0) return known.signature;
  }
  return nullptr;
}

// Checks run in a fixed order: arguments, the cache's path, the object, then the interface. A call
// with wrong arguments to a path that does not exist is therefore told about the arguments.
DBusMessage* AnswerCall(DBusMessage* call, Context& context) {
  const char* path = dbus_message_get_path(call);
  const char* interface = dbus_message_get_interface(call);
  const char* member = dbus_message_get_member(call);
  // D-Bus lets a call leave out its interface. It then becomes "", which matches none of the
  // comparisons below, so on an existing object the call ends as an unknown method.
  const std::string wanted = interface ? interface : "";
  // Every answer below reads its arguments knowing they are there.
  const char* signature = member ? Signature(wanted, member) : nullptr;
  // GetChildAtIndex called with a "u" is answered with "GetChildAtIndex takes (i)". The temporary
  // string lives until the whole expression is done, long enough for libdbus to copy the text.
  if (signature && !dbus_message_has_signature(call, signature)) {
    return Error(call, DBUS_ERROR_INVALID_ARGS, (std::string(member) + " takes (" + signature + ")").c_str());
  }
  if (path && std::strcmp(path, kCachePath) == 0) return AnswerCache(call);
  const auto object = context.tree->Find(path);
  if (!object) return Error(call, DBUS_ERROR_UNKNOWN_OBJECT, "no such object");
  if (wanted == kProperties) return AnswerProperties(call, context, *object);
  if (wanted == kIntrospectable) return AnswerIntrospect(call, *object);
  if (wanted == kAccessible) return AnswerAccessible(call, context, *object);
  // From here the object must also offer the interface. Asking the application for Component, or a
  // window part for Application, falls to the unknown-method error even though Signature knows the
  // members.
  if (wanted == kApplication && object->IsApplication()) return AnswerApplication(call);
  if (wanted == kComponent && !object->IsApplication()) return AnswerComponent(call, context, *object);
  if (wanted == kAction && HasAction(*object)) return AnswerAction(call, *object);
  return Error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
}

}  // namespace

// The call stays the caller's: it is read here and not released. A reply returned is a new message
// that the caller has to release; nullptr means there is nothing to send, as for a signal or a
// method return.
DBusMessage* Answer(DBusMessage* call, Context& context) {
  if (dbus_message_get_type(call) != DBUS_MESSAGE_TYPE_METHOD_CALL) return nullptr;
  DBusMessage* reply = AnswerCall(call, context);
  // A caller that wants no reply still has its call carried out (the
  // registry's setting of the application's id, say).
  if (reply && dbus_message_get_no_reply(call)) {
    // Errors are dropped the same way as results when the caller asked for no reply.
    dbus_message_unref(reply);
    return nullptr;
  }
  return reply;
}

namespace {

// One event on the object: its detail, two numbers and a value (a string, or
// the integer 0 where `text` is null), with no properties beside them.
DBusMessage* Event(const Context& context, const Object& object, const char* interface, const char* member,
                   const char* detail, int detail1, const char* text) {
  const std::string path = context.tree->PathOf(object);
  // `path` is a named string so that the pointer stays valid during the call; libdbus copies it
  // into the message.
  DBusMessage* signal = dbus_message_new_signal(path.c_str(), interface, member);
  if (!signal) return nullptr;
  DBusMessageIter iter, variant, properties;
  dbus_message_iter_init_append(signal, &iter);
  AppendString(&iter, detail);
  AppendInt(&iter, detail1);
  AppendInt(&iter, 0);
  // The variant's declared type and the value appended below must agree, so both are chosen by
  // whether `text` is null. An empty string is not null and still goes out as a string.
  dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, text ? "s" : "i", &variant);
  if (text) {
    AppendString(&variant, text);
  } else {
    AppendInt(&variant, 0);
  }
  dbus_message_iter_close_container(&iter, &variant);
  // The last argument is an empty dictionary, which completes the body as siiva{sv}; leaving it
  // out would change the signal's signature.
  dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{sv}", &properties);
  dbus_message_iter_close_container(&iter, &properties);
  return signal;
}

}  // namespace

// Carries the name as it is now, so the node or the context must have been updated before this is
// called. For an object now named "Report" the body is "accessible-name", 0, 0 and the string
// "Report". The caller owns the signal, which is nullptr if it could not be made.
DBusMessage* NameChanged(const Context& context, const Object& object) {
  const std::string name = NameOf(context, object);
  return Event(context, object, "org.a11y.atspi.Event.Object", "PropertyChange", "accessible-name", 0,
               name.c_str());
}

// Reads the window's `active` flag, so the flag must already hold the new state, and `frame` must
// be an object with a window, not the application. A window that became active gives StateChanged
// with "active" and 1, then Activate with the window's name; one that lost it gives 0 and
// Deactivate. The caller owns both messages, and either may be nullptr.
std::vector<DBusMessage*> ActiveChanged(const Context& context, const Object& frame) {
  const bool active = frame.window->active;
  const std::string name = NameOf(context, frame);
  return {
      Event(context, frame, "org.a11y.atspi.Event.Object", "StateChanged", "active", active ? 1 : 0, nullptr),
      Event(context, frame, "org.a11y.atspi.Event.Window", active ? "Activate" : "Deactivate", "", 0,
            name.c_str())};
}

}  // namespace atspi
