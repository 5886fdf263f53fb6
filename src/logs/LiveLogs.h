#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "chart/BlockRoad.h"
#include "files/AppendFile.h"
#include "files/StationFolder.h"
#include "logs/EchoTracker.h"
#include "logs/HourTally.h"

namespace orvake {

// The station's live logs in the station folder `folder`, one pair
// per UTC month: echoes-YYYY-MM.csv (a row per echo when it ends) and
// hourly-YYYY-MM.csv (a row per UTC hour when it ends, and one for the
// partial hour at the end; a later run in the same hour adds its own row). Rows are appended through
// AppendFile; both files are synced at every hour's end.
//
// A folder that cannot take a row never stops the observation: the row is
// dropped and the failure goes to `report`, at most once per UTC hour.
class LiveLogs final : public RoadObserver {
 public:
  using Report = std::function<void(const std::string& message)>;
  explicit LiveLogs(Report report, StationFolder folder = {});

  // Starts the hourly tally at `now` if it has not begun (the first Start).
  void Begin(TimePoint now);
  // A block of half a second is about to go down the road at `now`.
  void OnBlock(TimePoint now);
  // Hours that have ended by `now` are written (called from a timer as well,
  // so an hour without blocks still gets its row).
  void Tick(TimePoint now);
  // Shut-down at `now`: the echo still running and the partial hour.
  void Finish(TimePoint now);

  void OnDetector(const DetectorReading& reading) override;

 private:
  void WriteHours(TimePoint now);
  // The month's file name of a log (EchoLogFileName, HourlyLogFileName).
  using LogFileName = std::string (*)(TimePoint month);
  void Append(std::unique_ptr<AppendFile>& file, LogFileName fileName, const char* header,
              TimePoint month, const std::string& row, TimePoint now);
  void Sync(TimePoint now);
  void Failed(const std::string& message, TimePoint now);

  Report report_;
  StationFolder folder_;
  EchoTracker echoes_;
  HourTally hours_;
  TimePoint instant_{};
  std::unique_ptr<AppendFile> echoFile_;
  std::unique_ptr<AppendFile> hourlyFile_;
  std::optional<TimePoint> reportedHour_;
};

}  // namespace orvake
