// Memory the block road obtains per block, counted by a replaced global
// operator new: the chart texts of the road (the detector's "meteor" and
// count, a minute label, the next chart's name and start label) after one
// warm-up of each, and whole blocks of a pair. Reported as the counter
// "allocations" per iteration; the road should show 0.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <QGuiApplication>

#include "BenchSinks.h"
#include "chart/BlockRoad.h"
#include "chart/Canvas.h"
#include "chart/LevelSinks.h"
#include "chart/Scales.h"
#include "clock/Clock.h"
#include "settings/SettingCell.h"

namespace {
std::atomic<long long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace orvake {
namespace {

using bench::NullBar;
using bench::NullText;

// Counts what `work` allocates per iteration, after one untimed warm-up run.
template <typename Work>
void CountAllocations(benchmark::State& state, Work work) {
  work();
  long long total = 0;
  for (auto _ : state) {
    const long long before = allocations.load(std::memory_order_relaxed);
    work();
    total += allocations.load(std::memory_order_relaxed) - before;
  }
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kAvgIterations);
}

void BM_ChartTexts(benchmark::State& state) {
  Canvas canvas;
  DrawScales(canvas);
  DrawHeader(canvas, {"STATION", "", "", "", ""});
  const std::string name = "STN2612162158.png";
  CountAllocations(state, [&] {
    canvas.TextOut(125, 25, "meteor");
    canvas.TextOut(140, 40, "12");
    canvas.TextOut(278, 80, "1204");
    canvas.TextOut(10, 20, name);
    canvas.TextOut(10, 40, "26.12.16 21:58");
  });
}

void BM_RoadPairOfBlocks(benchmark::State& state) {
  Canvas canvas;
  SettingCell gain{1, 100, 15};
  SettingCell f1{565, 1200, 1000};
  SettingCell f2{565, 1200, 800};
  NullBar bar;
  NullText text;
  ManualClock clock{ManualClock::FromLocal({2024, 3, 15, 12, 3, 10})};
  BlockRoad road{canvas, StationSettings(gain, f1, f2), bar, text, clock};
  road.DrawScales();
  road.DrawHeader({"STATION", "", "", "", ""});
  road.ResetState();
  const std::vector<std::uint8_t> block(kBlockSamples, 140);
  while (road.ColumnX() < 300) {
    road.OnBlock(block);
  }
  CountAllocations(state, [&] {
    road.OnBlock(block);
    road.OnBlock(block);
  });
}

BENCHMARK(BM_ChartTexts);
BENCHMARK(BM_RoadPairOfBlocks);

}  // namespace
}  // namespace orvake
