// Finding the accessibility bus as toolkits do, registering the application
// with the registry there, answering requests, and telling of new names.
// The bus is, in order: AT_SPI_BUS_ADDRESS; the one the display publishes;
// the one the session bus's org.a11y.Bus names, asked only if that service
// is already running (no bus is started for us). A bus that comes later, or
// comes back, is watched for on the same thread: the session bus stays
// open, telling when org.a11y.Bus gets an owner, and the display tells when
// its address changes; after a lost bus, both are looked at once again.
#include "classlib/accessibility/atspi_bridge.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "classlib/accessibility/atspi_bus.h"
#include "classlib/accessibility/atspi_dialog.h"
#include "classlib/accessibility/atspi_objects.h"
#include "classlib/linux/event_wait.h"

namespace atspi {
namespace {

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kSocket = "org.a11y.atspi.Socket";

struct Bridge {
  Tree tree;
  Context context;
  WindowSystemHooks hooks;
  BusConnection session;  // watched for the accessibility bus's launcher
  BusConnection bus;
  std::string named_address;  // AT_SPI_BUS_ADDRESS, the only one where set
  bool asking = false;        // a GetAddress is on its way: never two at once
  bool looked_again = false;  // since the last loss: a failing bus is not tried in a loop
  linux_backend::SourceId bus_source = 0, session_source = 0;
  // The registry's unique name that accepted our Embed; empty until one did.
  std::string embedded_with;
  bool embedding = false;  // an Embed is on its way: never two at once
};

Bridge* bridge = nullptr;

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string ProgramName() {
  const std::string path = backend::ProgramPath();
  return path.substr(path.find_last_of('/') + 1);
}

// Tells the registry the application is here; it answers with the desktop,
// our parent.
void Embed() {
  Bridge& b = *bridge;
  if (b.embedding) return;
  DBusMessage* embed = dbus_message_new_method_call(kRegistry, kRootPath, kSocket, "Embed");
  if (!embed) return;
  DBusMessageIter iter, plug;
  dbus_message_iter_init_append(embed, &iter);
  dbus_message_iter_open_container(&iter, DBUS_TYPE_STRUCT, nullptr, &plug);
  const char* name = b.bus.UniqueName().c_str();
  const char* path = kRootPath;
  dbus_message_iter_append_basic(&plug, DBUS_TYPE_STRING, &name);
  dbus_message_iter_append_basic(&plug, DBUS_TYPE_OBJECT_PATH, &path);
  dbus_message_iter_close_container(&iter, &plug);
  b.embedding = true;
  b.bus.Call(embed, [](DBusMessage* reply) {
    bridge->embedding = false;
    DBusMessageIter answer, desktop;
    if (dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
        !dbus_message_iter_init(reply, &answer) ||
        dbus_message_iter_get_arg_type(&answer) != DBUS_TYPE_STRUCT) {
      return;
    }
    dbus_message_iter_recurse(&answer, &desktop);
    const char* desktop_name = nullptr;
    const char* desktop_path = nullptr;
    if (dbus_message_iter_get_arg_type(&desktop) != DBUS_TYPE_STRING) return;
    dbus_message_iter_get_basic(&desktop, &desktop_name);
    if (!dbus_message_iter_next(&desktop) ||
        dbus_message_iter_get_arg_type(&desktop) != DBUS_TYPE_OBJECT_PATH)
      return;
    dbus_message_iter_get_basic(&desktop, &desktop_path);
    const char* sender = dbus_message_get_sender(reply);
    bridge->embedded_with = sender ? sender : "";
    bridge->context.desktop_name = desktop_name;
    bridge->context.desktop_path = desktop_path;
  });
}

void SendActiveChanged(const Object& frame) {
  for (DBusMessage* signal : ActiveChanged(bridge->context, frame)) {
    if (signal) bridge->bus.Send(signal);
  }
}

// Who owns the registry's name now; the bus answers before it passes our
// Embed on, so the registry's setting of our id finds its name known.
void AskRegistryOwner() {
  DBusMessage* ask =
      dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetNameOwner");
  if (!ask) return;
  const char* name = kRegistry;
  dbus_message_append_args(ask, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
  bridge->bus.Call(ask, [](DBusMessage* reply) {
    const char* owner = nullptr;
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
        dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID) && owner) {
      bridge->context.registry_name = owner;
    }
  });
}

// The bus's word that the registry's name has a new owner (or none).
void RegistryOwnerChanged(DBusMessage* signal) {
  const char *old_owner = nullptr, *new_owner = nullptr;
  if (!NameOwnerChange(signal, kRegistry, &old_owner, &new_owner)) return;
  // A registry that gives way never answers the Embed sent to it; one that
  // starts where there was none (started for that Embed) does.
  if (*old_owner && bridge->context.registry_name != new_owner) bridge->embedding = false;
  bridge->context.registry_name = new_owner;
}

void Connected() {
  Bridge& b = *bridge;
  b.context.bus_name = b.bus.UniqueName();
  // A registry that starts after us announces itself (Available): embed
  // again then, if it is the one that owns the registry's name and not the
  // one we are embedded with. The bus alone tells who that is.
  b.bus.AddMatch("type='signal',interface='org.a11y.atspi.Socket',member='Available'");
  b.bus.AddMatch(
      "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged'"
      ","
      "arg0='org.a11y.atspi.Registry'");
  AskRegistryOwner();
  Embed();
  // A window that became active before the bus answered is told of now.
  for (const Object& frame : b.tree.ActiveFrames()) SendActiveChanged(frame);
}

void OnBusMessage(DBusMessage* message) {
  Bridge& b = *bridge;
  if (dbus_message_is_signal(message, kSocket, "Available")) {
    // Anyone can send this signal; only the registry's own counts, and only
    // from a registry that has not embedded us yet.
    const char* sender = dbus_message_get_sender(message);
    if (sender && *sender && b.context.registry_name == sender && b.embedded_with != sender) Embed();
    return;
  }
  if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
    RegistryOwnerChanged(message);
    return;
  }
  if (DBusMessage* reply = Answer(message, b.context)) b.bus.Send(reply);
}

