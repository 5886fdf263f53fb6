#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvake {

// Where stations are, and which of them can hear the same meteor: two
// stations further apart than the greatest distance are never grouped.
struct StationPosition {
  double latitudeDeg = 0.0;   // -90 to 90, north positive
  double longitudeDeg = 0.0;  // -180 to 180, east positive
};

inline constexpr double kDefaultMaxDistanceKm = 1000.0;
// The mean radius of the Earth.
inline constexpr double kEarthRadiusKm = 6371.0088;

// The great-circle distance between two positions (haversine), in km.
double GreatCircleKm(const StationPosition& a, const StationPosition& b);

// A position as a station's Observer.ini or status gives it: in range, and
// not 0,0, which a station without a known position sends.
std::optional<StationPosition> KnownPosition(double latitudeDeg, double longitudeDeg);

// Whether the stations `a` and `b` may be in one group.
using StationsNear = std::function<bool(const std::string& a, const std::string& b)>;

// The stations the watcher knows of, from their retained status messages
// (orvake/v1/<station>/status, see network/EchoPublisher.h):
//   {"station":"A","state":"online",…,"latitude":50.1,"longitude":4.2,…}
// An offline status keeps the position last given.
class StationRegistry {
 public:
  struct Station {
    std::optional<StationPosition> position;
    bool online = false;
    std::int64_t lastSeenUtc = 0;  // the watcher's clock at its last status
  };

  // Takes the status message of `station`; throws NetworkMessageError
  // (network/EchoEvent.h) when it is not one.
  void OnStatus(const std::string& station, std::string_view payload, std::int64_t nowUtc);
  // Sets a position directly (a stations file, an Observer.ini).
  void Place(const std::string& station, StationPosition position);

  std::optional<StationPosition> PositionOf(const std::string& station) const;
  const std::map<std::string, Station>& Stations() const { return stations_; }

  // Stations with both positions known are near when at most `maxKm` apart;
  // a station without a known position is near every other.
  StationsNear Near(double maxKm) const;

 private:
  std::map<std::string, Station> stations_;
};

}  // namespace orvake
