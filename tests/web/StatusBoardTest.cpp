#include "web/StatusBoard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "web/WebPages.h"

namespace orvake::web {
namespace {

using namespace std::chrono_literals;

// A station whose thread stops publishing while it records (hung on a file,
// a lock, a slow disk) is shown as not responding and not recording, with
// the age of its last block; one that was stopped, or whose input is lost,
// says so itself and is not called stale.
TEST(StatusBoardStaleness, AStationThatStopsPublishingIsShownAsNotResponding) {
  const struct {
    const char* what;
    bool recording;
    bool inputLost;
    bool stale;
  } cases[] = {
      {"recording", true, false, true},
      {"stopped", false, false, false},
      {"input lost", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StatusBoard board(300ms);
    StationStatus published;
    published.recording = c.recording;
    if (c.inputLost) {
      published.inputLostSince = std::chrono::system_clock::now();
    }
    board.Publish(published);
    const StationStatus fresh = board.Status();
    EXPECT_FALSE(fresh.stale);
    EXPECT_EQ(fresh.recording, c.recording);
    EXPECT_EQ(fresh.lastBlockAge, 0s);

    std::this_thread::sleep_for(1100ms);
    const StationStatus later = board.Status();
    EXPECT_EQ(later.stale, c.stale);
    EXPECT_EQ(later.recording, c.recording && !c.stale);
    EXPECT_GE(later.lastBlockAge, 1s);
    const std::string json = StatusJson(later);
    EXPECT_NE(json.find(std::string("\"stale\":") + (c.stale ? "true" : "false")),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"last_block_age_s\":1"), std::string::npos) << json;
    EXPECT_NE(MetricsText(later).find("\norvake_last_block_age_seconds 1\n"), std::string::npos)
        << MetricsText(later);

    // Publishing again makes it fresh.
    board.Publish(published);
    EXPECT_FALSE(board.Status().stale);
  }
}

}  // namespace
}  // namespace orvake::web
