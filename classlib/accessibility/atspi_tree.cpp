// The application's objects and the window trees below it.
#include "classlib/accessibility/atspi_tree.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace atspi {
namespace {

// AT-SPI's role numbers for what the class library describes.
constexpr std::uint32_t kRoleAlert = 2, kRolePushButton = 43;
constexpr std::uint32_t kRoleFrame = 23, kRoleLabel = 29, kRoleStatusBar = 54, kRoleApplication = 75;

constexpr const char* kPathPrefix = "/org/a11y/atspi/accessible/w";

// A number as PathOf writes it (decimal digits, no leading zero, no sign,
// within int), read from `at`, which moves past it; nothing for anything
// else, so that no two paths name one object.
std::optional<int> Number(const char*& at) {
  // A lone "0" passes but "07" is refused; otherwise w1_07 and w1_7 would both reach the same
  // node.
  if (*at < '0' || *at > '9' || (at[0] == '0' && at[1] >= '0' && at[1] <= '9')) return std::nullopt;
  long long value = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    value = value * 10 + (*at - '0');
    // Tested after each digit, so value cannot outgrow long long however long the run of digits in
    // the path is.
    if (value > std::numeric_limits<int>::max()) return std::nullopt;
  }
  return static_cast<int>(value);
}

}  // namespace

RoleInfo RoleOf(const Object& object) {
  if (object.IsApplication()) return {kRoleApplication, "application"};
  switch (object.Node().role) {
    case accessibility::Role::kFrame: return {kRoleFrame, "frame"};
    case accessibility::Role::kStatusBar: return {kRoleStatusBar, "status bar"};
    case accessibility::Role::kLabel: return {kRoleLabel, "label"};
    case accessibility::Role::kAlert: return {kRoleAlert, "alert"};
    case accessibility::Role::kPushButton: return {kRolePushButton, "push button"};
  }
  // Reached only by a role value that none of the cases above lists.
  return {kRoleLabel, "label"};
}

// A known window keeps its serial and its shown and active flags while its nodes are replaced, so
// a path stays good as long as its index exists. A new window goes to the end with a fresh serial.
// That push_back may move the stored trees, so an Object obtained earlier must not be used
// afterwards.
void Tree::Set(backend::NativeWindow window, const std::vector<accessibility::Node>& nodes) {
  for (WindowTree& tree : windows_) {
    if (tree.window == window) {
      tree.nodes = nodes;
      return;
    }
  }
  windows_.push_back({window, next_serial_++, false, false, nodes});
}

// The serial is not handed out again, so an old path finds nothing instead of a later window.
// Erasing shifts the trees behind it, which makes Objects held from before unusable.
void Tree::Forget(backend::NativeWindow window) {
  std::erase_if(windows_, [window](const WindowTree& tree) { return tree.window == window; });
}

void Tree::Shown(backend::NativeWindow window) {
  for (WindowTree& tree : windows_) {
    if (tree.window == window) tree.shown = true;
  }
}

// Reports a change only: repeating the current state, or naming an unknown window, returns
// nothing.
std::optional<Object> Tree::Activate(backend::NativeWindow window, bool active) {
  for (WindowTree& tree : windows_) {
    if (tree.window != window || tree.active == active) continue;
    tree.active = active;
    // The new state is already stored, so ActiveFrames will include this window once Set gives it
    // nodes.
    if (tree.nodes.empty()) break;
    return Object{&tree, 0};
  }
  return std::nullopt;
}

std::vector<Object> Tree::ActiveFrames() const {
  std::vector<Object> frames;
  for (const WindowTree& tree : windows_) {
    if (tree.active && !tree.nodes.empty()) frames.push_back({&tree, 0});
  }
  return frames;
}

std::optional<Object> Tree::Rename(backend::NativeWindow window, int node, const std::string& name) {
  for (WindowTree& tree : windows_) {
    // The index is checked before the write, as the caller's node may not exist in the tree now
    // held.
    if (tree.window != window || node < 0 || node >= static_cast<int>(tree.nodes.size())) continue;
    tree.nodes[static_cast<std::size_t>(node)].name = name;
    return Object{&tree, node};
  }
  return std::nullopt;
}

// The inverse of PathOf: "/org/a11y/atspi/accessible/w3_0" gives serial 3 and node 0, the frame of
// that window. Anything PathOf could not have written is refused.
std::optional<Object> Tree::Find(const char* path) const {
  if (!path) return std::nullopt;
  if (std::strcmp(path, kRootPath) == 0) return Object{};
  const std::size_t prefix = std::strlen(kPathPrefix);
  if (std::strncmp(path, kPathPrefix, prefix) != 0) return std::nullopt;
  const char* at = path + prefix;
  const auto serial = Number(at);
  // Number left `at` on the first character after the digits; the increment steps over the
  // underscore to the node's index.
  if (!serial || *at++ != '_') return std::nullopt;
  const auto node = Number(at);
  if (!node || *at != '\0') return std::nullopt;
  for (const WindowTree& tree : windows_) {
    // A path remembered from a larger tree can carry an index that Set has since removed.
    if (tree.serial == *serial && *node < static_cast<int>(tree.nodes.size())) {
      return Object{&tree, *node};
    }
  }
  return std::nullopt;
}

std::string Tree::PathOf(const Object& object) const {
  if (object.IsApplication()) return kRootPath;
  return kPathPrefix + std::to_string(object.window->serial) + "_" + std::to_string(object.node);
}

std::optional<Object> Tree::Parent(const Object& object) const {
  if (object.IsApplication()) return std::nullopt;
  const int parent = object.Node().parent;
  // A negative parent marks a window's top node, whose parent is the application.
  if (parent < 0) return Object{};
  return Object{object.window, parent};
}

std::vector<Object> Tree::Children(const Object& object) const {
  std::vector<Object> children;
  if (object.IsApplication()) {
    for (const WindowTree& tree : windows_) {
      // A window without nodes has no frame to offer. IndexInParent counts through this same list,
      // so such windows take up no position there.
      if (!tree.nodes.empty()) children.push_back({&tree, 0});
    }
    return children;
  }
  for (std::size_t i = 0; i < object.window->nodes.size(); ++i) {
    if (object.window->nodes[i].parent == object.node)
      children.push_back({object.window, static_cast<int>(i)});
  }
  return children;
}

// Gives -1 for the application, which has no parent, and for a node its parent does not list.
int Tree::IndexInParent(const Object& object) const {
  const auto parent = Parent(object);
  if (!parent) return -1;
  const std::vector<Object> siblings = Children(*parent);
  const auto found = std::find(siblings.begin(), siblings.end(), object);
  return found == siblings.end() ? -1 : static_cast<int>(found - siblings.begin());
}

std::vector<Object> Tree::LabelFor(const Object& object) const {
  if (object.IsApplication() || object.Node().label_for < 0) return {};
  return {Object{object.window, object.Node().label_for}};
}

// The reverse of LabelFor, found by scanning the window's nodes, since only the naming node stores
// the link.
std::vector<Object> Tree::LabelledBy(const Object& object) const {
  std::vector<Object> labels;
  if (object.IsApplication()) return labels;
  for (std::size_t i = 0; i < object.window->nodes.size(); ++i) {
    if (object.window->nodes[i].label_for == object.node)
      labels.push_back({object.window, static_cast<int>(i)});
  }
  return labels;
}

}  // namespace atspi
