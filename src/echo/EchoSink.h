#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "echo/Echo.h"
#include "spectrum/BlockSpectrum.h"
#include "spectrum/DetectorReading.h"

namespace orvake {

// The length of one block of kBlockSamples samples at 8192 samples/s.
inline constexpr std::chrono::milliseconds kBlockDuration{500};

// A block on its way down the road, told before the road draws it. The views
// are valid during the call only: a sink that keeps them copies them.
struct BlockEvent {
  std::int64_t index = 0;                   // blocks told before this one in the observation
  std::span<const std::uint8_t> samples;    // the block's u8 samples as received
  TimePoint firstSample;                    // the instant of its first sample
  const BlockSpectrum* spectrum = nullptr;  // its analysis, as the chart draws it
  // The instant the block was handed over: the end of its half second.
  TimePoint End() const { return firstSample + kBlockDuration; }
};

// One detector second, told after the echoes it ended or began.
struct SecondEvent {
  DetectorReading reading;
  TimePoint instant;       // the end of the second judged (its pair's second block handed over)
  std::int64_t block = 0;  // the index of that block
  // The echo running after this second, as far as it has gone.
  const std::optional<Echo>* running = nullptr;
};

// An echo whose first second has just been judged.
struct EchoBeganEvent {
  Echo echo;                    // its first second only
  TimePoint instant;            // the end of that second
  std::int64_t firstBlock = 0;  // the index of the block that holds its first sample
};

// An echo that ended: everything the echo log writes of it, and where its
// blocks lie, so a sink that keeps the last blocks' spectra (RecentSpectra)
// or samples finds them (blocks firstBlock to firstBlock + 2 * echo.seconds
// - 1).
struct EchoEndedEvent {
  Echo echo;
  int peakHz = 0;     // PeakHz(echo)
  TimePoint instant;  // when its end became known
  std::int64_t firstBlock = 0;
  // True when the observation ended while the echo still ran: its seconds
  // are the ones seen.
  bool observationEnded = false;
};

// One output of the station's events: the logs, the page's feed, the network
// link, and whatever comes next. Each sink hears every event, in order, on
// the road's thread, and knows nothing of the others. An exception from a
// sink ends the block's handling there, as any failure on the road does.
class EchoSink {
 public:
  virtual ~EchoSink() = default;
  virtual void OnBlock(const BlockEvent& /*block*/) {}
  virtual void OnSecond(const SecondEvent& /*second*/) {}
  virtual void OnEchoBegan(const EchoBeganEvent& /*echo*/) {}
  virtual void OnEchoEnded(const EchoEndedEvent& /*echo*/) {}
};

}  // namespace orvake
