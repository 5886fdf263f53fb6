#include "app/InputPace.h"

#include <algorithm>

#include "logs/LogTime.h"
#include "text/Texts.h"

namespace orvake {
namespace {

// The value every sample of the block holds, or -1 when they differ.
int OneValue(std::span<const std::uint8_t> samples) {
  if (samples.empty())
    return -1;
  const std::uint8_t first = samples.front();
  return std::all_of(samples.begin(), samples.end(), [first](std::uint8_t s) { return s == first; })
             ? first
             : -1;
}

}  // namespace

InputPace::InputPace(TimePoint start) : start_(start), countFrom_(start) {}

InputPace::Verdict InputPace::OnBlock(std::span<const std::uint8_t> samples, TimePoint now) {
  using namespace std::chrono;
  Verdict verdict;
  const TimePoint hour = UtcHourStart(now);
  if (hour_ != hour) {
    // A new hour (or the clock set to another one) starts its own count.
    hour_ = hour;
    countFrom_ = std::max(hour, start_);
    counted_ = 0;
  } else if (now < countFrom_) {
    // The clock set back within the hour: the blocks counted stay counted.
    countFrom_ = now - milliseconds(500) * counted_;
  }
  // Half seconds gone by since the count began, and one block of sound that
  // began before it (the block in hand when the hour turned).
  const std::int64_t allowed = duration_cast<milliseconds>(now - countFrom_).count() / 500 + 1;
  if (counted_ < allowed) {
    ++counted_;
  } else {
    verdict.counted = false;
    ++excess_;
    lastExcess_ = now;
    if (!fast_) {
      fast_ = true;
      verdict.line =
          "the sound input delivers sound faster than real time: only as much as "
          "time goes by is counted as recorded";
    }
  }
  if (fast_ && verdict.counted && now - lastExcess_ >= kInTimeAfter) {
    fast_ = false;
    verdict.line = "the sound input keeps time again (" + HoursMinutesSeconds(excess_ / 2) +
                   " of sound it delivered ahead of time was not counted)";
    excess_ = 0;
  }

  const int value = OneValue(samples);
  if (value >= 0 && (flatBlocks_ == 0 || value == flatValue_)) {
    flatValue_ = value;
    if (++flatBlocks_ == kFlatBlocks && verdict.line.empty()) {
      verdict.line = "the sound input has given only the sample value " + std::to_string(value) +
                     " for a minute: it is silent, or not connected";
    }
  } else {
    if (flatBlocks_ >= kFlatBlocks && verdict.line.empty()) {
      verdict.line = "the sound input varies again";
    }
    flatBlocks_ = value >= 0 ? 1 : 0;
    flatValue_ = value;
  }
  return verdict;
}

}  // namespace orvake
