// One hour of 8192 samples/s unsigned 8-bit noise with tone bursts, replayed
// whole through the library: reading, analysis on every core, the block road,
// the ten-minute charts. Wall time per hour of sound and the real-time factor,
// with the certified fast transform and with --exact, and the share of blocks
// the fast path handed to the exact transform. ORVAKE_BENCH_WAV names another
// recording to replay instead (for example the peers' hour.wav).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "TestRecording.h"
#include "GuiBench.h"
#include "replay/Replay.h"

namespace {

namespace fs = std::filesystem;
using namespace orvake::replay;

constexpr double kHourSeconds = 3600.0;

struct HourRecording {
  test::TempDir dir;
  fs::path wav = dir / "hour.wav";
  HourRecording() {
    test::Signal s;
    s.seconds = kHourSeconds;
    for (int t = 30; t < 3600; t += 97)
      s.bursts.push_back({double(t), 1.0 + t % 5});
    if (const char* given = ::getenv("ORVAKE_BENCH_WAV"); given != nullptr && *given != '\0')
      wav = given;
    else
      test::WriteRecording(wav, s, 8192, 1, test::SampleFormat::U8);
    test::WriteFile(dir / "Create.txt", "15\r\n1000\r\n800\r\n");
    test::WriteFile(dir / "Header.txt", "BENCH\r\nBenchmark station\r\n");
  }
};

HourRecording& Recording() {
  static HourRecording recording;
  return recording;
}

void RunHour(benchmark::State& state, bool partial, int threads, bool exact = false) {
  HourRecording& rec = Recording();
  ReplayEvents quiet;
  std::int64_t echoes = 0;
  double exactShare = 0.0;
  for (auto _ : state) {
    ReplayOptions o;
    o.recording = rec.wav;
    o.stationDir = rec.dir.Path();
    o.start = orvake::ClockFields{2026, 1, 15, 21, 0, 0};
    o.partial = partial;
    o.threads = threads;
    o.exact = exact;
    const ReplayResult r = RunReplay(o, quiet);
    echoes = r.echoes;
    exactShare = static_cast<double>(r.exactBlocks) / static_cast<double>(r.blocks);
    benchmark::DoNotOptimize(r);
  }
  state.counters["echoes"] = static_cast<double>(echoes);
  state.counters["exact_share"] = exactShare;
  // Seconds of sound per second of wall time.
  state.counters["realtime_x"] = benchmark::Counter(
      kHourSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Two analysis workers, as on the 2-core machines.
void BM_ReplayHour(benchmark::State& state) {
  RunHour(state, true, 2);
}
void BM_ReplayHourExact(benchmark::State& state) {
  RunHour(state, true, 2, true);
}
void BM_ReplayHourOneThread(benchmark::State& state) {
  RunHour(state, true, 1);
}

BENCHMARK(BM_ReplayHour)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ReplayHourExact)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ReplayHourOneThread)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) { return orvake::bench::RunGuiBenchmarks(argc, argv); }
