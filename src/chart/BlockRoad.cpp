#include "chart/BlockRoad.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <string_view>

#include "chart/ColourScale.h"
#include "chart/EchoLevel.h"
#include "chart/Scales.h"

namespace orvake {

namespace {

constexpr int kFirstColumn = 20;
// Minute marks stay out of the first columns of a chart.
constexpr int kMarkMinColumn = 50;
constexpr int kCursorOffset = 2;
constexpr int kBottomRow = 399;
// Names of saved charts remembered for the clock change: three days' worth.
constexpr std::size_t kRememberedNames = 432;
// Names made less than this apart belong to the same time; a clock set back
// by summer time's end makes them an hour apart.
constexpr std::int64_t kSameTimeMinutes = 30;

std::int64_t MinutesSinceEpoch(const ClockFields& utc) {
  ClockFields minute = utc;
  minute.second = 0;
  return SecondsSinceEpoch(minute) / 60;
}

std::string WithNumber(const std::string& name, int n) {
  constexpr std::string_view kExtension = ".png";
  std::string numbered = name;
  const bool png = name.ends_with(kExtension);
  if (png) {
    numbered.resize(name.size() - kExtension.size());
  }
  numbered.append("-").append(std::to_string(n));
  if (png) {
    numbered.append(kExtension);
  }
  return numbered;
}

// Characters 3-4 (minutes) and 5-6 (seconds) of a TimeText under "hhmmss";
// empty if the text is too short.
std::string_view Minutes(std::string_view t) {
  return t.size() >= 4 ? t.substr(2, 2) : std::string_view{};
}
std::string_view Seconds(std::string_view t) {
  return t.size() >= 6 ? t.substr(4, 2) : std::string_view{};
}

// "00", "10", .. "50": a minute that ends a ten-minute chart.
bool IsTenMinute(std::string_view mm) {
  return mm.size() == 2 && mm[0] >= '0' && mm[0] <= '5' && mm[1] == '0';
}
// "01", "11", .. "51": the minute after, which arms the next save.
bool IsArmingMinute(std::string_view mm) {
  return mm.size() == 2 && mm[0] >= '0' && mm[0] <= '5' && mm[1] == '1';
}

}  // namespace

BlockRoad::BlockRoad(Canvas& canvas, SettingBox& gain, SettingBox& f1, SettingBox& f2,
                     LevelBar& bar, LevelText& text, const Clock& clock)
    : canvas_(canvas),
      gain_(gain),
      f1_(f1),
      f2_(f2),
      bar_(bar),
      text_(text),
      clock_(clock),
      texts_(clock) {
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
  PeakSpectrum.fill(0.0);
  ColumnX = kFirstColumn;
  BlockToggle = 0;
  MeteorCount = 0;
  MinuteStart = 0;
  SaveArmed = 1;
  MarkArmed = 1;
  EchoQuiet = 1;
  texts_.DatePattern = std::string(kDefaultDatePattern);
  texts_.TimePattern = std::string(kDefaultTimePattern);
}

void BlockRoad::NewSnapshotName() {
  const std::string base = MakeSnapshotName(FilePrefix, texts_);
  nameMinute_ = MinutesSinceEpoch(clock_.UtcNow());
  std::string name = base;
  for (int n = 2;; ++n) {
    const auto taken = std::find_if(savedNames_.rbegin(), savedNames_.rend(),
                                    [&](const auto& saved) { return saved.first == name; });
    if (taken == savedNames_.rend() || std::abs(taken->second - nameMinute_) < kSameTimeMinutes) {
      break;
    }
    name = WithNumber(base, n);
  }
  SnapshotName = std::move(name);
}

void BlockRoad::HandOver(bool rewrittenLater) {
  savedNames_.emplace_back(SnapshotName, nameMinute_);
  if (savedNames_.size() > kRememberedNames) {
    savedNames_.pop_front();
  }
  saver_.Save(SnapshotName, canvas_.View(), clock_.UtcNow(), MeteorCount, rewrittenLater);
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
    throw ChartSaveReport(problems);
  }
  return all;
}

