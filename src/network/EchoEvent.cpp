/*
 * Turns an echo into its JSON message and back, and supplies the time, id and level texts that the
 * coincidence code shares. Times are seconds since 1970, split into calendar fields by Civil and
 * put together again by DaysFromCivil. ParseEchoEvent goes field by field and stops at the first
 * failure, since its helpers end in Refuse, which throws. The id is compared with one rebuilt from
 * station and start, so those two are read before it.
 */
#include "network/EchoEvent.h"

#include <cmath>
#include <cstdio>

#include "logs/LogReader.h"
#include "network/Json.h"

namespace orvake {

namespace {

struct UtcParts {
  std::int64_t year;
  int month, day, hour, minute, second;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back (Howard
// Hinnant's civil-date algorithms).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

UtcParts Civil(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Division truncates toward zero, so a time before 1970 is shifted to a rest from 0 to 86399: -1
  // gives day -1 and rest 86399, which is 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months with March as 0, so 10 and 11 are January and February, which belong to the
  // next calendar year; hence the 1 added below.
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return {y,
          m,
          d,
          static_cast<int>(rest / 3600),
          static_cast<int>(rest % 3600 / 60),
          static_cast<int>(rest % 60)};
}

// The pattern must take one long long and then five ints, in this order. The cast makes the year
// match %lld whatever type std::int64_t is.
std::string Format(std::int64_t seconds, const char* pattern) {
  const UtcParts p = Civil(seconds);
  char text[40];
  std::snprintf(text, sizeof text, pattern, static_cast<long long>(p.year), p.month, p.day, p.hour,
                p.minute, p.second);
  return text;
}

[[noreturn]] void Refuse(const std::string& reason) {
  throw NetworkMessageError("echo message: " + reason);
}

// Returns a reference into object, which has to outlive it.
const JsonValue& Field(const JsonValue& object, std::string_view key, JsonValue::Kind kind,
                       const char* kindName) {
  const JsonValue* v = object.Find(key);
  if (v == nullptr) {
    Refuse("no \"" + std::string(key) + "\"");
  }
  if (v->kind != kind) {
    Refuse("\"" + std::string(key) + "\" is not " + kindName);
  }
  return *v;
}

// Refuses extra keys only; a missing one is noticed when the field itself is read.
void OnlyKeys(const JsonValue& object, std::initializer_list<std::string_view> keys) {
  for (const JsonMember& m : object.members) {
    bool known = false;
    for (std::string_view k : keys) {
      known = known || m.key == k;
    }
    if (!known) {
      Refuse("unknown field \"" + m.key + "\"");
    }
  }
}

// Both limits are included: with 1 to 3600, 0 and 3601 are refused. They are tested before the
// cast, because converting a double that does not fit an int is undefined.
int WholeNumber(const JsonValue& object, std::string_view key, int low, int high) {
  const JsonValue& v = Field(object, key, JsonValue::Kind::kNumber, "a number");
  if (!v.integral || v.number < low || v.number > high) {
    Refuse("\"" + std::string(key) + "\" is not a whole number from " + std::to_string(low) +
           " to " + std::to_string(high));
  }
  return static_cast<int>(v.number);
}

}  // namespace

bool ValidStationId(std::string_view id) {
  // "coincidence" would make the station's own topic the watcher's.
  if (id.empty() || id.size() > kMostStationIdChars || id == "coincidence") {
    return false;
  }
  // Plain ASCII ranges, so the answer does not change with the locale.
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) {
      return false;
    }
  }
  return true;
}

std::string IsoUtc(std::int64_t seconds) {
  return Format(seconds, "%04lld-%02d-%02dT%02d:%02d:%02dZ");
}

std::string LogUtc(std::int64_t seconds) {
  return Format(seconds, "%04lld-%02d-%02d %02d:%02d:%02d");
}

std::optional<std::int64_t> ParseIsoUtc(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SSZ, 20 characters.
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != kShape.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) {
      return std::nullopt;
    }
  }
  auto num = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      v = v * 10 + (text[at + i] - '0');
    }
    return v;
  };
  const int y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2),
            s = num(17, 2);
  // The month is tested before kDays is indexed with mo - 1. A second of 60 is refused, so a leap
  // second cannot be given.
  if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59) {
    return std::nullopt;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2028 and 2000 are leap years, 2026 and 1900 are not, so 2028-02-29 passes the day test and
  // 2026-02-29 does not.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > kDays[mo - 1] + (mo == 2 && leap ? 1 : 0)) {
    return std::nullopt;
  }
  const std::int64_t seconds = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
  if (!InLogYears(seconds)) {
    return std::nullopt;
  }
  return seconds;
}

