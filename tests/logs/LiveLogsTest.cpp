// The live logs on real files in a temporary station folder, driven by a
// simulated clock and detector readings as the road gives them.

#include "logs/LiveLogs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "echo/EchoFanOut.h"
#include "logs/HourState.h"
#include "support/ScopedGuards.h"
#include "support/SmallDisk.h"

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

// The live logs as the station wires them: a sink behind the station's one
// echo tracker, told each block as it is handed over at `now` and each
// reading of that block, and the end of the observation before the logs'.
class WiredLogs {
 public:
  template <typename... Args>
  explicit WiredLogs(Args&&... args) : logs_(std::forward<Args>(args)...) {
    echoes_.Add(logs_);
  }
  void Begin(TimePoint now) { logs_.Begin(now); }
  void OnBlock(TimePoint now) {
    now_ = now;
    echoes_.Block(BlockEvent{0, {}, now - kBlockDuration, &spectrum_});
  }
  void OnDetector(const DetectorReading& reading) { echoes_.Second(reading, now_); }
  void Tick(TimePoint now) { logs_.Tick(now); }
  void Finish(TimePoint now) {
    echoes_.Finish(now);
    logs_.Finish(now);
  }
  std::int64_t RowsPending() const { return logs_.RowsPending(); }
  void SetClassified(LiveLogs::Classified classified) {
    logs_.SetClassified(std::move(classified));
  }

 private:
  LiveLogs logs_;
  EchoFanOut echoes_;
  BlockSpectrum spectrum_{};
  TimePoint now_{};
};

class LiveLogsTest : public testing::Test {
 public:
  static TimePoint Utc(int y, int mo, int d, int h, int mi, int s) {
    return FromUtcFields(ClockFields{y, mo, d, h, mi, s});
  }

  // `count` half-second blocks from `from`; every second block carries a
  // detector reading, at or above the threshold while `loud` says so. Second
  // s ends at `from` + s s (its second block), so an echo whose first loud
  // second is s starts at `from` + (s - 1) s.
  static void Blocks(WiredLogs& logs, TimePoint from, int count, bool (*loud)(int second)) {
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

 protected:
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
    WiredLogs logs(Reporter());
    const TimePoint start = Utc(2026, 12, 31, 23, 59, 50);
    logs.Begin(start);
    // Loud at seconds 3..5, and from second 18 to the end.
    Blocks(logs, start, 40, [](int s) { return (s >= 3 && s <= 5) || s >= 18; });
    logs.Finish(start + seconds(20) + milliseconds(200));
  }
  {
    WiredLogs logs(Reporter());
    const TimePoint start = Utc(2027, 1, 1, 0, 30, 0);
    logs.Begin(start);
    Blocks(logs, start, 7, [](int) { return false; });
    logs.Finish(start + seconds(4));
  }
  EXPECT_TRUE(reports_.empty());

  EXPECT_EQ(
      Read("hourly-2026-12.csv"),
      "hour_start_local,hour_start_utc,echoes,seconds_recorded,meteors,noise_floor_db,margin_db,"
      "interference_s,quality\n"
      "2027-01-01 04:30:00,2026-12-31 23:00:00,1,9.5,1,3.3,6.7,0,partial\n");
  EXPECT_EQ(
      Read("hourly-2027-01.csv"),
      "hour_start_local,hour_start_utc,echoes,seconds_recorded,meteors,noise_floor_db,margin_db,"
      "interference_s,quality\n"
      "2027-01-01 05:30:00,2027-01-01 00:00:00,1,10.5,1,3.3,6.7,0,partial\n"
      "2027-01-01 05:30:00,2027-01-01 00:00:00,0,3.5,0,3.3,6.7,0,partial\n");
  EXPECT_EQ(Read("echoes-2026-12.csv"),
            "start,duration_s,peak_db,peak_hz,start_utc,class,confidence\n"
            "2027-01-01 05:29:52,3,25.3,920,2026-12-31 23:59:52,overdense,0.32\n");
  EXPECT_EQ(Read("echoes-2027-01.csv"),
            "start,duration_s,peak_db,peak_hz,start_utc,class,confidence\n"
            "2027-01-01 05:30:07,3,25.3,920,2027-01-01 00:00:07,overdense,0.32\n");
}

