#pragma once

#include <cstdint>

namespace orvake {

// What the echo detector found in one second (a pair of blocks): the band's
// strongest held peak, its level in decibels and whether it starts or
// continues an echo. Plain data, so that the echo bookkeeping and its sinks
// need nothing of the chart.
struct DetectorReading {
  double bandMaximum = 0.0;     // largest held peak in the band
  int maxIndex = -1;            // its peak index, -1 if none exceeded 0.0
  double bandLevel = 0.0;       // decibels
  int d = 0;                    // band level truncated
  bool aboveThreshold = false;  // d reaches the detector's threshold
  bool counted = false;         // this second started a new echo
  std::int32_t meteorCount = 0;
  std::int32_t columnX = 0;
};

}  // namespace orvake
