#pragma once

// Level sinks for the chart benchmarks: they show nothing, yet the compiler
// cannot drop the work that feeds them.
#include <benchmark/benchmark.h>

#include <string>

#include "chart/LevelSinks.h"

namespace orvake::bench {

struct NullBar final : LevelBar {
  void SetPosition(int position) override { benchmark::DoNotOptimize(position); }
};
struct NullText final : LevelText {
  void SetText(const std::string& text) override { benchmark::DoNotOptimize(text.data()); }
};

}  // namespace orvake::bench
