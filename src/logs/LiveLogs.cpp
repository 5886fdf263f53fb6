/*
 * Feeds the hourly tally and the echo tracker and appends what they hand back to the month's two
 * CSV files. OnBlock has to run before the detector reading its block leads to, because OnDetector
 * gets no time of its own and uses the instant_ stored there. Exceptions from AppendFile are
 * caught in Append and Sync and passed to Failed.
 */
#include "logs/LiveLogs.h"

#include <exception>

#include "logs/LogReader.h"

namespace orvake {

LiveLogs::LiveLogs(Report report, StationFolder folder)
    : report_(std::move(report)), folder_(std::move(folder)) {}

void LiveLogs::Begin(TimePoint now) {
  if (!hours_.Begun()) {
    hours_.Begin(now);
  }
}

void LiveLogs::OnBlock(TimePoint now) {
  // The hour rolls over before the block is counted, so a block at 13:00:00 goes to the new hour,
  // not to the one just ended.
  Tick(now);
  instant_ = now;
  if (hours_.Begun()) {
    hours_.AddBlock();
  }
}

void LiveLogs::Tick(TimePoint now) {
  WriteHours(now);
}

void LiveLogs::Finish(TimePoint now) {
  WriteHours(now);
  if (const auto echo = echoes_.Finish()) {
    Append(echoFile_, EchoLogFileName, kEchoLogHeader, echo->start, EchoRow(*echo), now);
  }
  if (const auto hour = hours_.Finish()) {
    Append(hourlyFile_, HourlyLogFileName, kHourlyLogHeader, hour->start, HourRow(*hour), now);
  }
  Sync(now);
}

void LiveLogs::OnDetector(const DetectorReading& reading) {
  if (reading.counted && hours_.Begun()) {
    hours_.AddEcho();
  }
  if (const auto echo = echoes_.OnReading(reading, instant_)) {
    Append(echoFile_, EchoLogFileName, kEchoLogHeader, echo->start, EchoRow(*echo), instant_);
  }
}

void LiveLogs::WriteHours(TimePoint now) {
  const auto ended = hours_.Advance(now);
  for (const HourCount& hour : ended) {
    Append(hourlyFile_, HourlyLogFileName, kHourlyLogHeader, hour.start, HourRow(hour), now);
  }
  if (!ended.empty()) {
    Sync(now);
  }
}

void LiveLogs::Append(std::unique_ptr<AppendFile>& file, LogFileName fileName,
                      const char* header, TimePoint month, const std::string& row,
                      TimePoint now) {
  // The month is that of the row's own start, so an echo running over the end of a UTC month is
  // filed where it began.
  const std::string base = fileName(month);
  const std::string name = folder_.File(base).string();
  try {
    if (!file || file->Name() != name) {
      if (file) {
        file->Sync();
      }
      file = std::make_unique<AppendFile>(name, header);
    }
    file->Append(row);
  } catch (const std::exception& e) {
    Failed(e.what(), now);
  }
}

void LiveLogs::Sync(TimePoint now) {
  for (auto* file : {&echoFile_, &hourlyFile_}) {
    // Caught per file, so a failure of the echo file does not keep the hourly file from being
    // synced.
    try {
      if (*file) {
        (*file)->Sync();
      }
    } catch (const std::exception& e) {
      Failed(e.what(), now);
    }
  }
}

void LiveLogs::Failed(const std::string& message, TimePoint now) {
  const TimePoint hour = UtcHourStart(now);
  if (reportedHour_ == hour) {
    return;
  }
  reportedHour_ = hour;
  if (report_) {
    report_(message);
  }
}

}  // namespace orvake
