#include "classlib/x11/x11_authority.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "classlib/linux/deadline_wait.h"

namespace x11 {
namespace {

// The protocols the connection can speak, best first, as libxcb lists them.
constexpr std::string_view kProtocols[] = {"XDM-AUTHORIZATION-1", "MIT-MAGIC-COOKIE-1"};

std::string FileName() {
  if (const char* named = std::getenv("XAUTHORITY")) return named;
  const char* home = std::getenv("HOME");
  return home ? std::string(home) + "/.Xauthority" : std::string();
}

// The whole file, read without blocking; what is read stays in *contents.
AuthorityRead ReadWhole(int fd, std::int64_t deadline, std::string* contents) {
  char chunk[16384];
  for (;;) {
    const ssize_t count = read(fd, chunk, sizeof chunk);
    if (count > 0) {
      contents->append(chunk, static_cast<std::size_t>(count));
      if (contents->size() > kLongestAuthorityFile) return AuthorityRead::kTooLong;
      continue;
    }
    if (count == 0) return AuthorityRead::kRead;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return AuthorityRead::kRead;  // as libXau: what was read counts
    switch (linux_backend::WaitForDescriptor(fd, POLLIN, deadline)) {
      case linux_backend::Waited::kReady: break;
      case linux_backend::Waited::kDeadline: return AuthorityRead::kNoEnd;
      case linux_backend::Waited::kQuit: return AuthorityRead::kQuit;
    }
  }
}

// One entry as libXau reads it: a big-endian family, then the address, the
// display number, the protocol's name and its data, each counted by a
// big-endian 16-bit length. False at the end or at an entry cut short.
struct Entry {
  std::uint16_t family = 0;
  std::string_view address, number, name, data;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool Next(Entry* entry) {
    return Short(&entry->family) && Counted(&entry->address) && Counted(&entry->number) &&
           Counted(&entry->name) && Counted(&entry->data);
  }

 private:
  bool Short(std::uint16_t* value) {
    if (text_.size() < 2) return false;
    *value = static_cast<std::uint16_t>(static_cast<unsigned char>(text_[0]) << 8 |
                                        static_cast<unsigned char>(text_[1]));
    text_.remove_prefix(2);
    return true;
  }
  bool Counted(std::string_view* value) {
    std::uint16_t length = 0;
    if (!Short(&length) || text_.size() < length) return false;
    *value = text_.substr(0, length);
    text_.remove_prefix(length);
    return true;
  }
  std::string_view text_;
};

}  // namespace

AuthorityRead ReadAuthority(std::uint16_t family, const std::string& address, const std::string& number,
                            std::int64_t deadline, Authority* authority) {
  *authority = Authority{};
  authority->file = FileName();
  if (authority->file.empty()) return AuthorityRead::kRead;
  // Not blocking on a FIFO or a device; no terminal taken as ours.
  const int fd = open(authority->file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return AuthorityRead::kRead;
  struct stat status{};
  authority->regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  std::string contents;
  const AuthorityRead read = ReadWhole(fd, deadline, &contents);
  close(fd);
  if (read != AuthorityRead::kRead) return read;

  // The first entry of the best protocol whose family and address match
  // (or either is wild) and whose number matches (or either is empty).
  Reader reader(contents);
  std::size_t best = std::size(kProtocols);
  for (Entry entry; best > 0 && reader.Next(&entry);) {
    const bool for_address = family == kFamilyWild || entry.family == kFamilyWild ||
                             (entry.family == family && entry.address == address);
    const bool for_number = number.empty() || entry.number.empty() || entry.number == number;
    if (!for_address || !for_number) continue;
    for (std::size_t protocol = 0; protocol < best; ++protocol) {
      if (entry.name != kProtocols[protocol]) continue;
      best = protocol;
      authority->name = entry.name;
      authority->data = entry.data;
      break;
    }
  }
  return AuthorityRead::kRead;
}

}  // namespace x11
