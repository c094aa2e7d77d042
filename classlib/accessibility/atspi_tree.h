// The accessible objects the program shows a screen reader: the application
// at the root, and below it each window's tree as the form described it
// (node 0 the frame, then its parts in depth-first order). Objects are named
// by D-Bus object paths: the root's is the one every client asks first, each
// node's is its window's serial number and its index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "classlib/accessibility/accessibility.h"
#include "classlib/backend.h"

namespace atspi {

inline constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
inline constexpr const char* kNullPath = "/org/a11y/atspi/null";

struct WindowTree {
  backend::NativeWindow window = nullptr;
  int serial = 0;
  bool shown = false;
  bool active = false;  // the window has the keyboard focus
  std::vector<accessibility::Node> nodes;
};

// The application (window == nullptr) or one node of a window.
struct Object {
  const WindowTree* window = nullptr;
  int node = -1;
  bool IsApplication() const { return window == nullptr; }
  const accessibility::Node& Node() const { return window->nodes[static_cast<std::size_t>(node)]; }
  bool operator==(const Object&) const = default;
};

// What AT-SPI calls a part's role, and the names that go with it.
struct RoleInfo {
  std::uint32_t role;
  const char* name;
};
RoleInfo RoleOf(const Object& object);

// The window trees the program has, in the order their windows were made.
class Tree {
 public:
  void Set(backend::NativeWindow window, const std::vector<accessibility::Node>& nodes);
  void Forget(backend::NativeWindow window);
  void Shown(backend::NativeWindow window);
  // The window's frame if its activity changed, or nothing.
  std::optional<Object> Activate(backend::NativeWindow window, bool active);
  // The frames of the windows that are active now.
  std::vector<Object> ActiveFrames() const;
  // The node whose name changed, or nothing if there is no such node.
  std::optional<Object> Rename(backend::NativeWindow window, int node, const std::string& name);

  std::optional<Object> Find(const char* path) const;
  std::string PathOf(const Object& object) const;
  std::optional<Object> Parent(const Object& object) const;  // nothing for the application
  std::vector<Object> Children(const Object& object) const;
  int IndexInParent(const Object& object) const;
  // The nodes this one names (LABEL_FOR) or is named by (LABELLED_BY).
  std::vector<Object> LabelFor(const Object& object) const;
  std::vector<Object> LabelledBy(const Object& object) const;

 private:
  std::vector<WindowTree> windows_;
  int next_serial_ = 1;
};

}  // namespace atspi
