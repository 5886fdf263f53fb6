// Chart retention on a real small file system: charts of old and new dates
// beside files that must survive; the free-space warning; the noise floor;
// the clock's state lines.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "care/ChartRetention.h"
#include "care/ClockWatch.h"
#include "care/DiskSpace.h"
#include "care/NoiseFloor.h"
#include "support/SmallDisk.h"

namespace orvake {
namespace {

namespace fs = std::filesystem;
using test::SmallDisk;
using test::WriteBytes;

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

#define NEED_DISK(disk)           \
  if (!(disk).Mounted()) {        \
    GTEST_SKIP() << (disk).Why(); \
  }

// Only the prefix folder's files named as charts go, judged by the date in
// the name: the cut falls at the same local time DAYS days back.
TEST(ChartRetention, RemovesChartsOlderThanTheDaysByTheirNames) {
  SmallDisk disk(4096);
  NEED_DISK(disk);
  const fs::path station = disk.Dir();
  const fs::path charts = station / "charts";
  fs::create_directory(charts);
  const std::vector<std::string> old = {"STN2401010000.png", "STN2612061159.png",
                                        "STN2612061159-2.png", "STN2511302350.png"};
  const std::vector<std::string> kept = {"STN2612061200.png", "STN2612161150.png",
                                         "STN2612161150-2.png", "STN2612161200.png"};
  // Files that must survive whatever their age: other names, a chart name
  // that is a link or a folder, and everything beside the chart folder.
  const std::vector<std::string> others = {
      "notes.txt",           "STN2401010000.png.tmp", "STN240101000.png",  "XYZ2401010000.png",
      "STN2401010000-1.png", "STN2401010000-x.png",   "STN2401010000.PNG", "STN2401010000-100.png"};
  for (const auto& n : old)
    WriteBytes(charts / n, 1000);
  for (const auto& n : kept)
    WriteBytes(charts / n, 1000);
  for (const auto& n : others)
    WriteBytes(charts / n, 10);
  WriteBytes(station / "outside.png", 10);
  fs::create_symlink(station / "outside.png", charts / "STN2401020000.png");
  fs::create_directory(charts / "STN2401030000.png");
  for (const char* n : {"echoes-2024-01.csv", "hourly-2024-01.csv", "STN2401010000.png",
                        "Create.txt", "Header.txt", "RMOB-202401.dat"}) {
    WriteBytes(station / n, 10);
  }
  const std::set<std::string> stationBefore = Names(station);

  ChartRetention retention(station, "charts/STN");
  retention.Rescan();
  EXPECT_EQ(retention.Count(), old.size() + kept.size());
  EXPECT_EQ(retention.Bytes(), 8000u);
  EXPECT_EQ(retention.RemoveOlderThan(10, {2026, 12, 16, 12, 0, 30}).removed, old.size());
  EXPECT_EQ(retention.Count(), kept.size());
  EXPECT_EQ(retention.Bytes(), 4000u);

  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert(others.begin(), others.end());
  expected.insert({"STN2401020000.png", "STN2401030000.png"});
  EXPECT_EQ(Names(charts), expected);
  EXPECT_EQ(Names(station), stationBefore);
  EXPECT_TRUE(fs::exists(station / "outside.png"));
}

// A clock that chart names cannot express (a board without a real-time clock
// starting in 1970) removes nothing, rather than every chart.
TEST(ChartRetention, AClockOutsideTheNamesCenturyRemovesNothing) {
  SmallDisk disk(1024);
  NEED_DISK(disk);
  for (const char* n : {"STN2612161200.png", "STN2001010000.png", "STN9912312350.png"}) {
    WriteBytes(disk.Dir() / n, 100);
  }
  ChartRetention retention(disk.Dir(), "STN");
  retention.Rescan();
  for (const ClockFields& now :
       {ClockFields{1970, 1, 1, 0, 0, 12}, ClockFields{2100, 1, 2, 0, 0, 0}}) {
    const auto r = retention.RemoveOlderThan(1, now);
    EXPECT_EQ(r.removed, 0u);
    EXPECT_EQ(r.refused, 0u);
  }
  EXPECT_EQ(Names(disk.Dir()).size(), 3u);
}

// A cut that would take every chart from before this run (a clock years
// ahead, a station back after a long pause) takes none; one chart younger
// than the cut, or charts of this run's own, change that as they should.
TEST(ChartRetention, RefusesToRemoveEveryChartFromBeforeThisRun) {
  SmallDisk disk(1024);
  NEED_DISK(disk);
  const std::vector<std::string> earlier = {"STN2612150000.png", "STN2612160000.png",
                                            "STN2612161150-2.png"};
  for (const auto& n : earlier) {
    WriteBytes(disk.Dir() / n, 100);
  }
  const ClockFields yearsAhead{2028, 12, 16, 12, 0, 0};
  ChartRetention retention(disk.Dir(), "STN");
  retention.Rescan();
  auto r = retention.RemoveOlderThan(400, yearsAhead);
  EXPECT_EQ(r.removed, 0u);
  EXPECT_EQ(r.refused, 3u);
  EXPECT_EQ(retention.Count(), 3u);
  EXPECT_EQ(Names(disk.Dir()).size(), 3u);

  // This run's own charts do not make the cut less suspect.
  WriteBytes(disk.Dir() / "STN2812161200.png", 100);
  retention.Add("STN2812161200.png");
  retention.Rescan();  // the hour's pass reads the folder afresh; its own charts stay known
  r = retention.RemoveOlderThan(400, yearsAhead);
  EXPECT_EQ(r.refused, 3u);
  EXPECT_EQ(Names(disk.Dir()).size(), 4u);

  // A chart from before the run that the cut keeps: the others go.
  WriteBytes(disk.Dir() / "STN2801010000.png", 100);
  retention.Rescan();
  r = retention.RemoveOlderThan(400, yearsAhead);
  EXPECT_EQ(r.removed, 3u);
  EXPECT_EQ(r.refused, 0u);
  EXPECT_EQ(Names(disk.Dir()), (std::set<std::string>{"STN2801010000.png", "STN2812161200.png"}));
}

// On a full small disk the oldest charts go, in the order they began, until
// the file system itself reports the room asked for.
TEST(ChartRetention, FreesRoomByRemovingTheOldestCharts) {
  SmallDisk disk(2048);
  NEED_DISK(disk);
  const std::vector<std::string> charts = {"STN2612150000.png",   "STN2612150010.png",
                                           "STN2612150010-2.png", "STN2612150010-10.png",
                                           "STN2612150020.png",   "STN2612160000.png"};
  // Written newest first: the order comes from the names, not the files.
  for (auto it = charts.rbegin(); it != charts.rend(); ++it) {
    WriteBytes(disk.Dir() / *it, 256 * 1024);
  }
  WriteBytes(disk.Dir() / "echoes-2026-12.csv", 256 * 1024);
  ChartRetention retention(disk.Dir(), "STN");
  retention.Rescan();
  const auto space = [&] { return ReadDiskSpace(disk.Dir()); };
  const std::uint64_t before = space()->freeBytes;
  ASSERT_LT(before, 512u * 1024);
  const std::uint64_t want = before + 700 * 1024;  // three charts' worth
  EXPECT_EQ(retention.FreeUntil(want, space), 3u);
  EXPECT_GE(space()->freeBytes, want);
  EXPECT_EQ(Names(disk.Dir()), (std::set<std::string>{"STN2612150010-10.png", "STN2612150020.png",
                                                      "STN2612160000.png", "echoes-2026-12.csv"}));
  // More room than all the charts can give: every chart goes, nothing else.
  EXPECT_EQ(retention.FreeUntil(64u << 20, space), 3u);
  EXPECT_EQ(Names(disk.Dir()), std::set<std::string>{"echoes-2026-12.csv"});
  EXPECT_EQ(retention.Count(), 0u);
}

TEST(ChartRetention, CountsChartsAddedAsTheyAreSaved) {
  SmallDisk disk(1024);
  NEED_DISK(disk);
  fs::create_directory(disk.Dir() / "c");
  ChartRetention retention(disk.Dir(), "c/STN");
  retention.Rescan();
  EXPECT_EQ(retention.Count(), 0u);
  WriteBytes(disk.Dir() / "c" / "STN2612161200.png", 5000);
  retention.Add("c/STN2612161200.png");
  retention.Add("c/STN2612161200.png");  // written again: counted once
  retention.Add("c/STN2612161210.png");  // not on disk
  retention.Add("c/notes.txt");
  EXPECT_EQ(retention.Count(), 1u);
  EXPECT_EQ(retention.Bytes(), 5000u);
}

// Low below 1 GiB or 5 %: one line on the way down, one on the way back.
TEST(FreeSpaceWatch, WarnsOnceWhenLowAndOnceWhenBack) {
  FreeSpaceWatch watch;
  constexpr std::uint64_t kGiB = 1ull << 30;
  const struct {
    DiskSpace space;
    const char* line;  // the start of the line, or nullptr for none
  } steps[] = {
      {{100 * kGiB, 200 * kGiB}, nullptr},
      {{9 * kGiB, 200 * kGiB},
       "free space low on the station folder's disk: 9.0 GiB free of 200.0 GiB (4.5 %)"},
      {{8 * kGiB, 200 * kGiB}, nullptr},
      {{11 * kGiB, 200 * kGiB},
       "free space back on the station folder's disk: 11.0 GiB free of 200.0 GiB (5.5 %)"},
      {{kGiB - 1, 16 * kGiB}, "free space low"},
      {{kGiB - 1, 16 * kGiB}, nullptr},
      {{kGiB, 16 * kGiB}, "free space back"},
  };
  for (const auto& step : steps) {
    const auto line = watch.Check(step.space);
    if (step.line == nullptr) {
      EXPECT_FALSE(line) << *line;
    } else {
      ASSERT_TRUE(line) << step.line;
      EXPECT_EQ(line->rfind(step.line, 0), 0u) << *line;
    }
  }
}

// The real file system's room, read on a small disk as it fills and empties.
TEST(FreeSpaceWatch, SeesARealDiskFillAndEmpty) {
  SmallDisk disk(2048);
  NEED_DISK(disk);
  // A few MiB is always under 1 GiB: low from the start with the defaults.
  FreeSpaceWatch defaults;
  EXPECT_TRUE(defaults.Check(*ReadDiskSpace(disk.Dir())));
  FreeSpaceWatch watch(1024 * 1024, 5.0);
  EXPECT_FALSE(watch.Check(*ReadDiskSpace(disk.Dir())));
  WriteBytes(disk.Dir() / "fill", 1536 * 1024);
  const auto low = watch.Check(*ReadDiskSpace(disk.Dir()));
  ASSERT_TRUE(low);
  EXPECT_NE(low->find("free space low"), std::string::npos);
  EXPECT_FALSE(watch.Check(*ReadDiskSpace(disk.Dir())));
  fs::remove(disk.Dir() / "fill");
  const auto back = watch.Check(*ReadDiskSpace(disk.Dir()));
  ASSERT_TRUE(back);
  EXPECT_NE(back->find("free space back"), std::string::npos);
  EXPECT_FALSE(ReadDiskSpace(disk.Dir() / "missing"));
}

// A disk that goes on filling once low is told again at each halving of
// the free space the last line told, and no more often; --min-free raises
// what counts as low.
TEST(FreeSpaceWatch, TellsEachNewLowAsTheDiskFills) {
  constexpr std::uint64_t kMiB = 1ull << 20;
  constexpr std::uint64_t kTotal = 20 * kMiB;
  FreeSpaceWatch watch(FreeSpaceWatch::kLowBytes, FreeSpaceWatch::kLowPercent, 5 * kMiB);
  const struct {
    std::uint64_t freeBytes;
    const char* line;
  } steps[] = {
      {18 * kMiB,
       "free space low on the station folder's disk: 18.0 MiB free of 20.0 MiB (90.0 %)"},
      {10 * kMiB, nullptr},  // not under half of what was told
      {8 * kMiB,
       "free space lower on the station folder's disk: 8.0 MiB free of 20.0 MiB (40.0 %)"},
      {7 * kMiB, nullptr},
      {5 * kMiB, nullptr},
      {3 * kMiB, "free space lower on the station folder's disk: 3.0 MiB free"},
      {2 * kMiB, nullptr},
      {0, "free space lower on the station folder's disk: 0 B free"},
      {0, nullptr},
      {0, nullptr},
  };
  for (const auto& step : steps) {
    const auto line = watch.Check({step.freeBytes, kTotal});
    if (step.line == nullptr) {
      EXPECT_FALSE(line) << step.freeBytes << ": " << *line;
    } else {
      ASSERT_TRUE(line) << step.line;
      EXPECT_EQ(line->rfind(step.line, 0), 0u) << *line;
    }
  }
  // Beyond the floor of --min-free (and 1 GiB and 5 %): back, said once.
  FreeSpaceWatch floor(1024, 1.0, 5 * kMiB);
  EXPECT_EQ(floor.Check({4 * kMiB, kTotal}).value_or("").rfind("free space low", 0), 0u);
  EXPECT_EQ(floor.Check({6 * kMiB, kTotal}).value_or("").rfind("free space back", 0), 0u);
  EXPECT_FALSE(floor.Check({6 * kMiB, kTotal}));
}

// The same on a real small disk filled by another file, a step at a time.
TEST(FreeSpaceWatch, TellsNewLowsOfARealDiskFilling) {
  SmallDisk disk(8192);
  NEED_DISK(disk);
  FreeSpaceWatch watch;  // a few MiB: low from the start
  std::vector<std::string> lines;
  for (int step = 0; step < 8; ++step) {
    WriteBytes(disk.Dir() / ("fill" + std::to_string(step)), 1000 * 1024);
    if (const auto line = watch.Check(*ReadDiskSpace(disk.Dir()))) {
      lines.push_back(*line);
    }
  }
  // 8 MiB: about 7 MiB free at the first check, under 1 MiB at the last.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_LE(lines.size(), 5u);
  EXPECT_EQ(lines[0].rfind("free space low on", 0), 0u);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("free space lower on", 0), 0u) << lines[i];
  }
}

