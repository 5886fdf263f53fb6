#include "app/WebStatusFeed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "echo/EchoFanOut.h"
#include "spectrum/EchoLevel.h"

namespace orvake {
namespace {

using namespace std::chrono_literals;

DetectorReading Reading(bool counted, double level, int maxIndex = 220) {
  DetectorReading r;
  r.counted = counted;
  r.bandLevel = level;
  r.d = static_cast<int>(level);
  r.aboveThreshold = r.d >= orvake::kEchoThresholdDb;
  r.maxIndex = maxIndex;
  return r;
}

// The feed as the station wires it: a sink behind the station's one echo
// tracker, told each block as it is handed over at `now` and each reading of
// that block.
class WiredFeed {
 public:
  explicit WiredFeed(WebStatusFeed& feed) { echoes_.Add(feed); }
  void OnBlock(TimePoint now) {
    now_ = now;
    echoes_.Block(BlockEvent{0, {}, now - kBlockDuration, &spectrum_});
  }
  void OnDetector(const DetectorReading& reading) { echoes_.Second(reading, now_); }

 private:
  EchoFanOut echoes_;
  BlockSpectrum spectrum_{};
  TimePoint now_{};
};

// The page's last echo and counts follow the same echo tracker as the logs:
// a running echo grows second by second and keeps its strongest second; it
// stays the last echo once it ends; a new one replaces it. Echoes are counted
// in the UTC hour in which they start, and the ended ones are listed.
TEST(WebStatusFeed, LastEchoFollowsTheLogsEchoTracker) {
  web::StatusBoard board;
  WebStatusFeed feed(board, "1.0.0", "pulse", "/nonexistent");
  WiredFeed wired(feed);
  const TimePoint hour = std::chrono::floor<std::chrono::hours>(std::chrono::system_clock::now());
  TimePoint t = hour + 10min;
  feed.Begin(t);
  const auto second = [&](const DetectorReading& r) {
    wired.OnBlock(t);
    wired.OnBlock(t + 500ms);
    t += 500ms;
    wired.OnDetector(r);
    t += 500ms;
  };
  EXPECT_FALSE(feed.LastEcho().has_value());
  second(Reading(false, 3.0));
  EXPECT_FALSE(feed.LastEcho().has_value()) << "a quiet second is no echo";

  // Each block is handed over at its end: the second began half a second
  // before its first block came.
  const TimePoint start = t - 500ms;
  second(Reading(true, 12.0, 210));
  ASSERT_TRUE(feed.LastEcho().has_value());
  EXPECT_EQ(feed.LastEcho()->start, start);
  EXPECT_EQ(feed.LastEcho()->durationS, 1);
  second(Reading(false, 25.5, 220));  // still above the threshold, stronger
  second(Reading(false, 14.0, 230));
  EXPECT_EQ(feed.LastEcho()->durationS, 3);
  EXPECT_DOUBLE_EQ(feed.LastEcho()->peakDb, 25.5);
  EXPECT_EQ(feed.LastEcho()->peakHz, 2 * (kFirstPeakBin + 220));
  EXPECT_TRUE(board.RecentEchoes(t, 1h).empty()) << "listed before it ended";

  second(Reading(false, 4.0));  // ends it
  ASSERT_TRUE(feed.LastEcho().has_value());
  EXPECT_EQ(feed.LastEcho()->durationS, 3);
  const auto listed = board.RecentEchoes(t, 1h);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].startUtc, start);
  EXPECT_EQ(listed[0].durationS, 3);

  // A new echo that starts right as one runs replaces it at once.
  second(Reading(true, 11.0));
  second(Reading(true, 30.0));
  EXPECT_EQ(feed.LastEcho()->durationS, 1);
  EXPECT_DOUBLE_EQ(feed.LastEcho()->peakDb, 30.0);
  EXPECT_EQ(board.RecentEchoes(t, 1h).size(), 2u);

  const auto hours = board.Hours(hour, hour + 1h);
  ASSERT_EQ(hours.size(), 1u);
  EXPECT_EQ(hours.begin()->second.echoes, 3);
  EXPECT_EQ(hours.begin()->second.halfSeconds, 2 * 7);
}

// The classes the logs decide reach the echo's row and the last echo, and
// the meteors among them are counted; a class for an echo that is no longer
// the last changes only its row.
TEST(WebStatusFeed, ClassesMarkTheRowAndTheLastEchoAndCountTheMeteors) {
  web::StatusBoard board;
  WebStatusFeed feed(board, "1.0.0", "pulse", "/nonexistent");
  WiredFeed wired(feed);
  TimePoint t = std::chrono::floor<std::chrono::hours>(std::chrono::system_clock::now()) + 5min;
  feed.Begin(t);
  const auto second = [&](const DetectorReading& r) {
    wired.OnBlock(t);
    wired.OnBlock(t + 500ms);
    t += 500ms;
    wired.OnDetector(r);
    t += 500ms;
  };
  second(Reading(true, 20.0));
  second(Reading(false, 3.0));
  const Echo first{t - 2500ms, 1, 20.0, 220};  // each second begins 500 ms before its block
  second(Reading(true, 15.0));
  second(Reading(false, 3.0));
  const Echo last{t - 2500ms, 1, 15.0, 220};
  ASSERT_EQ(board.RecentEchoes(t, 1h).size(), 2u);

  feed.OnClassified(first, EchoVerdict{EchoClass::kUnderdense, 0.8});
  ASSERT_TRUE(feed.LastEcho().has_value());
  EXPECT_TRUE(feed.LastEcho()->kind.empty()) << "the last echo is another one";
  EXPECT_EQ(feed.MeteorsTotal(), 1);
  feed.OnClassified(last, EchoVerdict{EchoClass::kCarrier, 0.6});
  EXPECT_EQ(feed.MeteorsTotal(), 1) << "a carrier is no meteor";
  EXPECT_EQ(feed.LastEcho()->kind, "carrier");
  EXPECT_DOUBLE_EQ(feed.LastEcho()->confidence, 0.6);
  const auto listed = board.RecentEchoes(t, 1h);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].kind, "carrier");
  EXPECT_EQ(listed[1].kind, "underdense");
  EXPECT_DOUBLE_EQ(listed[1].confidence, 0.8);
}

// Before the first Start nothing is counted, as in the hourly log.
TEST(WebStatusFeed, NothingIsCountedBeforeTheFirstStart) {
  web::StatusBoard board;
  WebStatusFeed feed(board, "1.0.0", "pulse", "/nonexistent");
  WiredFeed wired(feed);
  const TimePoint t = std::chrono::system_clock::now();
  wired.OnBlock(t);
  wired.OnDetector(Reading(true, 15.0));
  EXPECT_TRUE(board.Hours(t - 2h, t + 2h).empty());
  EXPECT_TRUE(feed.LastEcho().has_value()) << "the echo itself is still shown";
}

}  // namespace
}  // namespace orvake
