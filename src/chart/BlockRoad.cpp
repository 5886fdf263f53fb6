#include "chart/BlockRoad.h"

#include <algorithm>

#include "spectrum/EchoLevel.h"
#include "chart/Scales.h"

namespace orvake {

BlockRoad::BlockRoad(Canvas& canvas, const StationSettings& settings, LevelBar& bar,
                     LevelText& text, const Clock& clock, SaverPace savePace)
    : canvas_(canvas),
      settings_(settings),
      bar_(bar),
      text_(text),
      clock_(clock),
      painter_(canvas),
      detector_(settings.EchoThresholdDb()),
      saver_(ChartSaver::kKeptCharts, savePace) {
  fft_.SetSpectrumSize(kBlockSamples);
  fft_.SetWeightingWindow(TFastFourierWgtWin::fwRectangle);
}

void BlockRoad::DrawScales() {
  orvake::DrawScales(canvas_);
}

void BlockRoad::DrawHeader(const std::array<std::string, 5>& headerLines) {
  orvake::DrawHeader(canvas_, headerLines);
}

void BlockRoad::ResetState() {
  painter_.Reset();
  detector_.Reset();
  timeline_.Reset();
}

void BlockRoad::HandOver(bool rewrittenLater) {
  namer_.Remember(current_);
  saver_.Save(current_.name, canvas_.View(), clock_.UtcNow(), detector_.Count(), rewrittenLater);
}

void BlockRoad::SaveChartNow() {
  HandOver(false);
}

bool BlockRoad::FlushSaves(std::chrono::milliseconds limit) {
  // Every chart is tried once and its failure told first, so whoever hears
  // of it (an observer making room, say) can act before the last attempt.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  saver_.Settle(limit);
  std::string problems = CollectNotices();
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  const bool all = saver_.Flush(std::max(left, std::chrono::milliseconds{0}));
  const std::string more = CollectNotices();
  problems += (problems.empty() || more.empty() ? "" : "\n") + more;
  if (!problems.empty()) {
    throw ChartSaveError(problems);
  }
  return all;
}

void BlockRoad::DeliverNotices() {
  if (const std::string problems = CollectNotices(); !problems.empty()) {
    throw ChartSaveError(problems);
  }
}

std::string BlockRoad::CollectNotices() {
  std::string problems;
  for (const SaveNotice& notice : saver_.TakeNotices()) {
    if (observer_ != nullptr) {
      observer_->OnSaveNotice(notice);
    } else if (notice.kind != SaveNotice::Kind::kSaved) {
      problems += (problems.empty() ? "" : "\n") + notice.message;
    }
  }
  return problems;
}

void BlockRoad::StartChart() {
  current_ = namer_.Make(filePrefix_, clock_);
  timeline_.ChartStarted();
  painter_.DrawChartTitle(current_.name, StartLabel(clock_));
}

void BlockRoad::OnBlock(std::span<const std::uint8_t> block) {
  HandleSpectrum(Analyse(block));
}

const BlockSpectrum& BlockRoad::Analyse(std::span<const std::uint8_t> block) {
  const int gain = settings_.Gain().Value();
  AnalyseRoadBlock(block, gain, detector_.ThresholdDb(), fft_, spectrum_);
  return spectrum_;
}

void BlockRoad::HandleSpectrum(const BlockSpectrum& spectrum) {
  saver_.Retry();
  ShowLevel(spectrum.level);
  const bool pairEnds = painter_.PaintBlock(spectrum.powers);
  const ClockFields now = clock_.LocalNow();
  timeline_.BlockAt(now);

  if (pairEnds) {
    RunDetector();
    if (timeline_.TakeMinuteMark(painter_.Column())) {
      DrawMinuteMark();
    }
    painter_.NextColumn();
  }

  if (timeline_.TenMinuteStep(now) != ChartTimeline::Save::kNone) {
    EndChart();
  }
  timeline_.ArmMark(now);

  DrawBandMarkers(canvas_, settings_.LowerEdge().Value(), settings_.UpperEdge().Value());
  DeliverNotices();
}

void BlockRoad::ShowLevel(std::int32_t level) {
  level_ = level;
  bar_.SetPosition(level);
  text_.SetText(std::to_string(level));
}

void BlockRoad::RunDetector() {
  // The band edges are put in order through their boxes first, so the boxes
  // show the band the detector uses.
  AdjustBandEdges(settings_.UpperEdge(), settings_.LowerEdge());
  DetectorReading reading =
      detector_.Judge(painter_.Peaks(), BandIndex(settings_.LowerEdge().Value()), BandIndex(settings_.UpperEdge().Value()));
  reading.columnX = painter_.Column();
  painter_.DrawReading(reading, detector_.Quiet());
  if (observer_ != nullptr) {
    observer_->OnDetector(reading);
  }
}

void BlockRoad::DrawMinuteMark() {
  painter_.DrawMinuteMark(TimeText(clock_).substr(0, 4));
}

void BlockRoad::EndChart() {
  if (timeline_.MarkDueAtEnd(painter_.Column())) {
    DrawMinuteMark();
  }
  // The saver writes the chart on its own thread and keeps it until it is
  // written; the road goes on with the next chart as if it were saved.
  ChartName next = namer_.Make(filePrefix_, clock_);
  // Begun within a ten-minute minute, the next chart has the same name and
  // replaces this file when it is saved.
  const bool rewrittenLater = next.name == current_.name;
  HandOver(rewrittenLater);
  if (observer_ != nullptr) {
    observer_->OnChartSaved(current_.name, detector_.Count());
  }
  current_ = std::move(next);
  painter_.DrawChartTitle(current_.name, StartLabel(clock_));
  detector_.ClearCount();
  painter_.BeginNextChart();
}

}  // namespace orvake
