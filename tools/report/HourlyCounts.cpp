/*
 * Reads hourly CSV tables and keeps the summed echoes and recorded seconds of each UTC hour, keyed
 * by whole hours since 1970-01-01 00:00 UTC. ReadFile loads a file and passes it to ReadText,
 * which splits it into lines and fields, checks them with the strict parsers above and hands good
 * rows to Add. Bad input becomes a line in the caller's problems list instead of an exception, and
 * reading goes on where it can. Echoes then answers for one hour, depending on how much of it was
 * recorded.
 */
#include "report/HourlyCounts.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

namespace orvake::report {

namespace {

using namespace std::chrono;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Returns a view into the same characters, as Field and SplitCommas do, so the text read must
// outlive the fields.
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
  // The length test keeps a single quote mark from counting as both the opening and the closing
  // one.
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
  // The position moves only on success, past exactly the digits read.
  pos += count;
  return value;
}

// Steps over one expected character. Callers test the result where the character is required and
// ignore it where it is optional.
bool Take(std::string_view s, std::size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

// The zone after the time: its offset east of UTC in minutes.
std::optional<int> ZoneMinutes(std::string_view zone) {
  // A time without a zone counts as UTC.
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
  // Minutes may follow with or without a colon: +05:30 gives 330 and -0330 gives -210, the sign
  // covering both parts. +02 alone gives 120, but +02: fails for lack of digits.
  if (pos < zone.size()) {
    Take(zone, pos, ':');
    const auto m = Digits(zone, pos, 2);
    if (!m || *m > 59 || pos != zone.size())
      return std::nullopt;
    minutes = *m;
  }
  return sign * (*hours * 60 + minutes);
}

// Whole non-negative number, digits only, no more than 18 of them.
std::optional<std::int64_t> WholeNumber(std::string_view s) {
  // The largest 18-digit number is below 10^18 and an int64 holds about 9.2 × 10^18, so the loop
  // can't overflow.
  if (s.empty() || s.size() > 18)
    return std::nullopt;
  std::int64_t value = 0;
  for (char c : s) {
    if (!IsDigit(c))
      return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Plain decimal: digits, optionally a point and more digits.
std::optional<double> PlainDecimal(std::string_view s) {
  // The shape is checked by hand because from_chars alone would also take -1, 1e3 or inf. Both .5
  // and 5. are turned away: a point needs digits on either side.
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

// Gives one field more than there are commas, empty ones included, so the result always has a
// front() and a trailing comma shows up as an extra column. Quotes are not looked at, so a comma
// inside them splits too.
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

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The order is that of fields[0] to fields[3] in ReadText, and the names are in lower case because
// the header is lowered before it is compared.
constexpr const char* kColumns[] = {"hour_start_local", "hour_start_utc", "echoes",
                                    "seconds_recorded"};
constexpr std::size_t kColumnCount = 4;

}  // namespace

// Reads from left to right, each step moving pos, and gives up at the first part that doesn't fit.
// 2026-12-01T00:30+01:00 is 23:30 UTC of the day before and so gives the hour that starts at
// 2026-11-30 23:00.
std::optional<HourKey> ParseUtcHour(std::string_view text) {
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
  // Date and time are parted by one T of either case or by one or more blanks.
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
  // Seconds and their fraction may be missing. They are checked for form but do not enter the
  // result, which is a whole hour.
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
  // 60 is let through as a leap second, such as 23:59:60.
  if (!date.ok() || *hour > 23 || *minute > 59 || second > 60)
    return std::nullopt;
  // Minutes since the epoch, moved to UTC; the hour is their floor.
  const std::int64_t minutes =
      static_cast<std::int64_t>(sys_days(date).time_since_epoch().count()) * 24 * 60 + *hour * 60 +
      *minute - *zone;
  // Division rounds towards zero, so a negative remainder needs one step down: -30 minutes give 0
  // and then -1, the last hour of 1969, while -60 divides evenly and stays at -1.
  std::int64_t hourKey = minutes / 60;
  if (minutes % 60 < 0)
    --hourKey;
  return hourKey;
}

HourKey FirstHourOf(std::chrono::sys_days day) {
  return static_cast<HourKey>(day.time_since_epoch().count()) * kHoursPerDay;
}

std::chrono::sys_days DayOf(HourKey hour) {
  // Rounds down as ParseUtcHour does: hour -1 belongs to day -1, not to day 0.
  HourKey days = hour / kHoursPerDay;
  if (hour % kHoursPerDay < 0)
    --days;
  return std::chrono::sys_days(std::chrono::days(days));
}

// Rows for the same hour add up, whichever file they come from: two rows of 900 s make 1800 s,
// just enough for a coverage of 0.5.
void HourlyCounts::Add(HourKey hour, std::int64_t echoes, double seconds) {
  HourTotals& totals = hours_[hour];
  totals.echoes += echoes;
  totals.seconds += seconds;
}

const HourTotals* HourlyCounts::Find(HourKey hour) const {
  const auto it = hours_.find(hour);
  return it == hours_.end() ? nullptr : &it->second;
}

std::optional<std::int64_t> HourlyCounts::Echoes(HourKey hour, double minCoverage) const {
  const HourTotals* totals = Find(hour);
  // With a coverage of 0.5 the limit is 1800 s, and exactly 1800 is enough. An hour without rows
  // has no count even at a coverage of 0, which keeps it apart from a recorded hour with 0 echoes.
  if (totals == nullptr || totals->seconds < minCoverage * kSecondsPerHour)
    return std::nullopt;
  return totals->echoes;
}

void HourlyCounts::ReadFile(const std::filesystem::path& file, std::vector<std::string>& problems) {
  // Opened as binary, so the bytes arrive unchanged and ReadText deals with carriage returns
  // itself.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    problems.push_back(file.string() + ": cannot be read: " + std::strerror(errno));
    return;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    problems.push_back(file.string() + ": cannot be read: " + std::strerror(errno));
    return;
  }
  ReadText(text.str(), file.string(), problems);
}

void HourlyCounts::ReadText(std::string_view text, const std::string& name,
                            std::vector<std::string>& problems) {
  // A byte order mark before the header is no part of it.
  if (text.starts_with("\xEF\xBB\xBF"))
    text.remove_prefix(3);
  std::size_t lineNumber = 0;
  bool firstLine = true;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack its newline; then the rest of the text is taken, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counted before blank lines are skipped, so the numbers in the messages match the file.
    ++lineNumber;
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    if (Trim(line).empty())
      continue;
    const auto fields = SplitCommas(line);
    const std::string where = name + ":" + std::to_string(lineNumber) + ": ";

    // A header comes first and starts with a letter; its columns must be the
    // ones read below, or every number would be taken from the wrong column.
    if (firstLine) {
      firstLine = false;
      const std::string_view first = Field(fields.front());
      // A first line that starts with a digit is already a row, so files without a header work.
      // Names are compared regardless of case, quotes and blanks.
      if (!first.empty() && !IsDigit(first.front())) {
        bool same = fields.size() == kColumnCount;
        for (std::size_t i = 0; same && i < kColumnCount; ++i)
          same = Lower(Field(fields[i])) == kColumns[i];
        if (!same) {
          problems.push_back(where + "the header is not \"" + std::string(kColumns[0]) + "," +
                             kColumns[1] + "," + kColumns[2] + "," + kColumns[3] +
                             "\"; the file is skipped");
          return;
        }
        continue;
      }
    }

    if (fields.size() != kColumnCount) {
      problems.push_back(where + "expected 4 columns, found " + std::to_string(fields.size()));
      continue;
    }
    // The local time is only checked, never stored; the hour comes from the UTC column alone.
    if (!ParseUtcHour(fields[0])) {
      problems.push_back(where + "hour_start_local '" + std::string(Field(fields[0])) +
                         "' is not a date and time");
      continue;
    }
    const auto hour = ParseUtcHour(fields[1]);
    if (!hour) {
      problems.push_back(where + "hour_start_utc '" + std::string(Field(fields[1])) +
                         "' is not a date and time");
      continue;
    }
    const auto echoes = WholeNumber(Field(fields[2]));
    if (!echoes) {
      problems.push_back(where + "echoes '" + std::string(Field(fields[2])) +
                         "' is not a whole number");
      continue;
    }
    const auto seconds = PlainDecimal(Field(fields[3]));
    // The limit holds for each row by itself, not for the sum that Add builds.
    if (!seconds || *seconds > kSecondsPerHour) {
      problems.push_back(where + "seconds_recorded '" + std::string(Field(fields[3])) +
                         "' is not a number of seconds from 0 to 3600");
      continue;
    }
    // Reached only when all four fields are good, so a bad row leaves no partial sums behind.
    Add(*hour, *echoes, *seconds);
  }
}

}  // namespace orvake::report
