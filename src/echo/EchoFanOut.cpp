/*
 * Turns blocks and detector readings into events for the sinks, with the tracker deciding where
 * echoes begin and end. Block() must be told before the Second() that judges it, because the block
 * count gives the event indices.
 */
#include "echo/EchoFanOut.h"

namespace orvake {

void EchoFanOut::Block(BlockEvent block) {
  block.index = blocks_++;
  for (EchoSink* sink : sinks_) {
    sink->OnBlock(block);
  }
}

void EchoFanOut::Second(const DetectorReading& reading, TimePoint instant) {
  // The reading comes with the second block of its pair.
  const std::int64_t block = blocks_ - 1;
  // The ended echo is told while runningFirstBlock_ still belongs to it; a new echo overwrites
  // that below.
  if (const auto ended = tracker_.OnReading(reading, instant)) {
    Ended(*ended, instant, false);
  }
  if (reading.counted) {
    // A second spans two blocks: a reading during block 5 starts its echo at block 4.
    runningFirstBlock_ = block - 1;
    const EchoBeganEvent began{*tracker_.Current(), instant, runningFirstBlock_};
    for (EchoSink* sink : sinks_) {
      sink->OnEchoBegan(began);
    }
  }
  const SecondEvent second{reading, instant, block, &tracker_.Current()};
  for (EchoSink* sink : sinks_) {
    sink->OnSecond(second);
  }
}

void EchoFanOut::Finish(TimePoint instant) {
  if (const auto ended = tracker_.Finish()) {
    Ended(*ended, instant, true);
  }
}

void EchoFanOut::Ended(const Echo& echo, TimePoint instant, bool observationEnded) {
  const EchoEndedEvent event{echo, PeakHz(echo), instant, runningFirstBlock_, observationEnded};
  for (EchoSink* sink : sinks_) {
    sink->OnEchoEnded(event);
  }
}

}  // namespace orvake