// Whoever follows the classes (the page) is told each echo with the class
// its row is written with, when the row is written: none while the echo
// runs or during the seconds after it that decide it, the last one at the
// shut-down.
TEST_F(LiveLogsTest, EachRowsClassIsToldAsTheRowIsWritten) {
  ScopedTimeZone zone("UTC");
  WiredLogs logs(Reporter());
  std::vector<std::pair<TimePoint, std::string>> told;
  logs.SetClassified([&](const Echo& echo, const EchoVerdict& verdict) {
    told.emplace_back(echo.start, std::string(EchoClassName(verdict.kind)));
  });
  const TimePoint start = Utc(2026, 12, 16, 10, 0, 0);
  logs.Begin(start);
  // Loud at seconds 3..5: it ends at second 6, and is decided a few seconds
  // later.
  Blocks(logs, start, 12, [](int s) { return s >= 3 && s <= 5; });
  EXPECT_TRUE(told.empty()) << "told before its class is decided";
  Blocks(logs, start + seconds(6), 2 * (EchoClassifier::kLookaheadSeconds - 1),
         [](int) { return false; });
  EXPECT_TRUE(told.empty()) << "told before its class is decided";
  Blocks(logs, start + seconds(6 + EchoClassifier::kLookaheadSeconds - 1), 2 * 2,
         [](int) { return false; });
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first, start + seconds(2));
  // Another, still running at the shut-down.
  Blocks(logs, start + seconds(11), 10, [](int s) { return s >= 3; });
  logs.Finish(start + seconds(16));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1].first, start + seconds(13));
  const std::string log = Read("echoes-2026-12.csv");
  for (const auto& [when, kind] : told) {
    EXPECT_NE(log.find(FormatDateTime(UtcFields(when)) + "," + kind + ","), std::string::npos)
        << log;
  }
}

// Hours in which no block arrived (input lost) still get their rows, from the
// clock alone, with nothing recorded.
TEST_F(LiveLogsTest, HoursWithoutBlocksGetRowsAsTheyEnd) {
  ScopedTimeZone zone("UTC");
  WiredLogs logs(Reporter());
  const TimePoint start = Utc(2026, 12, 16, 10, 59, 0);
  logs.Begin(start);
  Blocks(logs, start, 4, [](int) { return false; });
  logs.Tick(Utc(2026, 12, 16, 12, 0, 5));
  EXPECT_EQ(
      Read("hourly-2026-12.csv"),
      "hour_start_local,hour_start_utc,echoes,seconds_recorded,meteors,noise_floor_db,margin_db,"
      "interference_s,quality\n"
      "2026-12-16 10:00:00,2026-12-16 10:00:00,0,2,0,3.3,6.7,0,partial\n"
      "2026-12-16 11:00:00,2026-12-16 11:00:00,0,0,0,,,0,partial\n");
}

// Runs the same observation on `folder`: five echoes in each of the hours
// 10:00 and 11:00 (two hourly rows due on the way), one more in 12:00 and
// the end. `between` runs after each of the three parts.
void Observe(WiredLogs& logs, const std::function<void(int part)>& between) {
  const auto utc = [](int h, int mi, int s) {
    return FromUtcFields(ClockFields{2026, 12, 16, h, mi, s});
  };
  auto loudEvenTens = [](int s) { return s % 20 >= 5 && s % 20 < 10; };
  logs.Begin(utc(10, 0, 0));
  LiveLogsTest::Blocks(logs, utc(10, 0, 0), 200, loudEvenTens);
  between(0);
  LiveLogsTest::Blocks(logs, utc(11, 0, 0), 200, loudEvenTens);
  between(1);
  LiveLogsTest::Blocks(logs, utc(12, 0, 0), 40, loudEvenTens);
  between(2);
  logs.Finish(utc(12, 0, 30));
}

