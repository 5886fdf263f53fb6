/*
 * Checks how a block of 8-bit samples becomes a level, a set of bin powers and finally one chart
 * column. The first tests call AnalyseBlock directly and compare its output with figures worked
 * out by hand. The fixture tests push blocks or ready-made spectra through a road, where two
 * blocks make a pair and the second one runs the detector and moves the column on. The last test
 * splits analysis from drawing: spectra computed on two threads are fed in block order to a second
 * road, which must match one that does both itself.
 */
#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RoadFixture.h"
#include "spectrum/BlockSpectrum.h"
#include "chart/ColourScale.h"

namespace orvake {
namespace {

using testing::ConstantBlock;
using testing::RoadTest;
using testing::SpectrumWith;
using testing::ToneBlock;

// A block of 128s whose deviation sum is exactly `sum`.
std::vector<std::uint8_t> BlockWithDeviationSum(int sum) {
  std::vector<std::uint8_t> block = ConstantBlock(128);
  // Fills from the front with the largest upward deviation a byte allows, 127, and puts the
  // remainder in the last byte touched: 328 gives 127, 127, 74. The sum must not exceed 127 times
  // the block length, or the index runs past the end.
  for (std::size_t i = 0; sum > 0; ++i) {
    const int d = sum >= 127 ? 127 : sum;
    block[i] = static_cast<std::uint8_t>(128 + d);
    sum -= d;
  }
  return block;
}

TEST(RoadAnalysis, SignalLevelFigures) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> block;
    int level;
  };
  std::vector<std::uint8_t> alternating(kBlockSamples);
  for (std::size_t i = 0; i < alternating.size(); ++i) {
    alternating[i] = i % 2 == 0 ? 0 : 255;
  }
  // The figures fit the sum of distances from 128, times 100, divided by 32768 and truncated. All
  // 136 is 8 per sample and reaches 32768 over 4096 samples, hence 100; all 255 gives 1587.5, cut
  // to 1587. The sums 327 and 328 stand on either side of the first step (0.998 and 1.001). The
  // gain of 15 passed below has no part in the level.
  const std::vector<Case> cases = {
      {"all 128", ConstantBlock(128), 0},
      {"all 136", ConstantBlock(136), 100},
      {"all 120", ConstantBlock(120), 100},
      {"all 0", ConstantBlock(0), 1600},
      {"all 255", ConstantBlock(255), 1587},
      {"0/255 alternating", alternating, 1593},
      {"sum 327", BlockWithDeviationSum(327), 0},
      {"sum 328", BlockWithDeviationSum(328), 1},
      {"sum 32767", BlockWithDeviationSum(32767), 99},
      {"sum 32768", BlockWithDeviationSum(32768), 100},
  };
  TFastFourier fft;
  fft.SetSpectrumSize(kBlockSamples);
  for (const Case& k : cases) {
    BlockSpectrum out;
    AnalyseBlock(k.block, 15, fft, out);
    EXPECT_EQ(out.level, k.level) << k.what;
  }
}

TEST(RoadAnalysis, SampleScalingMultipliesBeforeCentring) {
  // A constant block puts N*v into bin 0, so bin 0 shows v exactly.
  struct Case {
    std::uint8_t s;
    int gain;
    double v;
  };
  // Each v is (s * gain - 128) / 128: for 255 at gain 15, 3825 - 128 = 3697, and 3697 / 128 =
  // 28.8828125. Only the product wraps; the INT_MIN case shows that the subtraction does not,
  // since -2^31 - 128 is kept whole.
  const std::vector<Case> cases = {
      {0, 1, -1.0},
      {128, 1, 0.0},
      {255, 1, 0.9921875},
      {128, 15, 14.0},
      {255, 15, 28.8828125},
      {200, 100, 155.25},
      // A typed gain beyond 32 bits wraps like 32-bit arithmetic:
      // 2 * (2^31 - 1) = 2^32 - 2, which is -2.
      {2, INT_MAX, -1.015625},
      {1, INT_MIN, -16777217.0},
      {0, INT_MAX, -1.0},
  };
  TFastFourier fft;
  fft.SetSpectrumSize(kBlockSamples);
  for (const Case& k : cases) {
    BlockSpectrum out;
    AnalyseBlock(ConstantBlock(k.s), k.gain, fft, out);
    // Exact comparison works because every v is a multiple of 1/128, which a double holds without
    // rounding.
    EXPECT_EQ(fft.Data()[0], k.v * kBlockSamples) << int(k.s) << " x " << k.gain;
    EXPECT_EQ(fft.Data()[1], 0.0);
    // Every displayed bin of a constant block is exactly empty.
    for (double p : out.powers) {
      ASSERT_EQ(p, 0.0) << int(k.s) << " x " << k.gain;
    }
  }
}

