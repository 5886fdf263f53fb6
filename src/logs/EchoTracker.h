#pragma once

#include <optional>
#include <string>

#include "chart/BlockRoad.h"
#include "logs/LogTime.h"

namespace orvake {

// One echo as the logs show it.
struct Echo {
  TimePoint start;         // the second that first reached the threshold
  int seconds = 0;         // consecutive seconds at or above it
  double peakLevel = 0.0;  // highest band level of the echo, decibels
  int peakIndex = -1;      // PeakSpectrum index of the band's strongest bin then
};

// The echo log's header and one row of it:
//   start,duration_s,peak_db,peak_hz,start_utc
// start in local time, peak_db with one decimal, peak_hz the frequency of
// the strongest bin in the echo's highest second, start_utc in UTC.
inline constexpr const char* kEchoLogHeader = "start,duration_s,peak_db,peak_hz,start_utc\n";
std::string EchoRow(const Echo& echo);

// Follows the detector's readings and hands back each echo when it ends: the
// one place that decides where an echo starts and stops, for the live logs
// and the replay tool alike.
class EchoTracker {
 public:
  // One detector reading (second block of a pair) taken at `instant`.
  // Returns the echo that ended with it, if any.
  std::optional<Echo> OnReading(const DetectorReading& reading, TimePoint instant);
  // The end of the observation: an echo still running, with the seconds seen.
  std::optional<Echo> Finish();
  // The echo still running, if any.
  const std::optional<Echo>& Current() const { return current_; }

 private:
  std::optional<Echo> current_;
};

}  // namespace orvake
