// One second of cu8 I/Q (noise and a tone) through the receiver per
// iteration, at 240 kS/s and 2.4 MS/s; items/s is input pairs per second of
// processor time, so items_per_second / rate is how many times real time
// one core keeps up. A Raspberry Pi 4 (Cortex-A72 at 1.5 GHz) runs such
// float filters about 4-6 times slower than a current x86-64 core.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "receiver/IqReceiver.h"

namespace {

std::vector<std::uint8_t> Second(int rate) {
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 0.1);
  std::vector<std::uint8_t> bytes(2 * static_cast<std::size_t>(rate));
  for (int i = 0; i < rate; ++i) {
    const double phase = 2 * std::numbers::pi * 1000.0 * i / rate;
    const double re = 0.05 * std::cos(phase) + noise(random);
    const double im = 0.05 * std::sin(phase) + noise(random);
    bytes[2 * i] = static_cast<std::uint8_t>(std::clamp(std::lround(127.5 + 127.5 * re), 0L, 255L));
    bytes[2 * i + 1] =
        static_cast<std::uint8_t>(std::clamp(std::lround(127.5 + 127.5 * im), 0L, 255L));
  }
  return bytes;
}

void BM_ReceiveCu8(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const auto bytes = Second(rate);
  std::size_t audio = 0;
  orvake::IqToWave receiver(orvake::IqLayout::kCu8, rate, 0.0,
                            [&](std::span<const std::uint8_t> s) { audio += s.size(); });
  for (auto _ : state) {
    // In 64 KiB reads, as the pipe delivers them.
    for (std::size_t at = 0; at < bytes.size(); at += 65536) {
      receiver.Receive(
          std::span(bytes).subspan(at, std::min<std::size_t>(65536, bytes.size() - at)));
    }
    benchmark::DoNotOptimize(audio);
  }
  state.SetItemsProcessed(state.iterations() * rate);
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReceiveCu8)->Arg(240'000)->Arg(2'400'000)->Unit(benchmark::kMillisecond);

}  // namespace
