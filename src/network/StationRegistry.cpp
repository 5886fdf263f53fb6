/*
 * Keeps the last known state of each station and judges whether two of them are close enough to be
 * grouped. Status messages enter through OnStatus and positions from elsewhere through Place; both
 * write the same map, so the later position wins. The test that Near hands out reads that map
 * through PositionOf and measures with GreatCircleKm.
 */
#include "network/StationRegistry.h"

#include <cmath>
#include <numbers>

#include "network/EchoEvent.h"
#include "formats/Json.h"

namespace orvake {

namespace {

// A status message is small; this leaves room for long observer names.
constexpr std::size_t kMostStatusMessageBytes = 4096;

double Radians(double degrees) {
  return degrees * std::numbers::pi / 180.0;
}

}  // namespace

double GreatCircleKm(const StationPosition& a, const StationPosition& b) {
  const double dLat = Radians(b.latitudeDeg - a.latitudeDeg);
  const double dLon = Radians(b.longitudeDeg - a.longitudeDeg);
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(Radians(a.latitudeDeg)) * std::cos(Radians(b.latitudeDeg)) *
                       std::sin(dLon / 2) * std::sin(dLon / 2);
  // Rounding can lift h just above 1 for opposite points, where asin would give NaN. Two points
  // one degree of latitude apart come out at about 111.2 km.
  return 2.0 * kEarthRadiusKm * std::asin(std::sqrt(std::min(1.0, h)));
}

std::optional<StationPosition> KnownPosition(double latitudeDeg, double longitudeDeg) {
  // NaN makes every range comparison false and would slip through, so finiteness has its own test.
  // Only two zeros together count as unknown: 0,4.2 is a position.
  if (!std::isfinite(latitudeDeg) || !std::isfinite(longitudeDeg) || std::abs(latitudeDeg) > 90.0 ||
      std::abs(longitudeDeg) > 180.0 || (latitudeDeg == 0.0 && longitudeDeg == 0.0)) {
    return std::nullopt;
  }
  return StationPosition{latitudeDeg, longitudeDeg};
}

void StationRegistry::OnStatus(const std::string& station, std::string_view payload,
                               std::int64_t nowUtc) {
  JsonValue status;
  try {
    status = ParseJsonObject(payload, kMostStatusMessageBytes);
  } catch (const JsonError& e) {
    throw NetworkMessageError(std::string("status message: ") + e.what());
  }
  const JsonValue* id = status.Find("station");
  const JsonValue* state = status.Find("state");
  if (id == nullptr || id->kind != JsonValue::Kind::kString || id->text != station) {
    throw NetworkMessageError("status message: \"station\" is not the topic's station");
  }
  if (state == nullptr || state->kind != JsonValue::Kind::kString ||
      (state->text != "online" && state->text != "offline")) {
    throw NetworkMessageError("status message: \"state\" is not \"online\" or \"offline\"");
  }
  // The entry is made only once the checks have passed, so a refused message neither adds a
  // station nor changes one.
  Station& s = stations_[station];
  s.online = state->text == "online";
  s.lastSeenUtc = nowUtc;
  const JsonValue* lat = status.Find("latitude");
  const JsonValue* lon = status.Find("longitude");
  // Without two numbers the old position stays. Two numbers that KnownPosition rejects, such as
  // 0,0, erase it, and the station is then near every other.
  if (lat != nullptr && lon != nullptr && lat->kind == JsonValue::Kind::kNumber &&
      lon->kind == JsonValue::Kind::kNumber) {
    s.position = KnownPosition(lat->number, lon->number);
  }
}

void StationRegistry::Place(const std::string& station, StationPosition position) {
  stations_[station].position = position;
}

std::optional<StationPosition> StationRegistry::PositionOf(const std::string& station) const {
  const auto s = stations_.find(station);
  return s == stations_.end() ? std::nullopt : s->second.position;
}

StationsNear StationRegistry::Near(double maxKm) const {
  // The test holds a pointer to this registry, which must outlive it, and looks positions up at
  // each call, so later updates count.
  return [this, maxKm](const std::string& a, const std::string& b) {
    const auto pa = PositionOf(a);
    const auto pb = PositionOf(b);
    return !pa || !pb || GreatCircleKm(*pa, *pb) <= maxKm;
  };
}

}  // namespace orvake
