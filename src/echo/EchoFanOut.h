#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "echo/EchoSink.h"
#include "echo/EchoTracker.h"

namespace orvake {

// The one producer of a station's events: it numbers the blocks, runs the
// one echo tracker over the detector's readings and tells every registered
// sink, in the order they were added.
class EchoFanOut {
 public:
  // `sink` must outlive the fan-out (or the last event told).
  void Add(EchoSink& sink) { sinks_.push_back(&sink); }

  // A block about to go down the road; `block.index` is set here.
  void Block(BlockEvent block);
  // A detector reading taken at `instant`, the end of the second it judges,
  // during the last block told: the echo it ended, the echo it began, then
  // the second itself.
  void Second(const DetectorReading& reading, TimePoint instant);
  // The end of the observation at `instant`: the echo still running ends.
  void Finish(TimePoint instant);

  const std::optional<Echo>& Running() const { return tracker_.Current(); }
  // Blocks told so far.
  std::int64_t Blocks() const { return blocks_; }

 private:
  void Ended(const Echo& echo, TimePoint instant, bool observationEnded);

  std::vector<EchoSink*> sinks_;
  EchoTracker tracker_;
  std::int64_t blocks_ = 0;
  std::int64_t runningFirstBlock_ = 0;
};

}  // namespace orvake
