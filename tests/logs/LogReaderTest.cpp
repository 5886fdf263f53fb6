// The logs read back: rows written by the station's own writer come back as
// they were, and rows no station could have written are refused by place.

#include "formats/LogReader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/AppendFile.h"
#include "logs/EchoRow.h"
#include "logs/HourTally.h"

namespace orvake {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::seconds;

// Gives the file's exact bytes, line ends included, because the log readers take text and use the
// name only to say where a problem stands. A file that cannot be opened reads as an empty string.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The unit of the readers' UTC times: whole seconds since 1970. The cast drops fractions, and the
// times in these tests have none.
std::int64_t Seconds(TimePoint t) {
  return std::chrono::duration_cast<seconds>(t.time_since_epoch()).count();
}

class LogRoundTrip : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place and returns the same buffer, so it needs a writable
    // string, and dir_ has to copy the path before that string goes.
    std::string pattern = (fs::temp_directory_path() / "orvake-logread-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A power cut in the middle of the last row: the file loses its end.
  void Tear(const fs::path& file, std::size_t bytes) {
    // The size is unsigned: `bytes` must not exceed it, or the subtraction wraps to a huge length.
    fs::resize_file(file, fs::file_size(file) - bytes);
  }
  fs::path dir_;
};

TEST_F(LogRoundTrip, HourlyRowsComeBackAndATornRowIsLeftOutThenReportedByItsLine) {
  const TimePoint h0 = FromUtcFields({2026, 12, 16, 13, 0, 0});
  const std::string name = (dir_ / "hourly-2026-12.csv").string();
  // Start, echoes, half seconds: a full hour (7200), an hour half a second short (7199, read back
  // as 3599.5 s), and the highest echo count the reader takes with the shortest recording, 0.5 s.
  const HourCount written[] = {
      {h0, 17, 7200}, {h0 + hours(1), 0, 7199}, {h0 + hours(2), 100000, 1}};
  {
    // The block ends the writer's life before the file is read back and torn.
    AppendFile file(name, kHourlyLogHeader);
    for (const HourCount& h : written)
      file.Append(HourRow(h));
  }

  // One list serves all three reads. The first two must leave it empty, so the single problem
  // expected at the end belongs to the last read.
  std::vector<std::string> problems;
  auto rows = ReadHourlyLog(Read(name), name, problems);
  EXPECT_TRUE(problems.empty()) << problems.front();
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].line, i + 2);
    EXPECT_EQ(rows[i].hourStartUtc, Seconds(written[i].start));
    EXPECT_EQ(rows[i].echoes, written[i].echoes);
    EXPECT_DOUBLE_EQ(rows[i].seconds, written[i].halfSeconds / 2.0);
  }

  // "…,100000,0.5\n" torn to "…,100000,0": a whole-looking row that is not.
  Tear(name, 3);
  LogReadOptions live;
  // Leaves out a last line without a newline silently: one row fewer, but no problem reported,
  // since a live log may be caught in the middle of a write.
  live.readUnendedLine = false;
  rows = ReadHourlyLog(Read(name), name, problems, live);
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(rows.size(), 2u) << "an unended last line may be torn: it is left out";

  // The writer goes on after the torn line on a new line; the torn one then
  // stands in the middle and is refused by its line when it cannot be right.
  Tear(name, 14);  // "…,100000,0.5,,,,,parti" to "…,100000"
  {
    // Opening the log again must end the torn line first. Otherwise the new row would be glued to
    // it and both would be lost.
    AppendFile file(name, kHourlyLogHeader);
    file.Append(HourRow({h0 + hours(3), 5, 7200}));
  }
  rows = ReadHourlyLog(Read(name), name, problems, live);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], name + ":4: expected 4 or 9 columns, found 3");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].line, 5u);
  EXPECT_EQ(rows[2].echoes, 5);
}

TEST_F(LogRoundTrip, EchoRowsComeBackAsWritten) {
  const TimePoint t = FromUtcFields({2026, 12, 16, 13, 59, 59});
  const std::string name = (dir_ / "echoes-2026-12.csv").string();
  const Echo written[] = {{t, 1, 11.5, 3}, {t + seconds(1), 42, -3.0, -1}};
  {
    AppendFile file(name, kEchoLogHeader);
    for (const Echo& e : written)
      file.Append(EchoRow(e));
    // Three columns would be a problem if the line were read, so the empty problem list below
    // shows that it was left out whole.
    file.Append("2026-12-16 14:00:09,3,1");  // torn
  }
  std::vector<std::string> problems;
  const auto rows = ReadEchoLog(Read(name), name, problems, {1, true, false});
  EXPECT_TRUE(problems.empty()) << problems.front();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].startUtc, Seconds(t));
  EXPECT_EQ(rows[0].durationS, 1);
  EXPECT_DOUBLE_EQ(rows[0].peakDb, 11.5);
  // Compared through LocalFields, not a fixed text, so the test holds in whatever time zone it
  // runs.
  EXPECT_EQ(rows[0].startLocal, FormatDateTime(LocalFields(t)));
  EXPECT_EQ(rows[1].startUtc, Seconds(t) + 1);
  EXPECT_EQ(rows[1].durationS, 42);
  // The -1 given as the second echo's last field comes back as 0 Hz.
  EXPECT_EQ(rows[1].peakHz, 0);
}

