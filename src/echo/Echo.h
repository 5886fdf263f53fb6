#pragma once

#include <chrono>

#include "spectrum/BlockSpectrum.h"

namespace orvake {

// An instant on the system clock (the same type as the logs' TimePoint).
using TimePoint = std::chrono::system_clock::time_point;

// One echo: a run of consecutive detector seconds at or above the threshold.
struct Echo {
  TimePoint start;         // start of the first second that reached the threshold
  int seconds = 0;         // consecutive seconds at or above it
  double peakLevel = 0.0;  // highest band level of the echo, decibels
  int peakIndex = -1;      // PeakSpectrum index of the band's strongest bin then
};

// The frequency of the echo's strongest bin in its highest second, hertz
// (bins are 2 Hz wide); 0 when no bin rose above zero.
inline int PeakHz(const Echo& echo) {
  return echo.peakIndex >= 0 ? kFirstPeakBin * 2 + 2 * echo.peakIndex : 0;
}

// The length of the second a detector reading judges: a pair of blocks.
inline constexpr std::chrono::seconds kReadingSecond{1};

}  // namespace orvake
