#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/StatusBoard.h"

namespace orvake::web {

using TimePoint = std::chrono::system_clock::time_point;

// One row of the live echo log (echoes-YYYY-MM.csv:
// start,duration_s,peak_db,peak_hz,start_utc).
struct EchoRow {
  std::string startLocal;  // as written, local time
  int durationS = 0;
  double peakDb = 0.0;
  int peakHz = 0;
  TimePoint startUtc;
  // Its class and confidence; empty and 0 in a log of the old layout.
  std::string className = {};
  double confidence = 0.0;
};

// Today's (UTC) echoes per UTC hour.
struct DayHours {
  std::array<int, 24> echoes{};
  std::array<bool, 24> known{};  // an hour row or an echo exists for that hour
  int currentHour = 0;           // the UTC hour now
};

// "YYYY-MM-DD HH:MM:SS" in UTC.
std::string FormatUtc(TimePoint t);
// "YYYY-MM-DDTHH:MM:SSZ".
std::string FormatIsoUtc(TimePoint t);

// The live logs of a station folder: the echo log and the hourly counts, one
// pair of files per UTC month, read by the logs' reader (formats/LogReader.h).
// Reading never fails: a missing or unreadable file, rows that do not parse
// (a line torn by a power cut) and rows no station could have written (a
// year past 2200, an hour of more than 100000 echoes) count as nothing.
class StationLogs {
 public:
  // How much of an echo log's end is read; far more than an hour of echoes.
  static constexpr std::size_t kTailBytes = 512 * 1024;

  explicit StationLogs(std::filesystem::path stationDir) : dir_(std::move(stationDir)) {}

  static std::string EchoLogName(TimePoint t);    // echoes-YYYY-MM.csv (UTC month)
  static std::string HourlyLogName(TimePoint t);  // hourly-YYYY-MM.csv (UTC month)

  // Echoes that started in (now - window, now], newest first.
  std::vector<EchoRow> RecentEchoes(TimePoint now,
                                    std::chrono::seconds window = std::chrono::hours(1)) const;
  // Today's hours: the finished ones from the hourly log (rows of the same
  // hour added up), the current one from the echo log.
  DayHours Today(TimePoint now) const;
  // Every hour of the month that holds `month`, from its hourly log (rows of
  // the same hour, from several runs, added up).
  std::map<TimePoint, HourTotals> MonthHours(TimePoint month) const;

 private:
  std::vector<EchoRow> EchoRows(TimePoint month) const;

  std::filesystem::path dir_;
};

}  // namespace orvake::web
