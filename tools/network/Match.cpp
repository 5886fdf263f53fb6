#include "network/Match.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include <QString>

#include "files/RegularFile.h"
#include "formats/IniFile.h"
#include "formats/LogReader.h"
#include "network/CoincidenceFinder.h"

namespace orvake::network {

// What the log reader takes is what an echo message may carry.
static_assert(kLowestLogPeakDb == kLowestPeakDb && kHighestLogPeakDb == kHighestPeakDb);
static_assert(kHighestLogPeakHz == kHighestPeakHz);

std::vector<EchoEvent> ReadStationLog(const std::string& station, const std::string& file,
                                      std::vector<std::string>& problems) {
  // Opened without waiting and read only when it is a regular file of
  // sensible size: a FIFO or a device under a log's name is refused at once.
  const RegularFileText text = ReadRegularFile(file, kMostLogFileBytes);
  if (!text.Ok()) {
    throw Error("cannot read echo log " + file + ": it " + text.problem);
  }
  std::vector<EchoEvent> events;
  for (const EchoLogRow& row : ReadEchoLog(text.bytes, file, problems)) {
    EchoEvent e;
    e.station = station;
    e.startUtc = row.startUtc;
    e.durationS = std::clamp(row.durationS, 1, kMostEchoSeconds);
    e.peakDb = std::clamp(row.peakDb, kLowestPeakDb, kHighestPeakDb);
    e.peakHz = std::clamp(row.peakHz, 0, kHighestPeakHz);
    events.push_back(std::move(e));
  }
  return events;
}

namespace {

// Largest stations file read: far more stations than a network has.
constexpr std::uint64_t kMostStationsFileBytes = 16 * 1024 * 1024;

std::optional<double> Degrees(std::string_view text) {
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

StationRegistry ReadStationsFile(const std::string& file) {
  const RegularFileText text = ReadRegularFile(file, kMostStationsFileBytes);
  if (!text.Ok()) {
    throw Error("cannot read stations file " + file + ": it " + text.problem);
  }
  StationRegistry registry;
  std::string_view rest = text.bytes;
  for (int number = 1; !rest.empty(); ++number) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    if (line.empty() || line.starts_with('#')) {
      continue;
    }
    const std::size_t a = line.find(',');
    const std::size_t b = a == std::string_view::npos ? a : line.find(',', a + 1);
    const auto lat =
        b == std::string_view::npos ? std::nullopt : Degrees(line.substr(a + 1, b - a - 1));
    const auto lon = b == std::string_view::npos ? std::nullopt : Degrees(line.substr(b + 1));
    const std::string id(line.substr(0, std::min(a, line.size())));
    const auto position = lat && lon ? KnownPosition(*lat, *lon) : std::nullopt;
    if (!ValidStationId(id) || !position) {
      throw Error("stations file " + file + ", line " + std::to_string(number) +
                  ": not ID,LATITUDE,LONGITUDE (degrees from -90 to 90 and -180 to 180)");
    }
    registry.Place(id, *position);
  }
  return registry;
}

// The position in a station's Observer.ini (latitude= and longitude= in
// decimal degrees); nothing when it gives none (0,0 included).
namespace {

std::optional<StationPosition> ObserverPosition(const std::filesystem::path& ini) {
  const IniFile file(ini, "the station description is missing");
  auto degrees = [&](const char* key, double limit) {
    const QString text = file.Settings().value(key).toString().trimmed();
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !(value >= -limit && value <= limit)) {
      throw Error(std::string("the key '") + key + "' is not decimal degrees from " +
                  std::to_string(int(-limit)) + " to " + std::to_string(int(limit)));
    }
    return value;
  };
  return KnownPosition(degrees("latitude", 90.0), degrees("longitude", 180.0));
}

}  // namespace

std::string MatchLogs(const MatchOptions& options, std::vector<std::string>& problems) {
  StationRegistry registry;
  if (!options.stationsFile.empty()) {
    registry = ReadStationsFile(options.stationsFile);
  } else {
    for (const auto& [station, file] : options.logs) {
      const auto ini = std::filesystem::path(file).parent_path() / "Observer.ini";
      std::error_code ec;
      if (!std::filesystem::is_regular_file(ini, ec)) {
        continue;
      }
      try {
        if (const auto p = ObserverPosition(ini)) {
          registry.Place(station, *p);
        }
      } catch (const std::exception& e) {
        problems.push_back(ini.string() + ": no position read (" + e.what() + ")");
      }
    }
  }
  std::vector<EchoEvent> all;
  for (const auto& [station, file] : options.logs) {
    auto events = ReadStationLog(station, file, problems);
    all.insert(all.end(), std::make_move_iterator(events.begin()),
               std::make_move_iterator(events.end()));
  }
  std::string csv = kCoincidenceHeader;
  for (const Coincidence& c :
       FindCoincidences(std::move(all), options.windowS, registry.Near(options.maxDistanceKm))) {
    csv += CoincidenceRow(c);
  }
  return csv;
}

}  // namespace orvake::network
