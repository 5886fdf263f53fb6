// The block road timed: one whole first block of a pair (analysis, peak hold,
// column painting, clock checks, band markers), one second block (the same
// plus the echo detector with its text), the pure analysis alone, and the
// transform alone for comparison.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <QGuiApplication>

#include "BenchSinks.h"
#include "spectrum/BlockSpectrum.h"
#include "chart/BlockRoad.h"
#include "chart/Canvas.h"
#include "chart/LevelSinks.h"
#include "clock/Clock.h"
#include "settings/SettingCell.h"

namespace orvake {
namespace {

using bench::NullBar;
using bench::NullText;

// Noise around the zero line with a tone at 900 Hz: every displayed bin has
// some power, so every colour step is exercised.
std::vector<std::uint8_t> SampleBlock() {
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0.0, 3.0);
  std::vector<std::uint8_t> block(kBlockSamples);
  for (int n = 0; n < kBlockSamples; ++n) {
    const double v =
        128.0 + 20.0 * std::sin(2.0 * std::numbers::pi * 450.0 * n / kBlockSamples) + noise(rng);
    block[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
  }
  return block;
}

struct Rig {
  Canvas canvas;
  SettingCell gain{1, 100, 15};
  SettingCell f1{565, 1200, 1000};
  SettingCell f2{565, 1200, 800};
  NullBar bar;
  NullText text;
  // Minute 03: no save, no arming, no minute mark.
  ManualClock clock{ManualClock::FromLocal({2024, 3, 15, 12, 3, 10})};
  BlockRoad road{canvas, StationSettings(gain, f1, f2), bar, text, clock};
  Rig() {
    road.DrawScales();
    road.DrawHeader({"STATION", "", "", "", ""});
    road.ResetState();
  }
};

void RoadBlock(benchmark::State& state, int toggleBefore) {
  Rig rig;
  const std::vector<std::uint8_t> block = SampleBlock();
  for (auto _ : state) {
    state.PauseTiming();
    // Mid-chart, on a clock that stands still, with the pair half asked for.
    if (rig.road.ColumnX() > 400) {
      rig.road.ResetState();
    }
    while (rig.road.ColumnX() < 300 || rig.road.Painter().PairHalf() != toggleBefore) {
      rig.road.OnBlock(block);
    }
    state.ResumeTiming();
    rig.road.OnBlock(block);
  }
}

void BM_RoadFirstBlockOfPair(benchmark::State& state) {
  RoadBlock(state, 0);
}
void BM_RoadSecondBlockOfPair(benchmark::State& state) {
  RoadBlock(state, 1);
}

void BM_AnalyseBlock(benchmark::State& state) {
  TFastFourier fft;
  fft.SetSpectrumSize(kBlockSamples);
  const std::vector<std::uint8_t> block = SampleBlock();
  BlockSpectrum out;
  for (auto _ : state) {
    AnalyseBlock(block, 15, fft, out);
    benchmark::DoNotOptimize(out.powers.data());
  }
}

// Only WindowAndTransform on a loaded block (the load is a plain copy).
void BM_TransformOnly(benchmark::State& state) {
  TFastFourier fft;
  fft.SetSpectrumSize(kBlockSamples);
  BlockSpectrum out;
  AnalyseBlock(SampleBlock(), 15, fft, out);
  fft.ZeroData();
  const std::vector<std::uint8_t> block = SampleBlock();
  for (int i = 1; i <= kBlockSamples; ++i) {
    fft.SetRealValue(i, block[static_cast<std::size_t>(i - 1)] * 15 * 0.0078125 - 1.0);
  }
  const std::vector<double> loaded(fft.Data().begin(), fft.Data().end());
  for (auto _ : state) {
    std::copy(loaded.begin(), loaded.end(), fft.Data().begin());
    fft.WindowAndTransform();
    benchmark::DoNotOptimize(fft.Data().data());
  }
}

BENCHMARK(BM_RoadFirstBlockOfPair);
BENCHMARK(BM_RoadSecondBlockOfPair);
BENCHMARK(BM_AnalyseBlock);
BENCHMARK(BM_TransformOnly);

}  // namespace
}  // namespace orvake
