#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "chart/BlockRoad.h"
#include "classify/EchoClass.h"
#include "logs/LogTime.h"

namespace orvake {

// One echo as the logs show it.
struct Echo {
  TimePoint start;         // start of the first second that reached the threshold
  int seconds = 0;         // consecutive seconds at or above it
  double peakLevel = 0.0;  // highest band level of the echo, decibels
  int peakIndex = -1;      // PeakSpectrum index of the band's strongest bin then
};

// The echo log's header and one row of it:
//   start,duration_s,peak_db,peak_hz,start_utc,class,confidence
// start in local time, peak_db with one decimal, peak_hz the frequency of
// the strongest bin in the echo's highest second, start_utc in UTC, class
// one of EchoClassName's and confidence 0.00 to 1.00 (both empty for an echo
// not classified). Logs of earlier versions end after start_utc.
inline constexpr const char* kEchoLogHeader =
    "start,duration_s,peak_db,peak_hz,start_utc,class,confidence\n";
std::string EchoRow(const Echo& echo, const std::optional<EchoVerdict>& verdict = std::nullopt);

// The length of the second a detector reading judges: a pair of blocks.
inline constexpr std::chrono::seconds kReadingSecond{1};

// Follows the detector's readings and hands back each echo when it ends: the
// one place that decides where an echo starts and stops, for the live logs,
// the web page's feed and the replay tool alike.
class EchoTracker {
 public:
  // One detector reading, taken when the second block of its pair was handed
  // over at `instant` (the end of the second it judges). An echo starts at
  // the start of its first second, `instant` - kReadingSecond: the instant of
  // the first sample of that second's first block, the chart column's second.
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
