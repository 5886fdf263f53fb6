#pragma once

#include <cstdint>
#include <string>

#include "simulate/SkyEvent.h"

namespace orvake::simulate {

// The default echo band of a station (f2 = 800 Hz, f1 = 1000 Hz).
inline constexpr int kTruthBandLowHz = 800;
inline constexpr int kTruthBandHighHz = 1000;

// What an event alone shows the block road at gain 15.
struct TruthLevel {
  // The highest band level (800-1000 Hz) of any second, on the chart's scale:
  // the very value the echo detector would compare with 10 dB.
  double peakDb = 0.0;
  // The frequency of the chart bin (560-1200 Hz) where the event is strongest.
  int peakHz = 0;
};

// Renders the event alone (no noise, no rounding to 8 bits) over the seconds
// it touches, with the seconds counted from sample 0 as the road pairs its
// blocks, and measures it with the road's own transform.
TruthLevel MeasureEvent(const SkyEvent& event);

}  // namespace orvake::simulate