// A folder that refuses the echo log (a folder under its name, which root
// cannot write either): one line when its rows start to wait, none while
// they wait, every row written in order once the folder takes it, and one
// line then. The hourly log, which the folder takes all along, is written
// as it goes.
TEST_F(LiveLogsTest, AnEchoLogTheFolderRefusesKeepsItsRowsUntilItTakesThem) {
  ScopedTimeZone zone("UTC");
  fs::create_directories("kept");
  fs::create_directories("kept/echoes-2026-12.csv");
  fs::create_directories("reference");
  {
    WiredLogs reference(Reporter(), StationFolder("reference"));
    Observe(reference, [](int) {});
  }
  ASSERT_TRUE(reports_.empty()) << reports_[0];

  WiredLogs logs(Reporter(), StationFolder("kept"));
  Observe(logs, [&](int part) {
    if (part == 0) {
      ASSERT_EQ(reports_.size(), 1u);
      EXPECT_EQ(reports_[0],
                "kept/echoes-2026-12.csv: cannot open the log: Is a directory; its rows "
                "wait and are written as soon as the folder takes them");
      EXPECT_EQ(logs.RowsPending(), 5);
      // The hour 10:00 is not yet over: the hourly log holds only its header.
      EXPECT_EQ(Read("kept/hourly-2026-12.csv"), "");
    }
    if (part == 1) {
      EXPECT_EQ(reports_.size(), 1u);
      EXPECT_EQ(logs.RowsPending(), 10);
      fs::remove("kept/echoes-2026-12.csv");
    }
  });
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[1], "kept/echoes-2026-12.csv: the 10 rows that waited are written");
  EXPECT_EQ(logs.RowsPending(), 0);
  EXPECT_EQ(Read("kept/echoes-2026-12.csv"), Read("reference/echoes-2026-12.csv"));
  EXPECT_EQ(Read("kept/hourly-2026-12.csv"), Read("reference/hourly-2026-12.csv"));
  const std::string echoes = Read("kept/echoes-2026-12.csv");
  EXPECT_EQ(std::count(echoes.begin(), echoes.end(), '\n'), 12);  // the header and 11 echoes
}

// A full disk (a small tmpfs filled up) through the end of a month: the
// echo rows and the hourly row due meanwhile all wait, in order, and are in
// the logs once there is room again, byte for byte as on a disk that never
// filled. Each log says once that its rows wait and once that they are
// written; the metric's count of waiting rows goes up and back to 0.
TEST_F(LiveLogsTest, RowsAppendedWhileTheDiskIsFullAreAllInTheLogsInOrderOnceThereIsRoom) {
  test::SmallDisk disk(256);
  if (!disk.Mounted()) {
    GTEST_SKIP() << disk.Why();
  }
  ScopedTimeZone zone("UTC");
  auto loud = [](int s) { return s % 15 >= 3 && s % 15 < 6; };  // an echo every 15 s
  const TimePoint start = Utc(2026, 12, 31, 23, 58, 0);
  const auto run = [&](WiredLogs& logs, const std::function<void(int part)>& between) {
    logs.Begin(start);
    Blocks(logs, start, 120, loud);  // to 23:59:00
    between(0);
    Blocks(logs, start + seconds(60), 240, loud);  // past the hour's and the month's end
    between(1);
    Blocks(logs, start + seconds(180), 20, loud);  // 10 s more: tried again
    between(2);
    logs.Finish(start + seconds(195));
  };
  fs::create_directories("reference");
  {
    WiredLogs reference(Reporter(), StationFolder("reference"));
    run(reference, [](int) {});
  }
  ASSERT_TRUE(reports_.empty()) << reports_[0];

  const fs::path filler = disk.Dir() / "filler";
  std::int64_t mostPending = 0;
  WiredLogs logs(Reporter(), StationFolder(disk.Dir()));
  run(logs, [&](int part) {
    if (part == 0) {
      test::WriteBytes(filler, 512 * 1024);  // more than the disk holds
      // The running hour's file gives its room back when it cannot be
      // replaced: filled too, so the hour's row finds none.
      fs::remove(disk.Dir() / kHourStateFileName);
      test::WriteBytes(disk.Dir() / "filler-2", 512 * 1024);
    }
    if (part == 1) {
      mostPending = logs.RowsPending();
      fs::remove(filler);
      fs::remove(disk.Dir() / "filler-2");
    }
  });
  // 23:59:00 to 00:01:00: 4 echoes in January and the 23:00 row, which go
  // to new files (the December echoes may still find room in their file's
  // last page).
  EXPECT_GE(mostPending, 5);
  EXPECT_EQ(logs.RowsPending(), 0);
  for (const char* name :
       {"echoes-2026-12.csv", "echoes-2027-01.csv", "hourly-2026-12.csv", "hourly-2027-01.csv"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Read(disk.Dir() / name), Read(fs::path("reference") / name));
  }
  const auto lines = [&](const std::string& part) {
    return std::count_if(reports_.begin(), reports_.end(),
                         [&](const std::string& r) { return r.find(part) != std::string::npos; });
  };
  EXPECT_EQ(lines("No space left on device; its rows wait and are written as soon as the "
                  "folder takes them"),
            2)
      << testing::PrintToString(reports_);
  EXPECT_EQ(lines(" that waited "), 2) << testing::PrintToString(reports_);
  EXPECT_EQ(lines("echoes-2027-01.csv: the 4 rows that waited are written"), 1)
      << testing::PrintToString(reports_);
  EXPECT_EQ(lines("hourly-2026-12.csv: the 1 row that waited is written"), 1)
      << testing::PrintToString(reports_);
  EXPECT_EQ(lines("cannot keep the running hour's tally: No space left on device"), 1)
      << testing::PrintToString(reports_);
}

