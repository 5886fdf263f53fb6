/*
 * Runs at most one upload worker at a time, started from Tick when the UTC hour number moves on.
 * The worker makes and sends the months it was given, then queues its result to this object's
 * thread, where Finished turns it into report lines. Both threads share busy_ and cancel_; hour_
 * and failing_ stay on the station's side.
 */
#include "app/RmobHourly.h"

#include <QMetaObject>
#include <exception>
#include <utility>
#include <vector>

#include "rmob/MonthFiles.h"
#include "rmob/Observer.h"
#include "rmob/RmobError.h"
#include "rmob/Upload.h"

namespace orvake {

namespace {

using namespace std::chrono;

year_month MonthOf(sys_days day) {
  const year_month_day ymd(day);
  return ymd.year() / ymd.month();
}

}  // namespace

RmobHourly::RmobHourly(const StationFolder& dir, Report report)
    : dir_(dir.Dir()), report_(std::move(report)) {}

RmobHourly::~RmobHourly() {
  // Set before the join: the worker tests it between months, and MakeMonthFiles is handed it too.
  cancel_ = true;
  if (worker_.joinable()) {
    worker_.join();
  }
}

void RmobHourly::Tick(system_clock::time_point now) {
  const std::int64_t hour = floor<hours>(now).time_since_epoch().count();
  // The first call, or a clock set back to an earlier hour, only sets the starting point.
  if (!hour_ || hour < *hour_) {
    hour_ = hour;
    return;
  }
  if (hour == *hour_) {
    return;
  }
  // Noted before the busy test, so a skipped hour is not tried again by the next Tick.
  hour_ = hour;
  if (busy_) {
    return;
  }

  // The hour that has just ended, and its month; after a month's first hour
  // its previous month too.
  const sys_time<hours> ended{hours(hour - 1)};
  const sys_days day = floor<days>(ended);
  std::vector<year_month> months{MonthOf(day)};
  // At hour 745 since the epoch, hour 744 has ended: 1 February 1970, 00:00, so February and then
  // January are made.
  if (year_month_day(day).day() == std::chrono::day{1} && ended - day == hours(0)) {
    months.push_back(MonthOf(day - days(1)));
  }

  // A finished worker is still joinable, and assigning over a joinable std::thread ends the
  // program.
  if (worker_.joinable()) {
    worker_.join();
  }
  busy_ = true;
  // Observer.ini is read on the worker too: whatever is under its name (a
  // FIFO, a slow disk) never holds the block road.
  worker_ = std::thread([this, months] {
    Result result;
    try {
      if (!rmob::ReadUploadSettings(dir_ / rmob::kObserverFile)) {
        busy_ = false;
        return;
      }
    } catch (const rmob::RmobError& e) {
      result = {false, e.what()};
      QMetaObject::invokeMethod(
          this, [this, result] { Finished(result); }, Qt::QueuedConnection);
      busy_ = false;
      return;
    }
    for (const year_month month : months) {
      if (cancel_) {
        break;
      }
      rmob::MonthFilesRequest request;
      request.dir = dir_;
      request.month = month;
      request.upload = true;
      rmob::MonthFilesOutcome outcome;
      try {
        outcome = rmob::MakeMonthFiles(request, &cancel_);
      } catch (const std::exception& e) {
        outcome.problems.push_back(e.what());
      }
      // A month that sent nothing fails the whole run, even when an earlier month went out.
      if (outcome.uploaded.empty()) {
        result.ok = false;
        result.line = outcome.problems.empty() ? "nothing uploaded" : outcome.problems.back();
        break;
      }
      result.line += (result.line.empty() ? "" : ", ") + outcome.uploaded.front();
    }
    QMetaObject::invokeMethod(
        this, [this, result] { Finished(result); }, Qt::QueuedConnection);
    busy_ = false;
  });
}

void RmobHourly::Finished(const Result& result) {
  if (!result.ok) {
    failing_ = true;
    report_("RMOB upload failed, retried at the next hour: " + result.line);
  } else if (std::exchange(failing_, false)) {
    report_("RMOB upload works again: " + result.line);
  }
}

}  // namespace orvake
