#include "spectrum/ColourSteps.h"

#include <array>

#include <cmath>

namespace orvake {

namespace {

// Upper bound of the rounded power for indices 0..11; index 12 has none.
constexpr std::array<double, 12> kStepTops = {6, 12, 22, 36, 54, 76, 102, 132, 166, 204, 246, 292};

}  // namespace

int LevelToColourIndex(double level) {
  // nearbyint rounds halves to even under the default rounding mode, which
  // ORVAKE never changes. The comparison stays in double, so a power too large
  // for a 32-bit integer cannot overflow.
  const double r = std::nearbyint(level);
  if (!(r > kStepTops[0])) {
    return 0;
  }
  for (int i = 1; i < static_cast<int>(kStepTops.size()); ++i) {
    if (r <= kStepTops[static_cast<std::size_t>(i)]) {
      return i;
    }
  }
  return 12;
}

}  // namespace orvake
