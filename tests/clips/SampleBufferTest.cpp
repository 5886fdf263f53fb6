#include "clips/SampleBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orvake::clips {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kBlock = 4096;
// 2026-12-14 00:00:00 UTC and a quarter of a millisecond.
const Instant kT0 = Instant(seconds(1797206400)) + std::chrono::microseconds(250);

// The stream's sample i carries a value from its index, so a clip shows
// which samples it holds.
std::uint8_t ValueAt(std::int64_t i) {
  return static_cast<std::uint8_t>((i * 7 + i / 251) & 0xff);
}

// Feeds blocks [fromBlock, toBlock) of a stream that began at kT0.
void Feed(SampleBuffer& buffer, std::int64_t fromBlock, std::int64_t toBlock,
          Instant origin = kT0) {
  std::vector<std::uint8_t> block(kBlock);
  for (std::int64_t b = fromBlock; b < toBlock; ++b) {
    for (int i = 0; i < kBlock; ++i) {
      block[static_cast<std::size_t>(i)] = ValueAt(b * kBlock + i);
    }
    buffer.Push(block, SampleInstant(origin, b * kBlock));
  }
}

std::int64_t BlockOf(double seconds) {
  return static_cast<std::int64_t>(seconds * kClipRateHz / kBlock);
}

Instant At(double s) {
  return kT0 + std::chrono::nanoseconds(static_cast<std::int64_t>(s * 1e9));
}

// The clip holds exactly stream samples [from, from + count).
void ExpectSamples(const Clip& clip, std::int64_t from, std::int64_t count) {
  ASSERT_EQ(static_cast<std::int64_t>(clip.samples.size()), count);
  for (std::int64_t i = 0; i < count; ++i) {
    ASSERT_EQ(clip.samples[static_cast<std::size_t>(i)], ValueAt(from + i)) << "sample " << i;
  }
  EXPECT_EQ(clip.firstSample, SampleInstant(kT0, from));
}

struct EchoCase {
  const char* name;
  double start;      // s after kT0, on the second grid of the road
  double seconds;    // the echo's logged length
  bool toldBegan;    // EchoBegan was told
  double endToldAt;  // s after kT0: when the end is told (the road tells it a second late)
  double clipSeconds;
  bool cut;
};

class SampleBufferCase : public ::testing::TestWithParam<EchoCase> {};

TEST_P(SampleBufferCase, HandsOutTheSoundAroundTheEcho) {
  const EchoCase& c = GetParam();
  SampleBuffer buffer;
  const Instant start = At(c.start);
  const Instant end = At(c.start + c.seconds);
  Feed(buffer, 0, BlockOf(c.start + 1.0));
  if (c.toldBegan) {
    buffer.EchoBegan(start);
  }
  Feed(buffer, BlockOf(c.start + 1.0), BlockOf(c.endToldAt));
  EXPECT_TRUE(buffer.TakeClips().empty());
  buffer.EchoEnded(start, end);
  // The sound after the end arrives over the next seconds.
  std::vector<Clip> clips = buffer.TakeClips();
  std::int64_t next = BlockOf(c.endToldAt);
  while (clips.empty() && next < BlockOf(c.endToldAt + 10.0)) {
    Feed(buffer, next, next + 1);
    ++next;
    clips = buffer.TakeClips();
  }
  ASSERT_EQ(clips.size(), 1u);
  const Clip& clip = clips[0];
  EXPECT_EQ(clip.echoStart, start);
  EXPECT_EQ(clip.echoEnd, end);
  EXPECT_EQ(clip.cut, c.cut);
  const std::int64_t from = c.cut ? (next * kBlock - 10 * kClipRateHz)
                                  : static_cast<std::int64_t>((c.start - 2.0) * kClipRateHz);
  if (!c.cut) {
    ExpectSamples(clip, from, static_cast<std::int64_t>(c.clipSeconds * kClipRateHz));
  } else {
    EXPECT_LT(clip.samples.size(), static_cast<std::size_t>(c.clipSeconds * kClipRateHz));
  }
  // Nothing more is handed out, and the kept sound stays at its bound.
  Feed(buffer, next, next + 40);
  EXPECT_TRUE(buffer.TakeClips().empty());
  EXPECT_EQ(buffer.KeptSamples(), static_cast<std::size_t>(10 * kClipRateHz));
}

