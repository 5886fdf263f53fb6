/*
 * Turns clock readings into report lines and remembers enough to tell only changes. Poll compares
 * each quality reading with the state it last took note of, while See measures both clocks from
 * their first pair of readings; the two share no state.
 */
#include "care/ClockWatch.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orvake {

std::string ClockText(const ClockQuality& quality) {
  if (!quality.synchronised) {
    return "clock not synchronised: echo times and hours may be wrong";
  }
  return "clock synchronised (\u00b1" + std::to_string(std::llround(quality.maxErrorMs)) + " ms)";
}

std::string DurationText(std::chrono::seconds length) {
  const long long s = std::llabs(static_cast<long long>(length.count()));
  char buf[64];
  if (s < 60) {
    std::snprintf(buf, sizeof buf, "%lld s", s);
  } else if (s < 3600) {
    std::snprintf(buf, sizeof buf, "%lld min", s / 60);
  } else if (s < 2 * 86400 && s / 60 % 60 != 0) {
    // 11100 s gives 3 h, and 185 % 60 = 5 min.
    std::snprintf(buf, sizeof buf, "%lld h %lld min", s / 3600, s / 60 % 60);
  } else if (s < 2 * 86400) {
    std::snprintf(buf, sizeof buf, "%lld h", s / 3600);
  } else {
    std::snprintf(buf, sizeof buf, "%lld days", s / 86400);
  }
  return buf;
}

std::optional<std::string> ClockWatch::Poll() {
  last_ = source_ ? source_() : std::nullopt;
  // A missing reading leaves shownSynchronised_ alone, so the same state after a gap is not told
  // again.
  if (!last_) {
    return std::nullopt;
  }
  const bool synchronised = last_->synchronised;
  const bool first = !shownSynchronised_.has_value();
  if (!first && *shownSynchronised_ == synchronised) {
    return std::nullopt;
  }
  // Stored even when a good first reading is not told, so that a later loss of synchronisation
  // counts as a change.
  shownSynchronised_ = synchronised;
  if (first && synchronised) {
    return std::nullopt;  // a good clock at start needs no word
  }
  return ClockText(*last_);
}

std::optional<std::chrono::seconds> ClockWatch::See(Wall wall, Steady steady) {
  if (!start_) {
    start_.emplace(wall, steady);
    return std::nullopt;
  }
  if (jump_) {
    return std::nullopt;
  }
  // How much further the wall clock moved than the steady one: 2 h against 30 min gives 5400 s,
  // beyond the tolerance of 3600 s.
  const auto set = std::chrono::duration_cast<std::chrono::seconds>((wall - start_->first) -
                                                                    (steady - start_->second));
  if (std::chrono::abs(set) <= kJumpTolerance) {
    return std::nullopt;
  }
  jump_ = set;
  return set;
}

}  // namespace orvake
