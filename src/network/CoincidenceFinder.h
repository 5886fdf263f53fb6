#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "network/EchoEvent.h"

namespace orvake {

// Finds echoes that several stations heard, live (in the order messages
// arrive) and offline (the logs in start order) alike.
//
// Two echoes of different stations are linked when their starts lie within
// ±window of each other; a coincidence is a group of echoes joined by such
// links that holds at least two stations. That grouping does not depend on the
// order the echoes arrive in, so a station's backlog sent after an outage
// completes the same coincidences as if it had come on time.
//
// Each station is represented in a coincidence by its earliest echo there (the
// one with the smaller id on a tie). A line is handed back when a coincidence
// first forms and whenever its membership changes: a further station joins, a
// late echo of a member station started earlier, or a late echo joins two
// coincidences. Old lines are never taken back; a coincidence's last line is
// the same whatever order its echoes came in.
//
// Memory is bounded by the horizon: echoes that started more than the horizon
// before the latest start seen are forgotten, and an echo that old arriving
// now is refused as late. A repeated id is refused as a duplicate.

inline constexpr double kDefaultWindowS = 2.0;
inline constexpr int kDefaultHorizonMin = 60;
// Upper bound on the echoes held at once, whatever the horizon: a flood of
// messages cannot take all memory.
inline constexpr std::size_t kMostHeldEchoes = 500000;

struct CoincidenceMember {
  std::string station;
  std::string id;
  std::int64_t startUtc = 0;
  double peakDb = 0.0;
  int peakHz = 0;
};

struct Coincidence {
  std::int64_t startUtc = 0;               // the earliest member's start
  std::vector<CoincidenceMember> members;  // one per station, by station id
};

// The CSV header and a row:
//   start_utc,station_count,stations,peaks_db,peaks_hz,ids
// start_utc as "YYYY-MM-DD HH:MM:SS" UTC; stations, peaks and ids are lists
// separated by spaces, in the same order (stations sorted).
inline constexpr const char* kCoincidenceHeader =
    "start_utc,station_count,stations,peaks_db,peaks_hz,ids\n";
std::string CoincidenceRow(const Coincidence& c);

// Published on orvake/v1/coincidence:
//   {"start_utc":"…Z","station_count":2,"stations":["A","B"],
//    "members":[{"station":"A","id":"…","start_utc":"…Z","peak_db":-40.0,"peak_hz":1000},…]}
std::string CoincidenceJson(const Coincidence& c);
// Largest coincidence message accepted, and the most members it may have.
inline constexpr std::size_t kMostCoincidenceMessageBytes = 64 * 1024;
inline constexpr std::size_t kMostCoincidenceMembers = 256;
// A message read back (the stations hear their confirmations); throws
// NetworkMessageError.
Coincidence ParseCoincidence(std::string_view message);

class CoincidenceFinder {
 public:
  enum class Outcome { kAdded, kDuplicate, kLate, kFull };

  explicit CoincidenceFinder(double windowS = kDefaultWindowS,
                             std::int64_t horizonS = kDefaultHorizonMin * 60);

  // Takes one echo; the coincidences it formed or changed come back in `out`.
  Outcome Add(const EchoEvent& echo, std::vector<Coincidence>& out);

  std::size_t HeldEchoes() const { return byId_.size(); }
  // The coincidences as they stand now among the echoes held, by start.
  std::vector<Coincidence> Held() const;

 private:
  struct Node {
    CoincidenceMember member;
    std::size_t group;
  };
  struct Group {
    std::set<std::string> ids;  // members held
    // The current representative per station.
    std::map<std::string, CoincidenceMember> byStation;
    bool reported = false;
  };

  static std::vector<std::string> MemberIds(const Group& g);
  Coincidence Describe(const Group& g) const;
  void Forget(std::int64_t before);

  double windowS_;
  std::int64_t horizonS_;
  std::optional<std::int64_t> latest_;
  std::unordered_map<std::string, Node> byId_;
  std::multimap<std::int64_t, std::string> byStart_;
  std::unordered_map<std::size_t, Group> groups_;
  std::size_t nextGroup_ = 0;
};

}  // namespace orvake
