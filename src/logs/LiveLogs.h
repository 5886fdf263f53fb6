#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "classify/EchoClasses.h"
#include "echo/EchoSink.h"
#include "files/AppendFile.h"
#include "files/StationFolder.h"
#include "logs/EchoRow.h"
#include "logs/HourTally.h"
#include "settings/StationSettings.h"

namespace orvake {

// The station's live logs in the station folder `folder`, one pair
// per UTC month: echoes-YYYY-MM.csv (a row per echo when it ends) and
// hourly-YYYY-MM.csv (a row per UTC hour when it ends, and one for the
// partial hour at the end; a later run in the same hour adds its own row). Rows are appended
// through AppendFile; both files are synced at every hour's end.
//
// A folder that cannot take a row never stops the observation, and loses
// no row: a row that cannot be appended (a full disk) waits in memory, in
// order, behind the rows of its log that wait already, and is written as
// soon as the folder takes rows again: tried at the log's next row and every
// kRetryInterval. One line goes to `report` when a log's rows start to wait
// (what failed) and one when they are all written. At most kMaxPendingRows
// wait per log; a row beyond that is lost, told in one line.
//
// The running hour's tally is kept in the folder's kHourStateFileName
// (logs/HourState.h) each minute, so that a run that is killed loses at most
// a minute of it: the next run's Begin writes the hour it finds there as a
// row of its own (a later run in the same hour adds its own row, so nothing
// is counted twice) and tells it in one line.
//
// A sink of the station's events (echo/EchoSink.h): each block counts its
// half second, each counted second an echo, each echo that ended a row once
// its class is known (EchoClasses, fed with every block and second here).
class LiveLogs final : public EchoSink {
 public:
  static constexpr std::size_t kMaxPendingRows = 100'000;  // per log, about 6 MB
  static constexpr std::chrono::seconds kRetryInterval{5};

  using Report = std::function<void(const std::string& message)>;
  explicit LiveLogs(Report report, StationFolder folder = {});

  // Starts the hourly tally at `now` if it has not begun (the first Start),
  // after writing the row of an hour a killed run left.
  void Begin(TimePoint now);
  // A block of half a second is about to go down the road at `now`.
  // `counted`: whether the block counts as recorded sound (an input ahead
  // of real time delivers blocks that do not).
  void OnBlock(TimePoint now, bool counted = true);
  // The block's spectrum goes to the echo classes as well.
  void OnBlock(const BlockEvent& block) override;
  // Hours that have ended by `now` are written (called from a timer as well,
  // so an hour without blocks still gets its row), the hour's tally is kept
  // once a minute, and waiting rows are tried again.
  void Tick(TimePoint now);
  // Shut-down at `now`, after the echo still running was told as ended: the
  // partial hour, and a last try for the rows that wait; what still cannot be
  // written is told.
  void Finish(TimePoint now);

  void OnSecond(const SecondEvent& second) override;
  void OnEchoEnded(const EchoEndedEvent& echo) override;

  // Told each echo with its class as its row is written (the page's feed
  // shows the classes the log writes), on the road's thread.
  using Classified = std::function<void(const Echo& echo, const EchoVerdict& verdict)>;
  void SetClassified(Classified classified) { classified_ = std::move(classified); }

  // A carrier or an aircraft that held the echo band lately, as the echo
  // classes tell it.
  std::optional<Interference> Holding() const { return classes_.Classifier().Holding(); }

  // Rows of both logs waiting for the folder to take them.
  std::int64_t RowsPending() const {
    return static_cast<std::int64_t>(echoLog_.rows.size() + hourlyLog_.rows.size());
  }

 private:
  // The month's file name of a log (EchoLogFileName, HourlyLogFileName).
  using LogFileName = std::string (*)(TimePoint month);
  struct Row {
    TimePoint month;
    std::string text;
  };
  struct Log {
    Log(LogFileName name, const char* text) : fileName(name), header(text) {}
    LogFileName fileName;
    const char* header;
    std::unique_ptr<AppendFile> file;
    std::deque<Row> rows;      // waiting, oldest first
    bool waiting = false;      // a row failed, and not all are written since
    std::int64_t written = 0;  // rows that waited and were written since the wait began
    std::int64_t lost = 0;     // rows beyond kMaxPendingRows since the wait began
    TimePoint lastTry{};
  };

  void WriteHours(TimePoint now);
  // Echo rows whose class is decided, in order.
  void WriteEchoes(TimePoint now);
  void Append(Log& log, TimePoint month, std::string row, TimePoint now);
  // Writes the waiting rows in order until one fails. True when none waits.
  bool Flush(Log& log, TimePoint now);
  void AppendNow(Log& log, const Row& row);
  void Sync(TimePoint now);
  void Failed(const std::string& message, TimePoint now);
  // The hour a killed run left in the state file, as a row of its own.
  void RecoverHour(TimePoint now);
  // The running hour to the state file; a stale file is removed when the
  // new one cannot be written, so that no hour can be written twice.
  bool KeepHour(const HourCount& hour);
  void RemoveHourState(TimePoint now);

  Report report_;
  StationFolder folder_;
  EchoClasses classes_{kEchoThresholdDb};
  std::deque<Echo> unclassified_;  // ended echoes waiting for their class
  Classified classified_;
  HourTally hours_;
  Log echoLog_;
  Log hourlyLog_;
  std::optional<TimePoint> reportedHour_;
  std::optional<TimePoint> keptMinute_;  // the minute of the state file's last write
  bool keepFailing_ = false;
};

}  // namespace orvake
