#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "network/CoincidenceFinder.h"

namespace orvake {
namespace {

constexpr std::int64_t kT0 = 1797422400;  // 2026-12-16 12:00:00 UTC

EchoEvent Echo(const std::string& station, std::int64_t second, double peakDb = -40.0) {
  EchoEvent e;
  e.station = station;
  e.startUtc = kT0 + second;
  e.peakDb = peakDb;
  e.peakHz = 1000;
  return e;
}

std::vector<std::string> Rows(CoincidenceFinder& finder, const std::vector<EchoEvent>& echoes) {
  std::vector<std::string> rows;
  std::vector<Coincidence> found;
  for (const EchoEvent& e : echoes) {
    found.clear();
    finder.Add(e, found);
    for (const Coincidence& c : found) {
      rows.push_back(CoincidenceRow(c));
    }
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
      {"a third station grows it, a second echo of a member does not",
       {Echo("B", 10), Echo("A", 11), Echo("A", 12), Echo("C", 13)},
       {"2026-12-16 12:00:10,2,A B,-40.0 -40.0,1000 1000,A-20261216T120011Z B-20261216T120010Z\n",
        "2026-12-16 12:00:10,3,A B C,-40.0 -40.0 -40.0,1000 1000 1000,A-20261216T120011Z "
        "B-20261216T120010Z C-20261216T120013Z\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Rows(c.echoes), c.rows);
  }
}

// The coincidences as they stand once every echo is in.
std::vector<std::string> Final(const std::vector<EchoEvent>& echoes) {
  CoincidenceFinder finder;
  Rows(finder, echoes);
  std::vector<std::string> rows;
  for (const Coincidence& c : finder.Held()) {
    rows.push_back(CoincidenceRow(c));
  }
  return rows;
}

TEST(CoincidenceFinder, ArrivalOrderDoesNotChangeTheCoincidences) {
  std::vector<EchoEvent> echoes;
  std::mt19937 random(7);
  for (int i = 0; i < 60; ++i) {
    echoes.push_back(Echo(std::string(1, static_cast<char>('A' + random() % 4)),
                          static_cast<std::int64_t>(random() % 300),
                          -30.0 - static_cast<double>(random() % 20)));
  }
  std::sort(echoes.begin(), echoes.end(), [](const EchoEvent& a, const EchoEvent& b) {
    return std::tie(a.startUtc, a.station) < std::tie(b.startUtc, b.station);
  });
  const std::vector<std::string> inOrder = Final(echoes);
  ASSERT_GE(inOrder.size(), 5u);
  // In start order, as offline, each coincidence's last row is its final form.
  const std::vector<std::string> rows = Rows(echoes);
  for (const std::string& row : inOrder) {
    EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row;
  }
  for (int round = 0; round < 20; ++round) {
    std::shuffle(echoes.begin(), echoes.end(), random);
    EXPECT_EQ(Final(echoes), inOrder);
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
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(finder.Add(Echo("A", 402), found), CoincidenceFinder::Outcome::kAdded);
  EXPECT_EQ(found.size(), 1u);
}

TEST(CoincidenceFinder, MemoryIsBoundedByTheHorizon) {
  CoincidenceFinder finder(2.0, 60);
  std::vector<Coincidence> found;
  for (int s = 0; s < 10000; ++s) {
    finder.Add(Echo(s % 2 ? "A" : "B", s), found);
  }
  EXPECT_LE(finder.HeldEchoes(), 62u);
}

TEST(CoincidenceFinder, LateEchoJoiningTwoCoincidencesGivesOneRow) {
  const std::vector<std::string> rows =
      Rows({Echo("A", 0), Echo("B", 2), Echo("A", 6), Echo("B", 8), Echo("C", 4)});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].substr(0, 31), "2026-12-16 12:00:00,3,A B C,-40");
}

TEST(Coincidence, MessageReadsBackAndIsCheckedStrictly) {
  Coincidence c;
  c.members = {{"A", "A-20261216T120005Z", kT0 + 5, -40.5, 1000},
               {"B", "B-20261216T120006Z", kT0 + 6, -35.0, 1010}};
  c.startUtc = kT0 + 5;
  const std::string json = CoincidenceJson(c);
  const Coincidence back = ParseCoincidence(json);
  EXPECT_EQ(CoincidenceRow(back), CoincidenceRow(c));

  auto with = [&](const std::string& from, const std::string& to) {
    std::string m = json;
    const auto at = m.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return m.replace(at, from.size(), to);
  };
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
