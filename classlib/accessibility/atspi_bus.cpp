// A D-Bus connection of the program's own over a non-blocking unix socket,
// polled by the program's event wait. The handshake is the one every bus
// takes from a local client: a NUL byte, "AUTH EXTERNAL <uid in hex>", the
// bus's "OK <guid>", "BEGIN", then messages (the first of them Hello).
#include "classlib/accessibility/atspi_bus.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace atspi {
namespace {

// Between two tries of a socket whose listen backlog is full: the kernel
// tells no one when room frees up.
constexpr std::int64_t kRetryMilliseconds = 100;
// Bytes waiting to go out before the bus counts as not reading them; the
// incoming side is bounded by the protocol's largest message.
constexpr std::size_t kMaxQueuedBytes = 16u << 20;
constexpr std::size_t kMaxEarlyMessages = 16;
// The handshake's lines are short; a peer that sends an endless line is not
// a bus.
constexpr std::size_t kMaxAuthLine = 1024;
// How much one turn of the event wait reads, so that a flood of messages
// leaves room for the window's events between turns.
constexpr std::size_t kReadPerTurn = 1u << 20;

std::int64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// The user id as EXTERNAL wants it: its decimal digits, each byte in hex.
std::string HexUserId() {
  const std::string decimal = std::to_string(geteuid());
  std::string hex;
  char byte[3];
  for (const char digit : decimal) {
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(digit));
    hex += byte;
  }
  return hex;
}

}  // namespace

BusConnection::~BusConnection() {
  handling_ = 0;
  on_lost_ = nullptr;
  Close();
}

bool BusConnection::Open(const std::string& address, std::function<void()> ready) {
  Close();
  candidates_ = LocalSockets(address);
  if (candidates_.empty()) return false;
  timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timer_ < 0) return false;
  candidate_ = 0;
  next_serial_ = 1;
  deadline_ = MonotonicMilliseconds() + kStartMilliseconds;
  ArmTimer(deadline_);
  if (!ConnectNext()) {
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
  Call(hello, [this, ready = std::move(ready)](DBusMessage* reply) {
    const char* name = nullptr;
    if (dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
        !dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) || !name ||
        !*name) {
      Fail();
      return;
    }
    unique_name_ = name;
    ArmTimer(0);
    if (ready) ready();
  });
  return IsOpen();
}

bool BusConnection::ConnectNext() {
  for (; candidate_ < candidates_.size(); ++candidate_) {
    if (socket_ < 0) socket_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket_ < 0) return false;
    const LocalSocket& target = candidates_[candidate_];
    if (connect(socket_, reinterpret_cast<const sockaddr*>(&target.address), target.length) == 0) {
      Connected();
      return true;
    }
    if (errno == EINPROGRESS) {
      stage_ = Stage::kConnecting;
      return true;
    }
    if (errno == EAGAIN) {
      stage_ = Stage::kRetrying;
      ArmTimer(std::min(MonotonicMilliseconds() + kRetryMilliseconds, deadline_));
      return true;
    }
    close(socket_);
    socket_ = -1;
  }
  return false;
}

void BusConnection::Connected() {
  stage_ = Stage::kAuthenticating;
  ArmTimer(deadline_);
  out_.assign(1, '\0');
  out_ += "AUTH EXTERNAL " + HexUserId() + "\r\n";
  Flush();
}

void BusConnection::Close() {
  if (socket_ < 0 && timer_ < 0) return;
  if (handling_ > 0) {
    close_requested_ = true;
    return;
  }
  if (socket_ >= 0) close(socket_);
  if (timer_ >= 0) close(timer_);
  socket_ = timer_ = -1;
  candidates_.clear();
  in_.clear();
  out_.clear();
  in_start_ = 0;
  before_begin_.clear();
  pending_.clear();
  unique_name_.clear();
  polled_ = 0;
  close_requested_ = lost_ = false;
}

void BusConnection::Fail() {
  const bool was_open = IsOpen() || timer_ >= 0;
  if (handling_ > 0) {
    lost_ = lost_ || was_open;
    close_requested_ = true;
    return;
  }
  Close();
  if (was_open && on_lost_) on_lost_();
}

void BusConnection::ArmTimer(std::int64_t milliseconds) {
  if (timer_ < 0) return;
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(milliseconds / 1000);
  when.it_value.tv_nsec = static_cast<long>(milliseconds % 1000) * 1'000'000;
  timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
}