TEST(ByteSize, ReadsBinaryMultiplesAndFormats) {
  EXPECT_EQ(ParseByteSize("500M"), 500ull << 20);
  EXPECT_EQ(ParseByteSize("2g"), 2ull << 30);
  EXPECT_EQ(ParseByteSize("16777215T"), 16777215ull << 40);
  for (const char* bad :
       {"", "M", "0", "-1M", "1.5G", "2GB", " 2G", "16777216T", "99999999999999999999"}) {
    EXPECT_FALSE(ParseByteSize(bad)) << bad;
  }
  EXPECT_EQ(FormatBytes(500ull << 20), "500.0 MiB");
  EXPECT_EQ(FormatBytes(3ull << 30), "3.0 GiB");
  EXPECT_EQ(FormatBytes(1536), "1 KiB");
  EXPECT_EQ(FormatBytes(12), "12 B");
}

TEST(NoiseFloor, IsTheMedianOfTheLastTenMinutes) {
  NoiseFloor noise(10.0, 5);
  EXPECT_FALSE(noise.Floor());
  EXPECT_FALSE(noise.Margin());
  noise.Add(3.0);
  EXPECT_EQ(noise.Floor(), 3.0);
  noise.Add(40.0);  // an echo
  EXPECT_EQ(noise.Floor(), 21.5);
  noise.Add(5.0);
  EXPECT_EQ(noise.Floor(), 5.0);
  for (double d : {4.0, 6.0, 7.0, 8.0}) {
    noise.Add(d);
  }
  // The window holds 5.0 4.0 6.0 7.0 8.0: 3.0 and the echo have left it.
  EXPECT_EQ(noise.Floor(), 6.0);
  EXPECT_EQ(noise.Margin(), 4.0);

  std::vector<double> even = {1.0, 9.0, 3.0, 7.0};
  EXPECT_EQ(MedianLevel(even), 5.0);
  std::vector<double> none;
  EXPECT_FALSE(MedianLevel(none));
}

