// The X authority file, read within the start's deadline. libXau reads it
// with blocking reads and no end (XAUTHORITY=/dev/zero holds Xlib for good),
// so it is read here without blocking, up to a limit, and the entry for the
// display is chosen as libxcb has libXau choose it; Xlib is then handed that
// entry (XSetAuthorization) rather than reading the file again.
#pragma once

#include <cstdint>
#include <string>

namespace x11 {

// The families of addresses authority entries are for.
inline constexpr std::uint16_t kFamilyInternet = 0;
inline constexpr std::uint16_t kFamilyInternet6 = 6;
inline constexpr std::uint16_t kFamilyLocal = 256;  // address: this machine's host name
inline constexpr std::uint16_t kFamilyWild = 65535;

// A larger file is no authority file (a device, say).
inline constexpr std::size_t kLongestAuthorityFile = 1 << 20;

struct Authority {
  std::string file;     // the file's name, as the environment gives it; empty where none is named
  bool regular = true;  // a plain file, which Xlib could read again without blocking
  std::string name;     // the chosen entry's protocol ("MIT-MAGIC-COOKIE-1"); empty where none matched
  std::string data;
};

enum class AuthorityRead { kRead, kTooLong, kNoEnd, kQuit };

// Reads the file by the deadline and chooses the entry for the display
// `number` at `address` of `family`, preferring XDM-AUTHORIZATION-1 to
// MIT-MAGIC-COOKIE-1. A file that cannot be opened is no authority, as for
// libXau; kTooLong and kNoEnd for one that passes the limit or the deadline.
AuthorityRead ReadAuthority(std::uint16_t family, const std::string& address, const std::string& number,
                            std::int64_t deadline_milliseconds, Authority* authority);

}  // namespace x11
