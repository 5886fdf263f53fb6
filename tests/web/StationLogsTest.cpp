/*
 * Checks how StationLogs turns a station's monthly CSV logs into the rows and hourly counts of the
 * web page. Tests that need files write them into a scratch folder, construct StationLogs on it
 * and pass the current time as an argument, so the results don't depend on the real clock. Good
 * rows are mixed with torn, future, repeated or impossible ones, and the expected values show
 * which of them count.
 */
#include "web/StationLogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "formats/LogReader.h"

namespace orvake::web {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TimePoint Utc(const char* text) {
  // The parse result is dereferenced unchecked, so the text must be one that ParseLogTime accepts.
  return TimePoint(std::chrono::seconds(*ParseLogTime(text)));
}

class StationLogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("orvake-logs-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& name, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // a test reads them.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  fs::path dir_;
};

TEST_F(StationLogsTest, RecentEchoesAreTheLastHourNewestFirstAcrossTheMonthBoundary) {
  Write("echoes-2026-11.csv",
        "start,duration_s,peak_db,peak_hz,start_utc\n"
        "2026-11-30 23:10:00,1,11.0,900,2026-11-30 23:10:00\n"
        "2026-11-30 23:50:00,3,20.5,1002,2026-11-30 23:50:00\n");
  Write("echoes-2026-12.csv",
        "start,duration_s,peak_db,peak_hz,start_utc\n"
        "2026-12-01 00:05:00,2,15.0,1100,2026-12-01 00:05:00\n"
        "garbage line\n"
        "2026-12-01 00:20:00,9,30.0,1000,2026-12-01 00:20:00\n"  // after now
        "2026-12-01 00:06:00,4,1");                              // torn last line
  // The hour runs from 23:15 to 00:15, so the 23:10 row is too old while 23:50 and 00:05 remain.
  const auto rows = StationLogs(dir_).RecentEchoes(Utc("2026-12-01 00:15:00"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].startUtc, Utc("2026-12-01 00:05:00"));
  EXPECT_EQ(rows[0].peakHz, 1100);
  EXPECT_EQ(rows[1].startUtc, Utc("2026-11-30 23:50:00"));
  EXPECT_EQ(rows[1].durationS, 3);
  EXPECT_DOUBLE_EQ(rows[1].peakDb, 20.5);
}

TEST_F(StationLogsTest, TodayAddsRowsOfAnHourAndTakesTheCurrentHourFromTheEchoLog) {
  Write("hourly-2026-12.csv",
        "hour_start_local,hour_start_utc,echoes,seconds_recorded\n"
        "2026-12-15 23:00:00,2026-12-15 23:00:00,50,3600\n"  // yesterday
        "2026-12-16 01:00:00,2026-12-16 01:00:00,7,3600\n"
        "2026-12-16 02:00:00,2026-12-16 02:00:00,4,1800\n"
        "2026-12-16 02:00:00,2026-12-16 02:00:00,5,1800\n"   // a second run, same hour
        "2026-12-16 03:00:00,2026-12-16 03:00:00,2,600\n");  // partial current hour
  // The start column holds no time here, so rows can only be placed by start_utc.
  Write("echoes-2026-12.csv",
        "start,duration_s,peak_db,peak_hz,start_utc\n"
        "x,1,11.0,900,2026-12-16 02:59:59\n"
        "x,1,11.0,900,2026-12-16 03:01:00\n"
        "x,1,11.0,900,2026-12-16 03:05:00\n"
        "x,1,11.0,900,2026-12-16 03:20:00\n");
  const DayHours day = StationLogs(dir_).Today(Utc("2026-12-16 03:30:00"));
  EXPECT_EQ(day.currentHour, 3);
  EXPECT_EQ(day.echoes[0], 0);
  EXPECT_FALSE(day.known[0]);
  EXPECT_EQ(day.echoes[1], 7);
  // Both runs of the hour add up: 4 + 5.
  EXPECT_EQ(day.echoes[2], 9);
  // The echo log has three rows from 03:00 on; the partial hourly row's 2 is neither used nor
  // added.
  EXPECT_EQ(day.echoes[3], 3);
  EXPECT_TRUE(day.known[3]);
  // Yesterday's 50 echoes at 23:00 must not land in today's slot.
  EXPECT_EQ(day.echoes[23], 0);
}

TEST_F(StationLogsTest, RowsNoStationCouldHaveWrittenCountAsNothing) {
  Write("hourly-2026-12.csv",
        "hour_start_local,hour_start_utc,echoes,seconds_recorded\n"
        "2026-12-16 01:00:00,2026-12-16 01:00:00,2147483647,3600\n"
        "2026-12-16 01:00:00,2026-12-16 01:00:00,1,3600\n"
        "2026-12-16 02:00:00,2026-12-16 02:00:00,-4,3600\n");
  Write("echoes-2026-12.csv",
        "start,duration_s,peak_db,peak_hz,start_utc\n"
        "x,1,2,3,6026-12-16 14:20:58\n"
        "x,1,11.0,900,2026-12-16 03:01:00\n");
  const TimePoint now = Utc("2026-12-16 03:30:00");
  const DayHours day = StationLogs(dir_).Today(now);
  // Adding 1 to a kept 2147483647 would overflow a 32-bit int; the huge row is dropped, the good
  // one stays.
  EXPECT_EQ(day.echoes[1], 1);
  EXPECT_EQ(day.echoes[2], 0);
  EXPECT_FALSE(day.known[2]);
  EXPECT_EQ(day.echoes[3], 1);
  EXPECT_EQ(StationLogs(dir_).RecentEchoes(now).size(), 1u);
}

// A FIFO under a log's name (a blocking open would hang here) and a folder
// count as logs with no rows; the page is still made.
TEST_F(StationLogsTest, LogsThatAreNoRegularFilesCountAsEmpty) {
  ASSERT_EQ(::mkfifo((dir_ / "echoes-2026-12.csv").c_str(), 0600), 0);
  fs::create_directory(dir_ / "hourly-2026-12.csv");
  const TimePoint now = Utc("2026-12-16 03:30:00");
  const StationLogs logs(dir_);
  EXPECT_TRUE(logs.RecentEchoes(now).empty());
  // Hour 3 is the current one, counted from the echo log, which is the FIFO here.
  EXPECT_EQ(logs.Today(now).echoes[3], 0);
  EXPECT_TRUE(logs.MonthHours(now).empty());
}

TEST(StationLogsNames, MonthFilesFollowTheUtcMonth) {
  EXPECT_EQ(StationLogs::EchoLogName(Utc("2026-12-31 23:59:59")), "echoes-2026-12.csv");
  EXPECT_EQ(StationLogs::HourlyLogName(Utc("2027-01-01 00:00:00")), "hourly-2027-01.csv");
  EXPECT_EQ(FormatIsoUtc(Utc("2026-12-16T13:00:00Z")), "2026-12-16T13:00:00Z");
}

}  // namespace
}  // namespace orvake::web
