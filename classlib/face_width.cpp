/*
 * Gives known character advances for two font families, in ems, and finds how far another face
 * must be condensed to fit them. An unlisted family yields no advances, which leaves the ratio at
 * 1.
 */
#include "classlib/face_width.h"

#include <algorithm>
#include <cctype>

namespace face_width {
namespace {

bool SameName(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  // Both must end together, or "Arial" would match "Arial Narrow".
  return i == a.size() && !b[i];
}

std::vector<Advance> Digits(double units_per_em, int units, std::vector<Advance> more = {}) {
  std::vector<Advance> advances;
  for (char32_t digit = U'0'; digit <= U'9'; ++digit) advances.push_back({digit, units / units_per_em});
  advances.insert(advances.end(), more.begin(), more.end());
  return advances;
}

}  // namespace

std::vector<Advance> AdvancesOf(const std::string& family) {
  // In the faces' own design units, 2048 to the em.
  if (SameName(family, "Arial Narrow")) {
    return Digits(2048, 934, {{U' ', 467 / 2048.0}, {U'.', 467 / 2048.0}, {U',', 467 / 2048.0}});
  }
  if (SameName(family, "Arial")) return Digits(2048, 1139);
  return {};
}

double CondensingRatio(const std::vector<Advance>& wanted, const std::vector<std::optional<double>>& face) {
  double ratio = 1.0;
  for (std::size_t i = 0; i < wanted.size() && i < face.size(); ++i) {
    // Pairs go by index, and the tightest one decides: 0.456 wanted against 0.556 gives about
    // 0.82. Unmeasured characters and excesses up to 0.1% are passed over.
    if (face[i] && *face[i] > wanted[i].ems * 1.001) ratio = std::min(ratio, wanted[i].ems / *face[i]);
  }
  return ratio;
}

}  // namespace face_width
