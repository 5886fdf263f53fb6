#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/InputSpec.h"
#include "audio/WaveInput.h"
#include "chart/BlockRoad.h"
#include "chart/Canvas.h"
#include "clock/Clock.h"
#include "files/StationFolder.h"
#include "logs/LiveLogs.h"
#include "app/NetworkLink.h"
#include "app/RmobHourly.h"
#include "app/ServiceNotifier.h"
#include "app/StationCare.h"
#include "app/WebStatusFeed.h"
#include "settings/StationSettings.h"
#include "station/StationCore.h"

namespace orvake {

// What the station's handlers show besides the chart and the level: the
// window's two buttons and its status line; headless, nothing. The view also
// says how an error that ends a handler reaches the observer, and what ends
// the station when its input cannot come back.
class StationView {
 public:
  virtual ~StationView() = default;
  // Runs one handler of the station under the view's error report (the
  // window: a box; headless: one line on standard error) and shows what it
  // drew. `repeated`: a handler that runs for every block, whose error may
  // come again block after block. Returns false when it ended with an error.
  virtual bool RunHandler(const std::function<void()>& handler, bool repeated) = 0;
  // The input has ended for good (the end of standard input): the station
  // ends as it does on a termination signal.
  virtual void InputEnded() = 0;
  // Queues the wave input's buffers at start-up. A view may stand in for
  // memory that cannot be obtained (a test).
  virtual void OpenWaveInput(WaveInput& wave) { wave.OpenWaveInput(); }
  // Start (startButton) and Stop (stopButton) enabled or not.
  virtual void SetButtons(bool startEnabled, bool stopEnabled) = 0;
  // A line for the observer that needs no answer (the logs' folder failing,
  // the sound input lost or back), shown without a box. It has already been
  // written to standard error.
  virtual void ShowStatus(const std::string& line) = 0;
};

// One recording station, with or without a window: the wave input, the
// station core (the block road and its events) and the sinks of its events
// (the live logs, the hourly upload, the page's feed, the network link), its start-up and
// shut-down, and the handlers that the window and the headless mode share. All files are in the
// station folder `folder`, which is also where an input command runs. The station receives the
// device's kBlockReadyEvent events (each runs OnBlock) and its status events itself, and runs every
// handler under the view's error report. Every member runs on the thread that made the station.
class Station final : public QObject, private RoadObserver {
  Q_OBJECT

 public:
  Station(Canvas& canvas, const StationSettings& settings, LevelBar& bar, LevelText& text,
          const Clock& clock, StationView& view, InputSpec input = {},
          StationFolder folder = {});
  ~Station() override;

  // Start-up, as one handler: Create.txt into the boxes (`settingsMissing`
  // says what a missing one means), the chart's scales, the station header,
  // the chart temporaries a killed run left, the wave input, Start. An error
  // ends it at its step. Returns false then: the station does not record.
  enum class MissingSettings {
    // An error like any other: start-up ends there, the observer starts by
    // hand (the window's Start) and the shut-down writes Create.txt.
    kError,
    // Told on standard error; the station records with the default
    // settings, which the shut-down writes to Create.txt (headless, where
    // nobody can press Start).
    kUseDefaults,
  };
  bool StartUp(MissingSettings settingsMissing);
  // Shut-down; runs once, later calls do nothing. Its steps (closing the
  // input and the logs, saving the chart in progress, saving the settings)
  // run each as a handler of its own, so a failing one leaves the next to
  // run. Returns false when the chart or the settings could not be saved.
  bool ShutDown();
  // Runs `handler` under the view's error report, then publishes the state.
  bool Run(const std::function<void()>& handler, bool repeated = false);

  // Start: a new chart name and start label, buttons, recording.
  void Start();
  // Stop: buttons, recording stopped (the part-filled buffer is announced).
  void Stop();
  // One announced block down the road; counted in the logs.
  void OnBlock();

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
  // before StartUp; `board` must outlive the station.
  void PublishTo(web::StatusBoard& board);
  // After every handler: the chart, count, level and input state to the
  // board, if there is one (a few copies under a lock).
  void PublishState();

  // How the station looks after its disk, clock and noise; call before
  // StartUp (by default nothing is removed).
  void LookAfter(CareOptions options) { careOptions_ = std::move(options); }
  // The care, once StartUp has read the prefix.
  StationCare* Care() { return care_.get(); }

  BlockRoad& Road() { return core_.Road(); }
  WaveInput& Wave() { return wave_; }
  const InputSpec& Input() const { return input_; }
  const StationFolder& Folder() const { return folder_; }

 protected:
  bool event(QEvent* event) override;

 private:
  // Every output of the station's events, registered in one place.
  void ConnectSinks();
  // The start-up's and the shut-down's steps.
  void LoadAndDraw(MissingSettings settingsMissing);
  void CloseWaveInput();
  // The chart in progress under its current name, as the ten-minute save
  // writes it; nothing when no block was drawn since the last save.
  void SavePartialChart();
  void SaveSettings();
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
  const StationFolder folder_;
  InputSpec input_;
  StationCore core_;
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
  bool shutDown_ = false;
  bool sinksConnected_ = false;
};

}  // namespace orvake
