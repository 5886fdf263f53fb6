#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace orvake {

// Watches the blocks an input delivers against the time that passes. An
// input that delivers sound faster than real time (a file piped in, a
// command that does not pace itself) is told in one line, and only as much
// sound as time went by is counted as recorded, so an hour never holds more
// seconds than it lasted. An input that gives one sample value only for a
// minute of sound (silent, a cable not connected) is told in one line, and
// once more when it varies again.
class InputPace {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  // Blocks of one value in a row that make a flat input: a minute of sound.
  static constexpr int kFlatBlocks = 120;
  // Sound a sound server may hand over at once when the station connects,
  // kept from before: counted as if recorded since this long before the start.
  static constexpr std::chrono::seconds kKeptAtStart{5};
  // An input that delivered no excess for this long keeps time again.
  static constexpr std::chrono::seconds kInTimeAfter{60};

  // `start`: the wall-clock instant from which sound can have been recorded.
  // `samplesSetThePace`: the input is a file handed over as fast as the
  // chart takes it (standard input), whose sound all counts.
  explicit InputPace(TimePoint start, bool samplesSetThePace = false);

  struct Verdict {
    bool counted = true;  // whether the block counts as recorded sound
    std::string line;     // a line to tell (without the program's name), or empty
  };
  // One block of 8-bit samples, handled at wall-clock instant `now`.
  Verdict OnBlock(std::span<const std::uint8_t> samples, TimePoint now);

  bool Fast() const { return fast_; }
  bool Flat() const { return flatBlocks_ >= kFlatBlocks; }

 private:
  TimePoint start_;
  bool samplesSetThePace_;
  // The UTC hour being counted, where its count began, and its blocks.
  std::optional<TimePoint> hour_;
  std::optional<TimePoint> last_;  // the last block's instant
  TimePoint countFrom_;
  std::int64_t counted_ = 0;
  // Blocks counted since the start.
  std::int64_t total_ = 0;
  static constexpr std::int64_t kHalfSecondsPerHour = 7200;
  bool fast_ = false;
  TimePoint lastExcess_;
  std::int64_t excess_ = 0;
  int flatBlocks_ = 0;
  int flatValue_ = -1;
};

}  // namespace orvake
