#pragma once

#include <array>

#include "chart/Canvas.h"
#include "spectrum/ColourSteps.h"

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

}  // namespace orvake