// The warning asks for a margin under 4.5 dB (about one false echo an hour)
// at every second of a chart.
TEST(NoiseFloor, IsLowOnlyWhenTheMarginStaysUnderFourAndAHalfDb) {
  NoiseFloor noise(10.0, 3);
  EXPECT_FALSE(noise.LowThroughout());  // no second at all
  for (double d : {8.0, 8.5, 7.5, 9.0}) {
    noise.Add(d);
  }
  EXPECT_TRUE(noise.LowThroughout());
  EXPECT_FALSE(noise.LowThroughout());  // asked afresh: nothing since
  noise.Add(-20.0);                     // 8.5 9.0 -20: median 8.5 still low
  noise.Add(-20.0);                     // 9.0 -20 -20: median -20
  noise.Add(9.0);
  EXPECT_FALSE(noise.LowThroughout());
  for (double d : {14.0, 14.0, 14.0}) {
    noise.Add(d);  // saturated: above the threshold
  }
  EXPECT_TRUE(noise.LowThroughout());
  for (double d : {6.0, 6.0, 6.0}) {
    noise.Add(d);  // 4.0 dB of margin: a few false echoes an hour
  }
  EXPECT_TRUE(noise.LowThroughout());
  for (double d : {5.4, 5.4, 5.4}) {
    noise.Add(d);  // 4.6 dB: quiet enough
  }
  EXPECT_FALSE(noise.LowThroughout());
}

