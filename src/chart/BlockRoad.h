#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "error/Error.h"
#include "chart/BlockAnalysis.h"
#include "chart/Canvas.h"
#include "chart/ChartNamer.h"
#include "chart/ChartPainter.h"
#include "chart/ChartSaver.h"
#include "chart/ChartTimeline.h"
#include "chart/EchoDetector.h"
#include "chart/LevelSinks.h"
#include "clock/Clock.h"
#include "clock/ClockTexts.h"
#include "fourier/TFastFourier.h"
#include "settings/StationSettings.h"
#include "settings/StationSettings.h"

namespace orvake {

class RoadObserver {
 public:
  virtual ~RoadObserver() = default;
  // After the detector ran (second block of a pair).
  virtual void OnDetector(const DetectorReading&) {}
  // A finished chart of `name` was handed to the saver, with the count it
  // held; the canvas still shows that chart.
  virtual void OnChartSaved(const std::string& /*name*/, std::int32_t /*meteorCount*/) {}
  // What became of a saved chart: written, failed, written after all, or
  // lost. Told in order, on the road's thread, during a block or FlushSaves.
  virtual void OnSaveNotice(const SaveNotice&) {}
};

// Failed, recovered or lost charts of a road without an observer, thrown at
// the end of the block in which they became known (the block itself is done).
class ChartSaveError : public Error {
 public:
  using Error::Error;
};

// Everything that happens to one block after it left the device, and the
// chart it draws. Each block goes one way: its spectrum (BlockAnalysis) to
// the painter, each second's peaks to the detector, the local clock to the
// timeline, and a finished chart, named by the namer, to the saver. The
// settings are read through their boxes at each use, the level goes to
// the two sinks, every clock reading goes through `clock`. The pieces' state
// is read through the views below and changed only by blocks and actions.
class BlockRoad {
 public:
  // `savePace`: how the chart saver keeps up (see SaverPace); the live
  // station's by default, which never waits for the disk.
  BlockRoad(Canvas& canvas, const StationSettings& settings, LevelBar& bar, LevelText& text,
            const Clock& clock, SaverPace savePace = {});

  // Start-up drawing: black ground, scales, title and version.
  void DrawScales();
  // The five station header lines at (180, 5 + 12k) in the chart font.
  void DrawHeader(const std::array<std::string, 5>& headerLines);
  // Observation state to its start values: no peaks, the first column, no
  // echo counted, minute mark and ten-minute save armed.
  void ResetState();
  void SetFilePrefix(std::string prefix) { filePrefix_ = std::move(prefix); }
  // The folder the charts are written into; the current folder when empty.
  void SetChartFolder(StationFolder folder) { saver_.SetFolder(std::move(folder)); }
  // Who hears of charts still unwritten when the road goes (see ChartSaver).
  void SetLastWords(ChartSaver::LastWords lastWords) {
    saver_.SetLastWords(std::move(lastWords));
  }
  // The Start action's chart part: a new chart name, the name at (10, 20),
  // the start label at (10, 40).
  void StartChart();

  // The whole road for one block of at least 4096 samples.
  // An error (a failed save) ends the block's handling where it arose and
  // propagates; the next block is handled as usual.
  void OnBlock(std::span<const std::uint8_t> block);
  // The block's analysis as OnBlock makes it, with the gain box's value; the
  // spectrum is the road's own, valid until the next call.
  const BlockSpectrum& Analyse(std::span<const std::uint8_t> block);
  // The road after the block's analysis: for callers that analysed the block
  // elsewhere with AnalyseBlock. Same results as OnBlock.
  void HandleSpectrum(const BlockSpectrum& spectrum);

  void SetObserver(RoadObserver* observer) { observer_ = observer; }

  // Hands the chart in progress to the saver under its name now, as the end
  // of a replay does with its last, partial chart.
  void SaveChartNow();
  // Waits up to `limit` until every chart handed over is written (see
  // ChartSaver::Flush) and tells what became of them. True when all were.
  bool FlushSaves(std::chrono::milliseconds limit);

  // Read-only views for the window, the web page, the replay tool and tests.
  const Canvas& Chart() const { return canvas_; }
  const std::string& FilePrefix() const { return filePrefix_; }
  const std::string& CurrentChartName() const { return current_.name; }
  std::int32_t ColumnX() const { return painter_.Column(); }
  std::int32_t MeteorCount() const { return detector_.Count(); }
  // The level of the last block, as shown by the bar and the text.
  std::int32_t Level() const { return level_; }
  const ChartPainter& Painter() const { return painter_; }
  const EchoDetector& Detector() const { return detector_; }
  const ChartTimeline& Timeline() const { return timeline_; }

 private:
  void ShowLevel(std::int32_t level);
  void RunDetector();
  void DrawMinuteMark();
  void EndChart();
  void HandOver(bool rewrittenLater);
  void DeliverNotices();
  // Hands the saver's notices to the observer; without one, returns the
  // problems among them as one text (empty when none).
  std::string CollectNotices();

  Canvas& canvas_;
  StationSettings settings_;
  LevelBar& bar_;
  LevelText& text_;
  const Clock& clock_;
  TFastFourier fft_;
  BlockSpectrum spectrum_;
  RoadObserver* observer_ = nullptr;
  ChartPainter painter_;
  EchoDetector detector_;
  ChartTimeline timeline_;
  ChartNamer namer_;
  std::string filePrefix_;
  ChartName current_;
  std::int32_t level_ = 0;
  ChartSaver saver_;
};

}  // namespace orvake
