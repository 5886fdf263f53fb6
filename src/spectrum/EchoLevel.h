#pragma once

#include <cstdint>

#include "settings/SettingBox.h"
#include "settings/StationSettings.h"

namespace orvake {

// The lowest frequency of the chart, 560 Hz, is PeakSpectrum index 0; each
// index is one 2 Hz bin.
inline constexpr int kChartBaseHz = 560;
inline constexpr int kHzPerBin = 2;
inline constexpr int kBandTopHz = 1200;
inline constexpr int kBandBottomHz = 600;

// PeakSpectrum index of a band edge in Hz: (edgeHz - 560) / 2 in integer
// division, truncating toward zero. Any int is accepted (a box being typed into may hold anything).
int BandIndex(int edgeHz);

// Puts the band edges in order through their boxes, each step reading the
// boxes anew so that the boxes' clamping applies to every write:
// upper below lower -> upper set to lower; upper above 1200 -> 1200; lower
// below 600 -> 600; lower above upper -> lower set to upper.
void AdjustBandEdges(SettingBox& upper, SettingBox& lower);

// The band maximum in decibels, 10*log10(max/10), evaluated as
// ln(max/10)/ln(10)*10 in the 64-bit-mantissa extended format, each
// logarithm correctly rounded to it, and rounded once to double; 100 gives
// exactly 10.0. A maximum of 0.0 (no power in the band) gives 1.0, +inf gives
// +inf, a negative or NaN maximum NaN.
double BandLevel(double bandMaximum);

// The band level truncated toward zero (9.99 -> 9, -3.01 -> -3), saturated at
// the 32-bit range; NaN gives 0.
std::int32_t WholeLevel(double bandLevel);

}  // namespace orvake
