// A private D-Bus connection polled by the program's own event wait.
#include "classlib/linux/atspi_bus.h"

#include <algorithm>
#include <utility>

namespace atspi {

BusConnection::~BusConnection() {
  // Close only postpones itself while dispatching_ is above zero, and no later FinishIfClosed
  // could finish the job for a destroyed object, so the count is zeroed to make it tear down now.
  dispatching_ = 0;
  Close();
}

bool BusConnection::Open(const std::string& address, std::function<void()> ready) {
  Close();
  // An address that would start a bus of its own (autolaunch:) is not one we
  // were given: nothing is started on the program's behalf.
  if (address.empty() || address.find("autolaunch:") != std::string::npos) return false;
  DBusError error;
  dbus_error_init(&error);
  connection_ = dbus_connection_open_private(address.c_str(), &error);
  dbus_error_free(&error);
  if (!connection_) return false;
  // The program must outlive the bus: with this flag on, libdbus ends the process at a disconnect.
  dbus_connection_set_exit_on_disconnect(connection_, FALSE);
  close_requested_ = false;
  // libdbus calls AddWatch for the watches it already has while the functions are being set, so
  // watches_ is filled from here on.
  if (!dbus_connection_set_watch_functions(connection_, AddWatch, RemoveWatch, nullptr, this, nullptr) ||
      !dbus_connection_add_filter(connection_, Filter, this, nullptr)) {
    Close();
    return false;
  }
  // What dbus_bus_register does, without waiting for the answer.
  DBusMessage* hello =
      dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
  if (!hello) {
    Close();
    return false;
  }
  // The handler runs later, inside a dispatch. Until it stores the name, IsReady stays false
  // although IsOpen is true. A refused Hello closes the connection by our own request, so on_lost_
  // does not run for it.
  Call(hello, [this, ready = std::move(ready)](DBusMessage* reply) {
    const char* name = nullptr;
    if (dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
        !dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) || !name) {
      Close();
      return;
    }
    unique_name_ = name;
    dbus_bus_set_unique_name(connection_, name);
    if (ready) ready();
  });
  return IsOpen();
}

void BusConnection::Close() {
  if (!connection_) return;
  // libdbus is still working on this connection further up the stack. The request is only noted,
  // and FinishIfClosed carries it out once the dispatch loop has ended.
  if (dispatching_ > 0) {
    close_requested_ = true;
    return;
  }
  // connection_ is emptied first, so the object already counts as closed during the teardown.
  // Resetting the watch functions makes libdbus call RemoveWatch for what is left, which is why
  // watches_ is cleared after it. Handlers still in pending_ are dropped without being run.
  DBusConnection* connection = std::exchange(connection_, nullptr);
  dbus_connection_remove_filter(connection, Filter, this);
  dbus_connection_close(connection);
  dbus_connection_set_watch_functions(connection, nullptr, nullptr, nullptr, nullptr, nullptr);
  dbus_connection_unref(connection);
  watches_.clear();
  polled_.clear();
  pending_.clear();
  unique_name_.clear();
  close_requested_ = false;
}

// Sending assigns the serial that the reply will quote, and Handle looks the handler up by it. If
// the message cannot be sent, the handler is discarded unrun; our reference is released either
// way.
void BusConnection::Call(DBusMessage* message, ReplyHandler handler) {
  dbus_uint32_t serial = 0;
  if (connection_ && dbus_connection_send(connection_, message, &serial))
    pending_[serial] = std::move(handler);
  dbus_message_unref(message);
}

void BusConnection::Send(DBusMessage* message) {
  if (connection_) dbus_connection_send(connection_, message, nullptr);
  dbus_message_unref(message);
}

dbus_bool_t BusConnection::AddWatch(DBusWatch* watch, void* data) {
  static_cast<BusConnection*>(data)->watches_.push_back(watch);
  return TRUE;
}

void BusConnection::RemoveWatch(DBusWatch* watch, void* data) {
  auto& watches = static_cast<BusConnection*>(data)->watches_;
  watches.erase(std::remove(watches.begin(), watches.end(), watch), watches.end());
}

DBusHandlerResult BusConnection::Filter(DBusConnection*, DBusMessage* message, void* data) {
  return static_cast<BusConnection*>(data)->Handle(message);
}

