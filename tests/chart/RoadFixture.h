#pragma once

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>

#include "spectrum/BlockSpectrum.h"
#include "chart/BlockRoad.h"
#include "chart/Canvas.h"
#include "chart/LevelSinks.h"
#include "clock/Clock.h"
#include "settings/SettingCell.h"

namespace orvake::testing {

struct RecordingBar final : LevelBar {
  std::vector<int> positions;
  void SetPosition(int position) override { positions.push_back(position); }
};

struct RecordingText final : LevelText {
  std::vector<std::string> texts;
  void SetText(const std::string& text) override { texts.push_back(text); }
};

struct RecordingObserver final : RoadObserver {
  std::vector<DetectorReading> readings;
  struct Saved {
    std::string name;
    std::int32_t count;
    std::int32_t columnX;
    QImage chart;  // the canvas as it stood when the file was written
  };
  std::vector<Saved> saved;
  const Canvas* canvas = nullptr;
  const BlockRoad* road = nullptr;

  std::vector<SaveNotice> notices;

  void OnDetector(const DetectorReading& r) override { readings.push_back(r); }
  void OnSaveNotice(const SaveNotice& n) override { notices.push_back(n); }
  void OnChartSaved(const std::string& name, std::int32_t count) override {
    saved.push_back({name, count, road != nullptr ? road->ColumnX() : -1,
                     canvas != nullptr ? canvas->Image().copy() : QImage()});
  }
};

inline std::vector<std::uint8_t> ConstantBlock(std::uint8_t s) {
  return std::vector<std::uint8_t>(kBlockSamples, s);
}

// A pure tone of `amplitude` sample steps around 128 exactly on `bin`.
inline std::vector<std::uint8_t> ToneBlock(int bin, double amplitude) {
  std::vector<std::uint8_t> block(kBlockSamples);
  for (int n = 0; n < kBlockSamples; ++n) {
    const double v = 128.0 + amplitude * std::cos(2.0 * std::numbers::pi * bin * n / kBlockSamples);
    block[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(std::lround(v));
  }
  return block;
}

// A spectrum whose band holds `power` at one index and nothing elsewhere.
inline BlockSpectrum SpectrumWith(int index, double power, int level = 0) {
  BlockSpectrum s;
  s.level = level;
  s.powers[static_cast<std::size_t>(index)] = power;
  return s;
}

// The whole road on plain cells, recording sinks and a clock that stands
// still until the test moves it: half a second per block.
class RoadTest : public ::testing::Test {
 protected:
  static constexpr std::chrono::milliseconds kBlockTime{500};

  RoadTest() : road(canvas, StationSettings(gain, f1, f2), bar, text, clock) {
    observer.canvas = &canvas;
    observer.road = &road;
    road.SetObserver(&observer);
    // Well away from a minute that ends in 0, which would save the chart.
    clock.SetLocal({2024, 3, 15, 12, 3, 10});
    road.DrawScales();
    road.DrawHeader({"STATION ONE", "LINE 2", "LINE 3", "LINE 4", "LINE 5"});
    road.ResetState();
  }

  // One block through OnBlock, then the clock moves on half a second.
  void Block(const std::vector<std::uint8_t>& samples) {
    road.OnBlock(samples);
    clock.Advance(kBlockTime);
  }
  void Spectrum(const BlockSpectrum& s) {
    road.HandleSpectrum(s);
    clock.Advance(kBlockTime);
  }
  // A pair of blocks that both leave `power` at `index`.
  void Pair(int index, double power) {
    Spectrum(SpectrumWith(index, power));
    Spectrum(SpectrumWith(index, power));
  }
  void Quiet(int blocks) {
    for (int i = 0; i < blocks; ++i) {
      Spectrum(BlockSpectrum{});
    }
  }
  // Quiet pairs on a clock that stands still (no minute begins, no chart
  // ends) until the chart's column is `column`.
  void QuietToColumn(int column) {
    while (road.ColumnX() < column) {
      road.HandleSpectrum(BlockSpectrum{});
      road.HandleSpectrum(BlockSpectrum{});
    }
  }

  Canvas canvas;
  SettingCell gain{1, 100, 15};
  SettingCell f1{565, 1200, 1000};  // upper band edge
  SettingCell f2{565, 1200, 800};   // lower band edge
  RecordingBar bar;
  RecordingText text;
  ManualClock clock;
  RecordingObserver observer;
  BlockRoad road;
};

}  // namespace orvake::testing
