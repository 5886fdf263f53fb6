// The input's pace and sound against the time that passes: sound beyond the
// time gone by is not counted and is told once; one sample value for a
// minute is told once, and again when the sound varies.

#include "app/InputPace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orvake {
namespace {

using namespace std::chrono_literals;
using TimePoint = InputPace::TimePoint;

// 2026-12-16 12:00:00 UTC.
const TimePoint kNoon = TimePoint(std::chrono::seconds(1797422400));

std::vector<std::uint8_t> Noise(int seed) {
  std::vector<std::uint8_t> samples(4096);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::uint8_t>(128 + ((i * 7 + seed * 13) % 21) - 10);
  }
  return samples;
}

struct Delivered {
  int counted = 0;
  std::vector<std::string> lines;
};

// `blocks` blocks from `first` on, one every `step`.
Delivered Feed(InputPace& pace, TimePoint first, std::chrono::milliseconds step, int blocks,
               const std::vector<std::uint8_t>& samples) {
  Delivered run;
  for (int i = 0; i < blocks; ++i) {
    const auto v = pace.OnBlock(samples, first + step * i);
    run.counted += v.counted ? 1 : 0;
    if (!v.line.empty())
      run.lines.push_back(v.line);
  }
  return run;
}

struct PaceCase {
  const char* name;
  TimePoint start;                 // the station's start
  TimePoint first;                 // the first block
  std::chrono::milliseconds step;  // between blocks
  int blocks;
  int counted;  // blocks counted as recorded
  bool fast;
};

class InputPaceTimes : public ::testing::TestWithParam<PaceCase> {};

TEST_P(InputPaceTimes, CountsNoMoreSoundThanTimeWentBy) {
  const PaceCase& c = GetParam();
  InputPace pace(c.start);
  const Delivered run = Feed(pace, c.first, c.step, c.blocks, Noise(1));
  EXPECT_EQ(run.counted, c.counted);
  EXPECT_EQ(pace.Fast(), c.fast);
  EXPECT_EQ(run.lines.size(), c.fast ? 1u : 0u);
  if (c.fast) {
    EXPECT_EQ(run.lines[0],
              "the sound input delivers sound faster than real time: only as much as time goes "
              "by is counted as recorded");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, InputPaceTimes,
                         ::testing::Values(
                             // A sound card: a block every half second, each counted.
                             PaceCase{"RealTime", kNoon, kNoon + 500ms, 500ms, 600, 600, false},
                             // A sound server hands over two seconds it kept at the start at once:
                             // the sound was recorded after the station started, so it counts.
                             PaceCase{"BurstAfterStart", kNoon, kNoon + 2s, 0ms, 4, 4, false},
                             // A file piped in: 7200 blocks (an hour of sound) within 10 s; only
                             // the 10 s count (and what a server may have kept at the start).
                             PaceCase{"PipedFile", kNoon, kNoon + 10s, 0ms, 7200, 30, true},
                             // A sound server hands over at once four seconds it kept from
                             // before the station connected.
                             PaceCase{"KeptFromBefore", kNoon, kNoon + 500ms, 0ms, 8, 8, false},
                             // Twice as fast as real time for a minute: half of it counts
                             // (and what a server may have kept at the start).
                             PaceCase{"DoubleSpeed", kNoon, kNoon + 250ms, 250ms, 240, 130, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InputPace, EachHourCountsAtMostTheTimeItLasted) {
  // Started at 12:59:50; a fast input delivers an hour of sound at 12:59:59
  // and another at 13:00:01.
  InputPace pace(kNoon + 59min + 50s);
  const Delivered before = Feed(pace, kNoon + 59min + 59s, 0ms, 7200, Noise(1));
  EXPECT_EQ(before.counted, 28);  // the 9 s since the start, and 5 s kept from before
  const Delivered after = Feed(pace, kNoon + 1h + 1s, 0ms, 7200, Noise(2));
  // 1 s of the new hour, and the second of sound that may have begun before it.
  EXPECT_EQ(after.counted, 4);
  EXPECT_EQ(before.lines.size() + after.lines.size(), 1u);  // told once
}

TEST(InputPace, AClockSetBackKeepsCountingInRealTime) {
  InputPace pace(kNoon + 30min);
  const Delivered before = Feed(pace, kNoon + 30min + 500ms, 500ms, 20, Noise(1));
  // Set back by five minutes, within the hour: the sound goes on in real time.
  const Delivered after = Feed(pace, kNoon + 25min + 10500ms, 500ms, 20, Noise(1));
  EXPECT_EQ(before.counted + after.counted, 40);
  EXPECT_FALSE(pace.Fast());
}

TEST(InputPace, AFileOnStandardInputSetsThePaceAndAllOfItCounts) {
  InputPace pace(kNoon, true);
  const Delivered run = Feed(pace, kNoon + 1s, 0ms, 7200, Noise(1));
  EXPECT_EQ(run.counted, 7200);
  EXPECT_TRUE(run.lines.empty());
  EXPECT_FALSE(pace.Fast());
}

TEST(InputPace, KeepsTimeAgainAfterAMinuteWithoutExcess) {
  InputPace pace(kNoon);
  Feed(pace, kNoon + 1s, 0ms, 100, Noise(1));
  ASSERT_TRUE(pace.Fast());
  const Delivered later = Feed(pace, kNoon + 2s, 500ms, 200, Noise(1));
  EXPECT_FALSE(pace.Fast());
  ASSERT_EQ(later.lines.size(), 1u);
  EXPECT_EQ(later.lines[0].rfind("the sound input keeps time again (", 0), 0u) << later.lines[0];
}

TEST(InputPace, OneValueForAMinuteIsToldOnceAndItsEndToo) {
  InputPace pace(kNoon);
  const std::vector<std::uint8_t> silence(4096, 128);
  const Delivered almost = Feed(pace, kNoon + 500ms, 500ms, InputPace::kFlatBlocks - 1, silence);
  EXPECT_TRUE(almost.lines.empty());
  EXPECT_FALSE(pace.Flat());
  const Delivered minute = Feed(pace, kNoon + 60s, 500ms, 100, silence);
  ASSERT_EQ(minute.lines.size(), 1u);
  EXPECT_EQ(minute.lines[0],
            "the sound input has given only the sample value 128 for a minute: it is silent, or "
            "not connected");
  EXPECT_TRUE(pace.Flat());
  EXPECT_EQ(minute.counted, 100);  // silence in real time is recorded sound
  const Delivered varies = Feed(pace, kNoon + 120s, 500ms, 2, Noise(3));
  ASSERT_EQ(varies.lines.size(), 1u);
  EXPECT_EQ(varies.lines[0], "the sound input varies again");
  EXPECT_FALSE(pace.Flat());
}

TEST(InputPace, BlocksOfOneValueEachButDifferentValuesAreNotFlat) {
  InputPace pace(kNoon);
  Delivered run;
  for (int i = 0; i < 3 * InputPace::kFlatBlocks; ++i) {
    const std::vector<std::uint8_t> block(4096, static_cast<std::uint8_t>(100 + i % 2));
    const auto v = pace.OnBlock(block, kNoon + 500ms * (i + 1));
    if (!v.line.empty())
      run.lines.push_back(v.line);
  }
  EXPECT_TRUE(run.lines.empty());
  EXPECT_FALSE(pace.Flat());
}

}  // namespace
}  // namespace orvake
