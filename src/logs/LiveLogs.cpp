#include "logs/LiveLogs.h"

#include <cstdint>
#include <exception>
#include <span>
#include <system_error>

#include "files/RegularFile.h"
#include "files/SafeFile.h"
#include "formats/LogReader.h"
#include "logs/HourState.h"

namespace orvake {

namespace {

// The state file is three short lines; anything much longer is not ours.
constexpr std::uint64_t kHourStateMaxBytes = 4096;

TimePoint MinuteStart(TimePoint t) {
  return std::chrono::floor<std::chrono::minutes>(t);
}

std::string Rows(std::int64_t n) {
  return std::to_string(n) + (n == 1 ? " row" : " rows");
}

}  // namespace

LiveLogs::LiveLogs(Report report, StationFolder folder)
    : report_(std::move(report)),
      folder_(std::move(folder)),
      echoLog_{EchoLogFileName, kEchoLogHeader},
      hourlyLog_{HourlyLogFileName, kHourlyLogHeader} {}

void LiveLogs::Begin(TimePoint now) {
  if (hours_.Begun()) {
    return;
  }
  hours_.Begin(now);
  RecoverHour(now);
}

void LiveLogs::OnBlock(TimePoint now, bool counted) {
  Tick(now);
  if (counted && hours_.Begun()) {
    hours_.AddBlock();
  }
}

void LiveLogs::Tick(TimePoint now) {
  WriteHours(now);
  if (hours_.Begun() && keptMinute_ != MinuteStart(now)) {
    keptMinute_ = MinuteStart(now);
    KeepHour(*hours_.Current());
  }
  for (Log* log : {&echoLog_, &hourlyLog_}) {
    // A clock set back retries at once rather than after the gap.
    if (!log->rows.empty() && (now - log->lastTry >= kRetryInterval || now < log->lastTry)) {
      Flush(*log, now);
    }
  }
}

void LiveLogs::Finish(TimePoint now) {
  WriteHours(now);
  classes_.Finish();
  const std::size_t before = echoLog_.rows.size();
  WriteEchoes(now);
  // Rows the classes never reached are written without a class.
  for (const Echo& echo : unclassified_) {
    Append(echoLog_, echo.start, EchoRow(echo), now);
  }
  unclassified_.clear();
  if (echoLog_.rows.size() == before && !echoLog_.rows.empty()) {
    Flush(echoLog_, now);
  }
  bool lastHourKept = false;
  if (const auto hour = hours_.Finish()) {
    const HourQualityRow quality = classes_.EndHour(hour->halfSeconds);
    // The file goes before the row is written, so that a kill between the
    // two can lose the hour's row but never have it written twice.
    if (hourlyLog_.rows.empty()) {
      RemoveHourState(now);
    }
    Append(hourlyLog_, hour->start, HourRow(*hour, quality), now);
    if (hourlyLog_.rows.empty()) {
      RemoveHourState(now);
    } else {
      // The next start writes the last hour's row if this one cannot.
      lastHourKept = KeepHour(*hour);
    }
  }
  Sync(now);
  for (Log* log : {&echoLog_, &hourlyLog_}) {
    const auto lost = static_cast<std::int64_t>(log->rows.size()) + log->lost -
                      (log == &hourlyLog_ && lastHourKept ? 1 : 0);
    if (lost > 0 && report_) {
      report_(folder_.File(log->fileName(log->rows.back().month)).string() + ": " + Rows(lost) +
              " could not be written and " + (lost == 1 ? "is" : "are") + " lost" +
              (lastHourKept && log == &hourlyLog_
                   ? std::string("; the last hour's row is kept in ") + kHourStateFileName +
                         " for the next start"
                   : std::string()));
    }
    log->rows.clear();
    log->waiting = false;
    log->written = 0;
    log->lost = 0;
  }
}

void LiveLogs::OnBlock(const BlockEvent& block) {
  OnBlock(block.End(), block.counted);
  classes_.OnBlock(block);
  WriteEchoes(block.End());
}

void LiveLogs::OnSecond(const SecondEvent& second) {
  if (second.reading.counted && hours_.Begun()) {
    hours_.AddEcho();
  }
  classes_.OnSecond(second);
  WriteEchoes(second.instant);
}

void LiveLogs::OnEchoEnded(const EchoEndedEvent& ended) {
  // The hours that ended by then are written first: at the end of the
  // observation, the last echo's row follows the hours' rows. Its own row
  // waits for its class (EchoClassifier::kLookaheadSeconds).
  WriteHours(ended.instant);
  unclassified_.push_back(ended.echo);
  WriteEchoes(ended.instant);
}

void LiveLogs::WriteEchoes(TimePoint now) {
  for (const EchoVerdict& verdict : classes_.TakeVerdicts()) {
    if (unclassified_.empty()) {
      break;
    }
    const Echo echo = unclassified_.front();
    unclassified_.pop_front();
    Append(echoLog_, echo.start, EchoRow(echo, verdict), now);
    if (classified_) {
      classified_(echo, verdict);
    }
  }
}

void LiveLogs::WriteHours(TimePoint now) {
  const auto ended = hours_.Advance(now);
  if (ended.empty()) {
    return;
  }
  // The new hour's file replaces the old one's before the old hour's row is
  // written: a kill between the two loses that row, never counts it twice.
  keptMinute_ = MinuteStart(now);
  KeepHour(*hours_.Current());
  for (const HourCount& hour : ended) {
    const HourQualityRow quality = classes_.EndHour(hour.halfSeconds);
    WriteEchoes(now);
    Append(hourlyLog_, hour.start, HourRow(hour, quality), now);
  }
  Sync(now);
}

void LiveLogs::Append(Log& log, TimePoint month, std::string row, TimePoint now) {
  if (log.rows.size() >= kMaxPendingRows) {
    Flush(log, now);
  }
  if (log.rows.size() >= kMaxPendingRows) {
    if (log.lost++ == 0 && report_) {
      report_(folder_.File(log.fileName(month)).string() + ": more than " +
              std::to_string(kMaxPendingRows) +
              " rows wait for the folder to take them; later rows are lost until it does");
    }
    return;
  }
  log.rows.push_back(Row{month, std::move(row)});
  Flush(log, now);
}

bool LiveLogs::Flush(Log& log, TimePoint now) {
  log.lastTry = now;
  while (!log.rows.empty()) {
    try {
      AppendNow(log, log.rows.front());
    } catch (const std::exception& e) {
      if (!log.waiting) {
        log.waiting = true;
        if (report_) {
          report_(std::string(e.what()) +
                  "; its rows wait and are written as soon as the folder takes them");
        }
      }
      return false;
    }
    const TimePoint month = log.rows.front().month;
    log.rows.pop_front();
    if (log.waiting) {
      ++log.written;
    }
    if (log.rows.empty() && log.waiting) {
      std::string line = folder_.File(log.fileName(month)).string() + ": the " + Rows(log.written) +
                         " that waited " + (log.written == 1 ? "is" : "are") + " written";
      if (log.lost > 0) {
        line += "; " + Rows(log.lost) + " beyond the " + std::to_string(kMaxPendingRows) +
                " that may wait " + (log.lost == 1 ? "was" : "were") + " lost";
      }
      if (report_) {
        report_(line);
      }
      log.waiting = false;
      log.written = 0;
      log.lost = 0;
    }
  }
  return true;
}

void LiveLogs::AppendNow(Log& log, const Row& row) {
  const std::string name = folder_.File(log.fileName(row.month)).string();
  if (!log.file || log.file->Name() != name) {
    if (log.file) {
      // The month that ended is flushed before the next month's file opens.
      log.file->Sync();
    }
    log.file = std::make_unique<AppendFile>(name, log.header);
  }
  log.file->Append(row.text);
}

void LiveLogs::Sync(TimePoint now) {
  for (Log* log : {&echoLog_, &hourlyLog_}) {
    try {
      if (log->file) {
        log->file->Sync();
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

void LiveLogs::RecoverHour(TimePoint now) {
  const std::string name = folder_.File(kHourStateFileName).string();
  const RegularFileText text = ReadRegularFile(name, kHourStateMaxBytes, Links::kRefuse);
  if (!text.Ok() && text.error == ENOENT) {
    keptMinute_ = MinuteStart(now);
    KeepHour(*hours_.Current());
    return;
  }
  const std::optional<HourCount> left = text.Ok() ? ParseHourState(text.bytes) : std::nullopt;
  // This run's file replaces the one found before its hour's row is
  // written, so that a kill between the two cannot have it written twice.
  keptMinute_ = MinuteStart(now);
  KeepHour(*hours_.Current());
  if (!left) {
    if (report_) {
      report_(name + (text.Ok() ? std::string(": not the tally of an hour; left out")
                                : " " + text.problem));
    }
    return;
  }
  if (report_) {
    report_(UncleanEndLine(*left));
  }
  Append(hourlyLog_, left->start, HourRow(*left), now);
  Sync(now);
}

bool LiveLogs::KeepHour(const HourCount& hour) {
  const std::string name = folder_.File(kHourStateFileName).string();
  const std::string text = HourStateText(hour);
  const auto failure =
      ReplaceFile(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!failure) {
    keepFailing_ = false;
    return true;
  }
  // What the old file holds may be an hour whose row is written by now.
  std::error_code ignored;
  std::filesystem::remove(name, ignored);
  if (!keepFailing_ && report_) {
    report_(name + ": cannot keep the running hour's tally: " +
            std::generic_category().message(failure->error) +
            "; a run that is killed now loses it");
  }
  keepFailing_ = true;
  return false;
}

void LiveLogs::RemoveHourState(TimePoint now) {
  const std::string name = folder_.File(kHourStateFileName).string();
  std::error_code error;
  std::filesystem::remove(name, error);
  if (error) {
    Failed(name + ": cannot remove it: " + error.message(), now);
  }
}

}  // namespace orvake
