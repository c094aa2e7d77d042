// The object paths a screen reader may ask for name exactly one part each:
// only the spelling the program hands out finds it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "classlib/accessibility/atspi_tree.h"

namespace {

TEST(BusObjectPath, OnlyThePathHandedOutFindsAPart) {
  atspi::Tree tree;
  int window = 0;
  // The tree refers to a node by its index in this list, 0 to 3, so 1_3 below is the last that
  // exists and 1_4 the first past the end. The parent and the last field are indexes too, with -1
  // for none.
  const std::vector<accessibility::Node> nodes = {{accessibility::Role::kFrame, "frame", -1, {}, -1},
                                                  {accessibility::Role::kStatusBar, "", 0, {}, -1},
                                                  {accessibility::Role::kLabel, "caption", 1, {}, 3},
                                                  {accessibility::Role::kLabel, "reading", 1, {}, -1}};
  tree.Set(&window, nodes);
  const std::string w = "/org/a11y/atspi/accessible/w";
  // Ties the literal paths below to what the tree hands out: the first window set in a new tree
  // gets number 1. If the numbering changed, the table would prove nothing, so the test stops
  // here.
  ASSERT_EQ(tree.PathOf({tree.Children({}).at(0).window, 3}), w + "1_3");
  const struct {
    std::string path;
    int node;  // -1: none
  } cases[] = {
      {w + "1_0", 0},
      {w + "1_3", 3},
      {w + "1_4", -1},
      {w + "2_0", -1},
      {w + "0_0", -1},
      {w + "01_0", -1},
      {w + "1_00", -1},
      {w + "01_000", -1},
      {w + "4294967297_0", -1},  // 1 once it wraps at 32 bits
      {w + "1_4294967296", -1},
      {w + "99999999999999999999_0", -1},
      {w + "-1_0", -1},
      {w + "+1_0", -1},
      {w + "1_-0", -1},
      {w + " 1_0", -1},
      {w + "1_0x", -1},
      {w + "1_0/", -1},
      {w + "1_", -1},
      {w + "_0", -1},
      {w + "1", -1},
      {w, -1},
      {"/org/a11y/atspi/accessible/x1_0", -1},
  };
  for (const auto& c : cases) {
    const std::optional<atspi::Object> found = tree.Find(c.path.c_str());
    if (c.node < 0) {
      EXPECT_FALSE(found) << c.path;
    } else {
      // Stops the test when nothing was found, since the next line dereferences the result.
      ASSERT_TRUE(found) << c.path;
      EXPECT_EQ(found->node, c.node) << c.path;
    }
  }
  EXPECT_TRUE(tree.Find(atspi::kRootPath)->IsApplication());
  // A null path gives an empty result, as an unknown path does.
  EXPECT_FALSE(tree.Find(nullptr));
}

}  // namespace