// A station id may itself hold hyphens, so ParseEchoEvent compares the id whole instead of
// splitting it.
std::string EchoId(std::string_view station, std::int64_t startUtc) {
  return std::string(station) + "-" + Format(startUtc, "%04lld%02d%02dT%02d%02d%02dZ");
}

// The test is on the printed text, not on the number: -0.04 is not zero, yet prints as -0.0.
std::string PeakDbText(double peakDb) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", peakDb);
  // No "-0.0": the logs write a level that rounds to zero as 0.0.
  return std::string(text) == "-0.0" ? "0.0" : text;
}

std::string EchoEventJson(const EchoEvent& e) {
  std::string clock = "{\"synchronised\":";
  clock += e.clock.synchronised ? "true" : "false";
  clock += ",\"max_error_ms\":";
  // The key is written even without a reading, as null, because ParseEchoEvent refuses a clock
  // that lacks it. A reading of 12.5 is written as 12.500.
  if (e.clock.maxErrorMs) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *e.clock.maxErrorMs);
    clock += text;
  } else {
    clock += "null";
  }
  clock += "}";
  return "{\"station\":" + JsonQuote(e.station) + ",\"id\":" + JsonQuote(EchoId(e)) +
         ",\"start_utc\":\"" + IsoUtc(e.startUtc) +
         "\",\"duration_s\":" + std::to_string(e.durationS) +
         ",\"peak_db\":" + PeakDbText(e.peakDb) + ",\"peak_hz\":" + std::to_string(e.peakHz) +
         ",\"clock\":" + clock + "}";
}

EchoEvent ParseEchoEvent(std::string_view message) {
  JsonValue root;
  try {
    root = ParseJsonObject(message, kMostEchoMessageBytes);
  } catch (const JsonError& e) {
    Refuse(e.what());
  }
  OnlyKeys(root, {"station", "id", "start_utc", "duration_s", "peak_db", "peak_hz", "clock"});
  EchoEvent e;
  e.station = Field(root, "station", JsonValue::Kind::kString, "a string").text;
  if (!ValidStationId(e.station)) {
    Refuse("\"station\" is not a station id");
  }
  const std::string& start = Field(root, "start_utc", JsonValue::Kind::kString, "a string").text;
  const auto startUtc = ParseIsoUtc(start);
  if (!startUtc) {
    Refuse("\"start_utc\" is not a time YYYY-MM-DDTHH:MM:SSZ");
  }
  e.startUtc = *startUtc;
  const std::string& id = Field(root, "id", JsonValue::Kind::kString, "a string").text;
  if (id != EchoId(e)) {
    Refuse("\"id\" is not the station's id and start");
  }
  e.durationS = WholeNumber(root, "duration_s", 1, kMostEchoSeconds);
  const JsonValue& peak = Field(root, "peak_db", JsonValue::Kind::kNumber, "a number");
  if (peak.number < kLowestPeakDb || peak.number > kHighestPeakDb) {
    Refuse("\"peak_db\" is out of range");
  }
  // Kept to the echo log's one decimal, so the same echo prints the same
  // whether it came over the network or from the log.
  e.peakDb = std::round(peak.number * 10.0) / 10.0;
  e.peakHz = WholeNumber(root, "peak_hz", 0, kHighestPeakHz);
  const JsonValue& clock = Field(root, "clock", JsonValue::Kind::kObject, "an object");
  OnlyKeys(clock, {"synchronised", "max_error_ms"});
  e.clock.synchronised =
      Field(clock, "synchronised", JsonValue::Kind::kBool, "true or false").boolean;
  // Read with Find rather than Field, since two kinds are accepted: a number, or null, which
  // leaves maxErrorMs empty.
  const JsonValue* error = clock.Find("max_error_ms");
  if (error == nullptr) {
    Refuse("no \"max_error_ms\"");
  }
  if (error->kind == JsonValue::Kind::kNumber) {
    if (error->number < 0.0 || error->number > kMostClockErrorMs) {
      Refuse("\"max_error_ms\" is out of range");
    }
    e.clock.maxErrorMs = error->number;
  } else if (error->kind != JsonValue::Kind::kNull) {
    Refuse("\"max_error_ms\" is not a number or null");
  }
  return e;
}

}  // namespace orvake