// More rows than may wait: the first kMaxPendingRows are kept and written
// once the folder takes them, the rest are lost, each told in one line.
TEST_F(LiveLogsTest, RowsBeyondTheBoundAreLostWithOneLine) {
  ScopedTimeZone zone("UTC");
  fs::create_directories("echoes-2026-12.csv");
  WiredLogs logs(Reporter());
  const TimePoint start = Utc(2026, 12, 16, 10, 0, 0);
  logs.Begin(start);
  const std::size_t rows = LiveLogs::kMaxPendingRows + 3;
  DetectorReading loud;
  loud.d = 25;
  loud.aboveThreshold = true;
  loud.bandLevel = 25.3;
  loud.maxIndex = 180;
  DetectorReading quiet;
  quiet.d = 3;
  quiet.bandLevel = 3.3;
  for (std::size_t i = 0; i < rows; ++i) {
    logs.OnBlock(start + seconds(1));
    loud.counted = true;
    logs.OnDetector(loud);
    logs.OnDetector(quiet);
  }
  // A row is appended once its echo's class is decided, a few seconds on.
  for (int i = 0; i < EchoClassifier::kLookaheadSeconds; ++i) {
    logs.OnDetector(quiet);
  }
  EXPECT_EQ(logs.RowsPending(), static_cast<std::int64_t>(LiveLogs::kMaxPendingRows));
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[1],
            "echoes-2026-12.csv: more than 100000 rows wait for the folder to take "
            "them; later rows are lost until it does");
  fs::remove("echoes-2026-12.csv");
  logs.Tick(start + seconds(10));
  ASSERT_EQ(reports_.size(), 3u);
  EXPECT_EQ(reports_[2],
            "echoes-2026-12.csv: the 100000 rows that waited are written; 3 rows "
            "beyond the 100000 that may wait were lost");
  const std::string log = Read("echoes-2026-12.csv");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 100001);
}

// A run that ends without its shut-down (killed: the logs are dropped
// without Finish) leaves its hour's tally as of the last minute; the next
// start writes it as a row of its own, in the same hour or a later one, and
// says so in one line. An hour whose row was written before the kill is not
// written again. A clean shut-down leaves nothing for the next start.
TEST_F(LiveLogsTest, AKilledRunsHourIsWrittenAtTheNextStartAndNeverTwice) {
  ScopedTimeZone zone("UTC");
  auto loudEvenTens = [](int s) { return s % 20 >= 5 && s % 20 < 10; };
  const struct {
    const char* name;
    TimePoint start;     // the killed run, 200 s of blocks from here
    TimePoint restart;   // the next run, 4 s of blocks from here
    const char* line;    // what the next start says
    const char* hourly;  // the hourly log's rows after the next run's end
  } cases[] = {
      {"the same hour", Utc(2027, 1, 5, 10, 20, 30), Utc(2027, 1, 5, 10, 40, 0),
       // Kept at 10:23:00: 150 s and the echoes that began by then.
       "the last run did not end cleanly: the hour 2027-01-05 10:00 is kept with 149.5 s "
       "recorded and 8 echoes",
       "2027-01-05 10:00:00,2027-01-05 10:00:00,8,149.5,,,,,partial\n"
       "2027-01-05 10:00:00,2027-01-05 10:00:00,0,4,0,3.3,6.7,0,partial\n"},
      {"a later hour", Utc(2027, 1, 5, 10, 20, 30), Utc(2027, 1, 5, 13, 5, 0),
       "the last run did not end cleanly: the hour 2027-01-05 10:00 is kept with 149.5 s "
       "recorded and 8 echoes",
       "2027-01-05 10:00:00,2027-01-05 10:00:00,8,149.5,,,,,partial\n"
       "2027-01-05 13:00:00,2027-01-05 13:00:00,0,4,0,3.3,6.7,0,partial\n"},
      // The hour 10:00 ended (and got its row) at 11:00; the hour kept is
      // 11:00 as of 11:01:00.
      {"past the hour's end", Utc(2027, 1, 5, 10, 58, 0), Utc(2027, 1, 5, 11, 30, 0),
       "the last run did not end cleanly: the hour 2027-01-05 11:00 is kept with 60 s "
       "recorded and 3 echoes",
       "2027-01-05 10:00:00,2027-01-05 10:00:00,6,119.5,6,3.3,6.7,0,partial\n"
       "2027-01-05 11:00:00,2027-01-05 11:00:00,3,60,,,,,partial\n"
       "2027-01-05 11:00:00,2027-01-05 11:00:00,0,4,0,3.3,6.7,0,partial\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reports_.clear();
    fs::remove("hourly-2027-01.csv");
    {
      WiredLogs killed(Reporter());
      killed.Begin(c.start);
      Blocks(killed, c.start, 400, loudEvenTens);
    }
    ASSERT_TRUE(fs::exists(kHourStateFileName));
    {
      WiredLogs next(Reporter());
      next.Begin(c.restart);
      ASSERT_EQ(reports_.size(), 1u);
      EXPECT_EQ(reports_[0], c.line);
      Blocks(next, c.restart, 8, [](int) { return false; });
      next.Finish(c.restart + seconds(4) + milliseconds(200));
    }
    EXPECT_EQ(Read("hourly-2027-01.csv"), std::string(kHourlyLogHeader) + c.hourly);
    EXPECT_FALSE(fs::exists(kHourStateFileName));
    {
      WiredLogs clean(Reporter());
      clean.Begin(c.restart + seconds(10));
      clean.Finish(c.restart + seconds(12));
    }
    EXPECT_EQ(reports_.size(), 1u);
    EXPECT_FALSE(fs::exists(kHourStateFileName));
  }
}

// A state file that is not a tally of an hour is told and left out; the
// run keeps its own.
TEST_F(LiveLogsTest, AStateFileThatIsNotATallyIsToldAndLeftOut) {
  ScopedTimeZone zone("UTC");
  std::ofstream(kHourStateFileName) << "hour_start_utc=2027-01-05 10:30:00\nhalf_seconds=4\n"
                                       "echoes=1\n";
  WiredLogs logs(Reporter());
  const TimePoint start = Utc(2027, 1, 5, 11, 0, 0);
  logs.Begin(start);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0], std::string(kHourStateFileName) + ": not the tally of an hour; left out");
  logs.Finish(start + seconds(1));
  EXPECT_EQ(
      Read("hourly-2027-01.csv"),
      "hour_start_local,hour_start_utc,echoes,seconds_recorded,meteors,noise_floor_db,margin_db,"
      "interference_s,quality\n"
      "2027-01-05 11:00:00,2027-01-05 11:00:00,0,0,0,,,0,partial\n");
}

