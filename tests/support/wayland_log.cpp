#include "tests/support/wayland_log.h"

#include <cctype>

namespace window_test {
namespace {

bool NamePart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The log with libwayland 1.23's "interface#id" written as before 1.23,
// "interface@id".
std::string WithOldObjectNames(std::string log) {
  for (std::size_t i = 1; i + 1 < log.size(); ++i) {
    if (log[i] == '#' && NamePart(log[i - 1]) && std::isdigit(static_cast<unsigned char>(log[i + 1]))) {
      log[i] = '@';
    }
  }
  return log;
}

}  // namespace

bool Logged(const std::string& log, const std::string& text) {
  return WithOldObjectNames(log).find(text) != std::string::npos;
}

}  // namespace window_test