void LookAgain();

// At most one connection at a time, and so one registration.
void ConnectBus(const std::string& address) {
  Bridge& b = *bridge;
  if (b.bus.IsOpen()) return;
  b.bus.Open(address, [] {
    bridge->looked_again = false;
    Connected();
  });
}

// Asks the session bus's org.a11y.Bus where the accessibility bus is; the
// service is not started for the question.
void AskForAddress() {
  Bridge& b = *bridge;
  if (!b.session.IsReady() || b.asking || b.bus.IsOpen()) return;
  DBusMessage* ask =
      dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
  if (!ask) return;
  dbus_message_set_auto_start(ask, FALSE);
  b.asking = true;
  b.session.Call(ask, [](DBusMessage* reply) {
    bridge->asking = false;
    const char* address = nullptr;
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
        dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID) && address &&
        *address) {
      ConnectBus(address);
    }
  });
}

// The environment's address where it names one; else the display's where
// it publishes one, else the session bus's.
void LookForBus() {
  Bridge& b = *bridge;
  if (b.bus.IsOpen()) return;
  if (!b.named_address.empty()) {
    ConnectBus(b.named_address);
    return;
  }
  if (b.hooks.display_bus_address) {
    if (const std::string address = b.hooks.display_bus_address(); !address.empty()) {
      ConnectBus(address);
      if (b.bus.IsOpen()) return;
    }
  }
  AskForAddress();
}

// Once after each loss; the next look waits for word that the bus is back.
void LookAgain() {
  if (std::exchange(bridge->looked_again, true)) return;
  LookForBus();
}

// The session bus's word that org.a11y.Bus has a new owner: a launcher that
// started, or started again.
void OnSessionMessage(DBusMessage* message) {
  if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
    const char *old_owner = nullptr, *new_owner = nullptr;
    if (NameOwnerChange(message, "org.a11y.Bus", &old_owner, &new_owner) && *new_owner) {
      bridge->looked_again = false;
      AskForAddress();
    }
    return;
  }
  bridge->session.Refuse(message);
}

// The session bus, kept open while the program runs: the launcher's name
// watched first, then asked.
void WatchSessionBus() {
  Bridge& b = *bridge;
  b.session.OnMessage(OnSessionMessage);
  b.session.Open(Variable("DBUS_SESSION_BUS_ADDRESS"), [] {
    bridge->session.AddMatch(
        "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
        "member='NameOwnerChanged',arg0='org.a11y.Bus'");
    AskForAddress();
  });
}

}  // namespace

