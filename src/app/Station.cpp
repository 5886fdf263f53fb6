#include "app/Station.h"

#include "app/StandardError.h"

#include <QEvent>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <utility>

#include "audio/CaptureThread.h"
#include "clips/ClipSink.h"
#include "error/Error.h"
#include "files/FolderTrust.h"
#include "files/StationLock.h"
#include "logs/LogTime.h"
#include "png/PngWriter.h"
#include "settings/SettingsFiles.h"
#include "spectrum/EchoLevel.h"
#include "version/Version.h"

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
InputSpec WithFolder(InputSpec input, const StationFolder& folder) {
  input.folder = folder.IsCurrent() ? std::string() : folder.Dir().string();
  return input;
}

}  // namespace

Station::Station(Canvas& canvas, const StationSettings& settings, LevelBar& bar, LevelText& text,
                 const Clock& clock, StationView& view, InputSpec input, StationFolder folder)
    : settings_(settings),
      clock_(clock),
      view_(view),
      folder_(std::move(folder)),
      input_(WithFolder(std::move(input), folder_)),
      core_(canvas, settings, bar, text, clock),
      wave_(this, input_),
      logs_([this](const std::string& message) { ReportLogFailure(message); }, folder_),
      rmob_(folder_, [this](const std::string& message) { ReportLogFailure(message); }),
      network_(
          folder_, [this](const std::string& line) { view_.ShowStatus(line); },
          [this](TimePoint start, const std::vector<std::string>& others) {
            if (web_) {
              web_->OnConfirmed(start, others);
            }
          }),
      pace_(UtcNowInstant(clock), input_.kind == "stdin") {
  core_.SetObserver(this);
  // The page shows each echo's class as the echo log writes it.
  logs_.SetClassified([this](const Echo& echo, const EchoVerdict& verdict) {
    if (web_) {
      web_->OnClassified(echo, verdict);
    }
  });
  core_.Road().SetChartFolder(folder_);
  core_.Road().SetLastWords([](const std::string& message) { ReportToStandardError(message); });
  hourTimer_.setInterval(kHourCheckMs);
  // WATCHDOG=1 at half systemd's interval, from the block thread's own timer
  // and only with proof of its life.
  if (notifier_.WatchdogEnabled()) {
    watchdogTimer_.setInterval(static_cast<int>(std::max<std::int64_t>(
        1, std::chrono::duration_cast<std::chrono::milliseconds>(notifier_.PingInterval()).count())));
    connect(&watchdogTimer_, &QTimer::timeout, this, [this] {
      const auto now = std::chrono::steady_clock::now();
      // Stopped on purpose (the window's Stop), the block thread waits for
      // no block: its timer firing is its sign of life.
      if (!recording_) {
        notifier_.BlockTaken(now);
      }
      notifier_.Ping(now, LastRetryBeat());
    });
  }
  connect(&hourTimer_, &QTimer::timeout, this, [this] {
    const auto now = UtcNowInstant(clock_);
    logs_.Tick(now);
    rmob_.Tick(now);
    CareTick();
  });
}

Station::~Station() {
  core_.SetObserver(nullptr);
}

void Station::ConnectSinks() {
  if (sinksConnected_) {
    return;
  }
  sinksConnected_ = true;
  // The station's outputs, in the order they hear each event. A new output
  // is a sink in a file of its own and one line here (core_.AddSink with a
  // std::make_unique of it when nothing else talks to it).
  core_.AddSink(logs_);
  core_.AddSink(rmob_);
  if (web_) {
    core_.AddSink(*web_);
  }
  core_.AddSink(network_);
  if (!careOptions_.clipsDir.empty()) {
    core_.AddSink(std::make_unique<clips::ClipSink>(
        folder_.Dir() / careOptions_.clipsDir, [this] { return ClipLabelNow(); },
        [this](const std::string& line) { ReportLogFailure(line); }));
  }
}

clips::ClipLabel Station::ClipLabelNow() const {
  clips::ClipLabel label;
  label.station = core_.Road().FilePrefix();
  label.bandLowHz = settings_.LowerEdge().Value();
  label.bandHighHz = settings_.UpperEdge().Value();
  label.gain = settings_.Gain().Value();
  return label;
}

bool Station::StartUp(MissingSettings settingsMissing) {
  return Run([this, settingsMissing] {
    ConnectSinks();
    LoadAndDraw(settingsMissing);
    // What a killed run left in the charts' own folder (the lock has
    // cleared the station folder).
    RemoveStaleChartTemporaries(core_.Road().FilePrefix(), folder_);
    view_.OpenWaveInput(wave_);
    network_.Start();
    startedUp_ = true;
    Start();
  });
}

