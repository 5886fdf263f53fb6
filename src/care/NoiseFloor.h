#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvake {

// The receiver's noise floor as the echo detector sees it: the median of the
// per-second band level (decibels) over the last ten minutes. When it sits
// within kMarginWarnDb of the echo threshold, noise itself crosses the
// threshold and is counted as echoes: about one false echo an hour at
// 4.5 dB, ten at 3 dB, a hundred at 2 dB.
class NoiseFloor {
 public:
  static constexpr std::size_t kWindowSeconds = 600;
  static constexpr double kMarginWarnDb = 4.5;

  // `thresholdDb`: the detector's echo threshold.
  explicit NoiseFloor(double thresholdDb, std::size_t windowSeconds = kWindowSeconds);

  // One second's band level.
  void Add(double levelDb);
  // The median of the seconds in the window; nothing before the first.
  std::optional<double> Floor() const;
  // Threshold minus the floor; nothing before the first second.
  std::optional<double> Margin() const;
  // Whether the margin was under kMarginWarnDb at every second since the
  // last call, and there were at least `minSeconds` of them; then starts
  // afresh. Asked at the end of each chart.
  bool LowThroughout(std::size_t minSeconds = 1);

 private:
  double thresholdDb_;
  std::size_t window_;
  std::vector<double> ring_;
  std::size_t next_ = 0;
  std::optional<double> floor_;
  std::size_t seen_ = 0;
  bool allLow_ = true;
};

// The median of `levels` (the mean of the middle two for an even count);
// nothing for none. Reorders `levels`.
std::optional<double> MedianLevel(std::vector<double>& levels);

// A steady line or a moving trace that held the echo band lately, as the
// echo classes tell it.
struct BandHolder {
  bool aircraft = false;  // an aircraft's trace; else a carrier
  int hz = 0;             // where it was
};

// What the station tells when its count cannot be trusted, the first that
// holds:
// - the floor at or above the threshold (saturated): "the level stays above
//   the threshold: nothing can be counted; lower the gain (now G): the noise
//   floor is N.N dB, M.M dB above the echo threshold"
// - a carrier held the band: "a carrier at F Hz holds the echo band: its
//   echoes are not meteors; move the echo band (f1, f2) clear of it or find
//   its source" (never the gain: a carrier is no noise of the receiver)
// - an aircraft: "an aircraft at F Hz crossed the echo band: its echoes are
//   not meteors"
// - otherwise: "the noise floor is N.N dB, M.M dB below the echo threshold:
//   noise is being counted as echoes; lower the gain (now G)"
std::string NoiseWarning(double floorDb, double thresholdDb, int gain,
                         const std::optional<BandHolder>& holder = std::nullopt);
// Whether there is anything to warn of: a margin under kMarginWarnDb, or a
// band held by a carrier or an aircraft.
bool NeedsNoiseWarning(std::optional<double> floorDb, double thresholdDb,
                       const std::optional<BandHolder>& holder);

}  // namespace orvake
