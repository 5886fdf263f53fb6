#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "audio/InputSpec.h"
#include "audio/WaveInput.h"
#include "chart/BlockRoad.h"
#include "chart/Canvas.h"
#include "clock/Clock.h"
#include "logs/LiveLogs.h"
#include "app/NetworkLink.h"
#include "app/RmobHourly.h"
#include "app/ServiceNotifier.h"
#include "app/StationCare.h"
#include "app/WebStatusFeed.h"
#include "settings/StationSettings.h"

namespace orvake {

// What the station's handlers show besides the chart and the level: the
// window's two buttons and its status line; headless, nothing.
class StationView {
 public:
  virtual ~StationView() = default;
  // Start (startButton) and Stop (stopButton) enabled or not.
  virtual void SetButtons(bool startEnabled, bool stopEnabled) = 0;
  // A line for the observer that needs no answer (the logs' folder failing,
  // the sound input lost or back), shown without a box. It has already been
  // written to standard error.
  virtual void ShowStatus(const std::string& line) = 0;
};

// One recording station, with or without a window: the wave input, the block
// road and the live logs, and the handlers' steps that the window and the
// headless mode share. All files are in the station folder `folder` (empty:
// the current folder), which is also where an input command runs. The
// handlers throw; the caller runs them under its error report.
// Every member runs on the thread of `notifyTarget`, which receives the
// device's kBlockReadyEvent events and answers each with OnBlock().
class Station final : public QObject, private RoadObserver {
  Q_OBJECT

 public:
  Station(Canvas& canvas, const StationSettings& settings, LevelBar& bar, LevelText& text,
          const Clock& clock, QObject* notifyTarget, StationView& view, InputSpec input = {},
          std::filesystem::path folder = {});
  ~Station() override;

  // Start-up: Create.txt into the boxes, the chart's scales, the station
  // header, the start-up state.
  void LoadAndDraw();
  // Start-up, after LoadAndDraw: both buffers queued, not yet recording.
  void OpenWaveInput();
  // Start: a new chart name and start label, buttons, recording.
  void Start();
  // Stop: buttons, recording stopped (the part-filled buffer is announced).
  void Stop();
  // One announced block down the road; counted in the logs.
  void OnBlock();

  // Shut-down, in this order; each step on its own so a failing one leaves
  // the next to run. CloseWaveInput also ends the logs (the echo still
  // running, the partial hour).
  void CloseWaveInput();
  // The chart in progress under its current name, as the ten-minute save
  // writes it; nothing when no block was drawn since the last save.
  void SavePartialChart();
  void SaveSettings();

  // A sound-input status from the capture thread ("orvake: sound input
  // lost (...); retrying", "... back after H:MM:SS"): its line is shown in
  // the view, and the time of the loss kept while it lasts. The capture
  // thread writes the line to standard error itself.
  void InputStatus(const orvake::InputStatus& status);
  // When the input was lost, while it stays lost.
  const std::optional<std::chrono::system_clock::time_point>& InputLostSince() const {
    return inputLostSince_;
  }

  // Publishes the station's state to `board` for the web page: the echoes as
  // the detector finds them, and everything else at each PublishState. Call
  // before LoadAndDraw; `board` must outlive the station.
  void PublishTo(web::StatusBoard& board);
  // After every handler: the chart, count, level and input state to the
  // board, if there is one (a few copies under a lock).
  void PublishState();

  // How the station looks after its disk, clock and noise; call before
  // LoadAndDraw (by default nothing is removed).
  void LookAfter(CareOptions options) { careOptions_ = std::move(options); }
  // The care, once LoadAndDraw has read the prefix.
  StationCare* Care() { return care_.get(); }

  BlockRoad& Road() { return road_; }
  WaveInput& Wave() { return wave_; }
  const InputSpec& Input() const { return input_; }
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  void OnDetector(const DetectorReading& reading) override;
  void OnChartSaved(const std::string& name, std::int32_t meteorCount) override;
  void OnSaveNotice(const SaveNotice& notice) override;
  // Throws ChartSaveError with the failed, recovered or lost charts told
  // since the last call, so the handler reports them as any other error.
  void ReportSaveNotices();
  void ReportLogFailure(const std::string& message);
  void CareTick();
  // The state in a few words for systemd: "recording, 12 echoes this hour",
  // "sound input lost since 12:29:48".
  std::string ServiceState() const;

  StationSettings settings_;
  const Clock& clock_;
  StationView& view_;
  const std::filesystem::path folder_;
  InputSpec input_;
  BlockRoad road_;
  WaveInput wave_;
  LiveLogs logs_;
  RmobHourly rmob_;
  NetworkLink network_;
  QTimer hourTimer_;
  std::int64_t blocksSinceSave_ = 0;
  std::string saveProblems_;
  bool recording_ = false;
  std::unique_ptr<WebStatusFeed> web_;
  CareOptions careOptions_;
  std::unique_ptr<StationCare> care_;
  ServiceNotifier notifier_;
  QTimer watchdogTimer_;
  TimePoint echoHour_{};
  std::int64_t echoesThisHour_ = 0;
  std::optional<std::chrono::system_clock::time_point> inputLostSince_;
};

}  // namespace orvake
