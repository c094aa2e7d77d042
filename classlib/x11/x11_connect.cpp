#include "classlib/x11/x11_connect.h"

#include <X11/Xlib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "classlib/backend.h"
#include "classlib/linux/deadline_wait.h"
#include "classlib/linux/shown_value.h"
#include "classlib/x11/x11_address.h"
#include "classlib/x11/x11_authority.h"

namespace x11 {
namespace {

using linux_backend::Waited;

constexpr std::string_view kMagicCookie = "MIT-MAGIC-COOKIE-1";
// A full backlog is tried again this often until the deadline.
constexpr std::int64_t kRetryMilliseconds = 20;

std::string Seconds() { return std::to_string(kStartLimitMilliseconds / 1000) + " s"; }

// How far a step came: done, or why not.
enum class Step { kDone, kNothing, kFull, kSilent, kClosed, kQuit, kFailed };

struct Outcome {
  Step step = Step::kDone;
  int error = 0;  // errno, for kFailed
};

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int fd() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// A local socket connects at once, is refused, or (its backlog full) says
// EAGAIN: tried again until the deadline.
Outcome ConnectLocal(const Endpoint& endpoint, std::int64_t deadline, Socket* connected) {
  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.fd() < 0) return {Step::kFailed, errno};
  for (;;) {
    if (connect(socket.fd(), reinterpret_cast<const sockaddr*>(&endpoint.local), endpoint.local_length) ==
        0) {
      *connected = std::move(socket);
      return {};
    }
    const int reason = errno;
    if (reason == EINTR) continue;
    if (reason == ENOENT || reason == ECONNREFUSED) return {Step::kNothing};
    if (reason != EAGAIN) return {Step::kFailed, reason};
    if (backend::NowMilliseconds() >= deadline) return {Step::kFull};
    const std::int64_t retry = std::min(deadline, backend::NowMilliseconds() + kRetryMilliseconds);
    if (linux_backend::WaitForDescriptor(-1, 0, retry) == Waited::kQuit) return {Step::kQuit};
  }
}

// Each of the host's addresses in turn, connected without blocking. The
// name's lookup is the resolver's, with its own time limits.
Outcome ConnectTcp(const Endpoint& endpoint, std::int64_t deadline, Socket* connected) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(endpoint.port);
  if (getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found) != 0) return {Step::kNothing};
  Outcome outcome{Step::kNothing};
  for (const addrinfo* each = found; each; each = each->ai_next) {
    Socket socket(
        ::socket(each->ai_family, each->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, each->ai_protocol));
    if (socket.fd() < 0) continue;
    if (connect(socket.fd(), each->ai_addr, each->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) continue;
      const Waited waited = linux_backend::WaitForDescriptor(socket.fd(), POLLOUT, deadline);
      if (waited == Waited::kQuit) {
        outcome = {Step::kQuit};
        break;
      }
      if (waited == Waited::kDeadline) {
        outcome = {Step::kFull};
        break;
      }
      int reason = 0;
      socklen_t length = sizeof reason;
      if (getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &reason, &length) != 0 || reason != 0) continue;
    }
    *connected = std::move(socket);
    outcome = {};
    break;
  }
  freeaddrinfo(found);
  return outcome;
}

// The family and address the authority entry is looked up by, from the
// server's end of the connection as libxcb takes them: this machine's host
// name for a local socket or the loopback, the server's address otherwise.
std::pair<std::uint16_t, std::string> AuthorityAddress(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
    if (peer.ss_family == AF_INET6) {
      const in6_addr& address = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
      const char* bytes = reinterpret_cast<const char*>(&address);
      if (IN6_IS_ADDR_V4MAPPED(&address)) {
        if (!(bytes[12] == 127 && bytes[13] == 0 && bytes[14] == 0 && bytes[15] == 1)) {
          return {kFamilyInternet, std::string(bytes + 12, 4)};
        }
      } else if (!IN6_IS_ADDR_LOOPBACK(&address)) {
        return {kFamilyInternet6, std::string(bytes, 16)};
      }
    } else if (peer.ss_family == AF_INET) {
      const in_addr& address = reinterpret_cast<const sockaddr_in&>(peer).sin_addr;
      if (address.s_addr != htonl(INADDR_LOOPBACK)) {
        return {kFamilyInternet, std::string(reinterpret_cast<const char*>(&address), 4)};
      }
    }
  }
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return {kFamilyLocal, host};
}

// The connection setup: little-endian, protocol 11.0, the authority's
// protocol name and data, each padded to four bytes.
std::string SetupRequest(const std::string& name, const std::string& data) {
  const auto little16 = [](std::string& out, std::size_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8 & 0xFF);
  };
  std::string request = {'l', 0};
  little16(request, 11);
  little16(request, 0);
  little16(request, name.size());
  little16(request, data.size());
  little16(request, 0);
  request += name + std::string(-name.size() & 3, '\0');
  request += data + std::string(-data.size() & 3, '\0');
  return request;
}

Outcome Send(int fd, const std::string& bytes, std::int64_t deadline) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t count = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count >= 0) {
      sent += static_cast<std::size_t>(count);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EPIPE || errno == ECONNRESET) return {Step::kClosed};
    if (errno != EAGAIN) return {Step::kFailed, errno};
    const Waited waited = linux_backend::WaitForDescriptor(fd, POLLOUT, deadline);
    if (waited == Waited::kQuit) return {Step::kQuit};
    if (waited == Waited::kDeadline) return {Step::kSilent};
  }
  return {};
}

