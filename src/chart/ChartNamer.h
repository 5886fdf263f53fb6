#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "clock/Clock.h"
#include "clock/ClockTexts.h"

namespace orvake {

// A chart's file name and when (UTC, whole minutes since 1970) it was made.
struct ChartName {
  std::string name;
  std::int64_t minute = 0;
};

// Names the charts: prefix, local date and time, ".png"; with "-2", "-3" ..
// before ".png" when this run already saved a chart of another time under
// that name (the hour repeated when summer time ends).
class ChartNamer {
 public:
  // The name of a chart beginning now.
  ChartName Make(const std::string& prefix, const Clock& clock) const;
  // A chart was handed over for saving under `saved`.
  void Remember(const ChartName& saved);

 private:
  // Names of saved charts, newest last.
  std::deque<ChartName> saved_;
};

}  // namespace orvake