// Each case says what is wrong and what to do about it: noise counted (lower
// the gain), a saturated level (nothing counted; lower the gain), a carrier
// (named with its frequency; never the gain), an aircraft (named).
TEST(NoiseFloor, WarningText) {
  const struct {
    double floorDb;
    int gain;
    std::optional<BandHolder> holder;
    const char* text;
  } cases[] = {
      {8.04, 15, std::nullopt,
       "the noise floor is 8.0 dB, 2.0 dB below the echo threshold: noise is being counted "
       "as echoes; lower the gain (now 15)"},
      {14.0, 40, std::nullopt,
       "the level stays above the threshold: nothing can be counted; lower the gain (now 40): "
       "the noise floor is 14.0 dB, 4.0 dB above the echo threshold"},
      {10.0, 1, std::nullopt,
       "the level stays above the threshold: nothing can be counted; lower the gain (now 1): "
       "the noise floor is 10.0 dB, 0.0 dB above the echo threshold"},
      // A saturated level is told as such even with a carrier in the band.
      {12.0, 20, BandHolder{false, 822},
       "the level stays above the threshold: nothing can be counted; lower the gain (now 20): "
       "the noise floor is 12.0 dB, 2.0 dB above the echo threshold"},
      {5.8, 15, BandHolder{false, 822},
       "a carrier at 822 Hz holds the echo band: its echoes are not meteors; move the echo band "
       "(f1, f2) clear of it or find its source"},
      {-12.0, 15, BandHolder{true, 944},
       "an aircraft at 944 Hz crossed the echo band: its echoes are not meteors"},
  };
  for (const auto& c : cases) {
    const std::string text = NoiseWarning(c.floorDb, 10.0, c.gain, c.holder);
    EXPECT_EQ(text, c.text);
    if (c.holder && !c.holder->aircraft && c.floorDb < 10.0) {
      EXPECT_EQ(text.find("gain"), std::string::npos) << "never the gain for a carrier";
    }
  }
  EXPECT_TRUE(NeedsNoiseWarning(6.0, 10.0, std::nullopt));
  EXPECT_FALSE(NeedsNoiseWarning(5.4, 10.0, std::nullopt));
  EXPECT_TRUE(NeedsNoiseWarning(-20.0, 10.0, BandHolder{false, 700}));
  EXPECT_FALSE(NeedsNoiseWarning(std::nullopt, 10.0, std::nullopt));
}