void Start(WindowSystemHooks hooks) {
  Stop();
  bridge = new Bridge;
  // The bus first: the session's answer may open it, and its descriptors
  // then come with the next turn.
  bridge->bus_source = linux_backend::AddEventSource(SourceOf(bridge->bus));
  bridge->session_source = linux_backend::AddEventSource(SourceOf(bridge->session));
  bridge->context.tree = &bridge->tree;
  bridge->context.application_name = ProgramName();
  bridge->context.window_origin = std::move(hooks.window_origin);
  bridge->hooks = std::move(hooks);
  bridge->bus.OnMessage(OnBusMessage);
  bridge->bus.OnLost([] {
    bridge->context.desktop_name.clear();
    bridge->context.desktop_path = kNullPath;
    bridge->context.registry_name.clear();
    bridge->embedded_with.clear();
    bridge->embedding = false;
    LookAgain();
  });
  // An address the environment names is the only one.
  bridge->named_address = Variable("AT_SPI_BUS_ADDRESS");
  if (!bridge->named_address.empty()) {
    LookForBus();
    return;
  }
  if (bridge->hooks.watch_display_bus_address) {
    bridge->hooks.watch_display_bus_address([] {
      if (!bridge) return;
      bridge->looked_again = false;
      LookForBus();
    });
  }
  LookForBus();
  WatchSessionBus();
}

void Stop() {
  if (!bridge) return;
  linux_backend::RemoveEventSource(bridge->bus_source);
  linux_backend::RemoveEventSource(bridge->session_source);
  delete bridge;
  bridge = nullptr;
}

BusConnection* ReadyBus() { return bridge && bridge->bus.IsReady() ? &bridge->bus : nullptr; }

void WaitOnBusAlone(std::int64_t deadline_milliseconds, const std::function<bool()>& done) {
  if (!bridge) return;
  linux_backend::WaitForSourceAlone(bridge->bus_source, deadline_milliseconds,
                                    [&done] { return done() || !bridge->bus.IsOpen(); });
}

}  // namespace atspi

// The accessibility seam, served over AT-SPI.
namespace accessibility {

using namespace atspi;

void SetTree(backend::NativeWindow window, const std::vector<accessibility::Node>& nodes) {
  if (bridge) bridge->tree.Set(window, nodes);
}

void WindowShown(backend::NativeWindow window) {
  if (bridge) bridge->tree.Shown(window);
}

void WindowGone(backend::NativeWindow window) {
  if (bridge) bridge->tree.Forget(window);
}

void NameChanged(backend::NativeWindow window, int node, const std::string& name) {
  if (!bridge) return;
  const auto object = bridge->tree.Rename(window, node, name);
  if (!object || !bridge->bus.IsReady()) return;
  if (DBusMessage* signal = atspi::NameChanged(bridge->context, *object)) bridge->bus.Send(signal);
}

void WindowActivated(backend::NativeWindow window, bool active) {
  if (!bridge) return;
  const auto frame = bridge->tree.Activate(window, active);
  if (frame && bridge->bus.IsReady()) SendActiveChanged(*frame);
}

namespace {

// The window's frame and its place among the application's children.
std::optional<std::pair<Object, int>> FrameOf(backend::NativeWindow window) {
  const std::vector<Object> frames = bridge->tree.Children(Object{});
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].window->window == window) return std::pair{frames[i], static_cast<int>(i)};
  }
  return std::nullopt;
}

void SendChildrenChanged(backend::NativeWindow window, bool added) {
  const auto frame = FrameOf(window);
  if (!frame || !bridge->bus.IsReady()) return;
  if (DBusMessage* signal = ChildrenChanged(bridge->context, frame->first, frame->second, added))
    bridge->bus.Send(signal);
}

}  // namespace

void DialogShown(backend::NativeWindow window, const std::vector<accessibility::Node>& nodes) {
  if (!bridge) return;
  bridge->tree.Set(window, nodes);
  bridge->tree.Shown(window);
  SendChildrenChanged(window, true);
}

void DialogGone(backend::NativeWindow window) {
  if (!bridge) return;
  WindowActivated(window, false);
  SendChildrenChanged(window, false);
  bridge->tree.Forget(window);
}

}  // namespace accessibility