bool Station::ShutDown() {
  if (shutDown_) {
    return true;
  }
  shutDown_ = true;
  Run([this] { CloseWaveInput(); });
  const bool chartSaved = Run([this] { SavePartialChart(); });
  const bool settingsSaved = Run([this] { SaveSettings(); });
  return chartSaved && settingsSaved;
}

bool Station::Run(const std::function<void()>& handler, bool repeated) {
  const bool done = view_.RunHandler(handler, repeated);
  PublishState();
  return done;
}

bool Station::event(QEvent* event) {
  if (event->type() == kBlockReadyEvent) {
    Run([this] { OnBlock(); }, true);
    return true;
  }
  if (event->type() == kInputStatusEvent) {
    const auto& status = static_cast<const InputStatusEvent*>(event)->Status();
    InputStatus(status);
    PublishState();
    // An input that cannot come back (the end of standard input) ends the
    // station as a termination signal does.
    if (status.state == InputStatus::State::kEnded) {
      view_.InputEnded();
    }
    return true;
  }
  return QObject::event(event);
}

void Station::LoadAndDraw(MissingSettings settingsMissing) {
  StationCore::StartUpSteps steps;
  steps.loadSettings = [this, settingsMissing] {
    try {
      orvake::LoadSettings(settings_, folder_);
    } catch (const SettingsFileError& e) {
      if (settingsMissing != MissingSettings::kUseDefaults || e.Code() != ENOENT) {
        // The window's one box names every file the start-up lacks.
        try {
          LoadStationHeader(folder_);
        } catch (const SettingsFileError& header) {
          throw SettingsFileError(std::string(e.what()) + "; " + header.what(), e.Code());
        }
        throw;
      }
      ReportLogFailure(
          std::string(e.what()) +
          "; recording with the default settings (Create.txt is written at shut-down)");
    }
  };
  steps.loadHeader = [this] {
    StationHeader header = LoadStationHeader(folder_);
    // The prefix may send the charts to a folder of their own, which must be
    // the station's as much as the station folder is.
    const std::filesystem::path stationFolder = folder_.Dir();
    const std::filesystem::path chartFolder =
        (stationFolder / header.FilePrefix).parent_path().lexically_normal();
    if (chartFolder != stationFolder.lexically_normal()) {
      if (std::string problem = FolderTrustProblem(chartFolder.string()); !problem.empty()) {
        throw Error(std::move(problem));
      }
      std::error_code ec;
      if (std::filesystem::exists(chartFolder, ec) &&
          !std::filesystem::is_directory(chartFolder, ec)) {
        throw Error(chartFolder.string() + ": not a folder, so the charts (Header.txt's prefix " +
                    header.FilePrefix + ") cannot be saved there");
      }
    }
    return header;
  };
  core_.StartUp(steps);
  // The lines of the disk, clock and noise are shown as the logs' are.
  care_ = std::make_unique<StationCare>(
      folder_, careOptions_, [this](const std::string& line) { ReportLogFailure(line); },
      core_.Road().Detector().ThresholdDb());
  care_->Begin(core_.Road().FilePrefix(), clock_.LocalNow(), std::chrono::steady_clock::now());
}

void Station::CareTick() {
  if (care_) {
    care_->Tick(clock_.LocalNow(), std::chrono::steady_clock::now());
  }
}

void Station::Start() {
  core_.StartChart();
  view_.SetButtons(false, true);
  if (!startedUp_) {
    // The start-up failed (its box said why): the chart is named, but no
    // input was opened, so nothing is recorded until the station starts again.
    ReportLogFailure(
        "not recording: the station did not start (see the message at start-up); start "
        "ORVAKE again once Create.txt and Header.txt are in place");
    return;
  }
  // The hourly counts run from the first Start to the shut-down; hours in
  // which recording was stopped or lost show as a shortfall.
  logs_.Begin(UtcNowInstant(clock_));
  if (web_) {
    web_->Begin(UtcNowInstant(clock_));
  }
  recording_ = true;
  hourTimer_.start();
  wave_.StartRecording();
  notifier_.Ready(ServiceState());
  if (notifier_.WatchdogEnabled() && !watchdogTimer_.isActive()) {
    // Recording has just begun: that counts as the first sign of life.
    notifier_.BlockTaken(std::chrono::steady_clock::now());
    watchdogTimer_.start();
  }
}

