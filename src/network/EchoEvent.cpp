/*
 * Turns an echo into its JSON message and a received message back into an echo, and formats the
 * peak level for logs and JSON. Reading is strict: the parser first rejects unknown fields, then
 * takes the known ones one by one through small helpers that check presence, type and range. The
 * first failed check throws, so a caller gets either a complete echo or a NetworkMessageError. The
 * id is never stored in the echo; both directions derive it from station and start.
 */
#include "network/EchoEvent.h"

#include <cmath>
#include <cstdio>

#include "formats/Json.h"
#include "formats/JsonWriter.h"
#include "formats/LogReader.h"

namespace orvake {

namespace {

[[noreturn]] void Refuse(const std::string& reason) {
  throw NetworkMessageError("echo message: " + reason);
}

// The result is the value Find located, not a copy, so the object must outlive its use.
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

// Catches extra fields only; a missing one passes here and is refused when it is looked up.
void OnlyKeys(const JsonValue& object, std::initializer_list<std::string_view> keys) {
  if (const JsonMember* unknown = UnknownMember(object, keys)) {
    Refuse("unknown field \"" + unknown->key + "\"");
  }
}

// The range check comes before the cast, so the number is known to fit an int.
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
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) {
      return false;
    }
  }
  return true;
}

// A station may itself contain "-", as in "A-B", so an id can't be split at its first dash;
// ParseEchoEvent rebuilds and compares it instead.
std::string EchoId(std::string_view station, std::int64_t startUtc) {
  return std::string(station) + "-" + CompactUtc(startUtc);
}

void WritePeakDb(JsonWriter& json, double peakDb) {
  json.Fixed(peakDb, 1, JsonWriter::MinusZero::kDropped);
}

// For example, -0.04 prints as "-0.0" and becomes "0.0", while -0.06 stays "-0.1".
std::string PeakDbText(double peakDb) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", peakDb);
  // No "-0.0": the logs write a level that rounds to zero as 0.0.
  return std::string(text) == "-0.0" ? "0.0" : text;
}

std::string EchoEventJson(const EchoEvent& e) {
  JsonWriter json;
  json.Object()
      .Key("station")
      .String(e.station)
      .Key("id")
      .String(EchoId(e))
      .Key("start_utc")
      .String(IsoUtc(e.startUtc))
      .Key("duration_s")
      .Integer(e.durationS)
      .Key("peak_db");
  WritePeakDb(json, e.peakDb);
  json.Key("peak_hz")
      .Integer(e.peakHz)
      .Key("clock")
      .Object()
      .Key("synchronised")
      .Bool(e.clock.synchronised);
  // The key is written even without a reading, as null, because ParseEchoEvent refuses a message
  // that lacks it.
  json.Key("max_error_ms");
  if (e.clock.maxErrorMs) {
    json.Fixed(*e.clock.maxErrorMs, 3);
  } else {
    json.Null();
  }
  return json.End().End().Text();
}

EchoEvent ParseEchoEvent(std::string_view message) {
  JsonValue root;
  try {
    root = ParseJsonObject(message, kMostEchoMessageBytes);
  } catch (const JsonError& e) {
    // Rethrown as the network error, so callers handle malformed JSON and bad fields alike.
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
  // Needs the station and start already set in e, since the expected id is built from them.
  if (id != EchoId(e)) {
    Refuse("\"id\" is not the station's id and start");
  }
  e.durationS = WholeNumber(root, "duration_s", 1, kMostEchoSeconds);
  const JsonValue& peak = Field(root, "peak_db", JsonValue::Kind::kNumber, "a number");
  // Checked before rounding; the limits are whole numbers, so rounding can't leave the range:
  // 499.96 becomes 500.0.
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
  // Looked up directly because Field accepts one kind only, and here both a number and null are
  // valid; null leaves maxErrorMs empty.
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
