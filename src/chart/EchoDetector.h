#pragma once

#include <array>
#include <cstdint>

#include "spectrum/BlockSpectrum.h"
#include "spectrum/DetectorReading.h"
#include "spectrum/EchoLevel.h"

namespace orvake {

// Turns each second's held peaks in the echo band into a level, and counts an
// echo each time the level rises from below the threshold to it or above.
class EchoDetector {
 public:
  // An echo second is one whose whole band level reaches `thresholdDb`.
  explicit EchoDetector(int thresholdDb) : thresholdDb_(thresholdDb) {}

  // Quiet, no echo counted.
  void Reset();
  // A new chart counts from zero; an echo in progress goes on.
  void ClearCount() { count_ = 0; }
  // Judges the peaks at indexes lo..hi (clipped to the peak array).
  DetectorReading Judge(const std::array<double, kPeakBins>& peaks, int lo, int hi);

  std::int32_t Count() const { return count_; }
  // True while the band level stays below the threshold.
  bool Quiet() const { return quiet_; }
  int ThresholdDb() const { return thresholdDb_; }

 private:
  int thresholdDb_;
  bool quiet_ = true;
  std::int32_t count_ = 0;
};

}  // namespace orvake
