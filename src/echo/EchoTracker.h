#pragma once

#include <optional>

#include "echo/Echo.h"
#include "spectrum/DetectorReading.h"

namespace orvake {

// Follows the detector's readings and hands back each echo when it ends: the
// one place that decides where an echo starts and stops. The station core
// runs the one tracker of a station and tells its sinks (echo/EchoSink.h).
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
