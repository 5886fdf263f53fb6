#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace orvake::network {

// The watch list: a station whose echoes come far more often than the rest
// of the network's (local interference, or an account that floods) would
// put itself in a coincidence with every other station, so its echoes are
// kept out of groups while its rate stays high.
//
// A station's rate is the number of its echoes that start within
// kRateWindowS before (and including) the start of its echo just taken; the
// network's is the median of the other stations' in the same span. A
// station goes on the list when its rate passes both kNoisyFloorEchoes and
// kNoisyFactor times the network's, and off it when its rate is back to half
// of that. Rates go by the echoes' starts, not by when they arrive, so a
// station's backlog after an outage counts as it was heard.
inline constexpr std::int64_t kRateWindowS = 600;
// One echo every 1.5 s for ten minutes: a real station logs a few hundred
// an hour in a strong shower.
inline constexpr std::size_t kNoisyFloorEchoes = 400;
inline constexpr std::size_t kNoisyFactor = 10;
// Starts kept per station, and for how long: enough for the longest horizon.
inline constexpr std::size_t kMostStartsKept = 20000;
inline constexpr std::int64_t kStartsKeptS = 25 * 3600;

class NoisyStations {
 public:
  struct Change {
    bool listed;  // true: on the list now; false: off it
    std::string line;
  };

  // An echo of `station` starting at `startUtc` (s) came; a change of its
  // place on the list comes back with the line that tells it.
  std::optional<Change> Note(const std::string& station, std::int64_t startUtc);
  bool Listed(const std::string& station) const;

 private:
  struct Station {
    std::set<std::int64_t> starts;  // one echo a second at most, by its id
    bool listed = false;
  };
  std::size_t RateAt(const Station& s, std::int64_t endUtc) const;
  std::size_t NetworkRate(const std::string& except, std::int64_t endUtc) const;

  std::map<std::string, Station> stations_;
};

}  // namespace orvake::network
