#pragma once

#include <functional>
#include <optional>

namespace orvake {

// How far the system clock can be trusted, as the kernel's clock discipline
// tells it (ntp_adjtime): whether it is synchronised to a time source, and
// the kernel's estimate of its largest error. Echo times and hourly counts
// are only as right as the clock.
struct ClockQuality {
  bool synchronised = false;
  double maxErrorMs = 0.0;        // the kernel's maximum error estimate
  double estimatedErrorMs = 0.0;  // its estimated error
};

// Where a reading comes from: the kernel's, or a test's. Returns nothing when
// the kernel cannot be asked.
using ClockQualitySource = std::function<std::optional<ClockQuality>()>;

// The kernel's reading of the system clock's discipline.
std::optional<ClockQuality> ReadKernelClockQuality();

}  // namespace orvake
