#pragma once

#include <vector>

#include "simulate/Simulation.h"

namespace orvake::simulate {

// A detected echo matches a truth event when their starts lie within this.
inline constexpr double kMatchSeconds = 2.0;

// The detector measured against the truth of a simulated sky.
struct DetectorScore {
  int meteors10 = 0;  // meteors whose peak_db is at least 10 ...
  int found10 = 0;    // ... and those of them that were detected
  int meteors13 = 0;
  int found13 = 0;
  // Detections that match no meteor, by what was sounding when they began:
  // the strongest aircraft, click or carrier within the match window, else
  // the receiver's noise alone.
  int falseAircraft = 0;
  int falseImpulse = 0;
  int falseCarrier = 0;
  int falseNoise = 0;
  // Further detections of a meteor already detected (an overdense echo
  // split in two): they begin while it still sounds.
  int doubleCounts = 0;
  int detections = 0;

  double Recall10() const { return meteors10 > 0 ? double(found10) / meteors10 : 0.0; }
  double Recall13() const { return meteors13 > 0 ? double(found13) / meteors13 : 0.0; }
};

// `detected` holds the detected echoes' starts in seconds from the sky's first
// sample, in order.
DetectorScore ScoreDetections(const std::vector<TruthRow>& truth,
                              const std::vector<double>& detected);

}  // namespace orvake::simulate
