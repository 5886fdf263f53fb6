#include "app/Headless.h"

#include <QCoreApplication>
#include <QObject>
#include <functional>
#include <string>

#include "app/ErrorReport.h"
#include "app/ShutdownSignals.h"
#include "app/StandardError.h"
#include "app/Station.h"
#include "chart/Canvas.h"
#include "chart/LevelSinks.h"
#include "settings/StationSettings.h"

namespace orvake {

namespace {

// An error is one line on standard error; status lines are there already,
// and there is nothing else to show.
class HeadlessView final : public StationView {
 public:
  bool RunHandler(const std::function<void()>& handler, bool repeated) override {
    // A failed ten-minute save is retried by every block of its minute; the
    // same error is written once, not twice a second.
    return RunReported(handler, repeated ? &lastError_ : nullptr);
  }
  void InputEnded() override { QCoreApplication::quit(); }
  void SetButtons(bool, bool) override {}
  void ShowStatus(const std::string&) override {}

 private:
  std::string lastError_;
};

}  // namespace

int RunHeadless(const Clock& clock, const InputSpec& input, web::StatusBoard* board,
                const StationFolder& folder, const CareOptions& care) {
  SettingCells settings;
  NullBar bar;
  NullText text;
  HeadlessView view;
  Canvas canvas;
  Station station(canvas, settings.Settings(), bar, text, clock, view, input, folder);
  station.LookAfter(care);
  if (board != nullptr) {
    station.PublishTo(*board);
  }

  ShutdownSignals shutdown;
  QObject::connect(&shutdown, &ShutdownSignals::Requested, &station,
                   [] { QCoreApplication::quit(); });

  // Nobody can press Start here: without Create.txt the station records
  // with the default settings. A start-up that failed (no Header.txt, a
  // chart folder refused) cannot be mended from here either: the station
  // ends rather than idle without recording, and writes nothing.
  if (!station.StartUp(Station::MissingSettings::kUseDefaults)) {
    ReportToStandardError("not recording: the station cannot start in " +
                          folder.Absolute().string() + "; ending");
    return kHeadlessStartFailed;
  }
  shutdown.Poll();
  if (!shutdown.Received()) {
    QCoreApplication::exec();
  }
  return station.ShutDown() ? 0 : 1;
}

}  // namespace orvake
