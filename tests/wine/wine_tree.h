// What `wintools tree` says a screen reader finds of a window, as the Wine
// tests read it.
#pragma once

#include <string>
#include <vector>

#include "tests/support/face_checks.h"

namespace window_test {

// One object (or simple element) as `wintools tree` describes it.
struct Accessible {
  std::string what;  // client, parent, child 1, child 2
  long role = -1;
  unsigned long state = 0;
  Box box{};  // on the screen
  long children = 0;
  std::string name;
};

std::vector<Accessible> ParseTree(const std::string& output);

bool Inside(const Box& inner, const Box& outer);

}  // namespace window_test
