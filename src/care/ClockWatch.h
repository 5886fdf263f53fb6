#pragma once

#include <optional>
#include <string>

#include "clock/ClockQuality.h"

namespace orvake {

// The clock's state as the station tells it: a line at start when the clock
// is not synchronised, and one whenever that changes.
class ClockWatch {
 public:
  explicit ClockWatch(ClockQualitySource source = ReadKernelClockQuality)
      : source_(std::move(source)) {}

  // Reads the clock's quality. Returns the line to report (without the
  // program's name) at the first reading when not synchronised, and at every
  // change of state; else nothing.
  std::optional<std::string> Poll();
  // The last reading; nothing before the first or when the kernel could not
  // be asked.
  const std::optional<ClockQuality>& Last() const { return last_; }

 private:
  ClockQualitySource source_;
  std::optional<ClockQuality> last_;
  std::optional<bool> shownSynchronised_;
};

// "clock synchronised (±N ms)" or "clock not synchronised: echo times and
// hours may be wrong".
std::string ClockText(const ClockQuality& quality);

}  // namespace orvake