std::string Station::ServiceState() const {
  if (inputLostSince_) {
    const std::time_t t = std::chrono::system_clock::to_time_t(*inputLostSince_);
    std::tm local{};
    ::localtime_r(&t, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
    return std::string("sound input lost since ") + buf;
  }
  if (!recording_) {
    return "stopped";
  }
  return "recording, " + std::to_string(echoesThisHour_) + " echo" +
         (echoesThisHour_ == 1 ? "" : "es") + " this hour";
}

void Station::Stop() {
  recording_ = false;
  view_.SetButtons(true, false);
  wave_.StopRecording();
  notifier_.Status(ServiceState());
}

void Station::OnBlock() {
  // Announcements that were still under way when the device was closed (or
  // that a device which never opened could not send) carry no block.
  if (!wave_.IsOpen()) {
    return;
  }
  notifier_.BlockTaken(std::chrono::steady_clock::now());
  const auto block = wave_.RecycleWaveBuffer();
  const auto now = UtcNowInstant(clock_);
  if (UtcHourStart(now) != echoHour_) {
    echoHour_ = UtcHourStart(now);
    echoesThisHour_ = 0;
  }
  const InputPace::Verdict pace = pace_.OnBlock(block, now);
  if (!pace.line.empty()) {
    ReportLogFailure(pace.line);
  }
  if (web_) {
    web_->SetInputPace(pace_.Fast(), pace_.Flat());
  }
  ++blocksSinceSave_;
  // The block was handed over as its last sample came: its first sample
  // came half a second before.
  core_.OnBlock(block, now - kBlockDuration, pace.counted);
  notifier_.Status(ServiceState());
  ReportSaveNotices();
}

void Station::CloseWaveInput() {
  notifier_.Stopping();
  watchdogTimer_.stop();
  recording_ = false;
  hourTimer_.stop();
  wave_.CloseWaveInput();
  const TimePoint now = UtcNowInstant(clock_);
  core_.Finish(now);
  logs_.Finish(now);
  network_.Stop();
}

void Station::SavePartialChart() {
  if (blocksSinceSave_ > 0 && !core_.Road().CurrentChartName().empty()) {
    core_.Road().SaveChartNow();
    blocksSinceSave_ = 0;
  }
  // Charts still waiting for a full disk get their last try here; what
  // cannot be written is told and makes the shut-down a failed one.
  core_.Road().FlushSaves(kShutdownSaveWait);
  ReportSaveNotices();
}

void Station::OnSaveNotice(const SaveNotice& notice) {
  if (care_ && notice.kind == SaveNotice::Kind::kSaved) {
    care_->OnChartSaved(notice.name);
  }
  if (web_) {
    web_->OnSaveNotice(notice);
  }
  if (notice.kind == SaveNotice::Kind::kRenamed) {
    // Saved after all, under a free name: told as the disk's lines are, not
    // as a failed save.
    ReportLogFailure(notice.message);
  } else if (notice.kind != SaveNotice::Kind::kSaved) {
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
  notifier_.Status(ServiceState());
  // The status line shows the input's lines as standard error does.
  view_.ShowStatus("orvake: " + status.message);
}

void Station::OnDetector(const DetectorReading& reading) {
  // The sinks have heard the second by now.
  if (reading.counted) {
    ++echoesThisHour_;
  }
  if (care_) {
    care_->OnSecond(reading.bandLevel);
  }
}

void Station::OnChartSaved(const std::string& /*name*/, std::int32_t /*meteorCount*/) {
  blocksSinceSave_ = 0;
  if (care_) {
    std::optional<BandHolder> holder;
    if (const auto held = logs_.Holding()) {
      holder = BandHolder{held->kind == EchoClass::kAircraft, held->hz};
    }
    care_->OnChartEnded(settings_.Gain().Value(), std::chrono::steady_clock::now(), holder);
  }
}

void Station::ReportLogFailure(const std::string& message) {
  ReportToStandardError(message);
  view_.ShowStatus("orvake: " + message);
}

void Station::PublishTo(web::StatusBoard& board) {
  web_ = std::make_unique<WebStatusFeed>(board, kOrvakeVersion, Describe(input_), folder_);
}

void Station::PublishState() {
  if (web_) {
    if (care_) {
      web::StationStatus figures;
      care_->Fill(figures);
      web_->SetCare(figures);
    }
    web_->SetLogRowsPending(logs_.RowsPending());
    SetEchoBand(settings_.UpperEdge().Value(), settings_.LowerEdge().Value());
    web_->Publish(core_.Road(), core_.Road().Level(), recording_ && wave_.IsOpen(),
                  core_.Road().Chart().Image(), inputLostSince_);
  }
}

}  // namespace orvake
