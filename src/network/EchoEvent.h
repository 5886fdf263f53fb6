#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/Error.h"
#include "formats/UtcText.h"

namespace orvake {

class JsonWriter;

// One echo as a station publishes it to the network (topic
// orvake/v1/<station>/echo):
//   {"station":"A","id":"A-20261216T120005Z","start_utc":"2026-12-16T12:00:05Z",
//    "duration_s":3,"peak_db":-41.5,"peak_hz":1000,
//    "clock":{"synchronised":true,"max_error_ms":12.5}}
// The id is the station and the echo's start second: the station logs at most
// one echo starting in a second, so it is unique, and the same echo sent again
// after an outage or a restart carries the same id; receivers drop repeats by
// it.
//
// Messages come from other machines: ParseEchoEvent takes exactly these
// fields, each of its type and in its range, and refuses anything else.

// Largest echo message accepted, in bytes.
inline constexpr std::size_t kMostEchoMessageBytes = 1024;
// Station ids: 1 to kMostStationIdChars of A-Z a-z 0-9 _ -, so that an id is
// one MQTT topic level, one CSV field and one word of a list; "coincidence"
// is the watcher's topic and no station's.
inline constexpr std::size_t kMostStationIdChars = 32;
// An echo lasts 1 second to an hour.
inline constexpr int kMostEchoSeconds = 3600;
// Band levels and frequencies a real station can log.
inline constexpr double kLowestPeakDb = -500.0;
inline constexpr double kHighestPeakDb = 500.0;
inline constexpr int kHighestPeakHz = 100000;
// A clock error larger than a day (in ms) is not a reading.
inline constexpr double kMostClockErrorMs = 86400000.0;

class NetworkMessageError : public Error {
 public:
  using Error::Error;
};

struct EchoClock {
  bool synchronised = false;
  std::optional<double> maxErrorMs;  // nothing: the station could not ask its clock
};

struct EchoEvent {
  std::string station;
  std::int64_t startUtc = 0;  // seconds since 1970-01-01 00:00 UTC
  int durationS = 1;
  double peakDb = 0.0;  // one decimal, as the echo log holds it
  int peakHz = 0;
  EchoClock clock;
};

bool ValidStationId(std::string_view id);

// "A-20261216T120005Z".
std::string EchoId(std::string_view station, std::int64_t startUtc);
inline std::string EchoId(const EchoEvent& e) {
  return EchoId(e.station, e.startUtc);
}

// The message, in the form above, fields in that order.
std::string EchoEventJson(const EchoEvent& e);
// A message read back; throws NetworkMessageError naming the first fault.
EchoEvent ParseEchoEvent(std::string_view message);

// The peak level as the logs write it: one decimal, never "-0.0".
std::string PeakDbText(double peakDb);
// The same number as a JSON value.
void WritePeakDb(JsonWriter& json, double peakDb);

}  // namespace orvake