TEST(RoadAnalysis, ToneOnABinGivesHalfTheSquaredAmplitudeTimesN) {
  TFastFourier fft;
  fft.SetSpectrumSize(kBlockSamples);
  const int j = 150;  // 860 Hz
  BlockSpectrum out;
  AnalyseBlock(ToneBlock(kFirstPeakBin + j, 64.0), 1, fft, out);
  const double a = 64.0 / 128.0;
  // With a = 0.5 and 4096 samples this is 512. The tolerance of one part in a thousand leaves room
  // for the tone having been rounded to whole bytes.
  const double want = a * a * kBlockSamples / 2;
  EXPECT_NEAR(out.powers[j], want, want * 1e-3);
  for (int i = 0; i < kPeakBins; ++i) {
    if (i != j) {
      ASSERT_LT(out.powers[static_cast<std::size_t>(i)], want * 1e-5) << i;
    }
  }
  // The gain scales the amplitude.
  AnalyseBlock(ToneBlock(kFirstPeakBin + j, 64.0), 3, fft, out);
  // Three times the amplitude is nine times the power. The gain also shifts the mean away from
  // zero, but that lands in bin 0, outside the displayed bins.
  EXPECT_NEAR(out.powers[j], 9 * want, 9 * want * 1e-3);
}

TEST(RoadAnalysis, ShortBlockIsRefused) {
  TFastFourier fft;
  fft.SetSpectrumSize(kBlockSamples);
  BlockSpectrum out;
  const std::vector<std::uint8_t> shortBlock(kBlockSamples - 1, 128);
  EXPECT_THROW(AnalyseBlock(shortBlock, 15, fft, out), BlockSizeError);
}

TEST_F(RoadTest, LevelGoesToBarAndTextAsPlainDecimal) {
  Block(ConstantBlock(0));
  Block(ConstantBlock(128));
  Block(ConstantBlock(136));
  EXPECT_EQ(bar.positions, (std::vector<int>{1600, 0, 100}));
  EXPECT_EQ(text.texts, (std::vector<std::string>{"1600", "0", "100"}));
}

TEST_F(RoadTest, GainIsReadFromItsBoxAtEveryBlockUnclamped) {
  // A tone at 860 Hz with the gain typed as 150 and not yet committed.
  gain.SetText("150");
  // One block only, so the pair is still open and its peaks can be read; a second block would
  // clear them.
  road.OnBlock(ToneBlock(kFirstPeakBin + 150, 64.0));
  const double a = 150.0 * 64.0 / 128.0;
  EXPECT_NEAR(road.Painter().Peaks()[150], a * a * kBlockSamples / 2, a * a * kBlockSamples * 1e-3);
}

TEST_F(RoadTest, PeakHoldKeepsThePairMaximumAndClearsAfterTheSecondBlock) {
  struct Case {
    double first, second, held;
    ColorWord colour;  // of the pair's column at that bin
  };
  // 120 is green and 100 spring green in the colour scale.
  const std::vector<Case> cases = {
      {5, 3, 5, LevelColours[0]}, {3, 5, 5, LevelColours[0]}, {4, 4, 4, LevelColours[0]},
      {120, 100, 120, kGreen},    {100, 120, 120, kGreen},    {0, 100, 100, 0x80FF00},
  };
  const int j = 150;
  for (const Case& k : cases) {
    // Taken before the pair, because the second block draws this column and then moves on to the
    // next.
    const int column = road.ColumnX();
    Spectrum(SpectrumWith(j, k.first));
    EXPECT_EQ(road.Painter().PairHalf(), 1);
    EXPECT_EQ(road.Painter().Peaks()[j], k.first);
    Spectrum(SpectrumWith(j, k.second));
    EXPECT_EQ(road.Painter().PairHalf(), 0);
    ASSERT_FALSE(observer.readings.empty());
    EXPECT_EQ(observer.readings.back().bandMaximum, k.held) << k.first << " then " << k.second;
    EXPECT_EQ(observer.readings.back().maxIndex, j);
    // Higher bins are drawn higher up: bin 150 is on row 250.
    EXPECT_EQ(canvas.Pixel(column, 400 - j), k.colour) << k.first << " then " << k.second;
    for (double p : road.Painter().Peaks()) {
      ASSERT_EQ(p, 0.0);
    }
    EXPECT_EQ(road.ColumnX(), column + 1);
  }
}

TEST_F(RoadTest, FirstBlockNeverRunsTheDetectorTheSecondDoes) {
  Spectrum(SpectrumWith(150, 1000.0));
  EXPECT_TRUE(observer.readings.empty());
  EXPECT_EQ(road.ColumnX(), 20);
  EXPECT_EQ(road.MeteorCount(), 0);
  Spectrum(SpectrumWith(150, 1000.0));
  ASSERT_EQ(observer.readings.size(), 1u);
  EXPECT_EQ(road.MeteorCount(), 1);
  EXPECT_EQ(road.ColumnX(), 21);
}

