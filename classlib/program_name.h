// The program's name, which the program hands to the class library once,
// before anything else (Application->Initialize). The library takes from it
// whatever it shows or reads under the program's name: the start of each
// line it says on standard error, the variables it reads, the names screen
// readers and the window system see.
#pragma once

#include <string>

namespace program_name {

void Set(std::string name);
// Empty until the program has named itself.
const std::string& Get();
// The environment variable named `suffix` under the program's name:
// "ZARNCPU_BACKEND" for "BACKEND".
std::string Variable(const std::string& suffix);
// One line on standard error, "name: reason", written at once (one write,
// no buffer that an ending program could lose).
void SayLine(const std::string& reason);

}  // namespace program_name