DBusHandlerResult BusConnection::Handle(DBusMessage* message) {
  switch (dbus_message_get_type(message)) {
    case DBUS_MESSAGE_TYPE_METHOD_RETURN:
    case DBUS_MESSAGE_TYPE_ERROR: {
      const auto found = pending_.find(dbus_message_get_reply_serial(message));
      if (found == pending_.end()) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
      // Moved out and erased before it runs, so the handler can make further calls that add to
      // pending_, and a second reply with the same serial finds nothing.
      const ReplyHandler handler = std::move(found->second);
      pending_.erase(found);
      if (handler) handler(message);
      return DBUS_HANDLER_RESULT_HANDLED;
    }
    case DBUS_MESSAGE_TYPE_SIGNAL:
      // libdbus makes this signal itself when the connection drops. Close is postponed here, as a
      // dispatch is running, and leaves close_requested_ set, so FinishIfClosed does not report
      // the same loss again.
      if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
        Close();
        if (on_lost_) on_lost_();
        return DBUS_HANDLER_RESULT_HANDLED;
      }
      [[fallthrough]];
    case DBUS_MESSAGE_TYPE_METHOD_CALL:
      if (on_message_) on_message_(message);
      // Handled even for a method call, so libdbus sends no "unknown method" error of its own: any
      // answer has to come from on_message_.
      return DBUS_HANDLER_RESULT_HANDLED;
    default: return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }
}

void BusConnection::DispatchQueued() {
  ++dispatching_;
  // A handler may ask for a close at any message; the loop then stops before the next one.
  while (connection_ && !close_requested_ &&
         dbus_connection_dispatch(connection_) == DBUS_DISPATCH_DATA_REMAINS) {
  }
  --dispatching_;
  FinishIfClosed();
}

void BusConnection::FinishIfClosed() {
  if (!connection_) return;
  if (close_requested_ || !dbus_connection_get_is_connected(connection_)) {
    // Read before the flag is reset: only a connection that dropped by itself is reported through
    // on_lost_, not one closed on request.
    const bool lost = !close_requested_;
    close_requested_ = false;
    Close();
    if (lost && on_lost_) on_lost_();
  }
}

void BusConnection::AddDescriptors(std::vector<pollfd>& fds) {
  polled_.clear();
  // Messages already read into libdbus's queue would not wake poll, so they are handled before the
  // wait. That may close the connection, hence the second test.
  if (connection_ && dbus_connection_get_dispatch_status(connection_) == DBUS_DISPATCH_DATA_REMAINS) {
    DispatchQueued();
  }
  if (!connection_) return;
  for (DBusWatch* watch : watches_) {
    // A disabled watch must not be polled: a writable socket with nothing to send would end every
    // wait at once. polled_ grows together with fds, so that Dispatch can pair them by position.
    if (!dbus_watch_get_enabled(watch)) continue;
    const unsigned flags = dbus_watch_get_flags(watch);
    short events = 0;
    if (flags & DBUS_WATCH_READABLE) events |= POLLIN;
    if (flags & DBUS_WATCH_WRITABLE) events |= POLLOUT;
    fds.push_back({dbus_watch_get_unix_fd(watch), events, 0});
    polled_.push_back(watch);
  }
}

void BusConnection::Dispatch(const pollfd* fds, std::size_t count) {
  const std::vector<DBusWatch*> polled = std::exchange(polled_, {});
  for (std::size_t i = 0; i < count && i < polled.size() && connection_; ++i) {
    const short revents = fds[i].revents;
    if (!revents) continue;
    // A watch handled before this one may have taken it away.
    if (std::find(watches_.begin(), watches_.end(), polled[i]) == watches_.end()) continue;
    unsigned flags = 0;
    if (revents & POLLIN) flags |= DBUS_WATCH_READABLE;
    if (revents & POLLOUT) flags |= DBUS_WATCH_WRITABLE;
    if (revents & POLLHUP) flags |= DBUS_WATCH_HANGUP;
    if (revents & (POLLERR | POLLNVAL)) flags |= DBUS_WATCH_ERROR;
    dbus_watch_handle(polled[i], flags);
  }
  // Handling the watches only moves bytes in and out; the handlers for what was read run here.
  if (connection_) DispatchQueued();
}

}  // namespace atspi
