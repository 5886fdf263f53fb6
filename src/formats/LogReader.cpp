#include "formats/LogReader.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <type_traits>

namespace orvake {

namespace {

using namespace std::chrono;

constexpr double kSecondsPerHour = 3600.0;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// A CSV field without the blanks around it and without enclosing quotes.
std::string_view Field(std::string_view s) {
  s = Trim(s);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
    s = Trim(s.substr(1, s.size() - 2));
  return s;
}

// Reads exactly `count` digits at `pos`.
std::optional<int> Digits(std::string_view s, std::size_t& pos, std::size_t count) {
  if (pos + count > s.size())
    return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = s[pos + i];
    if (!IsDigit(c))
      return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return value;
}

bool Take(std::string_view s, std::size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

// The zone after the time: its offset east of UTC in minutes.
std::optional<int> ZoneMinutes(std::string_view zone) {
  if (zone.empty() || zone == "Z" || zone == "z" || zone == "UTC" || zone == "GMT")
    return 0;
  if (zone.front() != '+' && zone.front() != '-')
    return std::nullopt;
  const int sign = zone.front() == '-' ? -1 : 1;
  std::size_t pos = 1;
  const auto hours = Digits(zone, pos, 2);
  if (!hours || *hours > 14)
    return std::nullopt;
  int minutes = 0;
  if (pos < zone.size()) {
    Take(zone, pos, ':');
    const auto m = Digits(zone, pos, 2);
    if (!m || *m > 59 || pos != zone.size())
      return std::nullopt;
    minutes = *m;
  }
  return sign * (*hours * 60 + minutes);
}

// Whole number, digits only with an optional minus, no more than 18 digits.
std::optional<std::int64_t> WholeNumber(std::string_view s) {
  const bool negative = s.starts_with('-');
  if (negative)
    s.remove_prefix(1);
  if (s.empty() || s.size() > 18)
    return std::nullopt;
  std::int64_t value = 0;
  for (char c : s) {
    if (!IsDigit(c))
      return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// Plain decimal: digits, optionally a point and more digits.
std::optional<double> PlainDecimal(std::string_view s) {
  std::size_t digits = 0;
  while (digits < s.size() && IsDigit(s[digits]))
    ++digits;
  if (digits == 0)
    return std::nullopt;
  if (digits < s.size()) {
    if (s[digits] != '.' || digits + 1 == s.size())
      return std::nullopt;
    for (std::size_t i = digits + 1; i < s.size(); ++i) {
      if (!IsDigit(s[i]))
        return std::nullopt;
    }
  }
  double value = 0.0;
  const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
  if (result.ec != std::errc() || result.ptr != s.data() + s.size())
    return std::nullopt;
  return value;
}

// A number as from_chars reads it, the whole field.
template <typename T>
bool Number(std::string_view s, T& value) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

std::string RangeText(int v) {
  return std::to_string(v);
}

std::string RangeText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::vector<std::string_view> SplitCommas(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const auto comma = line.find(',', start);
    if (comma == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
}

bool SameName(std::string_view field, std::string_view column) {
  if (field.size() != column.size())
    return false;
  for (std::size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != column[i])
      return false;
  }
  return true;
}

std::string Joined(const std::vector<std::string_view>& columns) {
  std::string text;
  for (std::string_view c : columns) {
    if (!text.empty())
      text += ',';
    text += c;
  }
  return text;
}

// Where a row stands and why it is refused.
class RowProblems {
 public:
  RowProblems(const std::string& name, std::vector<std::string>& problems)
      : name_(name), problems_(problems) {}
  void Add(std::size_t line, const std::string& reason) {
    problems_.push_back(name_ + ":" + std::to_string(line) + ": " + reason);
  }

 private:
  const std::string& name_;
  std::vector<std::string>& problems_;
};

// A timestamp column: a date and time within the log years.
std::optional<std::int64_t> TimeColumn(std::string_view field, const char* column, std::size_t line,
                                       RowProblems& problems) {
  const std::string_view text = Field(field);
  const auto t = ParseLogTime(text);
  if (!t) {
    problems.Add(line, std::string(column) + " '" + std::string(text) + "' is not a date and time");
    return std::nullopt;
  }
  if (!InLogYears(*t)) {
    problems.Add(line, std::string(column) + " '" + std::string(text) + "' is outside the years " +
                           std::to_string(kFirstLogYear) + " to " + std::to_string(kLastLogYear));
    return std::nullopt;
  }
  return t;
}

// Calls `row(fields, lineNumber)` for every data line of a log with
// `columns`, or with `columns` and then `later` (the layout of later
// versions), after its header if it has one: a header of either layout, and
// rows of either whatever the header (a month's file begun by an earlier
// version goes on under its old header).
template <typename Row>
void ForEachRow(std::string_view text, const std::vector<std::string_view>& columns,
                const std::vector<std::string_view>& later, RowProblems& problems,
                const LogReadOptions& options, Row&& row) {
  const std::size_t longer = columns.size() + later.size();
  // A byte order mark before the header is no part of it.
  if (options.fromFileStart && text.starts_with("\xEF\xBB\xBF"))
    text.remove_prefix(3);
  std::size_t lineNumber = options.firstLine - 1;
  bool firstLine = options.fromFileStart;
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos && !options.readUnendedLine)
      return;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    if (line.size() > kMostLogLineBytes) {
      firstLine = false;
      problems.Add(lineNumber,
                   "the line is longer than " + std::to_string(kMostLogLineBytes) + " bytes");
      continue;
    }
    if (Trim(line).empty())
      continue;
    const auto fields = SplitCommas(line);

    // A header comes first and starts with a letter; its columns must be the
    // ones read, or every number would be taken from the wrong column.
    if (firstLine) {
      firstLine = false;
      const std::string_view first = Field(fields.front());
      if (!first.empty() && !IsDigit(first.front())) {
        bool same = fields.size() == columns.size() || fields.size() == longer;
        for (std::size_t i = 0; same && i < fields.size(); ++i)
          same = SameName(Field(fields[i]),
                          i < columns.size() ? columns[i] : later[i - columns.size()]);
        if (!same) {
          problems.Add(lineNumber,
                       "the header is not \"" + Joined(columns) + "\"; the file is skipped");
          return;
        }
        continue;
      }
    }

    if (fields.size() != columns.size() && fields.size() != longer) {
      problems.Add(lineNumber, "expected " + std::to_string(columns.size()) + " or " +
                                   std::to_string(longer) + " columns, found " +
                                   std::to_string(fields.size()));
      continue;
    }
    row(fields, lineNumber);
  }
}

}  // namespace

std::optional<std::int64_t> ParseLogTime(std::string_view text) {
  const std::string_view s = Field(text);
  std::size_t pos = 0;
  const auto year = Digits(s, pos, 4);
  if (!year || !Take(s, pos, '-'))
    return std::nullopt;
  const auto month = Digits(s, pos, 2);
  if (!month || !Take(s, pos, '-'))
    return std::nullopt;
  const auto day = Digits(s, pos, 2);
  if (!day)
    return std::nullopt;
  if (!Take(s, pos, 'T') && !Take(s, pos, 't')) {
    if (!Take(s, pos, ' '))
      return std::nullopt;
    while (Take(s, pos, ' ')) {
    }
  }
  const auto hour = Digits(s, pos, 2);
  if (!hour || !Take(s, pos, ':'))
    return std::nullopt;
  const auto minute = Digits(s, pos, 2);
  if (!minute)
    return std::nullopt;
  int second = 0;
  if (Take(s, pos, ':')) {
    const auto sec = Digits(s, pos, 2);
    if (!sec)
      return std::nullopt;
    second = *sec;
    if (Take(s, pos, '.')) {
      const std::size_t fractionStart = pos;
      while (pos < s.size() && IsDigit(s[pos]))
        ++pos;
      if (pos == fractionStart)
        return std::nullopt;
    }
  }
  const auto zone = ZoneMinutes(Trim(s.substr(pos)));
  if (!zone)
    return std::nullopt;

  const year_month_day date{std::chrono::year{*year}, std::chrono::month{unsigned(*month)},
                            std::chrono::day{unsigned(*day)}};
  if (!date.ok() || *hour > 23 || *minute > 59 || second > 60)
    return std::nullopt;
  const std::int64_t days = sys_days(date).time_since_epoch().count();
  return ((days * 24 + *hour) * 60 + *minute - *zone) * 60 + second;
}

bool InLogYears(std::int64_t seconds) {
  const std::int64_t first =
      sys_seconds(sys_days(year{kFirstLogYear} / January / 1)).time_since_epoch().count();
  const std::int64_t end =
      sys_seconds(sys_days(year{kLastLogYear + 1} / January / 1)).time_since_epoch().count();
  return seconds >= first && seconds < end;
}

std::vector<HourlyLogRow> ReadHourlyLog(std::string_view text, const std::string& name,
                                        std::vector<std::string>& problems,
                                        const LogReadOptions& options) {
  static const std::vector<std::string_view> kColumns = {"hour_start_local", "hour_start_utc",
                                                         "echoes", "seconds_recorded"};
  static const std::vector<std::string_view> kLater = {"meteors", "noise_floor_db", "margin_db",
                                                       "interference_s", "quality"};
  std::vector<HourlyLogRow> rows;
  RowProblems where(name, problems);
  ForEachRow(text, kColumns, kLater, where, options, [&](const auto& fields, std::size_t line) {
    if (!TimeColumn(fields[0], "hour_start_local", line, where))
      return;
    const auto hour = TimeColumn(fields[1], "hour_start_utc", line, where);
    if (!hour)
      return;
    const std::string_view echoText = Field(fields[2]);
    const auto echoes = WholeNumber(echoText);
    if (!echoes) {
      where.Add(line, "echoes '" + std::string(echoText) + "' is not a whole number");
      return;
    }
    if (*echoes < 0 || *echoes > kMostEchoesPerHour) {
      where.Add(line, "echoes '" + std::string(echoText) + "' cannot be an hour's count (0 to " +
                          std::to_string(kMostEchoesPerHour) + ")");
      return;
    }
    const std::string_view secondsText = Field(fields[3]);
    const auto seconds = PlainDecimal(secondsText);
    if (!seconds || *seconds > kSecondsPerHour) {
      where.Add(line, "seconds_recorded '" + std::string(secondsText) +
                          "' is not a number of seconds from 0 to 3600");
      return;
    }
    HourlyLogRow row;
    row.line = line;
    row.hourStartUtc = *hour;
    row.echoes = *echoes;
    row.seconds = *seconds;
    if (fields.size() > kColumns.size()) {
      const auto count = [&](std::size_t column, const char* what, std::int64_t high,
                             std::optional<std::int64_t>& out) {
        const std::string_view t = Field(fields[column]);
        if (t.empty())
          return true;
        const auto n = WholeNumber(t);
        if (!n || *n < 0 || *n > high) {
          where.Add(line, std::string(what) + " '" + std::string(t) +
                              "' is not a whole number from 0 to " + std::to_string(high));
          return false;
        }
        out = *n;
        return true;
      };
      const auto decibels = [&](std::size_t column, const char* what, std::optional<double>& out) {
        const std::string_view t = Field(fields[column]);
        if (t.empty())
          return true;
        double v = 0.0;
        if (!Number(t, v) || !std::isfinite(v) || v < kLowestLogPeakDb || v > kHighestLogPeakDb) {
          where.Add(line, std::string(what) + " '" + std::string(t) + "' is not a level in dB");
          return false;
        }
        out = v;
        return true;
      };
      if (!count(4, "meteors", *echoes, row.meteors) ||
          !decibels(5, "noise_floor_db", row.noiseFloorDb) ||
          !decibels(6, "margin_db", row.marginDb) ||
          !count(7, "interference_s", static_cast<std::int64_t>(kSecondsPerHour),
                 row.interferenceS))
        return;
      const std::string_view quality = Field(fields[8]);
      static const std::vector<std::string_view> kQualities = {"good", "noisy", "saturated",
                                                               "interfered", "partial"};
      if (!quality.empty() &&
          std::find(kQualities.begin(), kQualities.end(), quality) == kQualities.end()) {
        where.Add(line, "quality '" + std::string(quality) +
                            "' is not good, noisy, saturated, interfered or partial");
        return;
      }
      row.quality = std::string(quality);
    }
    rows.push_back(std::move(row));
  });
  return rows;
}

std::vector<EchoLogRow> ReadEchoLog(std::string_view text, const std::string& name,
                                    std::vector<std::string>& problems,
                                    const LogReadOptions& options) {
  static const std::vector<std::string_view> kColumns = {"start", "duration_s", "peak_db",
                                                         "peak_hz", "start_utc"};
  static const std::vector<std::string_view> kLater = {"class", "confidence"};
  std::vector<EchoLogRow> rows;
  RowProblems where(name, problems);
  ForEachRow(text, kColumns, kLater, where, options, [&](const auto& fields, std::size_t line) {
    EchoLogRow row;
    row.line = line;
    const auto number = [&](std::size_t column, const char* name, auto& value, auto low,
                            auto high) {
      const std::string_view text = Field(fields[column]);
      const auto refuse = [&](const std::string& why) {
        where.Add(line, std::string(name) + " '" + std::string(text) + "' " + why);
        return false;
      };
      if (!Number(text, value))
        return refuse("is not a number");
      if constexpr (std::is_floating_point_v<std::remove_reference_t<decltype(value)>>) {
        if (!std::isfinite(value))
          return refuse("is not a finite number");
      }
      if (value < low || value > high)
        return refuse("is outside " + RangeText(low) + " to " + RangeText(high));
      return true;
    };
    if (!number(1, "duration_s", row.durationS, 0, kMostLogEchoSeconds) ||
        !number(2, "peak_db", row.peakDb, kLowestLogPeakDb, kHighestLogPeakDb) ||
        !number(3, "peak_hz", row.peakHz, 0, kHighestLogPeakHz))
      return;
    const auto start = TimeColumn(fields[4], "start_utc", line, where);
    if (!start)
      return;
    if (fields.size() > kColumns.size()) {
      static const std::vector<std::string_view> kClasses = {"underdense", "overdense", "aircraft",
                                                             "impulse",    "carrier",   "noise"};
      const std::string_view cls = Field(fields[5]);
      if (!cls.empty() && std::find(kClasses.begin(), kClasses.end(), cls) == kClasses.end()) {
        where.Add(line, "class '" + std::string(cls) + "' is not an echo class");
        return;
      }
      const std::string_view conf = Field(fields[6]);
      if (!conf.empty()) {
        double c = 0.0;
        if (!number(6, "confidence", c, 0.0, 1.0))
          return;
        row.confidence = c;
      }
      row.className = std::string(cls);
    }
    row.startLocal = std::string(Field(fields[0]));
    row.startUtc = *start;
    rows.push_back(std::move(row));
  });
  return rows;
}

namespace {

std::string MonthLogName(const char* stem, std::chrono::system_clock::time_point month) {
  const std::time_t t = std::chrono::system_clock::to_time_t(month);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s-%04d-%02d.csv", stem, tm.tm_year + 1900, tm.tm_mon + 1);
  return buf;
}

}  // namespace

std::string EchoLogFileName(std::chrono::system_clock::time_point month) {
  return MonthLogName("echoes", month);
}

std::string HourlyLogFileName(std::chrono::system_clock::time_point month) {
  return MonthLogName("hourly", month);
}

}  // namespace orvake
