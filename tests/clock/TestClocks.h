#pragma once

#include <string>
#include <vector>

#include "clock/Clock.h"
#include "support/ScopedGuards.h"

namespace orvake::testing {

// Tests that move these clocks set the time zone with the common guard.
using test::ScopedTimeZone;

// A clock whose local readings are given in advance, one per reading, so a
// test sees which reading produced which text. Past the list it repeats the
// last one.
class SequenceClock final : public Clock {
 public:
  explicit SequenceClock(std::vector<ClockFields> readings) : readings_(std::move(readings)) {}

  ClockFields LocalNow() const override {
    const std::size_t i = next_ < readings_.size() ? next_ : readings_.size() - 1;
    ++next_;
    return readings_[i];
  }
  ClockFields UtcNow() const override { return readings_.front(); }
  std::string TimeSeparator() const override { return separator; }

  std::size_t ReadingsTaken() const { return next_; }
  std::string separator = ":";

 private:
  std::vector<ClockFields> readings_;
  mutable std::size_t next_ = 0;
};

}  // namespace orvake::testing
