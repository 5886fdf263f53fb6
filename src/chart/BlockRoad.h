#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "chart/BlockAnalysis.h"
#include "chart/Canvas.h"
#include "chart/ChartSaver.h"
#include "chart/LevelSinks.h"
#include "clock/Clock.h"
#include "clock/ClockTexts.h"
#include "fourier/TFastFourier.h"
#include "settings/SettingBox.h"

namespace orvake {

// What the echo detector found on one second block; for observers such as the
// replay tool's echo log.
struct DetectorReading {
  double bandMaximum = 0.0;  // largest PeakSpectrum entry in the band
  int maxIndex = -1;         // its PeakSpectrum index, -1 if none exceeded 0.0
  double bandLevel = 0.0;    // decibels
  int d = 0;                 // band level truncated
  bool counted = false;      // this second started a new echo
  std::int32_t meteorCount = 0;
  std::int32_t columnX = 0;
};

class RoadObserver {
 public:
  virtual ~RoadObserver() = default;
  // After the detector ran (second block of a pair).
  virtual void OnDetector(const DetectorReading&) {}
  // A ten-minute save handed the chart of `name` to the saver, with the count
  // it held; the canvas still shows that chart.
  virtual void OnSnapshotSaved(const std::string& /*name*/, std::int32_t /*meteorCount*/) {}
  // What became of a saved chart: written, failed, written after all, or
  // lost. Told in order, on the road's thread, during a block or FlushSaves.
  virtual void OnSaveNotice(const SaveNotice&) {}
};

// Failed, recovered or lost charts of a road without an observer, thrown at
// the end of the block in which they became known (the block itself is done).
class ChartSaveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Everything that happens to one block after it left the device, and the
// chart it draws. Holds the observation state; settings are read through the
// SettingBoxes at each use, the level goes to the two sinks, every clock
// reading goes through `clock`.
class BlockRoad {
 public:
  BlockRoad(Canvas& canvas, SettingBox& gain, SettingBox& f1, SettingBox& f2, LevelBar& bar,
            LevelText& text, const Clock& clock);

  // Start-up drawing: black ground, scales, title and version.
  void DrawScales();
  // The five station header lines at (180, 5 + 12k) in the chart font.
  void DrawHeader(const std::array<std::string, 5>& headerLines);
  // Observation state to its start values (PeakSpectrum 0, ColumnX 20,
  // BlockToggle 0, MeteorCount 0, MinuteStart 0, SaveArmed 1, MarkArmed 1,
  // EchoQuiet 1, patterns to their defaults).
  void ResetState();
  void SetFilePrefix(std::string prefix) { FilePrefix = std::move(prefix); }
  // The Start action's chart part: MakeSnapshotName, the name at (10, 20),
  // the start label at (10, 40).
  void StartChart();

  // The whole road for one block of at least FFT1.SpectrumSize() samples.
  // An error (a failed save) ends the block's handling where it arose and
  // propagates; the next block is handled as usual.
  void OnBlock(std::span<const std::uint8_t> block);
  // The road after the pure analysis: for callers that analysed the block
  // elsewhere with AnalyseBlock. Same results as OnBlock.
  void HandleSpectrum(const BlockSpectrum& spectrum);

  void SetObserver(RoadObserver* observer) { observer_ = observer; }

  // Hands the chart in progress to the saver under SnapshotName now, as the
  // end of a replay does with its last, partial chart.
  void SaveChartNow();
  // Waits up to `limit` until every chart handed over is written (see
  // ChartSaver::Flush) and tells what became of them. True when all were.
  bool FlushSaves(std::chrono::milliseconds limit);

  // The minute tick at ColumnX, rows 90..94, and the hour and minute read now
  // at (ColumnX - 22, 80), yellow.
  void DrawMinuteMark();

  TFastFourier& FFT1() { return fft_; }
  Canvas& Chart() { return canvas_; }
  ClockTexts& Texts() { return texts_; }

  // Observation state, readable by the window, the replay tool and tests.
  std::array<double, kPeakBins> PeakSpectrum{};
  std::int32_t BlockToggle = 0;
  std::int32_t ColumnX = 20;
  std::uint8_t EchoQuiet = 1;
  std::int32_t MeteorCount = 0;
  std::uint8_t MinuteStart = 0;
  std::uint8_t MarkArmed = 1;
  std::uint8_t SaveArmed = 1;
  std::string FilePrefix;
  std::string SnapshotName;

 private:
  void ShowLevel(std::int32_t level);
  void HoldPeaks(const std::array<double, kPeakBins>& powers);
  void PaintColumn();
  void RunDetector();
  void CheckMinuteMark();
  void TenMinuteStep();
  void TenMinuteCycle();
  // MakeSnapshotName, with "-2", "-3" … before ".png" when this run already
  // saved a chart of another time under that name (the hour repeated when
  // summer time ends).
  void NewSnapshotName();
  void HandOver(bool rewrittenLater);
  void DeliverNotices();
  // Hands the saver's notices to the observer; without one, returns the
  // problems among them as one text (empty when none).
  std::string CollectNotices();

  Canvas& canvas_;
  SettingBox& gain_;
  SettingBox& f1_;
  SettingBox& f2_;
  LevelBar& bar_;
  LevelText& text_;
  const Clock& clock_;
  ClockTexts texts_;
  TFastFourier fft_;
  BlockSpectrum spectrum_;
  RoadObserver* observer_ = nullptr;
  // When (UTC, whole minutes since 1970) the name of the chart in progress
  // was made, and the same for the names this run saved, newest last.
  std::int64_t nameMinute_ = 0;
  std::deque<std::pair<std::string, std::int64_t>> savedNames_;
  ChartSaver saver_;
};

}  // namespace orvake
