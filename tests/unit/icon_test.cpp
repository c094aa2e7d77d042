// The icon as the X11 window receives it: decoded from the built-in .ico.
#include "resources/icon.h"

#include <gtest/gtest.h>

#include "classlib/icon_image.h"

namespace {

// Decodes the built-in icon and checks it by size and by sample pixels, then checks the list of
// all its images and the refusal of malformed input. Pixels lie row by row as 0xAARRGGBB, so row
// 6, column 6 is index 6 * 32 + 6 = 198.
TEST(Icon, DecodesTheBuiltInIconWithItsTransparencyAndPalette) {
  const TIconImage image = DecodeIcon(ApplicationIcon());
  ASSERT_EQ(image.width, 32);
  ASSERT_EQ(image.height, 32);
  EXPECT_EQ(image.argb[0], 0u) << "the corner is transparent";
  EXPECT_EQ(image.argb[6 * 32 + 6], 0xFF0000FFu) << "the die's lit edge is pure blue";
  EXPECT_EQ(image.argb[10 * 32 + 10], 0xFFFFFFFFu) << "the Z is white";
}

TEST(Icon, OffersEverySizeItHoldsTheMainOneFirst) {
  const std::vector<TIconImage> images = DecodeIconImages(ApplicationIcon());
  std::vector<int> sizes;
  for (const TIconImage& image : images) {
    EXPECT_EQ(image.width, image.height);
    sizes.push_back(image.width);
  }
  EXPECT_EQ(sizes, (std::vector<int>{32, 16, 48}));
}

TEST(Icon, RejectsBytesThatAreNoIcon) {
  const std::uint8_t garbage[] = {0, 0, 1, 0,    1,    0,    32,   32, 16, 0, 1,
                                  0, 4, 0, 0xFF, 0xFF, 0xFF, 0x7F, 22, 0,  0, 0};
  // Refusal shows as an empty result, not an exception; a span of no bytes at all takes the same
  // way out.
  EXPECT_TRUE(DecodeIcon(garbage).argb.empty());
  EXPECT_TRUE(DecodeIcon({}).argb.empty());
  EXPECT_TRUE(DecodeIconImages(garbage).empty());
}

}  // namespace
