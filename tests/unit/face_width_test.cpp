// How much a face wider than the one a font names is condensed: by its own
// widths, so that none of the characters the window relies on is wider.
#include "classlib/face_width.h"

#include <gtest/gtest.h>

namespace {

using face_width::AdvancesOf;
using face_width::CondensingRatio;

bool IsDigit(char32_t character) { return character >= U'0' && character <= U'9'; }

// A face's advances for the characters AdvancesOf names: `digit` for the
// digits, `blank` for the blank, `point` for the point and the comma.
std::vector<std::optional<double>> Face(const std::string& family, double digit, double blank, double point) {
  std::vector<std::optional<double>> face;
  for (const face_width::Advance& character : AdvancesOf(family)) {
    face.push_back(IsDigit(character.character) ? digit : character.character == U' ' ? blank : point);
  }
  return face;
}

TEST(FaceWidth, ArialsTwinIsCondensedToArialNarrowsWidths) {
  // Liberation Sans: 1139 and 569 of 2048 units to the em, Arial's.
  const double ratio = CondensingRatio(AdvancesOf("Arial Narrow"),
                                       Face("Arial Narrow", 1139 / 2048.0, 569 / 2048.0, 569 / 2048.0));
  EXPECT_NEAR(ratio, 934.0 / 1139, 1e-12);
  EXPECT_NEAR(ratio, 0.82, 0.001);
}

TEST(FaceWidth, TheWidestCharacterAgainstItsOwnWidthDecides) {
  // DejaVu Sans Bold: digits 1425, blank 713, point and comma 778 units.
  const double ratio = CondensingRatio(AdvancesOf("Arial Narrow"),
                                       Face("Arial Narrow", 1425 / 2048.0, 713 / 2048.0, 778 / 2048.0));
  EXPECT_NEAR(ratio, 467.0 / 778, 1e-12);
  for (const auto& [character, wanted] : AdvancesOf("Arial Narrow")) {
    const double own = IsDigit(character) ? 1425 / 2048.0 : character == U' ' ? 713 / 2048.0 : 778 / 2048.0;
    EXPECT_LE(own * ratio, wanted + 1e-12) << "character " << static_cast<int>(character);
  }
}

TEST(FaceWidth, AFaceAsNarrowOrNarrowerStaysAsItIs) {
  EXPECT_EQ(CondensingRatio(AdvancesOf("Arial Narrow"),
                            Face("Arial Narrow", 934 / 2048.0, 467 / 2048.0, 467 / 2048.0)),
            1.0);
  // Nimbus Sans Narrow: 456 and 228 of 1000, within a thousandth.
  EXPECT_EQ(CondensingRatio(AdvancesOf("Arial Narrow"), Face("Arial Narrow", 0.456, 0.228, 0.228)), 1.0);
  EXPECT_EQ(CondensingRatio(AdvancesOf("Arial Narrow"), Face("Arial Narrow", 0.4, 0.2, 0.2)), 1.0);
  EXPECT_EQ(CondensingRatio(AdvancesOf("Arial"), Face("Arial", 1139 / 2048.0, 0, 0)), 1.0);
}

TEST(FaceWidth, ACharacterTheFaceLacksDecidesNothing) {
  std::vector<std::optional<double>> face = Face("Arial Narrow", 934 / 2048.0, 467 / 2048.0, 467 / 2048.0);
  face.back() = std::nullopt;  // no comma
  EXPECT_EQ(CondensingRatio(AdvancesOf("Arial Narrow"), face), 1.0);
  EXPECT_EQ(CondensingRatio(AdvancesOf("Arial Narrow"), {}), 1.0);
}

TEST(FaceWidth, OnlyTheFacesTheWindowReliesOnHaveWidths) {
  EXPECT_EQ(AdvancesOf("Arial Narrow").size(), 13u);
  EXPECT_EQ(AdvancesOf("arial").size(), 10u);
  EXPECT_TRUE(AdvancesOf("MS Sans Serif").empty());
  EXPECT_TRUE(AdvancesOf("Arial Narrow Bold").empty());
}

}  // namespace
