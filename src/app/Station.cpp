#include "app/Station.h"

#include "app/StandardError.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "png/PngWriter.h"
#include "settings/SettingsFiles.h"

namespace orvake {

namespace {

// How often the logs look at the clock while no block arrives, so an hour
// without sound still gets its row soon after it ends.
constexpr int kHourCheckMs = 5000;

// How long the shut-down waits for the last charts to be written: a signal
// must end the program within 5 s, settings save included.
constexpr std::chrono::milliseconds kShutdownSaveWait{3000};

// An input command runs in the station folder, where its relative names
// point.
InputSpec WithFolder(InputSpec input, const std::filesystem::path& folder) {
  input.folder = folder.string();
  return input;
}

}  // namespace

Station::Station(Canvas& canvas, const StationSettings& settings, LevelBar& bar, LevelText& text,
                 const Clock& clock, QObject* notifyTarget, StationView& view, InputSpec input,
                 std::filesystem::path folder)
    : settings_(settings),
      clock_(clock),
      view_(view),
      folder_(std::move(folder)),
      input_(WithFolder(std::move(input), folder_)),
      road_(canvas, settings, bar, text, clock),
      wave_(notifyTarget, input_),
      logs_([this](const std::string& message) { ReportLogFailure(message); }, folder_),
      rmob_(folder_.empty() ? std::filesystem::path(".") : folder_,
            [this](const std::string& message) { ReportLogFailure(message); }),
      network_(
          folder_, [this](const std::string& line) { view_.ShowStatus(line); },
          [this](TimePoint start, const std::vector<std::string>& others) {
            if (web_) {
              web_->OnConfirmed(start, others);
            }
          }) {
  road_.SetObserver(this);
  road_.SetChartFolder(folder_);
  road_.SetLastWords([](const std::string& message) { ReportToStandardError(message); });
  hourTimer_.setInterval(kHourCheckMs);
  connect(&hourTimer_, &QTimer::timeout, this, [this] {
    const auto now = UtcNowInstant(clock_);
    logs_.Tick(now);
    rmob_.Tick(now);
  });
}

Station::~Station() {
  road_.SetObserver(nullptr);
}

void Station::LoadAndDraw() {
  orvake::LoadSettings(settings_, folder_);
  road_.DrawScales();
  StationHeader header = LoadStationHeader(folder_);
  road_.SetFilePrefix(std::move(header.FilePrefix));
  road_.DrawHeader(header.HeaderLines);
  road_.ResetState();
}

void Station::OpenWaveInput() {
  wave_.OpenWaveInput();
  network_.Start();
}

void Station::Start() {
  road_.StartChart();
  view_.SetButtons(false, true);
  // The hourly counts run from the first Start to the shut-down; hours in
  // which recording was stopped or lost show as a shortfall.
  logs_.Begin(UtcNowInstant(clock_));
  if (web_) {
    web_->Begin(UtcNowInstant(clock_));
  }
  recording_ = true;
  hourTimer_.start();
  wave_.StartRecording();
}

void Station::Stop() {
  recording_ = false;
  view_.SetButtons(true, false);
  wave_.StopRecording();
}

void Station::OnBlock() {
  // Announcements that were still under way when the device was closed (or
  // that a device which never opened could not send) carry no block.
  if (!wave_.IsOpen()) {
    return;
  }
  const auto block = wave_.RecycleWaveBuffer();
  const auto now = UtcNowInstant(clock_);
  logs_.OnBlock(now);
  rmob_.Tick(now);
  if (web_) {
    web_->OnBlock(now);
  }
  ++blocksSinceSave_;
  road_.OnBlock(block);
  ReportSaveNotices();
}

void Station::CloseWaveInput() {
  recording_ = false;
  hourTimer_.stop();
  wave_.CloseWaveInput();
  logs_.Finish(UtcNowInstant(clock_));
  network_.Stop();
}

void Station::SavePartialChart() {
  if (blocksSinceSave_ > 0 && !road_.SnapshotName().empty()) {
    road_.SaveChartNow();
    blocksSinceSave_ = 0;
  }
  // Charts still waiting for a full disk get their last try here; what
  // cannot be written is told and makes the shut-down a failed one.
  road_.FlushSaves(kShutdownSaveWait);
  ReportSaveNotices();
}

void Station::OnSaveNotice(const SaveNotice& notice) {
  if (web_) {
    web_->OnSaveNotice(notice);
  }
  if (notice.kind != SaveNotice::Kind::kSaved) {
    saveProblems_ += (saveProblems_.empty() ? "" : "\n") + notice.message;
  }
}

void Station::ReportSaveNotices() {
  if (!saveProblems_.empty()) {
    throw ChartSaveError(std::exchange(saveProblems_, {}));
  }
}

void Station::SaveSettings() {
  orvake::SaveSettings(settings_, folder_);
}

void Station::InputStatus(const orvake::InputStatus& status) {
  if (status.state == InputStatus::State::kBack || status.state == InputStatus::State::kEnded) {
    inputLostSince_.reset();
  } else {
    inputLostSince_ = status.lostSince;
  }
  view_.ShowStatus(status.message);
}

void Station::OnDetector(const DetectorReading& reading) {
  if (web_) {
    web_->OnDetector(reading);
  }
  logs_.OnDetector(reading);
}

void Station::OnSnapshotSaved(const std::string& /*name*/, std::int32_t /*meteorCount*/) {
  blocksSinceSave_ = 0;
}

void Station::ReportLogFailure(const std::string& message) {
  ReportToStandardError(message);
  view_.ShowStatus("orvake: " + message);
}

void Station::PublishTo(web::StatusBoard& board) {
  web_ = std::make_unique<WebStatusFeed>(board, ORVAKE_VERSION, Describe(input_),
                                         folder_.empty() ? std::filesystem::path(".") : folder_);
}

void Station::PublishState() {
  if (web_) {
    web_->Publish(road_, road_.Level(), recording_ && wave_.IsOpen(), road_.Chart().Image(),
                  inputLostSince_);
  }
}

}  // namespace orvake