INSTANTIATE_TEST_SUITE_P(Echoes, SampleBufferCase,
                         ::testing::Values(
                             // A one-second echo told when its next second ends: 2 + 1 + 2 s.
                             EchoCase{"short", 20.0, 1.0, true, 22.0, 5.0, false},
                             // Its end told before the two seconds after it have arrived.
                             EchoCase{"endBeforeItsTail", 20.0, 3.0, true, 23.5, 7.0, false},
                             // Longer than the kept sound: held since it began.
                             EchoCase{"longerThanKept", 20.0, 25.0, true, 46.0, 29.0, false},
                             // Longer than 60 s: its first 60 s with the two before and after.
                             EchoCase{"longerThanAMinute", 20.0, 95.0, true, 116.0, 64.0, false},
                             // Told only at its end, still within the kept sound: whole.
                             EchoCase{"endOnlyWithinKept", 20.0, 4.0, false, 25.0, 8.0, false},
                             // Told only at its end, long after the kept sound: cut at its start.
                             EchoCase{"endOnlyTooLate", 20.0, 15.0, false, 36.0, 19.0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SampleBuffer, TwoEchoesWhoseClipsOverlapEachGetTheirOwn) {
  SampleBuffer buffer;
  Feed(buffer, 0, BlockOf(21.0));
  buffer.EchoBegan(At(20.0));
  Feed(buffer, BlockOf(21.0), BlockOf(22.0));
  buffer.EchoEnded(At(20.0), At(21.0));
  Feed(buffer, BlockOf(22.0), BlockOf(23.0));
  buffer.EchoBegan(At(22.0));  // before the first one's tail has come
  Feed(buffer, BlockOf(23.0), BlockOf(24.0));
  buffer.EchoEnded(At(22.0), At(23.0));
  Feed(buffer, BlockOf(24.0), BlockOf(30.0));
  const std::vector<Clip> clips = buffer.TakeClips();
  ASSERT_EQ(clips.size(), 2u);
  ExpectSamples(clips[0], 18 * kClipRateHz, 5 * kClipRateHz);
  ExpectSamples(clips[1], 20 * kClipRateHz, 5 * kClipRateHz);
}

TEST(SampleBuffer, AnInstantBetweenSamplesTakesTheNearestAndTheClipSaysItsOwnFirst) {
  SampleBuffer buffer;
  Feed(buffer, 0, 20);
  // 3.0001 s: between samples 24576 and 24577, nearer the first.
  const Instant start = At(3.0001);
  buffer.EchoEnded(start, At(4.0));
  Feed(buffer, 20, 30);
  const std::vector<Clip> clips = buffer.TakeClips();
  ASSERT_EQ(clips.size(), 1u);
  // From the sample nearest 2 s before the start to 2 s after the end.
  const std::int64_t first = 24577 - 2 * kClipRateHz;
  ExpectSamples(clips[0], first, 32768 + 2 * kClipRateHz - first);
}

TEST(SampleBuffer, ABreakInTheSoundCutsTheClipThere) {
  SampleBuffer buffer;
  Feed(buffer, 0, BlockOf(21.0));
  buffer.EchoBegan(At(20.0));
  // A second of sound lost: the next block comes a second late.
  Feed(buffer, BlockOf(22.0), BlockOf(30.0));
  std::vector<Clip> clips = buffer.TakeClips();
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_TRUE(clips[0].cut);
  ExpectSamples(clips[0], 18 * kClipRateHz, 3 * kClipRateHz);
  // The end told after the break has no sound left to clip from.
  buffer.EchoEnded(At(20.0), At(22.0));
  clips = buffer.TakeClips();
  for (const Clip& clip : clips) {
    EXPECT_TRUE(clip.cut);
  }
}

TEST(SampleBuffer, JitterWithinTheToleranceIsNoBreak) {
  SampleBuffer buffer;
  std::vector<std::uint8_t> block(kBlock);
  for (std::int64_t b = 0; b < 60; ++b) {
    for (int i = 0; i < kBlock; ++i) {
      block[static_cast<std::size_t>(i)] = ValueAt(b * kBlock + i);
    }
    const auto jitter = milliseconds(b % 2 == 0 ? 20 : -20);
    buffer.Push(block, SampleInstant(kT0, b * kBlock) + jitter);
    if (b == BlockOf(21.0)) {
      buffer.EchoBegan(At(20.0));
    }
    if (b == BlockOf(22.0)) {
      buffer.EchoEnded(At(20.0), At(21.0));
    }
  }
  const std::vector<Clip> clips = buffer.TakeClips();
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_FALSE(clips[0].cut);
  EXPECT_EQ(clips[0].samples.size(), 5u * kClipRateHz);
}

TEST(SampleBuffer, FinishHandsOutTheEchoStillRunning) {
  SampleBuffer buffer;
  Feed(buffer, 0, BlockOf(21.0));
  buffer.EchoBegan(At(20.0));
  Feed(buffer, BlockOf(21.0), BlockOf(24.0));
  const std::vector<Clip> clips = buffer.Finish();
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_TRUE(clips[0].cut);
  ExpectSamples(clips[0], 18 * kClipRateHz, 6 * kClipRateHz);
  EXPECT_EQ(clips[0].echoEnd, SampleInstant(kT0, 24 * kClipRateHz));
}

}  // namespace
}  // namespace orvake::clips
