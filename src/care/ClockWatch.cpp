/*
 * Turns clock quality readings into a message only when the synchronised state changes, or when
 * the first reading is bad.
 */
#include "care/ClockWatch.h"

#include <cmath>

namespace orvake {

std::string ClockText(const ClockQuality& quality) {
  if (!quality.synchronised) {
    return "clock not synchronised: echo times and hours may be wrong";
  }
  return "clock synchronised (\u00b1" + std::to_string(std::llround(quality.maxErrorMs)) + " ms)";
}

std::optional<std::string> ClockWatch::Poll() {
  // last_ is replaced on every poll, but a missing reading leaves shownSynchronised_ alone, so the
  // next one is compared with the last known state.
  last_ = source_ ? source_() : std::nullopt;
  if (!last_) {
    return std::nullopt;
  }
  const bool synchronised = last_->synchronised;
  const bool first = !shownSynchronised_.has_value();
  if (!first && *shownSynchronised_ == synchronised) {
    return std::nullopt;
  }
  shownSynchronised_ = synchronised;
  if (first && synchronised) {
    return std::nullopt;  // a good clock at start needs no word
  }
  return ClockText(*last_);
}

}  // namespace orvake
