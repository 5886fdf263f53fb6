#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "clock/ClockQuality.h"

namespace orvake {

// The clock's state as the station tells it: a line at start when the clock
// is not synchronised, and one whenever that changes. It also holds the wall
// clock against the monotonic clock, which nobody sets: a wall clock that
// moved further than the monotonic one (or less) since start was set, and
// dates read from it before and after cannot be compared.
class ClockWatch {
 public:
  using Wall = std::chrono::system_clock::time_point;
  using Steady = std::chrono::steady_clock::time_point;

  // A wall clock set by more than this since start counts as jumped; a time
  // service's small steps do not.
  static constexpr std::chrono::minutes kJumpTolerance{60};

  explicit ClockWatch(ClockQualitySource source = ReadKernelClockQuality)
      : source_(std::move(source)) {}

  // Reads the clock's quality. Returns the line to report (without the
  // program's name) at the first reading when not synchronised, and at every
  // change of state; else nothing.
  std::optional<std::string> Poll();
  // The last reading; nothing before the first or when the kernel could not
  // be asked.
  const std::optional<ClockQuality>& Last() const { return last_; }
  // Whether the station says its clock is not synchronised (a reading that
  // says so; no reading says nothing).
  bool Unsynchronised() const { return last_ && !last_->synchronised; }

  // One reading of both clocks; the first is the start. Returns how far the
  // wall clock has been set since start (ahead positive) when that is the
  // first reading beyond kJumpTolerance, else nothing.
  std::optional<std::chrono::seconds> See(Wall wall, Steady steady);
  // The first jump seen since start, if any: once set, it stays.
  const std::optional<std::chrono::seconds>& Jump() const { return jump_; }

 private:
  ClockQualitySource source_;
  std::optional<ClockQuality> last_;
  std::optional<bool> shownSynchronised_;
  std::optional<std::pair<Wall, Steady>> start_;
  std::optional<std::chrono::seconds> jump_;
};

// "clock synchronised (±N ms)" or "clock not synchronised: echo times and
// hours may be wrong".
std::string ClockText(const ClockQuality& quality);

// A length of time for a line: "45 s", "12 min", "3 h 5 min", "730 days".
// Negative lengths are told by their size.
std::string DurationText(std::chrono::seconds length);

}  // namespace orvake
