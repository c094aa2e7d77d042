// What `wintools tree` says a screen reader finds of a window.
#include "tests/wine/wine_tree.h"

#include <cstdio>
#include <sstream>

namespace window_test {

// Keeps the order of the output; lines of another shape, such as "window at" and "hit", are
// dropped silently.
std::vector<Accessible> ParseTree(const std::string& output) {
  std::vector<Accessible> objects;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // getline leaves the carriage return of a Windows line end, which would otherwise stick to the
    // name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto role_at = line.find(" role="), name_at = line.find(" name=");
    if (role_at == std::string::npos || name_at == std::string::npos) continue;
    Accessible object;
    object.what = line.substr(0, role_at);
    // The name runs to the end of the line, so it may hold spaces or be empty.
    object.name = line.substr(name_at + 6);
    int left = 0, top = 0, width = 0, height = 0;
    if (std::sscanf(line.c_str() + role_at, " role=%ld state=0x%lx at %d %d %d %d children=%ld", &object.role,
                    &object.state, &left, &top, &width, &height, &object.children) == 7) {
      // Sizes become edges: "at 10 20 30 40" gives 10, 20, 40, 60.
      object.box = Box{left, top, left + width, top + height};
      objects.push_back(object);
    }
  }
  return objects;
}

// Touching edges count as inside; an inner box without width or height never does.
bool Inside(const Box& inner, const Box& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom && inner.right > inner.left && inner.bottom > inner.top;
}

}  // namespace window_test
