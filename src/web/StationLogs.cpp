#include "web/StationLogs.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "files/RegularFile.h"
#include "formats/LogReader.h"
#include "formats/UtcText.h"

namespace orvake::web {

namespace {

std::tm UtcTm(TimePoint t) {
  const std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&s, &tm);
  return tm;
}

// Rows being written, or torn by a power cut, are left out; the page shows
// what the logs hold and never fails on a bad row.
template <typename Row>
std::vector<Row> ReadLog(const std::filesystem::path& path,
                         std::vector<Row> (*read)(std::string_view, const std::string&,
                                                  std::vector<std::string>&,
                                                  const LogReadOptions&)) {
  // Not waiting on a FIFO under a log's name, never reading a device.
  const RegularFileText tail = ReadRegularTail(path.string(), StationLogs::kTailBytes);
  LogReadOptions options;
  options.fromFileStart = tail.fromFileStart;
  options.readUnendedLine = false;
  std::vector<std::string> ignored;
  return read(tail.bytes, path.string(), ignored, options);
}

TimePoint FromSeconds(std::int64_t seconds) {
  return TimePoint(std::chrono::seconds(seconds));
}

TimePoint MonthStart(TimePoint t) {
  std::tm tm = UtcTm(t);
  tm.tm_mday = 1;
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

}  // namespace

std::string FormatUtc(TimePoint t) {
  return LogUtc(t);
}

std::string FormatIsoUtc(TimePoint t) {
  return IsoUtc(t);
}

std::string StationLogs::EchoLogName(TimePoint t) {
  return EchoLogFileName(t);
}

std::string StationLogs::HourlyLogName(TimePoint t) {
  return HourlyLogFileName(t);
}

std::vector<EchoRow> StationLogs::EchoRows(TimePoint month) const {
  std::vector<EchoRow> rows;
  for (EchoLogRow& row : ReadLog(dir_ / EchoLogName(month), &ReadEchoLog)) {
    rows.push_back(EchoRow{std::move(row.startLocal), row.durationS, row.peakDb, row.peakHz,
                           FromSeconds(row.startUtc), std::move(row.className),
                           row.confidence.value_or(0.0)});
  }
  return rows;
}

std::vector<EchoRow> StationLogs::RecentEchoes(TimePoint now, std::chrono::seconds window) const {
  const TimePoint from = now - window;
  std::vector<EchoRow> rows;
  // The window may reach back into last month's file.
  if (MonthStart(now) > from) {
    rows = EchoRows(MonthStart(now) - std::chrono::hours(24));
  }
  for (EchoRow& row : EchoRows(now)) {
    rows.push_back(std::move(row));
  }
  std::vector<EchoRow> recent;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (it->startUtc > from && it->startUtc <= now) {
      recent.push_back(std::move(*it));
    }
  }
  return recent;
}

DayHours StationLogs::Today(TimePoint now) const {
  DayHours day;
  const std::tm today = UtcTm(now);
  day.currentHour = today.tm_hour;
  const auto sameDay = [&today](TimePoint t) {
    const std::tm tm = UtcTm(t);
    return tm.tm_year == today.tm_year && tm.tm_yday == today.tm_yday;
  };
  for (const HourlyLogRow& row : ReadLog(dir_ / HourlyLogName(now), &ReadHourlyLog)) {
    const TimePoint hour = FromSeconds(row.hourStartUtc);
    if (!sameDay(hour)) {
      continue;
    }
    const int h = UtcTm(hour).tm_hour;
    // The current hour's rows are partial hours of earlier runs; its echoes
    // are all in the echo log, which is counted below.
    if (h == day.currentHour) {
      continue;
    }
    // A sum that would overflow cannot be a real count: the row is left out.
    if (AddCount(day.echoes[h], row.echoes)) {
      day.known[h] = true;
    }
  }
  day.known[day.currentHour] = true;
  for (const EchoRow& row : EchoRows(now)) {
    const std::tm tm = UtcTm(row.startUtc);
    if (sameDay(row.startUtc) && tm.tm_hour == day.currentHour && row.startUtc <= now) {
      ++day.echoes[day.currentHour];
    }
  }
  return day;
}

std::map<TimePoint, HourTotals> StationLogs::MonthHours(TimePoint month) const {
  std::map<TimePoint, HourTotals> hours;
  for (const HourlyLogRow& row : ReadLog(dir_ / HourlyLogName(month), &ReadHourlyLog)) {
    HourTotals& totals = hours[FromSeconds(row.hourStartUtc)];
    // A sum that would overflow cannot be a real count: the row is left out.
    if (AddCount(totals.echoes, row.echoes)) {
      totals.halfSeconds += static_cast<std::int64_t>(row.seconds * 2 + 0.5);
    }
  }
  return hours;
}

}  // namespace orvake::web
