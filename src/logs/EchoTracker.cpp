/*
 * Follows one echo at a time through the detector's readings, keeping its length and its loudest
 * second, and formats an echo as a log row.
 */
#include "logs/EchoTracker.h"

#include "spectrum/EchoLevel.h"

#include "text/Texts.h"

namespace orvake {

std::string EchoRow(const Echo& echo, const std::optional<EchoVerdict>& verdict) {
  // Bins lie 2 Hz apart, so index 5 is 10 Hz above the first; a negative index gives 0.
  const int hz = echo.peakIndex >= 0 ? kFirstPeakBin * 2 + 2 * echo.peakIndex : 0;
  return FormatDateTime(LocalFields(echo.start)) + "," + std::to_string(echo.seconds) + "," +
         OneDecimal(echo.peakLevel) + "," + std::to_string(hz) + "," +
         FormatDateTime(UtcFields(echo.start)) + "," +
         (verdict ? std::string(EchoClassName(verdict->kind)) + "," +
                        ConfidenceText(verdict->confidence)
                  : std::string(",")) +
         "\n";
}

std::optional<Echo> EchoTracker::OnReading(const DetectorReading& reading, TimePoint instant) {
  if (reading.counted) {
    // A counted reading starts a new echo even while one runs; the old one is handed back.
    std::optional<Echo> ended = current_;
    current_ = Echo{instant - kReadingSecond, 1, reading.bandLevel, reading.maxIndex};
    return ended;
  }
  if (!current_) {
    return std::nullopt;
  }
  // Without `counted`, a reading above the threshold only prolongs a running echo.
  if (reading.aboveThreshold) {
    ++current_->seconds;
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