void BusConnection::Call(DBusMessage* message, ReplyHandler handler) {
  dbus_uint32_t serial = 0;
  Queue(message, &serial);
  if (!serial) return;
  pending_[serial] = std::move(handler);
  // A bus that never answers does not make the program grow: the oldest
  // call waited for is forgotten.
  if (pending_.size() > kMaxPendingCalls) pending_.erase(pending_.begin());
}

void BusConnection::Send(DBusMessage* message) { Queue(message, nullptr); }

void BusConnection::AddMatch(const char* rule) {
  DBusMessage* match =
      dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "AddMatch");
  if (!match) return;
  dbus_message_append_args(match, DBUS_TYPE_STRING, &rule, DBUS_TYPE_INVALID);
  dbus_message_set_no_reply(match, TRUE);
  Send(match);
}

void BusConnection::Refuse(DBusMessage* call) {
  if (dbus_message_get_type(call) != DBUS_MESSAGE_TYPE_METHOD_CALL || dbus_message_get_no_reply(call)) return;
  if (DBusMessage* error = dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such method"))
    Send(error);
}

void BusConnection::Queue(DBusMessage* message, dbus_uint32_t* serial) {
  if (serial) *serial = 0;
  if (!IsOpen() || close_requested_) {
    dbus_message_unref(message);
    return;
  }
  const dbus_uint32_t number = next_serial_++;
  if (next_serial_ == 0) next_serial_ = 1;
  dbus_message_set_serial(message, number);
  char* bytes = nullptr;
  int length = 0;
  const bool made = dbus_message_marshal(message, &bytes, &length);
  dbus_message_unref(message);
  if (!made) return;
  std::string wire(bytes, static_cast<std::size_t>(length));
  dbus_free(bytes);
  if (stage_ != Stage::kRunning) {
    if (before_begin_.size() >= kMaxEarlyMessages) return;
    before_begin_.push_back(std::move(wire));
  } else {
    if (out_.size() + wire.size() > kMaxQueuedBytes) {
      Fail();
      return;
    }
    out_ += wire;
    Flush();
  }
  if (serial) *serial = number;
}

void BusConnection::Flush() {
  while (socket_ >= 0 && !out_.empty()) {
    const ssize_t sent = send(socket_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      out_.erase(0, static_cast<std::size_t>(sent));
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      Fail();
      return;
    }
  }
}

void BusConnection::Read() {
  std::size_t taken = 0;
  char chunk[65536];
  while (taken < kReadPerTurn) {
    const ssize_t got = recv(socket_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got > 0) {
      in_.append(chunk, static_cast<std::size_t>(got));
      taken += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {  // the bus closed the connection, or it broke
      Fail();
      return;
    }
  }
  if (stage_ == Stage::kAuthenticating && !TakeAuthAnswer()) return;
  if (stage_ == Stage::kRunning) TakeMessages();
}

bool BusConnection::TakeAuthAnswer() {
  const std::size_t end = in_.find("\r\n", in_start_);
  if (end == std::string::npos) {
    if (in_.size() - in_start_ > kMaxAuthLine) Fail();
    return false;
  }
  const std::string line = in_.substr(in_start_, end - in_start_);
  in_start_ = end + 2;
  // Anything but OK (REJECTED, ERROR, DATA for a mechanism we did not ask
  // for) ends it: this client speaks EXTERNAL only.
  if (line.rfind("OK ", 0) != 0) {
    Fail();
    return false;
  }
  stage_ = Stage::kRunning;
  out_ += "BEGIN\r\n";
  for (const std::string& wire : before_begin_) out_ += wire;
  before_begin_.clear();
  Flush();
  return true;
}

void BusConnection::TakeMessages() {
  while (socket_ >= 0 && !close_requested_) {
    const std::size_t available = in_.size() - in_start_;
    if (available < DBUS_MINIMUM_HEADER_SIZE) break;  // the fixed part of a header
    const char* start = in_.data() + in_start_;
    const int needed = dbus_message_demarshal_bytes_needed(start, DBUS_MINIMUM_HEADER_SIZE);
    if (needed < 0 || needed > DBUS_MAXIMUM_MESSAGE_LENGTH) {
      Fail();
      break;
    }
    if (needed == 0 || available < static_cast<std::size_t>(needed)) break;
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* message = dbus_message_demarshal(start, needed, &error);
    dbus_error_free(&error);
    in_start_ += static_cast<std::size_t>(needed);
    if (!message) {
      Fail();
      break;
    }
    Handle(message);
    dbus_message_unref(message);
  }
  if (in_start_ > 0 && socket_ >= 0) {
    in_.erase(0, in_start_);
    in_start_ = 0;
    // A flood's buffer is not kept for good.
    if (in_.empty() && in_.capacity() > (64u << 10)) in_.shrink_to_fit();
  }
}

void BusConnection::Handle(DBusMessage* message) {
  switch (dbus_message_get_type(message)) {
    case DBUS_MESSAGE_TYPE_METHOD_RETURN:
    case DBUS_MESSAGE_TYPE_ERROR: {
      const auto found = pending_.find(dbus_message_get_reply_serial(message));
      if (found == pending_.end()) return;
      const ReplyHandler handler = std::move(found->second);
      pending_.erase(found);
      if (handler) handler(message);
      return;
    }
    case DBUS_MESSAGE_TYPE_SIGNAL:
    case DBUS_MESSAGE_TYPE_METHOD_CALL:
      // Nothing is handled before the bus has named us: only the bus itself
      // speaks to a connection that has not said hello.
      if (!unique_name_.empty() && on_message_) on_message_(message);
      return;
    default: return;
  }
}

void BusConnection::AddDescriptors(std::vector<pollfd>& fds) {
  polled_ = 0;
  if (timer_ < 0) return;
  short events = 0;
  switch (stage_) {
    case Stage::kConnecting: events = POLLOUT; break;
    case Stage::kRetrying: break;
    case Stage::kAuthenticating:
    case Stage::kRunning: events = static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)); break;
  }
  if (socket_ >= 0 && events) {
    fds.push_back({socket_, events, 0});
    polled_ |= 1;
  }
  fds.push_back({timer_, POLLIN, 0});
  polled_ |= 2;
}

