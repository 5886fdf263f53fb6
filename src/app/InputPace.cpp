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

InputPace::InputPace(TimePoint start, bool samplesSetThePace)
    : start_(start - kKeptAtStart),
      samplesSetThePace_(samplesSetThePace),
      countFrom_(start - kKeptAtStart) {}

InputPace::Verdict InputPace::OnBlock(std::span<const std::uint8_t> samples, TimePoint now) {
  using namespace std::chrono;
  Verdict verdict;
  if (last_ && now < *last_) {
    // The clock set back: what was counted stays counted, this block is
    // taken as the half second after the last one, and the time from here
    // on is measured on the new clock.
    const auto back = *last_ - now + std::chrono::milliseconds(500);
    start_ -= back;
    countFrom_ -= back;
  }
  last_ = now;
  const TimePoint hour = UtcHourStart(now);
  if (hour_ != hour) {
    // A new hour (or the clock set to another one) starts its own count.
    hour_ = hour;
    // The hour the station started in counts from its start (with what a
    // server kept from before), every later one from the hour's start.
    countFrom_ = hour > start_ + kKeptAtStart ? hour : start_;
    counted_ = 0;
  }
  // Since the start, the half seconds gone by (a block's sound takes half a
  // second to record, all of it after the start); within the hour, also a
  // second of sound that began in the hour before (the blocks in hand when
  // the hour turned, a little early or late).
  const std::int64_t sinceStart = duration_cast<milliseconds>(now - start_).count() / 500;
  const std::int64_t inHour = std::min<std::int64_t>(
      duration_cast<milliseconds>(now - countFrom_).count() / 500 + 2, kHalfSecondsPerHour);
  if (samplesSetThePace_ || (total_ < sinceStart && counted_ < inHour)) {
    ++total_;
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
