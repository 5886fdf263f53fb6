#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "network/EchoEvent.h"
#include "network/StationRegistry.h"

namespace orvake {

// Finds echoes that several stations heard, live (in the order messages
// arrive) and offline (the logs) alike.
//
// The grouping: the echoes are taken in order of (start, station, id). The
// earliest echo not yet in a group anchors a new group, which takes, of each
// other station, its earliest echo not yet in a group that starts within the
// window after the anchor. So every two members of a group start within the
// window of each other, a group holds at most one echo per station, every two
// of its stations are near (StationsNear: within the greatest distance), and no
// group grows without bound however dense the echoes are. A group of at least
// two stations is a coincidence. The grouping depends only on the set of
// echoes, not on the order they arrived in.
//
// Live, each arrival regroups the span it can change: the groups anchored
// before its start less the window keep their members, and the scan runs on
// from there until it meets the old grouping again. Nothing is handed back
// while a group can still change: an echo is taken only when it starts no
// more than the horizon before the finder's clock (the latest start seen, or
// the clock given to Advance), so a group anchored more than the horizon and
// the window before that clock is final, and it is handed back then, once.
// Finish hands back the groups still open as they stand. So each coincidence
// is handed back exactly once, with its final membership: the same as the
// offline grouping of the same echoes gives, however late (within the
// horizon) and in whatever order they came. A late echo that regroups many
// groups hands back nothing by itself; each group is handed back once.
//
// Memory is bounded by the horizon: echoes that started more than the horizon
// and the window before the clock are forgotten, and an echo that started
// more than the horizon before it is refused as late. A repeated id is
// refused as a duplicate.

inline constexpr double kDefaultWindowS = 2.0;
inline constexpr int kDefaultHorizonMin = 60;
// Upper bound on the echoes held at once, whatever the horizon: a flood of
// messages cannot take all memory.
inline constexpr std::size_t kMostHeldEchoes = 500000;
// … and of one station: a station cannot take the room of all the others
// (a real one logs a few hundred echoes an hour).
inline constexpr std::size_t kMostHeldEchoesPerStation = 20000;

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

// The coincidences among `echoes` (in any order; a repeated id counts once),
// each with its final membership, by start.
// `near` empty: every two stations are near.
std::vector<Coincidence> FindCoincidences(std::vector<EchoEvent> echoes,
                                          double windowS = kDefaultWindowS,
                                          const StationsNear& near = {});

class CoincidenceFinder {
 public:
  enum class Outcome { kAdded, kDuplicate, kLate, kFull, kStationFull };

  // `near` empty: every two stations are near. It must answer the same for
  // the same two stations while they are held.
  explicit CoincidenceFinder(double windowS = kDefaultWindowS,
                             std::int64_t horizonS = kDefaultHorizonMin * 60,
                             StationsNear near = {});

  // Takes one echo; the coincidences that became final (its start moved the
  // clock on) come back in `out`, by start.
  Outcome Add(const EchoEvent& echo, std::vector<Coincidence>& out);
  // Moves the clock on to `nowUtc` (seconds; an earlier time changes nothing):
  // the coincidences that became final come back in `out`, by start.
  void Advance(std::int64_t nowUtc, std::vector<Coincidence>& out);
  // Takes every held echo of `station` out, and groups the others again as
  // if it had never been heard (nothing is handed back).
  void Withdraw(const std::string& station);
  // The coincidences still open, as they stand, by start; the finder is
  // empty afterwards (its clock stays).
  void Finish(std::vector<Coincidence>& out);

  std::size_t HeldEchoes() const { return echoes_.size(); }
  // The echoes held, by start and station.
  std::vector<CoincidenceMember> HeldMembers() const;
  // The coincidences as they stand now among the echoes held, by start.
  std::vector<Coincidence> Held() const;

 private:
  // An echo's place in the scan order; the id follows from the two.
  using Key = std::pair<std::int64_t, std::string>;  // start, station
  struct HeldEcho {
    CoincidenceMember member;
    std::optional<Key> anchor;  // the group it is in
  };

  struct Group {
    std::vector<Key> members;  // in scan order, the anchor first
    std::set<std::string> stations;
  };

  Coincidence Describe(const std::vector<Key>& members) const;
  // Whether `station` may join a group of `stations`.
  bool Joins(const std::set<std::string>& stations, const std::string& station) const;
  // Holds a new echo (after the checks of Add) and groups it.
  void Insert(const Key& key, const CoincidenceMember& member);
  void Erased(const Key& key);
  // Regroups the span a new echo before others can change.
  void Regroup(const Key& key);
  // Hands back the coincidences anchored before `before` and forgets them.
  void Forget(std::int64_t before, std::vector<Coincidence>& out);

  double windowS_;
  StationsNear near_;
  std::int64_t reachS_;  // the window in whole seconds, as starts are
  std::int64_t horizonS_;
  std::optional<std::int64_t> latest_;
  std::map<Key, HeldEcho> echoes_;
  std::map<Key, Group> groups_;  // by anchor
  std::map<std::string, std::size_t> heldByStation_;
};

}  // namespace orvake
