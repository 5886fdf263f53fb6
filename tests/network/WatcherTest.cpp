#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "network/Printable.h"
#include "network/Watcher.h"
#include "network/WatcherJournal.h"

namespace orvake {
namespace {

namespace fs = std::filesystem;
using network::CoincidenceWatch;
using network::kNoisyFloorEchoes;
using network::Printable;
using network::TakeoverWatch;

constexpr std::int64_t kT0 = 1797422400;  // 2026-12-16 12:00:00 UTC

TEST(Printable, ControlCharactersFromTheNetworkAreEscaped) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text, \"quoted\" and \\ kept", "plain text, \"quoted\" and \\ kept"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"a\r\norvake-network: stopped: forged", "a\\x0d\\x0aorvake-network: stopped: forged"},
      {std::string("nul\0tab\tdel\x7f", 12), "nul\\x00tab\\x09del\\x7f"},
      {"C1 CSI \xc2\x9b"
       "31m",
       "C1 CSI \\xc2\\x9b31m"},
      {"Liège, \xc2\xa0no-break space", "Liège, \xc2\xa0no-break space"},
      {"torn UTF-8 \xc2", "torn UTF-8 \xc2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Printable(c.in), c.out) << c.out;
    // Printing twice changes nothing more.
    EXPECT_EQ(Printable(Printable(c.in)), c.out);
  }
}

TEST(TakeoverWatch, SessionsEndedRightAfterTheLoginAreToldAsATakeover) {
  using namespace std::chrono_literals;
  TakeoverWatch takeover("orvake-network-watch-w", "w");
  auto t = TakeoverWatch::Clock::time_point{} + 1h;
  // A long session lost, then one short one: an outage, not a takeover.
  takeover.Connected(t);
  t += 5min;
  EXPECT_FALSE(takeover.Disconnected(t));
  takeover.Connected(t += 2s);
  EXPECT_FALSE(takeover.Disconnected(t += 2s));
  takeover.Connected(t += 2s);
  const auto line = takeover.Disconnected(t += 2s);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line,
            "another client with the same id 'orvake-network-watch-w' took the session at the "
            "broker (it ended 2 times in a row within seconds of the login): only one watcher "
            "with --user 'w' can run at a time");
  // Told again only after a while, however often it goes on.
  for (int i = 0; i < 100; ++i) {
    takeover.Connected(t += 2s);
    const bool told = takeover.Disconnected(t += 2s).has_value();
    EXPECT_FALSE(told) << i;
  }
  t += TakeoverWatch::kRetell;
  takeover.Connected(t);
  EXPECT_TRUE(takeover.Disconnected(t += 1s));
  // A loss without a session before it (the broker never let it in) is not one.
  EXPECT_FALSE(takeover.Disconnected(t += 1s));
}

std::string EchoMessage(const std::string& station, std::int64_t second) {
  EchoEvent e;
  e.station = station;
  e.startUtc = kT0 + second;
  e.peakDb = -40.0;
  e.peakHz = 1000;
  e.clock.synchronised = true;
  return EchoEventJson(e);
}

class CoincidenceWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("orvake-watch-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    options_.outDir = dir_.string();
    options_.horizonMin = 10;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Csv() const {
    std::ifstream in(dir_ / "coincidences-2026-12.csv");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
  network::WatchOptions options_;
  std::vector<std::string> published_;
  std::vector<std::string> said_;
};

// B@t+2 and A@t+3, then A@t+1 takes B@t+2: nothing is written or published
// while the grouping can change, then the one final line.
TEST_F(CoincidenceWatchTest, ALateEchoLeavesOneLineForTheFinalCoincidence) {
  CoincidenceWatch watch(
      options_, [&](const std::string& p) { published_.push_back(p); },
      [&](const std::string& l) { said_.push_back(l); });
  const std::int64_t now = kT0 + 10;
  watch.OnMessage("orvake/v1/B/echo", EchoMessage("B", 2), now);
  watch.OnMessage("orvake/v1/A/echo", EchoMessage("A", 3), now);
  watch.OnMessage("orvake/v1/A/echo", EchoMessage("A", 1), now);
  watch.Tick(kT0 + 1 + 600 + 2);
  EXPECT_TRUE(published_.empty());
  EXPECT_EQ(watch.Coincidences(), 0u);
  // One second later no echo the watcher takes can reach A@t+1's group.
  watch.Tick(kT0 + 1 + 600 + 3);
  const std::string line =
      "2026-12-16 12:00:01,2,A B,-40.0 -40.0,1000 1000,A-20261216T120001Z B-20261216T120002Z\n";
  EXPECT_EQ(Csv(), std::string(kCoincidenceHeader) + line);
  ASSERT_EQ(published_.size(), 1u);
  const Coincidence told = ParseCoincidence(published_[0]);
  EXPECT_EQ(CoincidenceRow(told), line);
  // An echo older than the horizon cannot change it any more: it is dropped.
  watch.OnMessage("orvake/v1/C/echo", EchoMessage("C", 2), kT0 + 1 + 600 + 3);
  EXPECT_EQ(watch.Dropped(), 1u);
  watch.Finish();
  EXPECT_EQ(published_.size(), 1u);
  EXPECT_TRUE(said_.size() == 1 && said_[0].find("older than the horizon") != std::string::npos);
}

// The watcher stops: what is open goes out as it stands, once.
TEST_F(CoincidenceWatchTest, FinishWritesTheOpenCoincidences) {
  options_.horizonMin = 30;
  CoincidenceWatch watch(
      options_, [&](const std::string& p) { published_.push_back(p); },
      [&](const std::string& l) { said_.push_back(l); });
  for (int s = 0; s < 1200; ++s) {
    watch.OnMessage(s % 2 ? "orvake/v1/B/echo" : "orvake/v1/A/echo",
                    EchoMessage(s % 2 ? "B" : "A", s), kT0 + 1200);
  }
  watch.OnMessage("orvake/v1/B/echo", EchoMessage("B", -1), kT0 + 1200);
  EXPECT_TRUE(published_.empty());
  watch.Finish();
  watch.Finish();
  EXPECT_EQ(published_.size(), 600u);
  EXPECT_EQ(watch.Coincidences(), 600u);
  const std::string csv = Csv();
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 601);
  EXPECT_TRUE(csv.find("\n2026-12-16 11:59:59,2,A B,") != std::string::npos);
}

// A message key with control characters is told escaped.
TEST_F(CoincidenceWatchTest, DroppedMessagesAreToldWithoutControlCharacters) {
  CoincidenceWatch watch(
      options_, [&](const std::string& p) { published_.push_back(p); },
      [&](const std::string& l) { said_.push_back(l); });
  watch.OnMessage("orvake/v1/A/echo", "{\"\\u001b[31mx\\r\\norvake-network: stopped: 0\":1}", kT0);
  ASSERT_EQ(said_.size(), 1u);
  EXPECT_EQ(said_[0],
            "message dropped (echo message: unknown field \"\\x1b[31mx\\x0d\\x0aorvake-network: "
            "stopped: 0\"); 1 dropped so far");
}

