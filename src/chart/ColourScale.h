#pragma once

#include <array>

#include "chart/Canvas.h"

namespace orvake {

// The thirteen-step colour scale of the spectrogram, black for no power up to
// rose for the strongest. Entry 7 is also the colour of the title.
inline constexpr std::array<ColorWord, 13> LevelColours = {
    0x000000,  // black
    0x400000,  // dark blue
    0x800000,  // navy
    0xFF0000,  // blue
    0xFF8000,  // azure
    0xFFFF00,  // aqua
    0x80FF00,  // spring green
    0x00FF00,  // green
    0x00FF80,  // chartreuse
    0x00FFFF,  // yellow
    0x0080FF,  // orange
    0x0000FF,  // red
    0x8000FF,  // rose
};

// Colour index 0..12 of a bin's power. The power is rounded to the nearest
// whole number, halves to the even neighbour, and the steps end at 6, 12, 22,
// 36, 54, 76, 102, 132, 166, 204, 246 and 292; so 6.5 is still index 0 and
// 6.51 is index 1. Any power above 292.5 (also one beyond the 32-bit range,
// which a huge typed gain can give) is 12; zero, negative and NaN are 0.
int LevelToColourIndex(double level);

}  // namespace orvake
