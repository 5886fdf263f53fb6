/*
 * Builds one echo at a time from the readings: a counted reading starts it, readings above the
 * threshold lengthen it, and any other ends it.
 */
#include "echo/EchoTracker.h"

namespace orvake {

std::optional<Echo> EchoTracker::OnReading(const DetectorReading& reading, TimePoint instant) {
  if (reading.counted) {
    // A counted reading also ends an echo still running, which is returned as the new one replaces
    // it.
    std::optional<Echo> ended = current_;
    current_ = Echo{instant - kReadingSecond, 1, reading.bandLevel, reading.maxIndex};
    return ended;
  }
  if (!current_) {
    return std::nullopt;
  }
  if (reading.aboveThreshold) {
    ++current_->seconds;
    // Of equal levels the earliest second keeps the peak.
    if (reading.bandLevel > current_->peakLevel) {
      current_->peakLevel = reading.bandLevel;
      current_->peakIndex = reading.maxIndex;
    }
    return std::nullopt;
  }
  return Finish();
}

std::optional<Echo> EchoTracker::Finish() {
  std::optional<Echo> ended = current_;
  current_.reset();
  return ended;
}

}  // namespace orvake