// A second road that analyses its blocks elsewhere (on two threads, one
// transform each) and only feeds HandleSpectrum must end with the very same
// chart, state and sink output as OnBlock.
TEST(RoadParallel, AnalysingElsewhereGivesTheSameChartAndState) {
  // A fixed seed keeps the noise the same on every run.
  std::mt19937 rng(7);
  std::vector<std::vector<std::uint8_t>> blocks;
  for (int b = 0; b < 160; ++b) {
    // Tones fall on blocks 3, 10, 17 and so on, so they land in both the first and the second half
    // of a pair.
    std::vector<std::uint8_t> block =
        b % 7 == 3 ? ToneBlock(kFirstPeakBin + 100 + b % 50, 40.0) : ConstantBlock(128);
    std::uniform_int_distribution<int> noise(-(b % 5), b % 5);
    for (auto& s : block) {
      // Clamped before the cast, since a sum outside 0 to 255 would wrap to the far end of the
      // byte range.
      s = static_cast<std::uint8_t>(std::clamp(s + noise(rng), 0, 255));
    }
    blocks.push_back(std::move(block));
  }

  struct Rig {
    Canvas canvas;
    SettingCell gain{1, 100, 15};
    SettingCell f1{565, 1200, 1000};
    SettingCell f2{565, 1200, 800};
    testing::RecordingBar bar;
    testing::RecordingText text;
    ManualClock clock{ManualClock::FromLocal({2024, 3, 15, 12, 3, 0})};
    // Must stay below the members it is built from, as members are initialised in the order they
    // are declared.
    BlockRoad road{canvas, StationSettings(gain, f1, f2), bar, text, clock};
    Rig() {
      road.DrawScales();
      road.ResetState();
      // 20 quiet seconds, so that the minute at 12:04:00 gets its mark, at 80.
      for (int block = 0; block < 40; ++block) {
        road.HandleSpectrum(BlockSpectrum{});
        clock.Advance(std::chrono::milliseconds(500));
      }
    }
  };
  Rig live;
  Rig replay;

  // Sized in advance so that the threads only write to existing elements and the vector never
  // reallocates under them.
  std::vector<BlockSpectrum> spectra(blocks.size());
  auto analyse = [&](std::size_t first) {
    TFastFourier fft;
    fft.SetSpectrumSize(kBlockSamples);
    // One thread takes the even blocks and the other the odd ones, so no element is written twice.
    // Each has its own transform, because AnalyseBlock works inside the one it is given.
    for (std::size_t i = first; i < blocks.size(); i += 2) {
      AnalyseBlock(blocks[i], replay.gain.Value(), fft, spectra[i]);
    }
  };
  std::thread a(analyse, 0);
  std::thread b(analyse, 1);
  // Both threads must be finished before the loop below reads the spectra.
  a.join();
  b.join();

  for (std::size_t i = 0; i < blocks.size(); ++i) {
    live.road.OnBlock(blocks[i]);
    replay.road.HandleSpectrum(spectra[i]);
    // Each rig has its own clock, so both must advance by the same half second per block or the
    // minute mark would fall in different columns.
    live.clock.Advance(std::chrono::milliseconds(500));
    replay.clock.Advance(std::chrono::milliseconds(500));
  }
  EXPECT_EQ(live.canvas.Image(), replay.canvas.Image());
  EXPECT_EQ(live.road.Painter().Peaks(), replay.road.Painter().Peaks());
  EXPECT_EQ(live.road.ColumnX(), replay.road.ColumnX());
  EXPECT_EQ(live.road.MeteorCount(), replay.road.MeteorCount());
  EXPECT_EQ(live.road.Detector().Quiet(), replay.road.Detector().Quiet());
  EXPECT_EQ(live.road.Timeline().MarkArmed(), replay.road.Timeline().MarkArmed());
  EXPECT_EQ(live.road.Painter().PairHalf(), replay.road.Painter().PairHalf());
  EXPECT_EQ(live.bar.positions, replay.bar.positions);
  EXPECT_EQ(live.text.texts, replay.text.texts);
  // The run did something worth comparing: echoes and a minute mark.
  EXPECT_GT(live.road.MeteorCount(), 0);
  // Starting at column 20, the 40 quiet blocks add 20 columns and the 160 test blocks add 80.
  EXPECT_EQ(live.road.ColumnX(), 120);
  // The tick's lowest row shows below the label's cell.
  EXPECT_EQ(live.canvas.Pixel(80, 94), kYellow);
}

}  // namespace
}  // namespace orvake
