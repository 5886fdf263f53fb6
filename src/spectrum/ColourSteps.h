#pragma once

namespace orvake {

// Colour index 0..12 of a bin's power. The power is rounded to the nearest
// whole number, halves to the even neighbour, and the steps end at 6, 12, 22,
// 36, 54, 76, 102, 132, 166, 204, 246 and 292; so 6.5 is still index 0 and
// 6.51 is index 1. Any power above 292.5 (also one beyond the 32-bit range,
// which a huge typed gain can give) is 12; zero, negative and NaN are 0.
int LevelToColourIndex(double level);

}  // namespace orvake