// Appends to *bytes until it holds `size` of them.
Outcome Receive(int fd, std::size_t size, std::int64_t deadline, std::string* bytes) {
  while (bytes->size() < size) {
    char chunk[4096];
    const ssize_t count = recv(fd, chunk, std::min(sizeof chunk, size - bytes->size()), MSG_DONTWAIT);
    if (count > 0) {
      bytes->append(chunk, static_cast<std::size_t>(count));
      continue;
    }
    if (count == 0 || errno == ECONNRESET) return {Step::kClosed};
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return {Step::kFailed, errno};
    const Waited waited = linux_backend::WaitForDescriptor(fd, POLLIN, deadline);
    if (waited == Waited::kQuit) return {Step::kQuit};
    if (waited == Waited::kDeadline) return {Step::kSilent};
  }
  return {};
}

std::uint16_t Little16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Why the step failed, as the line says it; empty for a signal.
std::string Told(const Outcome& outcome) {
  const std::string display = "the X display " + DisplayName() + " ";
  switch (outcome.step) {
    case Step::kDone: return {};
    case Step::kNothing: return CannotOpenLine();
    case Step::kFull: return display + "did not accept the connection within " + Seconds();
    case Step::kSilent: return display + "did not answer within " + Seconds();
    case Step::kClosed: return display + "closed the connection";
    case Step::kQuit: return {};
    case Step::kFailed:
      return "cannot connect to the X display " + DisplayName() + ": " + std::strerror(outcome.error);
  }
  return {};
}

// Xlib is given what was chosen, so that it reads no authority file again
// where that could block: the cookie itself, or (a device or FIFO that held
// nothing for the display) an empty file in its place.
void HandOverAuthority(const Authority& authority) {
  if (authority.name == kMagicCookie) {
    std::string name = authority.name, data = authority.data;
    XSetAuthorization(name.data(), static_cast<int>(name.size()), data.data(), static_cast<int>(data.size()));
  } else if (!authority.regular) {
    setenv("XAUTHORITY", "/dev/null", 1);
  }
}

}  // namespace

std::string DisplayName() { return linux_backend::ShownVariable("DISPLAY"); }

std::string CannotOpenLine() {
  return "cannot open display " + DisplayName() + " (is an X server running and DISPLAY set?)";
}

bool CheckDisplayAnswers(std::int64_t deadline, std::string* error, int* held) {
  *held = -1;
  const char* name = std::getenv("DISPLAY");
  DisplayAddress address;
  if (!name || !ParseDisplayName(name, &address)) {
    *error = CannotOpenLine();
    return false;
  }
  // The first endpoint that listens; a later one only where the earlier had
  // nothing there, as libxcb goes on.
  Socket socket;
  Outcome reached{Step::kNothing};
  for (const Endpoint& endpoint : address.endpoints) {
    reached =
        endpoint.tcp ? ConnectTcp(endpoint, deadline, &socket) : ConnectLocal(endpoint, deadline, &socket);
    if (reached.step != Step::kNothing) break;
  }
  if (reached.step != Step::kDone) {
    *error = Told(reached);
    return false;
  }

  const auto [family, host] = AuthorityAddress(socket.fd());
  Authority authority;
  const AuthorityRead read = ReadAuthority(family, host, address.number, deadline, &authority);
  switch (read) {
    case AuthorityRead::kRead: break;
    case AuthorityRead::kQuit: error->clear(); return false;
    case AuthorityRead::kTooLong:
    case AuthorityRead::kNoEnd:
      *error = "cannot read the authority file " + linux_backend::Shown(authority.file, 200) +
               " for the X display " + DisplayName() + ": " +
               (read == AuthorityRead::kTooLong ? "it holds more than 1 MB"
                                                : "it did not end within " + Seconds());
      return false;
  }
  // A cookie is sent as it is; an XDM-AUTHORIZATION-1 entry is computed by
  // libxcb from the connection itself, so the check sends none and leaves a
  // refusal to Xlib's own attempt.
  const bool sends_cookie = authority.name == kMagicCookie;
  const std::string setup =
      sends_cookie ? SetupRequest(authority.name, authority.data) : SetupRequest({}, {});

  // The answer: a status (0 failed, 1 success, 2 authenticate), for the
  // first two the protocol's major version, and the length of what follows
  // in four-byte units; all of it is read, within the deadline.
  std::string answer;
  Outcome answered = Send(socket.fd(), setup, deadline);
  if (answered.step == Step::kDone) answered = Receive(socket.fd(), 8, deadline, &answer);
  const auto status = answer.empty() ? 0 : static_cast<unsigned char>(answer[0]);
  const bool is_x = answer.size() == 8 && (status == 2 || (status <= 1 && Little16(answer, 2) == 11));
  if (answered.step == Step::kDone && !is_x) {
    *error =
        "the X display " + DisplayName() + " is not an X server (its answer to the connection is not X's)";
    return false;
  }
  if (answered.step == Step::kDone)
    answered = Receive(socket.fd(), 8 + 4 * Little16(answer, 6), deadline, &answer);
  if (answered.step != Step::kDone) {
    *error = Told(answered);
    return false;
  }
  if (status != 1 && (sends_cookie || authority.name.empty())) {
    // The reason follows the header: its length in the second byte where
    // the connection failed, the rest of the answer where more is asked.
    const std::size_t length = status == 0 ? static_cast<unsigned char>(answer[1]) : answer.size() - 8;
    std::string reason = answer.substr(8, length);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\0')) reason.pop_back();
    *error =
        "the X display " + DisplayName() + " refused the connection: " + linux_backend::Shown(reason, 200);
    return false;
  }
  HandOverAuthority(authority);
  *held = socket.Release();
  return true;
}

}  // namespace x11