// The state file's text read back, and texts that are not one refused.
TEST(HourStateTest, TheTextReadsBackAndAnythingElseIsRefused) {
  const HourCount hour{FromUtcFields(ClockFields{2027, 1, 5, 10, 0, 0}), 51, 3268};
  const std::string text = HourStateText(hour);
  EXPECT_EQ(text, "hour_start_utc=2027-01-05 10:00:00\nhalf_seconds=3268\nechoes=51\n");
  const auto back = ParseHourState(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->start, hour.start);
  EXPECT_EQ(back->halfSeconds, 3268);
  EXPECT_EQ(back->echoes, 51);
  EXPECT_EQ(UncleanEndLine(hour),
            "the last run did not end cleanly: the hour 2027-01-05 10:00 is kept with 1,634 s "
            "recorded and 51 echoes");
  EXPECT_EQ(UncleanEndLine(HourCount{hour.start, 1, 2469135}),
            "the last run did not end cleanly: the hour 2027-01-05 10:00 is kept with "
            "1,234,567.5 s recorded and 1 echo");
  for (const char* bad : {
           "",
           "hour_start_utc=2027-01-05 10:00:00\nhalf_seconds=3268\n",
           "hour_start_utc=2027-01-05 10:00:00\nhalf_seconds=3268\nechoes=51",
           "hour_start_utc=2027-01-05 10:00:00\nhalf_seconds=3268\nechoes=51\nmore\n",
           "hour_start_utc=2027-01-05 10:00:01\nhalf_seconds=3268\nechoes=51\n",
           "hour_start_utc=2027-02-30 10:00:00\nhalf_seconds=3268\nechoes=51\n",
           "hour_start_utc=2027-01-05 10:00:00\nhalf_seconds=-2\nechoes=51\n",
           "hour_start_utc=2027-01-05 10:00:00\nhalf_seconds=32x8\nechoes=51\n",
           "hour_start_utc=2027-01-05 10:00:00\nechoes=51\nhalf_seconds=3268\n",
           "hour_start_utc=2027-01-05 10:00:00\nhalf_seconds=99999999999999999999\nechoes=51\n",
       }) {
    EXPECT_FALSE(ParseHourState(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace orvake
