/*
 * Scores a list of detections against a truth table in two passes. The first puts a detection into
 * one class: a match with a meteor not yet found, a second count of a found one, or a false alarm
 * charged to the strongest other event sounding then, else to noise. The second pass reads the
 * `found` flags set by the first to count meteors and hits by level.
 */
#include "simulate/DetectorScore.h"

#include <cmath>

namespace orvake::simulate {

namespace {

double Seconds(std::int64_t sample) {
  return static_cast<double>(sample) / kSkyRateHz;
}

bool IsMeteor(SkyClass kind) {
  return kind == SkyClass::kUnderdense || kind == SkyClass::kOverdense;
}

}  // namespace

DetectorScore ScoreDetections(const std::vector<TruthRow>& truth,
                              const std::vector<double>& detected) {
  DetectorScore score;
  score.detections = static_cast<int>(detected.size());
  std::vector<bool> found(truth.size(), false);
  for (const double start : detected) {
    // The meteor whose start is nearest, within the window.
    int best = -1;
    double bestGap = kMatchSeconds;
    for (std::size_t i = 0; i < truth.size(); ++i) {
      const double gap = std::abs(Seconds(truth[i].event.startSample) - start);
      // A meteor can be matched once. With meteors at 9.0 and 11.5 s, a detection at 10.0 takes
      // the first, and one at 10.2 then takes the second, 1.3 s away.
      if (IsMeteor(truth[i].event.kind) && gap <= bestGap && !found[i]) {
        best = static_cast<int>(i);
        bestGap = gap;
      }
    }
    if (best >= 0) {
      found[static_cast<std::size_t>(best)] = true;
      continue;
    }
    // A meteor already detected and still sounding: counted twice.
    bool twice = false;
    // This runs after the search for a free meteor, so a new meteor close by is preferred to a
    // double count.
    for (std::size_t i = 0; i < truth.size() && !twice; ++i) {
      twice = found[i] && IsMeteor(truth[i].event.kind) &&
              start >= Seconds(truth[i].event.startSample) &&
              start <= Seconds(truth[i].event.EndSample()) + kMatchSeconds;
    }
    if (twice) {
      ++score.doubleCounts;
      continue;
    }
    const TruthRow* cause = nullptr;
    for (const TruthRow& row : truth) {
      if (IsMeteor(row.event.kind)) {
        continue;
      }
      const bool sounding = start >= Seconds(row.event.startSample) - kMatchSeconds &&
                            start <= Seconds(row.event.EndSample()) + kMatchSeconds;
      if (sounding && (cause == nullptr || row.peakDb > cause->peakDb)) {
        cause = &row;
      }
    }
    if (cause == nullptr) {
      ++score.falseNoise;
    } else if (cause->event.kind == SkyClass::kAircraft) {
      ++score.falseAircraft;
    } else if (cause->event.kind == SkyClass::kImpulse) {
      ++score.falseImpulse;
    } else {
      ++score.falseCarrier;
    }
  }
  for (std::size_t i = 0; i < truth.size(); ++i) {
    if (!IsMeteor(truth[i].event.kind)) {
      continue;
    }
    // The two levels overlap: a meteor of 14 dB counts in both groups.
    if (truth[i].peakDb >= 10.0) {
      ++score.meteors10;
      score.found10 += found[i] ? 1 : 0;
    }
    if (truth[i].peakDb >= 13.0) {
      ++score.meteors13;
      score.found13 += found[i] ? 1 : 0;
    }
  }
  return score;
}

}  // namespace orvake::simulate
