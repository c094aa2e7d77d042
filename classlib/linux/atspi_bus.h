// One private D-Bus connection driven by the program's event wait: opened
// without waiting for the bus, its descriptors polled beside the window
// system's, replies matched to their calls, and dropped without a word when
// the bus goes away. Nothing here blocks and nothing here prints.
#pragma once

#include <dbus/dbus.h>
#include <poll.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace atspi {

class BusConnection {
 public:
  using ReplyHandler = std::function<void(DBusMessage* reply)>;  // a method return or an error
  using MessageHandler = std::function<void(DBusMessage* message)>;

  BusConnection() = default;
  ~BusConnection();
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  // Connects and says hello; `ready` runs once the bus has named us. False
  // when the address cannot be reached at all.
  bool Open(const std::string& address, std::function<void()> ready);
  // Closes now, or after the dispatch that is running.
  void Close();
  bool IsOpen() const { return connection_ != nullptr; }
  bool IsReady() const { return IsOpen() && !unique_name_.empty(); }
  const std::string& UniqueName() const { return unique_name_; }

  // Method calls and signals addressed to us; `lost` runs when the bus goes.
  void OnMessage(MessageHandler handler) { on_message_ = std::move(handler); }
  void OnLost(std::function<void()> lost) { on_lost_ = std::move(lost); }

  // Takes the message; the reply, if one ever comes, goes to `handler`.
  void Call(DBusMessage* message, ReplyHandler handler);
  // Takes the message.
  void Send(DBusMessage* message);

  void AddDescriptors(std::vector<pollfd>& fds);
  // `fds` holds what AddDescriptors added last, in order.
  void Dispatch(const pollfd* fds, std::size_t count);

 private:
  static dbus_bool_t AddWatch(DBusWatch* watch, void* data);
  static void RemoveWatch(DBusWatch* watch, void* data);
  static DBusHandlerResult Filter(DBusConnection* connection, DBusMessage* message, void* data);
  DBusHandlerResult Handle(DBusMessage* message);
  void DispatchQueued();
  void FinishIfClosed();

  DBusConnection* connection_ = nullptr;
  std::string unique_name_;
  std::vector<DBusWatch*> watches_;
  std::vector<DBusWatch*> polled_;  // the watches behind the last descriptors handed out
  std::map<std::uint32_t, ReplyHandler> pending_;
  MessageHandler on_message_;
  std::function<void()> on_lost_;
  int dispatching_ = 0;
  bool close_requested_ = false;
};

}  // namespace atspi