void BlockRoad::DeliverNotices() {
  if (const std::string problems = CollectNotices(); !problems.empty()) {
    throw ChartSaveReport(problems);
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
  NewSnapshotName();
  canvas_.TextOut(10, 20, SnapshotName);
  canvas_.TextOut(10, 40, texts_.StartLabel());
}

void BlockRoad::WaveInData(std::span<const std::uint8_t> block) {
  const int gain = gain_.Value();
  AnalyseRoadBlock(block, gain, fft_, spectrum_);
  HandleSpectrum(spectrum_);
}

void BlockRoad::HandleSpectrum(const BlockSpectrum& spectrum) {
  saver_.Retry();
  ShowLevel(spectrum.level);
  HoldPeaks(spectrum.powers);
  PaintColumn();

  // A new minute has begun.
  if (Seconds(texts_.TimeText()) == "00") {
    MinuteStart = 1;
  }

  BlockToggle = (BlockToggle + 1) & 1;
  if (BlockToggle == 0) {
    RunDetector();
    PeakSpectrum.fill(0.0);
    CheckMinuteMark();
    if (ColumnX < std::numeric_limits<std::int32_t>::max()) {
      ++ColumnX;
    }
  }

  TenMinuteStep();

  // Arm the next minute mark early in every minute.
  const std::string now = texts_.TimeText();
  if (Seconds(now) == "02" || Seconds(now) == "03") {
    MarkArmed = 1;
  }

  DrawBandMarkers(canvas_, f2_.Value(), f1_.Value());
  DeliverNotices();
}

void BlockRoad::ShowLevel(std::int32_t level) {
  bar_.SetPosition(level);
  text_.SetText(std::to_string(level));
}

void BlockRoad::HoldPeaks(const std::array<double, kPeakBins>& powers) {
  for (std::size_t j = 0; j < powers.size(); ++j) {
    if (powers[j] > PeakSpectrum[j]) {
      PeakSpectrum[j] = powers[j];
    }
  }
}

void BlockRoad::PaintColumn() {
  const int x = ColumnX;
  const int cursor = Saturate(static_cast<std::int64_t>(ColumnX) + kCursorOffset);
  for (int k = 0; k < kPeakBins; ++k) {
    const int y = 400 - k;
    canvas_.SetPixel(x, y,
                     LevelColours[static_cast<std::size_t>(
                         LevelToColourIndex(PeakSpectrum[static_cast<std::size_t>(k)]))]);
    canvas_.SetPixel(cursor, y, kBlack);
  }
}

void BlockRoad::RunDetector() {
  DetectorReading reading;
  AdjustBandEdges(f1_, f2_);
  const int lo = BandIndex(f2_.Value());
  const int hi = BandIndex(f1_.Value());
  // With boxes that clamp, lo and hi already lie in 2..320; the bounds guard
  // against any box that does not.
  const int first = std::max(lo, 0);
  const int last = std::min(hi, kPeakBins - 1);
  for (int i = first; i <= last; ++i) {
    const double p = PeakSpectrum[static_cast<std::size_t>(i)];
    if (p > reading.bandMaximum) {
      reading.bandMaximum = p;
      reading.maxIndex = i;
    }
  }
  reading.bandLevel = BandLevel(reading.bandMaximum);
  reading.d = WholeLevel(reading.bandLevel);

  if (reading.d < kEchoThresholdDb) {
    EchoQuiet = 1;
  } else if (EchoQuiet == 1) {
    ++MeteorCount;
    EchoQuiet = 0;
    reading.counted = true;
  }

  canvas_.TextOut(125, 25, "meteor");
  canvas_.TextOut(140, 40, std::to_string(MeteorCount));

  canvas_.SetPixel(ColumnX, 390, kGrey);
  canvas_.SetPixel(ColumnX, 380, kGrey);
  canvas_.SetPixel(ColumnX, 370, kGrey);

  canvas_.SetPenColor(EchoQuiet == 0 ? kYellow : kAqua);
  canvas_.MoveTo(ColumnX, kBottomRow);
  canvas_.LineTo(ColumnX, Saturate(static_cast<std::int64_t>(kBottomRow) - reading.d));

  reading.meteorCount = MeteorCount;
  reading.columnX = ColumnX;
  if (observer_ != nullptr) {
    observer_->OnDetector(reading);
  }
}

void BlockRoad::CheckMinuteMark() {
  if (MinuteStart == 1 && MarkArmed == 1 && ColumnX > kMarkMinColumn) {
    DrawMinuteMark();
    MarkArmed = 0;
  }
  MinuteStart = 0;
}

void BlockRoad::DrawMinuteMark() {
  canvas_.SetPenColor(kYellow);
  canvas_.MoveTo(ColumnX, 90);
  canvas_.LineTo(ColumnX, 95);
  const std::string label = texts_.TimeText().substr(0, 4);
  canvas_.TextOut(Saturate(static_cast<std::int64_t>(ColumnX) - 22), 80, label);
}

void BlockRoad::TenMinuteStep() {
  if (IsTenMinute(Minutes(texts_.TimeText())) && SaveArmed == 1) {
    TenMinuteCycle();
    return;
  }
  if (IsArmingMinute(Minutes(texts_.TimeText()))) {
    SaveArmed = 1;
  }
}

void BlockRoad::TenMinuteCycle() {
  if (MarkArmed == 1 && ColumnX > kMarkMinColumn) {
    DrawMinuteMark();
  }
  // The saver writes the chart on its own thread and keeps it until it is
  // written; the road goes on with the next chart as if it were saved.
  const std::string finished = SnapshotName;
  const std::int64_t finishedMinute = nameMinute_;
  NewSnapshotName();
  // Started within a ten-minute minute, the next chart has the same name and
  // replaces this file when it is saved.
  const bool rewrittenLater = SnapshotName == finished;
  const std::string next = std::exchange(SnapshotName, finished);
  const std::int64_t nextMinute = std::exchange(nameMinute_, finishedMinute);
  HandOver(rewrittenLater);
  if (observer_ != nullptr) {
    observer_->OnSnapshotSaved(SnapshotName, MeteorCount);
  }
  SnapshotName = next;
  nameMinute_ = nextMinute;
  canvas_.TextOut(10, 20, SnapshotName);
  canvas_.TextOut(10, 40, texts_.StartLabel());
  ColumnX = kFirstColumn;
  SaveArmed = 0;
  MeteorCount = 0;
  canvas_.SetPenColor(kBlack);
  canvas_.SetBrushColor(kBlack);
  canvas_.Rectangle(140, 40, 179, 50);
}

}  // namespace orvake