// Each bad row stands on line 3 between two good ones.
TEST(LogReader, RefusesRowsNoStationCouldHaveWrittenByFileAndLine) {
  // `hourly` picks the reader and header; `reason` need only be a part of the message.
  struct Case {
    bool hourly;
    std::string row;
    const char* reason;
  };
  const std::string echo = "x,1,2,3,2026-12-16 14:20:58";
  // Some limits are worked out: 2678400 s is 31 days, and 00:30 on 1 January 1970 at +01:00 is
  // 23:30 UTC the day before, hence outside the years.
  const Case cases[] = {
      {true, "2026-12-16 13:00:00,2026-12-16 13:00:00,100001,3600",
       "echoes '100001' cannot be an hour's count (0 to 100000)"},
      {true, "2026-12-16 13:00:00,2026-12-16 13:00:00,-1,3600",
       "echoes '-1' cannot be an hour's count"},
      {true, "2026-12-16 13:00:00,2026-12-16 13:00:00,2147483647,3600", "echoes '2147483647'"},
      {true, "2026-12-16 13:00:00,2026-12-16 13:00:00,999999999999999999,3600",
       "echoes '999999999999999999'"},
      {true, "2026-12-16 13:00:00,2201-01-01 00:00:00,1,3600",
       "hour_start_utc '2201-01-01 00:00:00' is outside the years 1970 to 2200"},
      {true, "2026-12-16 13:00:00,1969-12-31 23:00:00,1,3600", "outside the years"},
      {true, "9999-12-31 23:00:00,2026-12-16 13:00:00,1,3600",
       "hour_start_local '9999-12-31 23:00:00' is outside"},
      {false, "x,1,2,3,6026-12-16 14:20:58",
       "start_utc '6026-12-16 14:20:58' is outside the years 1970 to 2200"},
      {false, "x,1,2,3,1970-01-01 00:30:00+01:00", "outside the years"},
      {false, "x,1,2,3,2026-02-30 00:00:00", "start_utc '2026-02-30 00:00:00' is not a date"},
      {false, "x,99999999999,2,3,2026-12-16 14:20:58", "duration_s '99999999999' is not a number"},
      {false, "x,1,2,3", "expected 5 or 7 columns, found 4"},
      // Values no station writes, which would print as "nan" or be published
      // as a number no reader takes.
      {false, "x,1,nan,3,2026-12-16 14:20:58", "peak_db 'nan' is not a finite number"},
      {false, "x,1,NaN,3,2026-12-16 14:20:58", "peak_db 'NaN' is not a finite number"},
      {false, "x,1,inf,3,2026-12-16 14:20:58", "peak_db 'inf' is not a finite number"},
      {false, "x,1,-inf,3,2026-12-16 14:20:58", "peak_db '-inf' is not a finite number"},
      {false, "x,1,infinity,3,2026-12-16 14:20:58", "is not a finite number"},
      {false, "x,1,1e308,3,2026-12-16 14:20:58", "peak_db '1e308' is outside -500 to 500"},
      {false, "x,1,1e999,3,2026-12-16 14:20:58", "peak_db '1e999' is not a number"},
      {false, "x,1,-500.1,3,2026-12-16 14:20:58", "peak_db '-500.1' is outside -500 to 500"},
      {false, "x,-1,2,3,2026-12-16 14:20:58", "duration_s '-1' is outside 0 to 2678400"},
      {false, "x,2678401,2,3,2026-12-16 14:20:58", "duration_s '2678401' is outside"},
      {false, "x,1,2,-5,2026-12-16 14:20:58", "peak_hz '-5' is outside 0 to 100000"},
      {false, "x,1,2,100001,2026-12-16 14:20:58", "peak_hz '100001' is outside 0 to 100000"},
      {false, "x,1,2,nan,2026-12-16 14:20:58", "peak_hz 'nan' is not a number"},
      {false, echo + std::string(kMostLogLineBytes + 1 - echo.size(), ' '),
       "the line is longer than 1024 bytes"},
      {false, std::string(5000000, '\0'), "the line is longer than 1024 bytes"},
      {true, std::string(5000, ','), "the line is longer than 1024 bytes"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> problems;
    std::size_t rows = 0;
    if (c.hourly) {
      const std::string good = "2026-12-16 12:00:00,2026-12-16 12:00:00,2,3600\n";
      rows = ReadHourlyLog(std::string(kHourlyLogHeader) + good + c.row + "\n" + good, "h.csv",
                           problems)
                 .size();
    } else {
      // The local start may be any text here, as "x" shows: the echo's time is taken from
      // start_utc.
      const std::string good = "x,1,2,3,2026-12-16 12:00:00\n";
      rows =
          ReadEchoLog(std::string(kEchoLogHeader) + good + c.row + "\n" + good, "e.csv", problems)
              .size();
    }
    // Both good rows must survive: a refused row, even one of five million bytes, does not stop
    // the reading of those after it.
    EXPECT_EQ(rows, 2u) << c.row;
    ASSERT_EQ(problems.size(), 1u) << c.row;
    EXPECT_TRUE(problems[0].starts_with(c.hourly ? "h.csv:3: " : "e.csv:3: ")) << problems[0];
    EXPECT_NE(problems[0].find(c.reason), std::string::npos) << problems[0];
  }
}

// The edges of each value's range, and the forms a station or a hand may write.
TEST(LogReader, TakesEchoRowsWithinTheRanges) {
  struct Case {
    std::string row;
    int durationS;
    double peakDb;
    int peakHz;
  };
  // Padded with spaces to exactly the longest line allowed; the refused twin above is one byte
  // longer.
  const std::string longest = "x,3,-41.5,1000,2026-12-16 14:20:58";
  const Case cases[] = {
      {"x,0,-500,0,2026-12-16 14:20:58", 0, -500.0, 0},
      {"x,2678400,500.0,100000,2026-12-16 14:20:58", 2678400, 500.0, 100000},
      {"x, 3 , -41.5 ,\"1000\",2026-12-16 14:20:58", 3, -41.5, 1000},
      {"x,1,-0.0,4095,2026-12-16 14:20:58", 1, 0.0, 4095},
      {longest + std::string(kMostLogLineBytes - longest.size(), ' '), 3, -41.5, 1000},
  };
  for (const Case& c : cases) {
    std::vector<std::string> problems;
    const auto rows = ReadEchoLog(std::string(kEchoLogHeader) + c.row + "\n", "e.csv", problems);
    ASSERT_EQ(rows.size(), 1u) << c.row << ": " << (problems.empty() ? "" : problems.front());
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(rows[0].durationS, c.durationS) << c.row;
    // Takes -0.0 and 0.0 as equal, so the sign of a zero peak is not checked.
    EXPECT_DOUBLE_EQ(rows[0].peakDb, c.peakDb) << c.row;
    EXPECT_EQ(rows[0].peakHz, c.peakHz) << c.row;
  }
}

// Both ends are exact: second 0 is the start of 1970 and -1 the last second of 1969. Signed 64-bit
// nanoseconds reach about 9.22e9 s, while 2200 ends near 7.29e9 s.
TEST(LogReader, TheYearsALogMayHoldEndWith2200) {
  EXPECT_TRUE(InLogYears(0));
  EXPECT_FALSE(InLogYears(-1));
  EXPECT_TRUE(InLogYears(*ParseLogTime("2200-12-31 23:59:59")));
  EXPECT_FALSE(InLogYears(*ParseLogTime("2201-01-01 00:00:00")));
  // The largest year still in range fits a clock of nanoseconds.
  EXPECT_LT(
      *ParseLogTime("2200-12-31 23:59:60"),
      std::chrono::duration_cast<seconds>(std::chrono::system_clock::duration::max()).count());
}

// A sum that would overflow is refused with false and the total keeps its value, so adding can go
// on afterwards, as the -5 shows.
TEST(LogReader, CountsAreSummedWithoutOverflow) {
  int small = INT_MAX;
  EXPECT_FALSE(AddCount(small, 1));
  EXPECT_EQ(small, INT_MAX);
  std::int64_t big = 0;
  // Nine times 999999999999999999 is 8999999999999999991, still below the 64-bit limit of about
  // 9.22e18; a tenth would pass it.
  for (int i = 0; i < 9; ++i)
    ASSERT_TRUE(AddCount(big, 999999999999999999));
  EXPECT_FALSE(AddCount(big, 999999999999999999));
  EXPECT_EQ(big, 8999999999999999991);
  EXPECT_TRUE(AddCount(small, -5));
  EXPECT_EQ(small, INT_MAX - 5);
}

}  // namespace
}  // namespace orvake
