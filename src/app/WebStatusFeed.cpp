#include "app/WebStatusFeed.h"

#include <utility>

#include "chart/BlockAnalysis.h"

namespace orvake {

namespace {

// An echo goes on while the band level stays at or above this (whole
// decibels), as the detector counts.
constexpr int kEchoThresholdDb = 10;

}  // namespace

WebStatusFeed::WebStatusFeed(web::StatusBoard& board, std::string version, std::string input)
    : board_(board), version_(std::move(version)), input_(std::move(input)) {}

void WebStatusFeed::OnDetector(const DetectorReading& reading) {
  const int hz = reading.maxIndex >= 0 ? 2 * (kFirstPeakBin + reading.maxIndex) : 0;
  if (reading.counted) {
    lastEcho_ = web::LastEcho{std::chrono::system_clock::now(), 1, reading.bandLevel, hz};
    echoRunning_ = true;
  } else if (echoRunning_ && reading.d >= kEchoThresholdDb) {
    ++lastEcho_->durationS;
    if (reading.bandLevel > lastEcho_->peakDb) {
      lastEcho_->peakDb = reading.bandLevel;
      lastEcho_->peakHz = hz;
    }
  } else {
    echoRunning_ = false;
  }
}

void WebStatusFeed::Publish(
    const BlockRoad& road, int level, bool recording, const QImage& chart,
    const std::optional<std::chrono::system_clock::time_point>& inputLostSince) {
  if (!prefixSet_ || road.FilePrefix() != lastPrefix_) {
    lastPrefix_ = road.FilePrefix();
    prefixSet_ = true;
    board_.SetChartPrefix(lastPrefix_);
  }
  web::StationStatus s;
  s.version = version_;
  s.chart = road.SnapshotName();
  s.meteorCount = road.MeteorCount();
  s.level = level;
  s.recording = recording;
  s.input = input_;
  s.inputLostSince = inputLostSince;
  s.lastEcho = lastEcho_;
  s.uptime =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_);
  board_.Publish(std::move(s));
  const bool newChart = road.SnapshotName() != lastChart_;
  if (newChart) {
    lastChart_ = road.SnapshotName();
  }
  if (newChart || board_.ChartDue()) {
    board_.PublishChart(chart, newChart);
  }
}

}  // namespace orvake
