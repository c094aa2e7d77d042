/*
 * Holds one process-wide name that the variable and error-line builders read afresh on each call,
 * so Set affects only what is built after it.
 */
#include "classlib/program_name.h"

#include <cctype>
#include <cstdio>
#include <utility>

namespace program_name {
namespace {

std::string name;

}  // namespace

void Set(std::string program) { name = std::move(program); }

const std::string& Get() { return name; }

std::string Variable(const std::string& suffix) {
  std::string variable;
  for (const char c : name) {
    // The cast matters because isalnum and toupper are undefined for negative char values;
    // "my-app" with "LOG" gives "MY_APP_LOG", and an empty name gives "_LOG".
    const auto byte = static_cast<unsigned char>(c);
    variable += std::isalnum(byte) ? static_cast<char>(std::toupper(byte)) : '_';
  }
  return variable + "_" + suffix;
}

void SayLine(const std::string& reason) {
  // Standard error is unbuffered: the line goes out in one write.
  const std::string line = (name.empty() ? "" : name + ": ") + reason + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace program_name
