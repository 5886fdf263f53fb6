/*
 * Turns the station's events into running totals and a last echo, and passes them to the status
 * board behind the web page. Echo, block and save events reach the board as they happen, while
 * Publish builds a complete status from the stored values. Blocks and counted echoes are left out
 * until Begin has been called. Publish also records the chart prefix, by which OnSaveNotice then
 * recognises saved charts.
 */
#include "app/WebStatusFeed.h"

#include <utility>

#include "audio/CaptureThread.h"
#include "spectrum/BlockSpectrum.h"
#include "web/BoardSeed.h"
#include "web/ChartFolder.h"

namespace orvake {

namespace {

// The class and confidence are not set here; OnClassified adds them once there is a verdict.
web::LastEcho Shown(const Echo& echo) {
  return web::LastEcho{echo.start, echo.seconds, echo.peakLevel, PeakHz(echo)};
}

}  // namespace

WebStatusFeed::WebStatusFeed(web::StatusBoard& board, std::string version, std::string input,
                             const StationFolder& stationDir)
    : board_(board),
      version_(std::move(version)),
      input_(std::move(input)),
      dir_(stationDir.Dir()) {}

void WebStatusFeed::Begin(TimePoint /*now*/) {
  begun_ = true;
}

void WebStatusFeed::OnBlock(TimePoint now, bool counted) {
  if (begun_ && counted) {
    ++halfSeconds_;
    board_.AddHalfSecond(UtcHourStart(now));
  }
}

void WebStatusFeed::OnEchoEnded(const EchoEndedEvent& ended) {
  const web::LastEcho e = Shown(ended.echo);
  board_.AddEcho({e.start, e.durationS, e.peakDb, e.peakHz});
  lastEcho_ = e;
}

void WebStatusFeed::OnSecond(const SecondEvent& second) {
  if (second.reading.counted && begun_) {
    ++echoesTotal_;
    board_.CountEcho(UtcHourStart(second.instant));
  }
  // The echo still running is the last one, as far as it has gone.
  if (const auto& running = *second.running) {
    // Replaced whole, so the class of the echo before does not linger on the new one.
    lastEcho_ = Shown(*running);
  }
}

void WebStatusFeed::OnSaveNotice(const SaveNotice& notice) {
  switch (notice.kind) {
    case SaveNotice::Kind::kSaved: {
      // Only the part after the last slash is kept: "a/b.png" becomes "b.png", and a name without
      // a slash stays as it is.
      const std::size_t slash = notice.name.rfind('/');
      const std::string name =
          slash == std::string::npos ? notice.name : notice.name.substr(slash + 1);
      // Only names that fit the current prefix are listed, so a notice for another kind of file
      // adds no chart.
      if (web::ChartFolder(dir_, lastPrefix_).IsChartName(name)) {
        board_.AddChart(name);
      }
      break;
    }
    case SaveNotice::Kind::kFailed:
      // savesFailed_ is a total that never falls, while pending_ counts the saves still unsettled.
      // Two failures followed by one recovery and one loss leave them at 2 and 0.
      ++savesFailed_;
      ++pending_;
      break;
    case SaveNotice::Kind::kRecovered:
    case SaveNotice::Kind::kLost:
      // A lost save also stops waiting, so it lowers the count like a recovered one. The test
      // keeps a notice without a counted failure from taking it below zero.
      pending_ = pending_ > 0 ? pending_ - 1 : 0;
      break;
    case SaveNotice::Kind::kRenamed:  // its kSaved listed the chart
      break;
  }
}

void WebStatusFeed::Publish(
    const BlockRoad& road, int level, bool recording, const QImage& chart,
    const std::optional<std::chrono::system_clock::time_point>& inputLostSince) {
  // prefixSet_ makes the first call seed the board even if the prefix equals the initial value of
  // lastPrefix_.
  if (!prefixSet_ || road.FilePrefix() != lastPrefix_) {
    lastPrefix_ = road.FilePrefix();
    prefixSet_ = true;
    board_.SetChartPrefix(lastPrefix_);
    // Once per prefix, at start-up: the charts and logs of earlier runs.
    web::SeedBoard(board_, dir_, lastPrefix_, std::chrono::system_clock::now());
  }
  if (inputLostSince.has_value() != inputLost_) {
    inputLost_ = inputLostSince.has_value();
    // Counted only on the change from present to lost, so a loss that lasts over twenty calls adds
    // one. The return of the input adds nothing.
    inputLosses_ += inputLost_ ? 1 : 0;
  }
  web::StationStatus s;
  s.version = version_;
  s.chart = road.CurrentChartName();
  s.meteorCount = road.MeteorCount();
  s.level = level;
  s.recording = recording;
  s.input = input_;
  s.inputLostSince = inputLostSince;
  s.inputFast = inputFast_;
  s.inputFlat = inputFlat_;
  s.lastEcho = lastEcho_;
  s.echoesTotal = echoesTotal_;
  s.meteorsTotal = meteorsTotal_;
  s.halfSecondsTotal = halfSeconds_;
  s.inputLosses = inputLosses_;
  s.chartSavesFailed = savesFailed_;
  s.chartsPending = pending_;
  s.logRowsPending = logRowsPending_;
  s.diskFreeBytes = care_.diskFreeBytes;
  s.diskLow = care_.diskLow;
  s.charts = care_.charts;
  s.chartsBytes = care_.chartsBytes;
  s.clips = care_.clips;
  s.clipsBytes = care_.clipsBytes;
  s.clockSynchronised = care_.clockSynchronised;
  s.clockMaxErrorMs = care_.clockMaxErrorMs;
  s.noiseFloorDb = care_.noiseFloorDb;
  s.echoThresholdDb = care_.echoThresholdDb;
  const EchoPlace place = CurrentEchoPlace();
  s.iqShiftHz = place.iqShiftHz;
  s.echoesAtHz = place.echoesAtHz;
  s.echoesNearEdge = place.nearEdge;
  // The status is moved away here, so fields must be filled in above this line.
  board_.Publish(std::move(s));
  const bool newChart = road.CurrentChartName() != lastChart_;
  if (newChart) {
    lastChart_ = road.CurrentChartName();
  }
  // A new chart is sent at once; the board is asked whether an image is due only while the chart
  // stays the same.
  if (newChart || board_.ChartDue()) {
    board_.PublishChart(chart, newChart);
  }
}

void WebStatusFeed::OnClassified(const Echo& echo, const EchoVerdict& verdict) {
  const std::string kind(EchoClassName(verdict.kind));
  board_.Classify(echo.start, kind, verdict.confidence);
  // The verdict may arrive after a later echo has become the last one, so the start times must
  // match before the class is attached.
  if (lastEcho_ && lastEcho_->start == echo.start) {
    lastEcho_->kind = kind;
    lastEcho_->confidence = verdict.confidence;
  }
  if (IsMeteor(verdict.kind)) {
    // Rises on each call with a meteor verdict, so an echo must be passed here only once.
    ++meteorsTotal_;
  }
}

void WebStatusFeed::OnConfirmed(TimePoint start, const std::vector<std::string>& others) {
  board_.Confirm(start, others);
}

}  // namespace orvake
