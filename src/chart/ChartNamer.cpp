#include "chart/ChartNamer.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace orvake {

namespace {

// Names of saved charts remembered for the clock change: three days' worth.
constexpr std::size_t kRememberedNames = 432;
// Names made less than this apart belong to the same time; a clock set back
// by summer time's end makes them an hour apart.
constexpr std::int64_t kSameTimeMinutes = 30;

std::int64_t MinutesSinceEpoch(const ClockFields& utc) {
  ClockFields minute = utc;
  minute.second = 0;
  return SecondsSinceEpoch(minute) / 60;
}

std::string WithNumber(const std::string& name, int n) {
  constexpr std::string_view kExtension = ".png";
  std::string numbered = name;
  const bool png = name.ends_with(kExtension);
  if (png) {
    numbered.resize(name.size() - kExtension.size());
  }
  numbered.append("-").append(std::to_string(n));
  if (png) {
    numbered.append(kExtension);
  }
  return numbered;
}

}  // namespace

ChartName ChartNamer::Make(const std::string& prefix, const Clock& clock) const {
  const std::string base = MakeChartName(prefix, clock);
  ChartName made{base, MinutesSinceEpoch(clock.UtcNow())};
  for (int n = 2;; ++n) {
    const auto taken = std::find_if(saved_.rbegin(), saved_.rend(), [&](const ChartName& saved) {
      return saved.name == made.name;
    });
    if (taken == saved_.rend() || std::abs(taken->minute - made.minute) < kSameTimeMinutes) {
      break;
    }
    made.name = WithNumber(base, n);
  }
  return made;
}

void ChartNamer::Remember(const ChartName& saved) {
  saved_.push_back(saved);
  if (saved_.size() > kRememberedNames) {
    saved_.pop_front();
  }
}

}  // namespace orvake
