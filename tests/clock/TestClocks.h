#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "clock/Clock.h"

namespace orvake::testing {

// Sets the process's time zone for one test and puts the old one back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) {
      old_ = old;
    }
    setenv("TZ", tz, 1);
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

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
