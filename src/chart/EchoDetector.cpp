#include "chart/EchoDetector.h"

#include <algorithm>

#include "spectrum/EchoLevel.h"

namespace orvake {

void EchoDetector::Reset() {
  quiet_ = true;
  count_ = 0;
}

DetectorReading EchoDetector::Judge(const std::array<double, kPeakBins>& peaks, int lo, int hi) {
  DetectorReading reading;
  // With boxes that clamp, lo and hi already lie in 2..320; the bounds guard
  // against any box that does not.
  const int first = std::max(lo, 0);
  const int last = std::min(hi, kPeakBins - 1);
  for (int i = first; i <= last; ++i) {
    const double p = peaks[static_cast<std::size_t>(i)];
    if (p > reading.bandMaximum) {
      reading.bandMaximum = p;
      reading.maxIndex = i;
    }
  }
  reading.bandLevel = BandLevel(reading.bandMaximum);
  reading.d = WholeLevel(reading.bandLevel);

  reading.aboveThreshold = reading.d >= thresholdDb_;
  if (!reading.aboveThreshold) {
    quiet_ = true;
  } else if (quiet_) {
    ++count_;
    quiet_ = false;
    reading.counted = true;
  }
  reading.meteorCount = count_;
  return reading;
}

}  // namespace orvake
