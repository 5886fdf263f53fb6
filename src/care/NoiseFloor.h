#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvake {

// The receiver's noise floor as the echo detector sees it: the median of the
// per-second band level (decibels) over the last ten minutes. When it sits
// within kMarginWarnDb of the echo threshold, noise itself crosses the
// threshold and is counted as echoes.
class NoiseFloor {
 public:
  static constexpr std::size_t kWindowSeconds = 600;
  static constexpr double kMarginWarnDb = 3.0;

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

// "the noise floor is N.N dB, M.M dB below the echo threshold: noise is being
// counted as echoes; lower the gain (now G)"
std::string NoiseWarning(double floorDb, double thresholdDb, int gain);

}  // namespace orvake