// A line at start only when the clock is not synchronised, then one per change.
TEST(ClockWatch, TellsTheStateAtStartWhenBadAndAtEachChange) {
  std::vector<std::optional<ClockQuality>> readings = {ClockQuality{false, 16000.0, 16000.0},
                                                       ClockQuality{false, 16000.0, 16000.0},
                                                       ClockQuality{true, 12.4, 1.0},
                                                       ClockQuality{true, 30.0, 2.0},
                                                       std::nullopt,
                                                       ClockQuality{false, 16000.0, 16000.0}};
  std::size_t next = 0;
  ClockWatch watch([&] { return readings[next++]; });
  const std::vector<std::optional<std::string>> lines = {
      "clock not synchronised: echo times and hours may be wrong",
      std::nullopt,
      "clock synchronised (\u00b112 ms)",
      std::nullopt,
      std::nullopt,
      "clock not synchronised: echo times and hours may be wrong"};
  for (const auto& expected : lines) {
    EXPECT_EQ(watch.Poll(), expected) << next;
  }
  EXPECT_FALSE(watch.Last()->synchronised);

  ClockWatch good([] { return std::optional<ClockQuality>(ClockQuality{true, 5.0, 1.0}); });
  EXPECT_FALSE(good.Poll());
  ASSERT_TRUE(good.Last());
  EXPECT_EQ(good.Last()->maxErrorMs, 5.0);
  EXPECT_FALSE(good.Unsynchronised());
}