// The watcher is killed (its objects never finish) and started again on the
// same folder: what it held is taken back, so its CSV is what the grouping of
// all the echoes gives, each line once, whenever the crash came.
TEST_F(CoincidenceWatchTest, AKilledWatcherTakesBackWhatItHeld) {
  struct Arrival {
    std::string station;
    int second;
  };
  const struct {
    const char* name;
    std::vector<Arrival> before, after;  // the crash comes between them
    bool tickBefore;  // the watcher's clock passed the first group before the crash
    // What the crash did to the journal's end: cut off the last W line, or
    // tear a line.
    bool cutLastWritten;
    bool tornLine;
  } cases[] = {
      {"a held pair, then a third station", {{"A", 1}, {"B", 2}}, {{"C", 3}}, false, false, false},
      {"a pair written before the crash", {{"A", 1}, {"B", 2}}, {{"A", 2000}}, true, false, false},
      {"the crash came between the row and its W line",
       {{"A", 1}, {"B", 2}},
       {{"A", 2000}},
       true,
       true,
       false},
      {"a torn line", {{"B", 2}, {"A", 3}}, {{"A", 1}, {"C", 2}}, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::vector<EchoEvent> all;
    auto send = [&](CoincidenceWatch& w, const Arrival& a) {
      const std::string m = EchoMessage(a.station, a.second);
      all.push_back(ParseEchoEvent(m));
      w.OnMessage("orvake/v1/" + a.station + "/echo", m, kT0 + 10);
    };
    {
      CoincidenceWatch first(
          options_, [](const std::string&) {}, [](const std::string&) {});
      for (const Arrival& a : c.before) {
        send(first, a);
      }
      if (c.tickBefore) {
        first.Tick(kT0 + 1 + 600 + 3);
        ASSERT_EQ(first.Coincidences(), 1u);
      }
    }  // killed: no Finish
    const fs::path journal = dir_ / network::kJournalName;
    ASSERT_TRUE(fs::exists(journal));
    if (c.cutLastWritten || c.tornLine) {
      std::ifstream in(journal);
      std::string text(std::istreambuf_iterator<char>(in), {});
      in.close();
      if (c.cutLastWritten) {
        const auto w = text.rfind("\nW ");
        ASSERT_NE(w, std::string::npos);
        text.erase(w + 1, text.find('\n', w + 1) - w);
      }
      if (c.tornLine) {
        text += "E A 17974";
      }
      std::ofstream(journal, std::ios::trunc) << text;
    }
    said_.clear();
    CoincidenceWatch second(
        options_, [&](const std::string& p) { published_.push_back(p); },
        [&](const std::string& l) { said_.push_back(l); });
    ASSERT_FALSE(said_.empty());
    EXPECT_NE(said_[0].find("took back"), std::string::npos) << said_[0];
    EXPECT_EQ(said_[0].find("unreadable") != std::string::npos, c.tornLine) << said_[0];
    for (const Arrival& a : c.after) {
      send(second, a);
    }
    second.Finish();
    std::string expected = kCoincidenceHeader;
    for (const Coincidence& found : FindCoincidences(all)) {
      expected += CoincidenceRow(found);
    }
    EXPECT_EQ(Csv(), expected);
    // A clean stop leaves nothing to take back.
    said_.clear();
    CoincidenceWatch third(
        options_, [](const std::string&) {}, [&](const std::string& l) { said_.push_back(l); });
    EXPECT_TRUE(said_.empty());
  }
}

// The watcher learns where stations are from their retained status: A and B
// 300 km apart are grouped, C 2,000 km away is not; a status that is not one
// is dropped, and an offline status keeps the position.
TEST_F(CoincidenceWatchTest, StatusPositionsKeepFarStationsApart) {
  CoincidenceWatch watch(
      options_, [&](const std::string& p) { published_.push_back(p); },
      [&](const std::string& l) { said_.push_back(l); });
  auto status = [](const std::string& s, double lat) {
    return "{\"station\":\"" + s +
           "\",\"state\":\"online\",\"observer\":\"o\",\"latitude\":" + std::to_string(lat) +
           ",\"longitude\":4.000000,\"frequency\":\"\",\"version\":\"1\"}";
  };
  watch.OnMessage("orvake/v1/A/status", status("A", 50.0), kT0);
  watch.OnMessage("orvake/v1/B/status", status("B", 52.698), kT0);  // 300 km
  watch.OnMessage("orvake/v1/C/status", status("C", 67.987), kT0);  // 2,000 km
  watch.OnMessage("orvake/v1/C/status", "{\"station\":\"C\",\"state\":\"offline\"}", kT0);
  watch.OnMessage("orvake/v1/D/status", status("E", 50.0), kT0);  // another's status
  EXPECT_EQ(watch.Dropped(), 1u);
  ASSERT_TRUE(watch.Registry().PositionOf("C"));
  EXPECT_FALSE(watch.Registry().Stations().at("C").online);
  watch.OnMessage("orvake/v1/A/echo", EchoMessage("A", 1), kT0 + 10);
  watch.OnMessage("orvake/v1/C/echo", EchoMessage("C", 1), kT0 + 10);
  watch.OnMessage("orvake/v1/B/echo", EchoMessage("B", 2), kT0 + 10);
  watch.OnMessage("orvake/v1/C/echo", EchoMessage("C", 20), kT0 + 10);
  watch.OnMessage("orvake/v1/A/echo", EchoMessage("A", 21), kT0 + 10);
  watch.Finish();
  EXPECT_EQ(Csv(), std::string(kCoincidenceHeader) +
                       "2026-12-16 12:00:01,2,A B,-40.0 -40.0,1000 1000,A-20261216T120001Z "
                       "B-20261216T120002Z\n");
  // Started again, the watcher knows where the stations are before any
  // status comes, so what it takes back groups as before.
  CoincidenceWatch again(
      options_, [](const std::string&) {}, [](const std::string&) {});
  const auto c = again.Registry().PositionOf("C");
  ASSERT_TRUE(c);
  EXPECT_NEAR(c->latitudeDeg, 67.987, 1e-9);
  EXPECT_FALSE(again.Registry().PositionOf("E"));
}

// A station that floods the watcher (600 echoes, one a second, in the span of
// the others' few) goes on the watch list with one line, and no coincidence
// holds it: the lone echoes of A stay lone, A+B stays A+B. It leaves the
// list once its rate is back to the network's.
TEST_F(CoincidenceWatchTest, AFloodingStationIsKeptOutOfCoincidences) {
  options_.horizonMin = 60;
  CoincidenceWatch watch(
      options_, [&](const std::string& p) { published_.push_back(p); },
      [&](const std::string& l) { said_.push_back(l); });
  const std::int64_t now = kT0 + 1200;
  for (int s = 0; s < 1200; s += 60) {
    watch.OnMessage("orvake/v1/A/echo", EchoMessage("A", s), now);  // alone
    watch.OnMessage("orvake/v1/A/echo", EchoMessage("A", s + 30), now);
    watch.OnMessage("orvake/v1/B/echo", EchoMessage("B", s + 31), now);
  }
  for (int s = 0; s < 600; ++s) {
    watch.OnMessage("orvake/v1/R/echo", EchoMessage("R", s), now);
  }
  const auto listed = std::count_if(said_.begin(), said_.end(), [](const std::string& l) {
    return l.find("station R is on the watch list") != std::string::npos;
  });
  EXPECT_EQ(listed, 1);
  EXPECT_EQ(watch.Dropped(), 0u);
  EXPECT_EQ(watch.WatchListed(), 600u - kNoisyFloorEchoes);
  // Quiet again a while later: off the list, and grouped as any station.
  watch.OnMessage("orvake/v1/R/echo", EchoMessage("R", 2000), now);
  watch.OnMessage("orvake/v1/A/echo", EchoMessage("A", 2001), now);
  EXPECT_NE(said_.back().find("station R is off the watch list"), std::string::npos)
      << said_.back();
  watch.Finish();
  const std::string csv = Csv();
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 20 + 1) << csv;
  // R is in one coincidence only: the one after it left the list.
  std::size_t withR = 0;
  for (auto at = csv.find(" R-"); at != std::string::npos; at = csv.find(" R-", at + 1)) {
    ++withR;
  }
  EXPECT_EQ(withR, 1u) << csv;
  EXPECT_NE(csv.find(",2,A R,-40.0 -40.0,1000 1000,A-20261216T123321Z"), std::string::npos);
}

// The horizon bounds echoes ahead of the watcher's clock as it bounds late
// ones: one echo far ahead cannot push every real echo out.
TEST_F(CoincidenceWatchTest, TheHorizonBoundsFutureEchoes) {
  options_.horizonMin = 5;
  CoincidenceWatch watch(
      options_, [&](const std::string& p) { published_.push_back(p); },
      [&](const std::string& l) { said_.push_back(l); });
  watch.OnMessage("orvake/v1/R/echo", EchoMessage("R", 590), kT0);
  EXPECT_EQ(watch.Dropped(), 1u);
  ASSERT_EQ(said_.size(), 1u);
  EXPECT_NE(said_[0].find("further in the future than the horizon"), std::string::npos);
  watch.OnMessage("orvake/v1/A/echo", EchoMessage("A", 1), kT0);
  watch.OnMessage("orvake/v1/B/echo", EchoMessage("B", 2), kT0);
  watch.OnMessage("orvake/v1/R/echo", EchoMessage("R", 299), kT0);  // within it
  EXPECT_EQ(watch.Dropped(), 1u);
  watch.Finish();
  EXPECT_NE(Csv().find(",2,A B,"), std::string::npos);
}

}  // namespace
}  // namespace orvake
