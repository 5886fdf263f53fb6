/*
 * Tracks the median band level over a sliding window and words the warning for a count that cannot
 * be trusted. Add does the work for each level, storing the new median and whether every margin in
 * the current period was low. Floor and Margin only read the result, while LowThroughout also
 * begins a new period.
 */
#include "care/NoiseFloor.h"

#include <algorithm>
#include <cstdio>

namespace orvake {

namespace {

std::string OneDecimalText(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  // "-0.0" reads as a sign error.
  return std::string(buf) == "-0.0" ? "0.0" : buf;
}

}  // namespace

std::optional<double> MedianLevel(std::vector<double>& levels) {
  if (levels.empty()) {
    return std::nullopt;
  }
  const auto mid = levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2);
  // Afterwards nothing before mid is greater than *mid, so the largest value there is the lower
  // middle one: {4, 1, 3, 2} gives 3 and 2, hence 2.5.
  std::nth_element(levels.begin(), mid, levels.end());
  const double upper = *mid;
  if (levels.size() % 2 == 1) {
    return upper;
  }
  const double lower = *std::max_element(levels.begin(), mid);
  return (lower + upper) / 2.0;
}

std::string NoiseWarning(double floorDb, double thresholdDb, int gain,
                         const std::optional<BandHolder>& holder) {
  // Tested first, so saturation is told even when a carrier or an aircraft held the band.
  if (floorDb >= thresholdDb) {
    return "the level stays above the threshold: nothing can be counted; lower the gain (now " +
           std::to_string(gain) + "): the noise floor is " + OneDecimalText(floorDb) + " dB, " +
           OneDecimalText(floorDb - thresholdDb) + " dB above the echo threshold";
  }
  if (holder && !holder->aircraft) {
    return "a carrier at " + std::to_string(holder->hz) +
           " Hz holds the echo band: its echoes are not meteors; move the echo band (f1, f2) "
           "clear of it or find its source";
  }
  if (holder) {
    return "an aircraft at " + std::to_string(holder->hz) +
           " Hz crossed the echo band: its echoes are not meteors";
  }
  return "the noise floor is " + OneDecimalText(floorDb) + " dB, " +
         OneDecimalText(thresholdDb - floorDb) +
         " dB below the echo threshold: noise is being counted as echoes; lower the gain (now " +
         std::to_string(gain) + ")";
}

bool NeedsNoiseWarning(std::optional<double> floorDb, double thresholdDb,
                       const std::optional<BandHolder>& holder) {
  return holder.has_value() ||
         (floorDb.has_value() && thresholdDb - *floorDb < NoiseFloor::kMarginWarnDb);
}

// A window of 0 becomes 1, as Add would otherwise index an empty ring and take a remainder by
// zero.
NoiseFloor::NoiseFloor(double thresholdDb, std::size_t windowSeconds)
    : thresholdDb_(thresholdDb), window_(windowSeconds == 0 ? 1 : windowSeconds) {
  ring_.reserve(window_);
}

void NoiseFloor::Add(double levelDb) {
  if (ring_.size() < window_) {
    ring_.push_back(levelDb);
  } else {
    // next_ stays 0 until the ring is full, so here it points at the oldest level.
    ring_[next_] = levelDb;
    next_ = (next_ + 1) % window_;
  }
  // MedianLevel reorders what it is given, and the ring must keep its order of arrival for next_
  // to find the oldest level.
  std::vector<double> copy = ring_;
  floor_ = MedianLevel(copy);
  ++seen_;
  allLow_ = allLow_ && thresholdDb_ - *floor_ < kMarginWarnDb;
}

std::optional<double> NoiseFloor::Floor() const {
  return floor_;
}

std::optional<double> NoiseFloor::Margin() const {
  if (!floor_) {
    return std::nullopt;
  }
  return thresholdDb_ - *floor_;
}

bool NoiseFloor::LowThroughout(std::size_t minSeconds) {
  // allLow_ starts out true, so at least one second is required even when minSeconds is 0.
  const bool low = seen_ >= std::max<std::size_t>(minSeconds, 1) && allLow_;
  seen_ = 0;
  allLow_ = true;
  return low;
}

}  // namespace orvake
