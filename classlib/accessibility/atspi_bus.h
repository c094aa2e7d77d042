// One D-Bus connection driven by the program's event wait: its socket
// connected without waiting, the handshake spoken, messages carried and
// replies matched to their calls, all from the descriptors polled beside the
// window system's; dropped without a word when the bus goes away or does not
// answer in time. Nothing here blocks and nothing here prints.
//
// Why the transport is ours and not libdbus's: dbus_connection_open_private
// connects a unix socket in blocking mode, so a bus whose listen backlog is
// full (or a peer that never accepts) would hold the program's one thread for
// good, and libdbus has no public call that takes a socket connected
// elsewhere. A check that the socket accepts before handing the address to
// libdbus would still leave a window in which the backlog fills; a helper
// thread or process would break the program's one thread; GDBus connects
// asynchronously but brings GLib's main loop. So the
// socket, the few lines of the handshake and the byte queues are ours, and
// libdbus only builds and reads messages (dbus_message_marshal and
// dbus_message_demarshal), as it does for everything else in the bridge.
#pragma once

#include <dbus/dbus.h>
#include <poll.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "classlib/accessibility/atspi_address.h"
#include "classlib/linux/event_wait.h"

namespace atspi {

class BusConnection {
 public:
  using ReplyHandler = std::function<void(DBusMessage* reply)>;  // a method return or an error
  using MessageHandler = std::function<void(DBusMessage* message)>;

  // How long the connect, the handshake and the bus's naming of us may take
  // together before the bus is given up as missing.
  static constexpr int kStartMilliseconds = 3000;
  // Replies waited for at once; the oldest call is forgotten past it.
  static constexpr std::size_t kMaxPendingCalls = 64;

  BusConnection() = default;
  ~BusConnection();
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  // Starts connecting to the first local socket the address names and says
  // hello; `ready` runs once the bus has named us. False when the address
  // names no local socket or none can be reached at all.
  bool Open(const std::string& address, std::function<void()> ready);
  // Closes now, or after the message being handled.
  void Close();
  bool IsOpen() const { return socket_ >= 0; }
  bool IsReady() const { return IsOpen() && !unique_name_.empty(); }
  const std::string& UniqueName() const { return unique_name_; }

  // Method calls and signals addressed to us; `lost` runs when the bus goes.
  void OnMessage(MessageHandler handler) { on_message_ = std::move(handler); }
  void OnLost(std::function<void()> lost) { on_lost_ = std::move(lost); }

  // Takes the message; the reply, if one ever comes, goes to `handler`.
  void Call(DBusMessage* message, ReplyHandler handler);
  // Takes the message.
  void Send(DBusMessage* message);
  // Asks the bus for the signals the rule names; no answer is waited for.
  void AddMatch(const char* rule);
  // Answers a method call that nothing here serves (unless it wants no
  // answer) with UnknownMethod.
  void Refuse(DBusMessage* call);

  void AddDescriptors(std::vector<pollfd>& fds);
  // `fds` holds what AddDescriptors added last, in order.
  void Dispatch(const pollfd* fds, std::size_t count);

 private:
  enum class Stage { kConnecting, kRetrying, kAuthenticating, kRunning };

  bool ConnectNext();
  void Connected();
  void Queue(DBusMessage* message, dbus_uint32_t* serial);
  void Flush();
  void Read();
  bool TakeAuthAnswer();
  void TakeMessages();
  void Handle(DBusMessage* message);
  void ArmTimer(std::int64_t milliseconds);
  void Fail();

  std::vector<LocalSocket> candidates_;
  std::size_t candidate_ = 0;
  int socket_ = -1;
  int timer_ = -1;  // wakes the wait for a retry or at the deadline
  std::int64_t deadline_ = 0;
  Stage stage_ = Stage::kConnecting;
  std::string in_, out_;
  std::size_t in_start_ = 0;               // where the unread part of in_ begins
  std::vector<std::string> before_begin_;  // messages made before the handshake ended
  dbus_uint32_t next_serial_ = 1;
  std::string unique_name_;
  std::map<dbus_uint32_t, ReplyHandler> pending_;
  MessageHandler on_message_;
  std::function<void()> on_lost_;
  short polled_ = 0;  // which of socket_ and timer_ the last descriptors were: bit 0, bit 1
  int handling_ = 0;
  bool close_requested_ = false;
  bool lost_ = false;  // the close asked for during handling is a loss of the bus
};

// A connection as a source of the program's event wait: what it polls
// depends on how far it has come.
linux_backend::EventSource SourceOf(BusConnection& connection);

// Whether `signal` is the bus's own NameOwnerChanged for `name` (anyone can
// send a signal of that name; only the bus's counts), with the owners it
// names: empty where there was none before, or is none now.
bool NameOwnerChange(DBusMessage* signal, const char* name, const char** old_owner, const char** new_owner);

}  // namespace atspi
