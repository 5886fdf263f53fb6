// Cost of the Fourier component in the shape the block analysis uses it:
// 4096 points, no weighting, bins 280 to 600 read back.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "fourier/TFastFourier.h"

namespace {

constexpr int kBlockSamples = 4096;
constexpr int kFirstBin = 280;
constexpr int kLastBin = 600;

std::vector<double> SampleBlock() {
  std::mt19937 gen(2024);
  std::vector<double> block(kBlockSamples);
  for (double& x : block) {
    x = (static_cast<int>(gen() % 256) - 128) * 3.0;  // 8-bit samples times a gain
  }
  return block;
}

void BM_WindowAndTransform4096(benchmark::State& state) {
  orvake::TFastFourier fft;
  fft.SetSpectrumSize(kBlockSamples);
  const std::vector<double> block = SampleBlock();
  for (auto _ : state) {
    // Reloading is left out of the time: a transform of its own output would
    // overflow to infinities after a few dozen rounds.
    state.PauseTiming();
    fft.ZeroData();
    for (int i = 0; i < kBlockSamples; ++i) {
      fft.SetRealValue(i + 1, block[i]);
    }
    state.ResumeTiming();
    fft.WindowAndTransform();
    benchmark::DoNotOptimize(fft.Data().data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WindowAndTransform4096)->Unit(benchmark::kMicrosecond);

void BM_WholeBlock4096(benchmark::State& state) {
  orvake::TFastFourier fft;
  fft.SetSpectrumSize(kBlockSamples);
  const std::vector<double> block = SampleBlock();
  double peak = 0.0;
  for (auto _ : state) {
    fft.ZeroData();
    for (int i = 0; i < kBlockSamples; ++i) {
      fft.SetRealValue(i + 1, block[i]);
    }
    fft.WindowAndTransform();
    for (int k = kFirstBin; k <= kLastBin; ++k) {
      const double p = fft.PowerAt(k);
      peak = p > peak ? p : peak;
    }
    benchmark::DoNotOptimize(peak);
  }
}
BENCHMARK(BM_WholeBlock4096)->Unit(benchmark::kMicrosecond);

}  // namespace
