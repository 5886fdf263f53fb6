/*
 * Keeps recent echo starts per station and decides from them who is on the watch list. Note stores
 * a start, trims the set, then weighs the station's rate against a limit drawn from the others. A
 * listing changes only there, so a station that falls silent keeps its place until its next echo.
 */
#include "network/NoisyStations.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace orvake::network {

// Both ends count: for endUtc 1000 the span is 401 to 1000, which is 600 seconds.
std::size_t NoisyStations::RateAt(const Station& s, std::int64_t endUtc) const {
  return static_cast<std::size_t>(
      std::distance(s.starts.lower_bound(endUtc - kRateWindowS + 1), s.starts.upper_bound(endUtc)));
}

std::size_t NoisyStations::NetworkRate(const std::string& except, std::int64_t endUtc) const {
  std::vector<std::size_t> rates;
  for (const auto& [id, s] : stations_) {
    if (id != except) {
      rates.push_back(RateAt(s, endUtc));
    }
  }
  if (rates.empty()) {
    return 0;
  }
  // For an even count this is the upper of the two middle rates: 2 and 8 give 8. Stations silent
  // in the span count as 0.
  const auto middle = rates.begin() + static_cast<std::ptrdiff_t>(rates.size() / 2);
  std::nth_element(rates.begin(), middle, rates.end());
  return *middle;
}

bool NoisyStations::Listed(const std::string& station) const {
  const auto s = stations_.find(station);
  return s != stations_.end() && s->second.listed;
}

std::optional<NoisyStations::Change> NoisyStations::Note(const std::string& station,
                                                         std::int64_t startUtc) {
  Station& s = stations_[station];
  s.starts.insert(startUtc);
  // What no horizon reaches any more, and the oldest beyond the bound.
  s.starts.erase(s.starts.begin(), s.starts.lower_bound(*s.starts.rbegin() - kStartsKeptS));
  while (s.starts.size() > kMostStartsKept) {
    s.starts.erase(s.starts.begin());
  }
  const std::size_t rate = RateAt(s, startUtc);
  // The network's rate is only asked for when the station's is high.
  if (!s.listed && rate <= kNoisyFloorEchoes) {
    return std::nullopt;
  }
  const std::size_t network = NetworkRate(station, startUtc);
  // With a network rate of 50 the limit is 500: the station is listed at 501 and comes off at 250,
  // a gap that stops it flipping around the limit.
  const std::size_t limit = std::max(kNoisyFloorEchoes, kNoisyFactor * network);
  const std::string counts =
      std::to_string(rate) + " echoes in " + std::to_string(kRateWindowS / 60) +
      " minutes (the other stations' median " + std::to_string(network) + ")";
  if (!s.listed && rate > limit) {
    s.listed = true;
    return Change{true, "station " + station + " is on the watch list: " + counts +
                            "; its echoes are kept out of coincidences"};
  }
  if (s.listed && rate <= limit / 2) {
    s.listed = false;
    return Change{false, "station " + station + " is off the watch list: " + counts};
  }
  return std::nullopt;
}

}  // namespace orvake::network