void BusConnection::Dispatch(const pollfd* fds, std::size_t count) {
  const short polled = std::exchange(polled_, 0);
  std::size_t at = 0;
  short socket_events = 0, timer_events = 0;
  if ((polled & 1) && at < count) socket_events = fds[at++].revents;
  if ((polled & 2) && at < count) timer_events = fds[at++].revents;
  ++handling_;
  if (socket_events && socket_ >= 0) {
    if (stage_ == Stage::kConnecting) {
      int error = 0;
      socklen_t size = sizeof error;
      if (getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
        Connected();
      } else {
        close(socket_);
        socket_ = -1;
        ++candidate_;
        if (!ConnectNext()) Fail();
      }
    } else {
      if (socket_events & POLLOUT) Flush();
      if (socket_ >= 0 && !close_requested_ && (socket_events & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
        Read();
    }
  }
  if ((timer_events & POLLIN) && timer_ >= 0 && !close_requested_) {
    std::uint64_t expirations = 0;
    if (read(timer_, &expirations, sizeof expirations) < 0) expirations = 0;
    if (!IsReady() && MonotonicMilliseconds() >= deadline_) {
      // Not there in time: as if there were no bus.
      Fail();
    } else if (stage_ == Stage::kRetrying) {
      if (!ConnectNext()) Fail();
    }
    // A retry that now waits for its connect still answers to the deadline.
    if (!IsReady() && stage_ != Stage::kRetrying && !close_requested_) ArmTimer(deadline_);
  }
  --handling_;
  if (handling_ == 0 && close_requested_) {
    const bool lost = std::exchange(lost_, false);
    close_requested_ = false;
    Close();
    if (lost && on_lost_) on_lost_();
  }
}

linux_backend::EventSource SourceOf(BusConnection& connection) {
  return {.handle_pending = {},
          .prepare =
              [&connection](std::vector<pollfd>& fds) {
                connection.AddDescriptors(fds);
                return true;
              },
          .dispatch =
              [&connection](const pollfd* fds, std::size_t count) {
                connection.Dispatch(fds, count);
                return std::any_of(fds, fds + count, [](const pollfd& fd) { return fd.revents != 0; });
              }};
}

bool NameOwnerChange(DBusMessage* signal, const char* name, const char** old_owner, const char** new_owner) {
  const char* sender = dbus_message_get_sender(signal);
  const char* changed = nullptr;
  return dbus_message_is_signal(signal, DBUS_INTERFACE_DBUS, "NameOwnerChanged") && sender &&
         std::strcmp(sender, DBUS_SERVICE_DBUS) == 0 &&
         dbus_message_get_args(signal, nullptr, DBUS_TYPE_STRING, &changed, DBUS_TYPE_STRING, old_owner,
                               DBUS_TYPE_STRING, new_owner, DBUS_TYPE_INVALID) &&
         std::strcmp(changed, name) == 0;
}

}  // namespace atspi
