// The live logs on real files in a temporary station folder, driven by a
// simulated clock and detector readings as the road gives them.

#include "logs/LiveLogs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ScopedGuards.h"

namespace orvake {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using test::ScopedCurrentPath;
using test::ScopedTempFolder;
using test::ScopedTimeZone;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class LiveLogsTest : public testing::Test {
 protected:
  static TimePoint Utc(int y, int mo, int d, int h, int mi, int s) {
    return FromUtcFields(ClockFields{y, mo, d, h, mi, s});
  }

  // `count` half-second blocks from `from`; every second block carries a
  // detector reading, at or above the threshold while `loud` says so. Second
  // s ends at `from` + s s (its second block), so an echo whose first loud
  // second is s starts at `from` + (s - 1) s.
  void Blocks(LiveLogs& logs, TimePoint from, int count, bool (*loud)(int second)) {
    bool quiet = true;
    for (int k = 1; k <= count; ++k) {
      const TimePoint now = from + k * milliseconds(500);
      logs.OnBlock(now);
      if (k % 2 == 0) {
        DetectorReading r;
        const bool isLoud = loud(k / 2);
        r.d = isLoud ? 25 : 3;
        r.aboveThreshold = isLoud;
        r.bandLevel = r.d + 0.3;
        r.maxIndex = 180;  // 920 Hz
        r.counted = isLoud && quiet;
        quiet = !isLoud;
        logs.OnDetector(r);
      }
    }
  }

  std::vector<std::string> reports_;
  LiveLogs::Report Reporter() {
    return [this](const std::string& m) { reports_.push_back(m); };
  }

  // The logs are written in the working folder: a fresh one for each test.
  ScopedTempFolder folder_{"orvake-logs"};
  const fs::path& dir_ = folder_.Path();
  ScopedCurrentPath here_{dir_};
};

// Echoes in two runs in the same hour, and an hour ending between them: the
// hour that ended gets its row when it ends, each run its own row for the
// partial hour, an echo still running at the end the seconds seen. Hours and
// file months are UTC; the local columns follow TZ.
TEST_F(LiveLogsTest, TwoRunsInOneHourGiveTwoRowsInUtcHoursWithLocalColumns) {
  ScopedTimeZone zone("IST-5:30");  // the UTC hour 07:00 starts at 12:30 local
  {
    LiveLogs logs(Reporter());
    const TimePoint start = Utc(2026, 12, 31, 23, 59, 50);
    logs.Begin(start);
    // Loud at seconds 3..5, and from second 18 to the end.
    Blocks(logs, start, 40, [](int s) { return (s >= 3 && s <= 5) || s >= 18; });
    logs.Finish(start + seconds(20) + milliseconds(200));
  }
  {
    LiveLogs logs(Reporter());
    const TimePoint start = Utc(2027, 1, 1, 0, 30, 0);
    logs.Begin(start);
    Blocks(logs, start, 7, [](int) { return false; });
    logs.Finish(start + seconds(4));
  }
  EXPECT_TRUE(reports_.empty());

  EXPECT_EQ(Read("hourly-2026-12.csv"),
            "hour_start_local,hour_start_utc,echoes,seconds_recorded\n"
            "2027-01-01 04:30:00,2026-12-31 23:00:00,1,9.5\n");
  EXPECT_EQ(Read("hourly-2027-01.csv"),
            "hour_start_local,hour_start_utc,echoes,seconds_recorded\n"
            "2027-01-01 05:30:00,2027-01-01 00:00:00,1,10.5\n"
            "2027-01-01 05:30:00,2027-01-01 00:00:00,0,3.5\n");
  EXPECT_EQ(Read("echoes-2026-12.csv"),
            "start,duration_s,peak_db,peak_hz,start_utc\n"
            "2027-01-01 05:29:52,3,25.3,920,2026-12-31 23:59:52\n");
  EXPECT_EQ(Read("echoes-2027-01.csv"),
            "start,duration_s,peak_db,peak_hz,start_utc\n"
            "2027-01-01 05:30:07,3,25.3,920,2027-01-01 00:00:07\n");
}

// Hours in which no block arrived (input lost) still get their rows, from the
// clock alone, with nothing recorded.
TEST_F(LiveLogsTest, HoursWithoutBlocksGetRowsAsTheyEnd) {
  ScopedTimeZone zone("UTC");
  LiveLogs logs(Reporter());
  const TimePoint start = Utc(2026, 12, 16, 10, 59, 0);
  logs.Begin(start);
  Blocks(logs, start, 4, [](int) { return false; });
  logs.Tick(Utc(2026, 12, 16, 12, 0, 5));
  EXPECT_EQ(Read("hourly-2026-12.csv"),
            "hour_start_local,hour_start_utc,echoes,seconds_recorded\n"
            "2026-12-16 10:00:00,2026-12-16 10:00:00,0,2\n"
            "2026-12-16 11:00:00,2026-12-16 11:00:00,0,0\n");
}

// A folder that cannot take the logs: reported once per hour, the counting
// goes on, and rows flow again once the folder takes them.
TEST_F(LiveLogsTest, AFailingFolderIsReportedOncePerHour) {
  ScopedTimeZone zone("UTC");
  fs::create_directory("echoes-2026-12.csv");  // not a file: root cannot write it either
  LiveLogs logs(Reporter());
  const TimePoint start = Utc(2026, 12, 16, 10, 0, 0);
  logs.Begin(start);
  auto loudEvenTens = [](int s) { return s % 20 >= 5 && s % 20 < 10; };
  Blocks(logs, start, 200, loudEvenTens);  // five echoes in the hour
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find("echoes-2026-12.csv: cannot open the log"), std::string::npos)
      << reports_[0];

  Blocks(logs, Utc(2026, 12, 16, 11, 0, 0), 200, loudEvenTens);
  EXPECT_EQ(reports_.size(), 2u);

  fs::remove("echoes-2026-12.csv");
  Blocks(logs, Utc(2026, 12, 16, 12, 0, 0), 40, loudEvenTens);
  logs.Finish(Utc(2026, 12, 16, 12, 0, 30));
  EXPECT_EQ(reports_.size(), 2u);
  EXPECT_EQ(Read("echoes-2026-12.csv"),
            "start,duration_s,peak_db,peak_hz,start_utc\n"
            "2026-12-16 12:00:04,5,25.3,920,2026-12-16 12:00:04\n");
  // The hourly file was writable all along and holds every hour.
  EXPECT_EQ(Read("hourly-2026-12.csv"),
            "hour_start_local,hour_start_utc,echoes,seconds_recorded\n"
            "2026-12-16 10:00:00,2026-12-16 10:00:00,5,100\n"
            "2026-12-16 11:00:00,2026-12-16 11:00:00,5,100\n"
            "2026-12-16 12:00:00,2026-12-16 12:00:00,1,20\n");
}

}  // namespace
}  // namespace orvake
