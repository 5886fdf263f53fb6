#include "app/Headless.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <string>

#include "app/ErrorReport.h"
#include "app/ShutdownSignals.h"
#include "app/Station.h"
#include "chart/Canvas.h"
#include "chart/LevelSinks.h"
#include "settings/StationSettings.h"
#include "files/StationLock.h"

namespace orvake {

namespace {

// Nothing to show: error and status lines are on standard error already.
class NullView final : public StationView {
 public:
  void SetButtons(bool, bool) override {}
  void ShowStatus(const std::string&) override {}
};

// Receives the device's kBlockReadyEvent events and runs OnBlock for each.
class BlockTarget final : public QObject {
 public:
  void SetStation(Station* station) { station_ = station; }

 protected:
  bool event(QEvent* event) override {
    if (event->type() == kBlockReadyEvent) {
      if (station_ != nullptr) {
        RunReported([this] { station_->OnBlock(); }, &lastError_);
        station_->PublishState();
      }
      return true;
    }
    if (event->type() == kInputStatusEvent) {
      if (station_ != nullptr) {
        const auto& status = static_cast<const InputStatusEvent*>(event)->Status();
        station_->InputStatus(status);
        station_->PublishState();
        // An input that cannot come back (the end of standard input) ends
        // the station as a signal would: everything before it is handled.
        if (status.state == InputStatus::State::kEnded) {
          QCoreApplication::quit();
        }
      }
      return true;
    }
    return QObject::event(event);
  }

 private:
  Station* station_ = nullptr;
  // A failed ten-minute save is retried by every block of its minute; the
  // same error is written once, not twice a second.
  std::string lastError_;
};

}  // namespace

int RunHeadless(const Clock& clock, const InputSpec& input, web::StatusBoard* board,
                const std::filesystem::path& folder, const CareOptions& care) {
  SettingCells settings;
  NullBar bar;
  NullText text;
  NullView view;
  Canvas canvas;
  BlockTarget target;
  Station station(canvas, settings.Settings(), bar, text, clock, &target, view, input, folder);
  target.SetStation(&station);
  station.LookAfter(care);
  if (board != nullptr) {
    station.PublishTo(*board);
  }

  ShutdownSignals shutdown;
  QObject::connect(&shutdown, &ShutdownSignals::Requested, &target,
                   [] { QCoreApplication::quit(); });

  // Start-up as the window's SetUpStation: an error ends it at its step.
  RunReported([&station, &folder] {
    station.LoadAndDraw();
    RemoveStaleChartTemporaries(station.Road().FilePrefix(),
                                folder.empty() ? "." : folder.string());
    station.OpenWaveInput();
    station.Start();
  });
  station.PublishState();
  shutdown.Poll();
  if (!shutdown.Received()) {
    QCoreApplication::exec();
  }

  RunReported([&station] { station.CloseWaveInput(); });
  const bool chartSaved = RunReported([&station] { station.SavePartialChart(); });
  const bool settingsSaved = RunReported([&station] { station.SaveSettings(); });
  target.SetStation(nullptr);
  return chartSaved && settingsSaved ? 0 : 1;
}

}  // namespace orvake
