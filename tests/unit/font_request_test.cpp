// The Linux font request's choice of face, with fontconfig's matching
// replaced by a table (the narrow seam): which stand-in it takes, and how
// much it condenses the face, read from the face file's own widths.
#include "classlib/linux/font_request.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

const TFontSpec kReadingFont{"Arial Narrow", -19, true, TFontCharset::Russian};

// The installed face fontconfig finds for a name, or null.
FcPattern* Installed(const std::string& name) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  FcChar8* family = nullptr;
  if (match && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
      name.rfind(reinterpret_cast<const char*>(family), 0) == 0) {
    return match;
  }
  if (match) FcPatternDestroy(match);
  return nullptr;
}

// Answers a request for a family with the face the table names for it, and
// every other request with `otherwise`.
linux_backend::Matcher Answering(std::map<std::string, std::string> table, std::string otherwise) {
  return [table, otherwise](FcPattern* request) {
    FcChar8* family = nullptr;
    FcPatternGetString(request, FC_FAMILY, 0, &family);
    const auto found = table.find(reinterpret_cast<const char*>(family));
    FcPatternDestroy(request);
    return Installed(found == table.end() ? otherwise : found->second);
  };
}

std::string FamilyOf(const FcPattern* match) {
  FcChar8* family = nullptr;
  FcPatternGetString(match, FC_FAMILY, 0, &family);
  return reinterpret_cast<const char*>(family);
}

bool Hinted(const FcPattern* match) {
  FcBool hinting = FcTrue;
  FcPatternGetBool(match, FC_HINTING, 0, &hinting);
  return hinting;
}

class FontRequest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* face : {"Liberation Sans Narrow:bold", "Liberation Sans:bold", "DejaVu Sans:bold"}) {
      FcPattern* installed = Installed(face);
      if (!installed) GTEST_SKIP() << face << " is not installed (scripts/setup.sh test installs it)";
      FcPatternDestroy(installed);
    }
  }
};

TEST_F(FontRequest, ArialNarrowsTwinIsTakenAsFontconfigFoundIt) {
  FcPattern* twin = nullptr;
  FcPattern* match = linux_backend::MatchFace(kReadingFont, 1.0, [&](FcPattern* request) {
    FcPatternDestroy(request);
    return twin = Installed("Liberation Sans Narrow:bold");
  });
  ASSERT_NE(match, nullptr);
  EXPECT_EQ(match, twin) << "the match itself, unchanged";
  EXPECT_EQ(linux_backend::HorizontalScale(match), 1.0);
  FcMatrix* matrix = nullptr;
  EXPECT_NE(FcPatternGetMatrix(match, FC_MATRIX, 0, &matrix), FcResultMatch);
  FcPatternDestroy(match);
}

TEST_F(FontRequest, WhereOnlyAWiderFaceIsFoundArialsTwinIsCondensedToTheNarrowWidths) {
  FcPattern* match = linux_backend::MatchFace(
      kReadingFont, 1.0, Answering({{"Liberation Sans", "Liberation Sans:bold"}}, "DejaVu Sans:bold"));
  ASSERT_NE(match, nullptr);
  EXPECT_EQ(FamilyOf(match), "Liberation Sans");
  // Its digits, 1139 units of 2048, become Arial Narrow's 934.
  EXPECT_NEAR(linux_backend::HorizontalScale(match), 934.0 / 1139, 1e-6);
  EXPECT_FALSE(Hinted(match));
  FcPatternDestroy(match);
}

TEST_F(FontRequest, WhereNoStandInIsInstalledTheMatchIsCondensedByItsOwnWidths) {
  FcPattern* match = linux_backend::MatchFace(kReadingFont, 1.0, Answering({}, "DejaVu Sans:bold"));
  ASSERT_NE(match, nullptr);
  EXPECT_EQ(FamilyOf(match), "DejaVu Sans");
  // Its point, 778 units of 2048, the widest against Arial Narrow's 467.
  EXPECT_NEAR(linux_backend::HorizontalScale(match), 467.0 / 778, 1e-6);
  const auto advances = linux_backend::AdvancesIn(match, face_width::AdvancesOf("Arial Narrow"));
  ASSERT_EQ(advances.size(), 13u);
  EXPECT_NEAR(*advances[0], 1425.0 / 2048, 1e-9);
  FcPatternDestroy(match);
}

TEST_F(FontRequest, AFontTheWindowDoesNotRelyOnIsTakenAsItComes) {
  FcPattern* match = linux_backend::MatchFace(TFontSpec{"MS Sans Serif", -11, false, TFontCharset::Default},
                                              1.0, Answering({}, "DejaVu Sans:bold"));
  ASSERT_NE(match, nullptr);
  EXPECT_EQ(linux_backend::HorizontalScale(match), 1.0);
  FcPatternDestroy(match);
}

}  // namespace
