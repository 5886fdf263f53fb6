// The station's events as its sinks hear them: one echo tracker behind the
// fan-out, every event to every sink in the order they were added.

#include "echo/EchoFanOut.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace orvake {
namespace {

using namespace std::chrono_literals;

const TimePoint kStart = TimePoint{} + std::chrono::hours(24 * 20000);

std::string At(TimePoint t) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(t - kStart).count());
}

// Writes every event as one short line, with the name of the sink.
class LoggingSink final : public EchoSink {
 public:
  LoggingSink(std::string name, std::vector<std::string>& log)
      : name_(std::move(name)), log_(log) {}
  void OnBlock(const BlockEvent& b) override {
    log_.push_back(name_ + " block " + std::to_string(b.index) + " at " + At(b.firstSample) +
                   " samples " + std::to_string(b.samples.size()) + " level " +
                   std::to_string(b.spectrum->level));
  }
  void OnSecond(const SecondEvent& s) override {
    log_.push_back(
        name_ + " second of block " + std::to_string(s.block) + " at " + At(s.instant) +
        (*s.running ? " running " + std::to_string((*s.running)->seconds) + "s" : std::string()));
  }
  void OnEchoBegan(const EchoBeganEvent& e) override {
    log_.push_back(name_ + " began " + At(e.echo.start) + " block " + std::to_string(e.firstBlock));
  }
  void OnEchoEnded(const EchoEndedEvent& e) override {
    log_.push_back(name_ + " ended " + At(e.echo.start) + " " + std::to_string(e.echo.seconds) +
                   "s " + std::to_string(e.peakHz) + " Hz block " + std::to_string(e.firstBlock) +
                   (e.observationEnded ? " at the end" : "") + " told " + At(e.instant));
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

DetectorReading Reading(bool above, bool counted, double level = 12.0, int maxIndex = 100) {
  DetectorReading r;
  r.aboveThreshold = above;
  r.counted = counted;
  r.bandLevel = level;
  r.maxIndex = maxIndex;
  return r;
}

// Pairs of blocks from kStart, each pair judged with its reading when its
// second block is handed over.
void Seconds(EchoFanOut& fan, const std::vector<DetectorReading>& readings) {
  static const std::vector<std::uint8_t> samples(kBlockSamples, 128);
  static const BlockSpectrum spectrum{7, {}};
  for (const DetectorReading& r : readings) {
    const TimePoint first = kStart + fan.Blocks() * kBlockDuration;
    fan.Block(BlockEvent{0, samples, first, &spectrum});
    fan.Block(BlockEvent{0, samples, first + kBlockDuration, &spectrum});
    fan.Second(r, first + 2 * kBlockDuration);
  }
}

// A quiet second, an echo of two seconds whose second is stronger, a quiet
// second that ends it, then an echo that a new one replaces at once: each
// echo begins at the start of its first second, in its first block, and is
// told as ended before the second that ended it; the one running is told
// with every second.
TEST(EchoFanOut, TellsEachEchoAsItBeginsAndEndsWithItsBlocks) {
  std::vector<std::string> log;
  LoggingSink sink("a", log);
  EchoFanOut fan;
  fan.Add(sink);
  Seconds(fan,
          {Reading(false, false), Reading(true, true, 12.0, 100), Reading(true, false, 20.0, 110),
           Reading(false, false), Reading(true, true, 11.0, 0), Reading(true, true, 13.0, -1)});
  fan.Finish(kStart + 13s);
  const std::vector<std::string> expected = {
      "a block 0 at 0 samples 4096 level 7",
      "a block 1 at 500 samples 4096 level 7",
      "a second of block 1 at 1000",
      "a block 2 at 1000 samples 4096 level 7",
      "a block 3 at 1500 samples 4096 level 7",
      "a began 1000 block 2",
      "a second of block 3 at 2000 running 1s",
      "a block 4 at 2000 samples 4096 level 7",
      "a block 5 at 2500 samples 4096 level 7",
      "a second of block 5 at 3000 running 2s",
      "a block 6 at 3000 samples 4096 level 7",
      "a block 7 at 3500 samples 4096 level 7",
      "a ended 1000 2s 780 Hz block 2 told 4000",  // 2 * (280 + 110)
      "a second of block 7 at 4000",
      "a block 8 at 4000 samples 4096 level 7",
      "a block 9 at 4500 samples 4096 level 7",
      "a began 4000 block 8",
      "a second of block 9 at 5000 running 1s",
      "a block 10 at 5000 samples 4096 level 7",
      "a block 11 at 5500 samples 4096 level 7",
      "a ended 4000 1s 560 Hz block 8 told 6000",
      "a began 5000 block 10",
      "a second of block 11 at 6000 running 1s",
      "a ended 5000 1s 0 Hz block 10 at the end told 13000",  // no bin above zero
  };
  EXPECT_EQ(log, expected);
}

// Every sink hears every event, in the order the sinks were added; the end
// of an observation without a running echo tells nothing.
TEST(EchoFanOut, EverySinkHearsEveryEventInTheOrderAdded) {
  std::vector<std::string> log;
  LoggingSink first("a", log);
  LoggingSink second("b", log);
  EchoFanOut fan;
  fan.Add(first);
  fan.Add(second);
  Seconds(fan, {Reading(true, true), Reading(false, false)});
  fan.Finish(kStart + 5s);
  ASSERT_EQ(log.size(), 16u);
  for (std::size_t i = 0; i < log.size(); i += 2) {
    EXPECT_EQ(log[i].substr(0, 2), "a ") << log[i];
    EXPECT_EQ(log[i + 1], "b " + log[i].substr(2));
  }
  EXPECT_EQ(log[13], "b ended 0 1s 760 Hz block 0 told 2000");
  EXPECT_FALSE(fan.Running().has_value());
}

}  // namespace
}  // namespace orvake
