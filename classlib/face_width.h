// How wide the faces the window's fonts name are, and how much a wider face
// standing in for one is condensed so that its text is no wider. The
// backends measure the face they found; this decides from the measurements.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace face_width {

// A character whose advance a stand-in keeps, and that advance in ems in the
// face the family names.
struct Advance {
  char32_t character;
  double ems;
};

// The advances the window relies on in the faces it names, as their metric
// twins have them (Liberation Sans Narrow, Liberation Sans), in the regular
// and bold weights alike: in "Arial Narrow", the reading's characters (the
// digits, the blank, the point and the comma); in "Arial", the digits.
// Empty for other names, whose faces are taken as they come.
std::vector<Advance> AdvancesOf(const std::string& family);

// The horizontal scale that makes no character of `wanted` wider in a face
// than there, where the face's own advances for them are `face` (in the same
// order; nothing where the face lacks the character): below 1 where the face
// is wider; exactly 1 where it is as narrow (to a thousandth, what rounding
// the same widths to design units leaves) or narrower, which is never
// widened.
double CondensingRatio(const std::vector<Advance>& wanted, const std::vector<std::optional<double>>& face);

}  // namespace face_width