// The wall clock against the monotonic clock: moving together, or apart by
// a time service's small steps, is no jump; set by more, it is, told once
// and kept.
TEST(ClockWatch, SeesTheWallClockSetSinceStart) {
  using namespace std::chrono_literals;
  const ClockWatch::Wall wall0 = std::chrono::system_clock::from_time_t(1'797'000'000);
  const ClockWatch::Steady steady0{};
  const struct {
    std::chrono::seconds wall, steady;
    std::optional<std::chrono::seconds> jump;  // what See returns
  } steps[] = {
      {0s, 0s, std::nullopt},         // the start
      {3600s, 3600s, std::nullopt},   // an hour on both
      {7230s, 7200s, std::nullopt},   // a 30 s step
      {10800s, 7000s, 3800s},         // set over an hour ahead
      {10800s, 7100s, std::nullopt},  // told once
  };
  ClockWatch watch([] { return std::nullopt; });
  for (const auto& step : steps) {
    EXPECT_EQ(watch.See(wall0 + step.wall, steady0 + step.steady), step.jump) << step.wall.count();
  }
  EXPECT_EQ(watch.Jump(), 3800s);

  ClockWatch back([] { return std::nullopt; });
  back.See(wall0, steady0);
  EXPECT_EQ(back.See(wall0 - 730 * 24h, steady0 + 10s), -(730 * 24h + 10s));
  EXPECT_FALSE(back.Unsynchronised());  // no reading says nothing
}

TEST(ClockWatch, DurationText) {
  using namespace std::chrono_literals;
  const struct {
    std::chrono::seconds length;
    const char* text;
  } cases[] = {{7s, "7 s"},       {59s, "59 s"},   {60s, "1 min"},
               {3599s, "59 min"}, {3600s, "1 h"},  {3h + 5min + 9s, "3 h 5 min"},
               {47h, "47 h"},     {48h, "2 days"}, {730 * 24h + 5h, "730 days"},
               {-20s, "20 s"}};
  for (const auto& c : cases) {
    EXPECT_EQ(DurationText(c.length), c.text) << c.length.count();
  }
}

}  // namespace
}  // namespace orvake
