#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "network/CoincidenceFinder.h"

namespace orvake {
namespace {

constexpr std::int64_t kT0 = 1797422400;  // 2026-12-16 12:00:00 UTC

// The station and the second together make the echo's id, so two calls that differ only in peakDb
// stand for the same echo sent twice.
EchoEvent Echo(const std::string& station, std::int64_t second, double peakDb = -40.0) {
  EchoEvent e;
  e.station = station;
  e.startUtc = kT0 + second;
  e.peakDb = peakDb;
  e.peakHz = 1000;
  return e;
}

// Every line the finder hands back for `echoes` arriving in that order, then
// what Finish hands back.
std::vector<std::string> Rows(CoincidenceFinder& finder, const std::vector<EchoEvent>& echoes) {
  std::vector<std::string> rows;
  std::vector<Coincidence> found;
  for (const EchoEvent& e : echoes) {
    finder.Add(e, found);
  }
  finder.Finish(found);
  for (const Coincidence& c : found) {
    rows.push_back(CoincidenceRow(c));
  }
  return rows;
}

std::vector<std::string> OfflineRows(const std::vector<EchoEvent>& echoes) {
  std::vector<std::string> rows;
  for (const Coincidence& c : FindCoincidences(echoes)) {
    rows.push_back(CoincidenceRow(c));
  }
  return rows;
}

std::vector<std::string> Rows(const std::vector<EchoEvent>& echoes) {
  CoincidenceFinder finder;
  return Rows(finder, echoes);
}

TEST(CoincidenceFinder, RowsForEachCase) {
  struct Case {
    const char* name;
    std::vector<EchoEvent> echoes;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {"two stations within the window",
       {Echo("A", 5, -40.0), Echo("C", 30), Echo("B", 6, -35.25)},
       {"2026-12-16 12:00:05,2,A B,-40.0 -35.2,1000 1000,A-20261216T120005Z "
        "B-20261216T120006Z\n"}},
      {"exactly the window apart",
       {Echo("A", 0), Echo("B", 2)},
       {"2026-12-16 12:00:00,2,A B,-40.0 -40.0,1000 1000,A-20261216T120000Z B-20261216T120002Z\n"}},
      {"one station alone", {Echo("A", 0), Echo("A", 1), Echo("A", 2)}, {}},
      {"further than the window", {Echo("A", 0), Echo("B", 3)}, {}},
      {"a third station grows it; a member's second echo anchors a group of its own",
       {Echo("B", 10), Echo("A", 11), Echo("C", 12), Echo("A", 12), Echo("D", 14)},
       {"2026-12-16 12:00:10,3,A B C,-40.0 -40.0 -40.0,1000 1000 1000,A-20261216T120011Z "
        "B-20261216T120010Z C-20261216T120012Z\n",
        "2026-12-16 12:00:12,2,A D,-40.0 -40.0,1000 1000,A-20261216T120012Z D-20261216T120014Z\n"}},
      {"a station's earlier echo arriving late takes its place",
       {Echo("A", 0), Echo("B", 2), Echo("B", 1)},
       {"2026-12-16 12:00:00,2,A B,-40.0 -40.0,1000 1000,A-20261216T120000Z B-20261216T120001Z\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Rows(c.echoes), c.rows);
  }
}

// An echo every second, the stations taking turns: the echoes touch one
// another end to end for the whole span.
std::vector<EchoEvent> Dense(int stations, int seconds) {
  std::vector<EchoEvent> echoes;
  for (int s = 0; s < seconds; ++s) {
    // Three stations give A at 0, B at 1, C at 2, A at 3 and so on. Beyond 26 stations the names
    // would run past the letter Z.
    echoes.push_back(Echo(std::string(1, static_cast<char>('A' + s % stations)), s));
  }
  return echoes;
}

std::vector<EchoEvent> Scattered(unsigned seed, int count, int stations, int seconds) {
  std::mt19937 random(seed);
  std::vector<EchoEvent> echoes;
  for (int i = 0; i < count; ++i) {
    // Two draws may hit the same station and second with different peaks, so the list can hold
    // repeats of its own.
    echoes.push_back(Echo(std::string(1, static_cast<char>('A' + random() % stations)),
                          static_cast<std::int64_t>(random() % seconds),
                          -30.0 - static_cast<double>(random() % 20)));
  }
  return echoes;
}

std::vector<EchoEvent> InStartOrder(std::vector<EchoEvent> echoes) {
  std::sort(echoes.begin(), echoes.end(), [](const EchoEvent& a, const EchoEvent& b) {
    // Ties in start go by station name, the same order that picks the anchor of a group.
    return std::tie(a.startUtc, a.station) < std::tie(b.startUtc, b.station);
  });
  return echoes;
}

std::vector<EchoEvent> Shuffled(std::vector<EchoEvent> echoes, unsigned seed) {
  std::mt19937 random(seed);
  // The order a seed gives depends on the standard library, so a test may rely on the echoes being
  // mixed but not on a particular order.
  std::shuffle(echoes.begin(), echoes.end(), random);
  return echoes;
}

// One station's whole backlog after everyone else's echoes, newest first or
// oldest first.
std::vector<EchoEvent> LateStation(std::vector<EchoEvent> echoes, const std::string& station,
                                   bool newestFirst) {
  echoes = InStartOrder(std::move(echoes));
  // The stable form keeps both parts in start order; a plain partition could mix them, and "oldest
  // first" would no longer hold.
  std::stable_partition(echoes.begin(), echoes.end(),
                        [&](const EchoEvent& e) { return e.station != station; });
  // The late station's echoes now run from here to the end. If it has none, this is the end itself
  // and the reversal does nothing.
  const auto late = std::find_if(echoes.begin(), echoes.end(),
                                 [&](const EchoEvent& e) { return e.station == station; });
  if (newestFirst) {
    std::reverse(late, echoes.end());
  }
  return echoes;
}

// Live and offline on the same echoes: the watcher's grouping once every echo
// is in is the offline one, and the lines it hands back are the offline rows,
// each once.
TEST(CoincidenceFinder, LiveEndsWithTheOfflineCoincidencesInAnyArrivalOrder) {
  const std::vector<EchoEvent> scattered = Scattered(7, 80, 4, 300);
  const std::vector<EchoEvent> dense = Dense(3, 400);
  const struct {
    const char* name;
    std::vector<EchoEvent> arrivals;
  } cases[] = {
      {"in start order", InStartOrder(scattered)},
      {"newest first",
       [&] {
         auto e = InStartOrder(scattered);
         std::reverse(e.begin(), e.end());
         return e;
       }()},
      {"shuffled 1", Shuffled(scattered, 1)},
      {"shuffled 2", Shuffled(scattered, 2)},
      {"shuffled 3", Shuffled(scattered, 3)},
      {"a station's backlog late, oldest first", LateStation(scattered, "B", false)},
      {"a station's backlog late, newest first", LateStation(scattered, "C", true)},
      {"dense, in start order", dense},
      {"dense, shuffled", Shuffled(dense, 4)},
      {"dense, a station late", LateStation(dense, "A", false)},
      {"repeats",
       [&] {
         auto e = Shuffled(scattered, 5);
         e.insert(e.end(), scattered.begin(), scattered.begin() + 20);
         return e;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Coincidence> offline = FindCoincidences(c.arrivals);
    ASSERT_GE(offline.size(), 5u);
    CoincidenceFinder finder;
    std::vector<Coincidence> found;
    for (const EchoEvent& e : c.arrivals) {
      finder.Add(e, found);
    }
    std::vector<std::string> offlineRows;
    for (const Coincidence& o : offline) {
      offlineRows.push_back(CoincidenceRow(o));
    }
    std::vector<std::string> heldRows;
    for (const Coincidence& h : finder.Held()) {
      heldRows.push_back(CoincidenceRow(h));
    }
    EXPECT_EQ(heldRows, offlineRows);
    finder.Finish(found);
    std::vector<std::string> rows;
    for (const Coincidence& f : found) {
      rows.push_back(CoincidenceRow(f));
    }
    EXPECT_EQ(rows, offlineRows);
    EXPECT_TRUE(finder.Held().empty());
  }
}

// Echoes that touch end to end were once linked into one coincidence that
// grew for as long as they went on. Each group now spans at most the window,
// with one echo per station.
TEST(CoincidenceFinder, DenseEchoesMakeSmallGroupsWithinTheWindow) {
  for (const double window : {0.0, 2.0, 5.0}) {
    SCOPED_TRACE(window);
    const std::vector<Coincidence> groups = FindCoincidences(Dense(3, 600), window);
    std::size_t members = 0;
    for (const Coincidence& g : groups) {
      std::set<std::string> stations;
      for (const CoincidenceMember& m : g.members) {
        EXPECT_LE(static_cast<double>(m.startUtc - g.startUtc), window);
        EXPECT_GE(m.startUtc, g.startUtc);
        stations.insert(m.station);
      }
      // The set drops repeated names, so equal sizes mean that no station is in the group twice.
      EXPECT_EQ(stations.size(), g.members.size());
      members += g.members.size();
    }
    // With no window, echoes a second apart never coincide; with 2 s each
    // group is three echoes; with 5 s still no more than one per station.
    EXPECT_EQ(groups.size(), window == 0.0 ? 0u : 200u);
    // 200 groups of three use up all 600 echoes, so none is left over or counted in two groups.
    // With 5 s, A at 3 is within reach of A at 0 but its station is taken, and it anchors the next
    // group.
    EXPECT_EQ(members, window == 0.0 ? 0u : 600u);
  }
}

TEST(CoincidenceFinder, DropsRepeatsAndWhatIsBeyondTheHorizon) {
  CoincidenceFinder finder(2.0, 600);
  std::vector<Coincidence> found;
  EXPECT_EQ(finder.Add(Echo("A", 0), found), CoincidenceFinder::Outcome::kAdded);
  EXPECT_EQ(finder.Add(Echo("A", 0, -10.0), found), CoincidenceFinder::Outcome::kDuplicate);
  EXPECT_EQ(finder.Add(Echo("C", 1000), found), CoincidenceFinder::Outcome::kAdded);
  // A backlog inside the horizon still matches; older is refused.
  EXPECT_EQ(finder.Add(Echo("B", 401), found), CoincidenceFinder::Outcome::kAdded);
  EXPECT_EQ(finder.Add(Echo("B", 399), found), CoincidenceFinder::Outcome::kLate);
  EXPECT_EQ(finder.Add(Echo("A", 402), found), CoincidenceFinder::Outcome::kAdded);
  EXPECT_TRUE(found.empty());
  // The clock moving on shows nothing until no echo it takes can reach the
  // group any more; the clock going back changes nothing.
  finder.Advance(kT0 + 401 + 600 + 2, found);
  finder.Advance(kT0, found);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(finder.Add(Echo("C", 399), found), CoincidenceFinder::Outcome::kLate);
  finder.Advance(kT0 + 401 + 600 + 3, found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(CoincidenceRow(found[0]).substr(0, 24), "2026-12-16 12:06:41,2,A ");
  finder.Finish(found);
  EXPECT_EQ(found.size(), 1u);
}

TEST(CoincidenceFinder, MemoryIsBoundedByTheHorizon) {
  CoincidenceFinder finder(2.0, 60);
  std::vector<Coincidence> found;
  for (int s = 0; s < 10000; ++s) {
    finder.Add(Echo(s % 2 ? "A" : "B", s), found);
  }
  EXPECT_LE(finder.HeldEchoes(), 63u);
  // Every pair went out once it could not change, and no other line.
  EXPECT_EQ(found.size(), 5000u - 31u);
}

// Late echoes that change what earlier ones were grouped with: one line for
// each final coincidence, none for a grouping that did not last.
TEST(CoincidenceFinder, LateEchoesGiveOnlyTheFinalLines) {
  const struct {
    const char* name;
    std::vector<EchoEvent> arrivals;
    std::vector<std::string> rows;
  } cases[] = {
      {"B2 and A3, then A1 takes B2 from A3",
       {Echo("B", 2), Echo("A", 3), Echo("A", 1)},
       {"2026-12-16 12:00:01,2,A B,-40.0 -40.0,1000 1000,A-20261216T120001Z "
        "B-20261216T120002Z\n"}},
      {"A0 takes B2; A6 and B8; C4 late takes A6 and leaves B8 alone",
       {Echo("A", 0), Echo("B", 2), Echo("A", 6), Echo("B", 8), Echo("C", 4)},
       {"2026-12-16 12:00:00,2,A B,-40.0 -40.0,1000 1000,A-20261216T120000Z "
        "B-20261216T120002Z\n",
        "2026-12-16 12:00:04,2,A C,-40.0 -40.0,1000 1000,A-20261216T120006Z "
        "C-20261216T120004Z\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Rows(c.arrivals), c.rows);
    EXPECT_EQ(OfflineRows(c.arrivals), c.rows);
  }
}

// 1,200 echoes of two stations taking turns pair up; one late echo before
// them all shifts every pair. The late echo hands back nothing by itself, and
// in the end there is one line per final pair.
TEST(CoincidenceFinder, ALateEchoBeforeManyGroupsGivesNoLinesOfItsOwn) {
  std::vector<EchoEvent> arrivals;
  for (int s = 0; s < 1200; ++s) {
    arrivals.push_back(Echo(s % 2 ? "B" : "A", s));
  }
  CoincidenceFinder finder(2.0, 3600);
  std::vector<Coincidence> found;
  for (const EchoEvent& e : arrivals) {
    finder.Add(e, found);
  }
  EXPECT_TRUE(found.empty());
  ASSERT_EQ(finder.Held().size(), 600u);
  EXPECT_EQ(finder.Add(Echo("B", -1), found), CoincidenceFinder::Outcome::kAdded);
  EXPECT_TRUE(found.empty());
  arrivals.push_back(Echo("B", -1));
  // B-1 and A0, B1 and A2, …, B1197 and A1198; B1199 alone.
  ASSERT_EQ(finder.Held().size(), 600u);
  finder.Advance(kT0 + 1199 + 3600 + 3, found);
  std::vector<std::string> rows;
  for (const Coincidence& c : found) {
    rows.push_back(CoincidenceRow(c));
  }
  EXPECT_EQ(rows, OfflineRows(arrivals));
  EXPECT_EQ(rows.front().substr(0, 25), "2026-12-16 11:59:59,2,A B");
  finder.Finish(found);
  EXPECT_EQ(found.size(), 600u);
}

// Stations far apart cannot hear one meteor: A, B 300 km north of it, C
// 2,000 km north of A and D 600 km north of A. Live (in every arrival order)
// and offline alike, a group holds only stations near each other.
TEST(CoincidenceFinder, GroupsOnlyStationsWithinTheDistance) {
  // A degree of latitude is kEarthRadiusKm * pi / 180 km.
  const double kmPerDegree = kEarthRadiusKm * 3.14159265358979323846 / 180.0;
  StationRegistry registry;
  registry.Place("A", {50.0, 4.0});
  registry.Place("B", {50.0 + 300 / kmPerDegree, 4.0});
  registry.Place("C", {50.0 + 2000 / kmPerDegree, 4.0});
  registry.Place("D", {50.0 + 600 / kmPerDegree, 4.0});
  // X has no known position: it is grouped as if near every station.
  EXPECT_NEAR(GreatCircleKm(*registry.PositionOf("A"), *registry.PositionOf("C")), 2000.0, 1e-6);
  // Paris to London, as the haversine gives it on the mean radius.
  EXPECT_NEAR(GreatCircleKm({48.8566, 2.3522}, {51.5074, -0.1278}), 343.6, 0.5);
  EXPECT_NEAR(GreatCircleKm({0.0, 179.5}, {0.0, -179.5}), kmPerDegree, 1e-6);

  const struct {
    const char* name;
    double maxKm;
    std::vector<EchoEvent> echoes;
    std::vector<std::string> stations;  // of each coincidence, by start
  } cases[] = {
      {"300 km: grouped", 1000, {Echo("A", 0), Echo("B", 1)}, {"A B"}},
      {"2,000 km: never grouped", 1000, {Echo("A", 0), Echo("C", 1)}, {}},
      {"2,000 km with a third near one of them",
       1000,
       {Echo("A", 0), Echo("C", 0), Echo("B", 1)},
       {"A B"}},
      {"near each other, not near the anchor",
       500,
       {Echo("A", 0), Echo("D", 1), Echo("B", 2)},
       {"A B"}},
      {"the far one anchors a group of its own",
       500,
       {Echo("A", 0), Echo("B", 1), Echo("D", 1), Echo("B", 2)},
       {"A B", "B D"}},
      {"no position: near every station",
       1000,
       {Echo("A", 0), Echo("C", 1), Echo("X", 1)},
       {"A X"}},
      {"no distance at all", 0, {Echo("A", 0), Echo("B", 1), Echo("X", 1)}, {"A X"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StationsNear near = registry.Near(c.maxKm);
    std::vector<std::string> offline;
    for (const Coincidence& found : FindCoincidences(c.echoes, kDefaultWindowS, near)) {
      std::string stations;
      for (const CoincidenceMember& m : found.members) {
        stations += (stations.empty() ? "" : " ") + m.station;
      }
      offline.push_back(stations);
    }
    EXPECT_EQ(offline, c.stations);
    std::vector<std::string> expected;
    for (const Coincidence& found : FindCoincidences(c.echoes, kDefaultWindowS, near)) {
      expected.push_back(CoincidenceRow(found));
    }
    std::vector<EchoEvent> order = c.echoes;
    std::sort(order.begin(), order.end(), [](const EchoEvent& a, const EchoEvent& b) {
      return std::tie(a.startUtc, a.station) < std::tie(b.startUtc, b.station);
    });
    do {
      CoincidenceFinder finder(kDefaultWindowS, kDefaultHorizonMin * 60, near);
      EXPECT_EQ(Rows(finder, order), expected);
    } while (std::next_permutation(
        order.begin(), order.end(), [](const EchoEvent& a, const EchoEvent& b) {
          return std::tie(a.startUtc, a.station) < std::tie(b.startUtc, b.station);
        }));
  }
}

// One station cannot take the room of all the others, and a station taken
// out leaves the grouping the other echoes alone give.
TEST(CoincidenceFinder, OneStationsEchoesAreBoundedAndCanBeWithdrawn) {
  CoincidenceFinder finder(kDefaultWindowS, 24 * 3600);
  std::vector<Coincidence> out;
  for (std::size_t i = 0; i < kMostHeldEchoesPerStation; ++i) {
    ASSERT_EQ(finder.Add(Echo("R", static_cast<std::int64_t>(i)), out),
              CoincidenceFinder::Outcome::kAdded);
  }
  EXPECT_EQ(finder.Add(Echo("R", 30000), out), CoincidenceFinder::Outcome::kStationFull);
  EXPECT_EQ(finder.Add(Echo("A", 10), out), CoincidenceFinder::Outcome::kAdded);
  EXPECT_EQ(finder.Add(Echo("B", 11), out), CoincidenceFinder::Outcome::kAdded);
  EXPECT_EQ(finder.Add(Echo("A", 12), out), CoincidenceFinder::Outcome::kAdded);
  // R@10 holds A@10 and B@11: without R, A@10 and B@11 are one coincidence.
  finder.Withdraw("R");
  EXPECT_EQ(finder.HeldEchoes(), 3u);
  EXPECT_EQ(finder.Add(Echo("R", 30000), out), CoincidenceFinder::Outcome::kAdded);
  finder.Finish(out);
  std::vector<std::string> rows;
  for (const Coincidence& c : out) {
    rows.push_back(CoincidenceRow(c));
  }
  EXPECT_EQ(rows, OfflineRows({Echo("A", 10), Echo("B", 11), Echo("A", 12), Echo("R", 30000)}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].find(",2,A B,"), std::string::npos) << rows[0];
}

TEST(Coincidence, MessageReadsBackAndIsCheckedStrictly) {
  Coincidence c;
  c.members = {{"A", "A-20261216T120005Z", kT0 + 5, -40.5, 1000},
               {"B", "B-20261216T120006Z", kT0 + 6, -35.0, 1010}};
  c.startUtc = kT0 + 5;
  const std::string json = CoincidenceJson(c);
  const Coincidence back = ParseCoincidence(json);
  EXPECT_EQ(CoincidenceRow(back), CoincidenceRow(c));

  // Changes the first match only. A text that is not found fails the test, so a case cannot go
  // stale and pass the good message on unchanged.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string m = json;
    const auto at = m.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return m.replace(at, from.size(), to);
  };
  // Most cases make one field disagree with the others, such as a count of 3 beside two members.
  // The start_utc case includes "station_count" in its search text to reach the group's own start
  // and not a member's.
  for (const std::string& bad : {
           with("\"station_count\":2", "\"station_count\":3"),
           with("[\"A\",\"B\"]", "[\"A\",\"C\"]"),
           with("\"id\":\"A-20261216T120005Z\"", "\"id\":\"B-20261216T120005Z\""),
           with("\"station\":\"B\"", "\"station\":\"A\""),  // a station twice
           with("\"start_utc\":\"2026-12-16T12:00:05Z\",\"station_count\"",
                "\"start_utc\":\"2026-12-16T12:00:06Z\",\"station_count\""),
           with("\"peak_hz\":1010", "\"peak_hz\":1010,\"x\":1"),
           std::string("{\"members\":[]}"),
       }) {
    EXPECT_THROW(ParseCoincidence(bad), NetworkMessageError) << bad;
  }
}

}  // namespace
}  // namespace orvake
