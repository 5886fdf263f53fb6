// The station's care as the block thread drives it, on a real small disk
// with a clock reading fed by the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/StationCare.h"
#include "support/SmallDisk.h"

namespace orvake {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::SmallDisk;
using test::WriteBytes;

struct Lines {
  std::vector<std::string> lines;
  StationCare::Report Report() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
  std::vector<std::string> Take() { return std::exchange(lines, {}); }
};

const ClockFields kNow{2026, 12, 16, 12, 0, 0};

// The monotonic instants the test passes and the wall clock beside them,
// which runs with them unless the test sets it.
struct Clocks {
  StationCare::Steady t0{};
  std::chrono::system_clock::time_point wall0 =
      std::chrono::system_clock::from_time_t(1'797'000'000);
  std::chrono::system_clock::duration set{};  // how far the wall clock was set
  StationCare::Steady now = t0;

  StationCare::Steady At(std::chrono::steady_clock::duration sinceStart) {
    now = t0 + sinceStart;
    return now;
  }
  void Into(CareOptions& options) {
    options.wallClock = [this] {
      return wall0 + std::chrono::duration_cast<std::chrono::system_clock::duration>(now - t0) +
             set;
    };
  }
};

TEST(StationCare, NothingIsRemovedUnlessAskedFor) {
  SmallDisk disk(2048);
  if (!disk.Mounted())
    GTEST_SKIP() << disk.Why();
  for (const char* n : {"STN2001010000.png", "STN2612161150.png"}) {
    WriteBytes(disk.Dir() / n, 600 * 1024);
  }
  Lines lines;
  CareOptions options;
  options.clockSource = [] { return std::optional<ClockQuality>(ClockQuality{true, 3.0, 1.0}); };
  Clocks clocks;
  clocks.Into(options);
  StationCare care(disk.Dir(), options, lines.Report(), 10.0);
  care.Begin("STN", kNow, clocks.t0);
  care.Tick(kNow, clocks.At(2h));
  EXPECT_TRUE(fs::exists(disk.Dir() / "STN2001010000.png"));
  // The small disk is low (under 1 GiB) whatever the options: said once.
  ASSERT_EQ(lines.lines.size(), 1u);
  EXPECT_EQ(lines.lines[0].rfind("free space low on the station folder's disk: ", 0), 0u);
  web::StationStatus s;
  care.Fill(s);
  EXPECT_EQ(s.charts, 2);
  EXPECT_EQ(s.chartsBytes, 2u * 600 * 1024);
  EXPECT_TRUE(s.diskLow);
  ASSERT_TRUE(s.diskFreeBytes);
  EXPECT_LT(*s.diskFreeBytes, 1024u * 1024);
  EXPECT_EQ(s.clockSynchronised, true);
  EXPECT_EQ(s.clockMaxErrorMs, 3.0);
  EXPECT_FALSE(s.noiseFloorDb);
}

// Old charts go at start and at each hour's pass; the oldest go whenever
// the disk has less than --min-free; the counts follow.
TEST(StationCare, KeepsChartsByAgeAndByRoom) {
  SmallDisk disk(4096);
  if (!disk.Mounted())
    GTEST_SKIP() << disk.Why();
  const fs::path charts = disk.Dir() / "charts";
  fs::create_directory(charts);
  for (const char* n : {"STN2611010000.png", "STN2611010010.png", "STN2612101200.png",
                        "STN2612101210.png", "STN2612161150.png"}) {
    WriteBytes(charts / n, 400 * 1024);
  }
  WriteBytes(disk.Dir() / "echoes-2026-11.csv", 100);
  Lines lines;
  CareOptions options;
  options.keepChartsDays = 10;
  std::optional<ClockQuality> reading = ClockQuality{false, 16000.0, 16000.0};
  options.clockSource = [&] { return reading; };
  Clocks clocks;
  clocks.Into(options);
  StationCare care(disk.Dir(), options, lines.Report(), 10.0);
  const auto t0 = clocks.t0;
  care.Begin("charts/STN", kNow, t0);
  // Not while the clock is said not to be synchronised: one line for it.
  auto said = lines.Take();
  ASSERT_EQ(said.size(), 3u);
  EXPECT_EQ(said[0], "clock not synchronised: echo times and hours may be wrong");
  EXPECT_EQ(said[1],
            "charts are not removed by age (--keep-charts) while the clock is not synchronised");
  EXPECT_EQ(said[2].rfind("free space low", 0), 0u);
  EXPECT_TRUE(fs::exists(charts / "STN2611010000.png"));
  care.Tick(kNow, clocks.At(61min));
  EXPECT_TRUE(lines.Take().empty());

  // Synchronised: old charts go at the next hour's pass, not within it,
  // however the clock moves on.
  reading = ClockQuality{true, 40.0, 2.0};
  const ClockFields later{2026, 12, 20, 12, 15, 0};
  care.Tick(later, clocks.At(62min));
  said = lines.Take();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "clock synchronised (\u00b140 ms)");
  EXPECT_TRUE(fs::exists(charts / "STN2611010000.png"));
  care.Tick(later, clocks.At(122min));
  said = lines.Take();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "removed 4 charts older than 10 days");
  EXPECT_TRUE(fs::exists(charts / "STN2612161150.png"));

  web::StationStatus s;
  care.Fill(s);
  EXPECT_EQ(s.charts, 1);
  EXPECT_EQ(s.clockSynchronised, true);
  EXPECT_TRUE(fs::exists(disk.Dir() / "echoes-2026-11.csv"));

  // A new chart saved, then too little room: the oldest goes first.
  WriteBytes(charts / "STN2612201200.png", 400 * 1024);
  care.OnChartSaved("charts/STN2612201200.png");
  care.Fill(s);
  EXPECT_EQ(s.charts, 2);
  const std::uint64_t free = ReadDiskSpace(disk.Dir())->freeBytes;
  CareOptions room = options;
  room.keepChartsDays.reset();
  room.minFreeBytes = free + 100 * 1024;
  StationCare roomy(disk.Dir(), room, lines.Report(), 10.0);
  roomy.Begin("charts/STN", later, t0);
  said = lines.Take();
  ASSERT_GE(said.size(), 1u);
  EXPECT_EQ(said[0],
            "removed the 1 oldest chart to keep " + FormatBytes(free + 100 * 1024) + " free");
  EXPECT_FALSE(fs::exists(charts / "STN2612161150.png"));
  EXPECT_TRUE(fs::exists(charts / "STN2612201200.png"));
}

const auto kSynchronised = [] { return std::optional<ClockQuality>(ClockQuality{true, 3.0, 1.0}); };

// The lines other than the disk's low-space ones, which a small disk always
// gives.
std::vector<std::string> WithoutLowSpace(std::vector<std::string> lines) {
  std::erase_if(lines, [](const std::string& l) { return l.starts_with("free space low on"); });
  return lines;
}

// A clock two years ahead with --keep-charts 400 would take every chart:
// none goes, one line says why, and the hour's passes do not repeat it,
// also once this run has saved charts of its own.
TEST(StationCare, AClockYearsAheadRemovesNoChart) {
  SmallDisk disk(2048);
  if (!disk.Mounted())
    GTEST_SKIP() << disk.Why();
  const std::vector<std::string> earlier = {"STN2612101200.png", "STN2612151200.png",
                                            "STN2612161150.png"};
  for (const auto& n : earlier) {
    WriteBytes(disk.Dir() / n, 1000);
  }
  Lines lines;
  CareOptions options;
  options.keepChartsDays = 400;
  options.clockSource = kSynchronised;
  Clocks clocks;
  clocks.Into(options);
  StationCare care(disk.Dir(), options, lines.Report(), 10.0);
  const ClockFields ahead{2028, 12, 16, 12, 0, 0};
  care.Begin("STN", ahead, clocks.t0);
  EXPECT_EQ(WithoutLowSpace(lines.Take()),
            std::vector<std::string>{
                "not removing the charts older than 400 days: that would be every chart from "
                "before this run (3 charts, the clock reads 2028-12-16 12:00); remove them by "
                "hand if they are to go"});
  WriteBytes(disk.Dir() / "STN2812161200.png", 1000);
  care.OnChartSaved("STN2812161200.png");
  for (int hour = 1; hour <= 3; ++hour) {
    care.Tick({2028, 12, 16, 12 + hour, 0, 0}, clocks.At(std::chrono::hours(hour) + 1min));
  }
  EXPECT_TRUE(WithoutLowSpace(lines.Take()).empty());
  for (const auto& n : earlier) {
    EXPECT_TRUE(fs::exists(disk.Dir() / n)) << n;
  }
  web::StationStatus s;
  care.Fill(s);
  EXPECT_EQ(s.charts, 4);
}

// A wall clock set since start (against the monotonic clock) is not
// trusted for removal by age for the rest of the run: said once when seen.
// Charts that the moved clock would call old stay. Set by a few seconds, as
// a time service does, it still is.
TEST(StationCare, AClockSetSinceStartStopsRemovalByAge) {
  SmallDisk disk(2048);
  if (!disk.Mounted())
    GTEST_SKIP() << disk.Why();
  for (const char* n : {"STN2612101200.png", "STN2612161150.png", "STN2701151000.png"}) {
    WriteBytes(disk.Dir() / n, 1000);
  }
  Lines lines;
  CareOptions options;
  options.keepChartsDays = 10;
  options.clockSource = kSynchronised;
  Clocks clocks;
  clocks.Into(options);
  StationCare care(disk.Dir(), options, lines.Report(), 10.0);
  care.Begin("STN", kNow, clocks.t0);
  clocks.set = 20s;
  care.Tick(kNow, clocks.At(5s));
  EXPECT_TRUE(WithoutLowSpace(lines.Take()).empty());

  clocks.set = 30 * 24h;
  const ClockFields moved{2027, 1, 15, 12, 0, 0};
  care.Tick(moved, clocks.At(10s));
  EXPECT_EQ(WithoutLowSpace(lines.Take()),
            std::vector<std::string>{"the clock was set 30 days ahead since start: charts are "
                                     "not removed by age (--keep-charts) until the station is "
                                     "started again"});
  for (int hour = 1; hour <= 3; ++hour) {
    care.Tick(moved, clocks.At(std::chrono::hours(hour) + 1min));
  }
  EXPECT_TRUE(WithoutLowSpace(lines.Take()).empty());
  EXPECT_TRUE(fs::exists(disk.Dir() / "STN2612101200.png"));
  EXPECT_TRUE(fs::exists(disk.Dir() / "STN2612161150.png"));
}

// --min-free on a small disk that another file fills: every chart goes and
// still the room is not there. Said once, not at every check, and again
// only after the room was back and is lost anew.
TEST(StationCare, AMinFreeThatCannotBeMetIsSaidOnce) {
  SmallDisk disk(4096);
  if (!disk.Mounted())
    GTEST_SKIP() << disk.Why();
  for (const char* n : {"STN2612161100.png", "STN2612161110.png", "STN2612161120.png"}) {
    WriteBytes(disk.Dir() / n, 100 * 1024);
  }
  WriteBytes(disk.Dir() / "other.bin", 3 * 1024 * 1024);
  Lines lines;
  CareOptions options;
  options.minFreeBytes = 2u << 20;
  options.clockSource = kSynchronised;
  Clocks clocks;
  clocks.Into(options);
  StationCare care(disk.Dir(), options, lines.Report(), 10.0);
  care.Begin("STN", kNow, clocks.t0);
  auto said = WithoutLowSpace(lines.Take());
  ASSERT_EQ(said.size(), 1u);
  const std::string head = "cannot keep 2.0 MiB free on the station folder's disk: ";
  EXPECT_EQ(said[0].rfind(head, 0), 0u) << said[0];
  EXPECT_TRUE(said[0].ends_with(
      " free after removing the 3 oldest charts, and no chart is left to remove; new charts are "
      "removed as they are saved until there is room"))
      << said[0];
  // The free figure is the disk's own, under the target.
  const std::string figure = said[0].substr(head.size(), said[0].find(" free after") - head.size());
  EXPECT_EQ(figure, FormatBytes(ReadDiskSpace(disk.Dir())->freeBytes));
  EXPECT_FALSE(fs::exists(disk.Dir() / "STN2612161120.png"));

  // A chart saved meanwhile goes too, silently; checks say nothing more.
  WriteBytes(disk.Dir() / "STN2612161130.png", 100 * 1024);
  care.OnChartSaved("STN2612161130.png");
  for (int i = 1; i <= 5; ++i) {
    care.Tick(kNow, clocks.At(i * 5s));
  }
  EXPECT_TRUE(WithoutLowSpace(lines.Take()).empty());
  EXPECT_FALSE(fs::exists(disk.Dir() / "STN2612161130.png"));
  EXPECT_TRUE(fs::exists(disk.Dir() / "other.bin"));

  // The room back, then lost again: said again.
  fs::remove(disk.Dir() / "other.bin");
  care.Tick(kNow, clocks.At(30s));
  EXPECT_TRUE(WithoutLowSpace(lines.Take()).empty());
  WriteBytes(disk.Dir() / "other.bin", 3 * 1024 * 1024);
  care.Tick(kNow, clocks.At(35s));
  said = WithoutLowSpace(lines.Take());
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].starts_with(head)) << said[0];
  EXPECT_TRUE(
      said[0].ends_with(" free, and no chart is left to remove; new charts are removed as "
                        "they are saved until there is room"))
      << said[0];
}

// A small disk is low from the start; as it fills further, each new low is
// said (half the free space last told), not every check.
TEST(StationCare, WarnsAgainAtANewLow) {
  SmallDisk disk(8192);
  if (!disk.Mounted())
    GTEST_SKIP() << disk.Why();
  Lines lines;
  CareOptions options;
  options.clockSource = kSynchronised;
  Clocks clocks;
  clocks.Into(options);
  StationCare care(disk.Dir(), options, lines.Report(), 10.0);
  care.Begin("STN", kNow, clocks.t0);
  auto said = lines.Take();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].starts_with("free space low on the station folder's disk: ")) << said[0];
  WriteBytes(disk.Dir() / "other.bin", 6 * 1024 * 1024);
  for (int i = 1; i <= 10; ++i) {
    care.Tick(kNow, clocks.At(i * 5s));
  }
  said = lines.Take();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].starts_with("free space lower on the station folder's disk: ")) << said[0];
  web::StationStatus s;
  care.Fill(s);
  EXPECT_TRUE(s.diskLow);
}

// Noise within 4.5 dB of the threshold for a whole chart: one warning, at
// most once an hour; a chart with room below the threshold says nothing.
TEST(StationCare, WarnsOfNoiseOnceAnHour) {
  Lines lines;
  CareOptions options;
  options.clockSource = [] { return std::optional<ClockQuality>(ClockQuality{true, 1.0, 1.0}); };
  options.space = [] { return std::optional<DiskSpace>(DiskSpace{100ull << 30, 200ull << 30}); };
  StationCare care("", options, lines.Report(), 10.0);
  const auto t0 = std::chrono::steady_clock::time_point{};
  const auto chart = [&](double level, std::chrono::minutes at) {
    for (int i = 0; i < 600; ++i) {
      care.OnSecond(level + (i % 2 == 0 ? 0.5 : -0.5));
    }
    care.OnChartEnded(15, t0 + at);
  };
  chart(8.0, 10min);
  ASSERT_EQ(lines.lines.size(), 1u);
  EXPECT_EQ(lines.Take()[0],
            "the noise floor is 8.0 dB, 2.0 dB below the echo threshold: noise is being counted "
            "as echoes; lower the gain (now 15)");
  chart(8.0, 20min);
  chart(8.0, 69min);
  EXPECT_TRUE(lines.lines.empty());
  chart(8.0, 71min);
  EXPECT_EQ(lines.Take().size(), 1u);
  chart(-4.0, 140min);
  EXPECT_TRUE(lines.lines.empty());
  // A chart begun late (a few minutes of it) is no whole chart.
  for (int i = 0; i < 200; ++i) {
    care.OnSecond(8.0);
  }
  care.OnChartEnded(15, t0 + 300min);
  EXPECT_TRUE(lines.lines.empty());
  web::StationStatus s;
  care.Fill(s);
  EXPECT_LT(*s.noiseFloorDb, 0.0);
}

// A carrier holding the band is told with its frequency even on a quiet
// receiver, and never with a lower gain; a margin of 4 dB (a few false
// echoes an hour) is warned of; a saturated level says nothing can be
// counted, carrier or not.
TEST(StationCare, NamesACarrierAndTellsASaturatedLevel) {
  Lines lines;
  CareOptions options;
  options.clockSource = [] { return std::optional<ClockQuality>(ClockQuality{true, 1.0, 1.0}); };
  options.space = [] { return std::optional<DiskSpace>(DiskSpace{100ull << 30, 200ull << 30}); };
  StationCare care("", options, lines.Report(), 10.0);
  const auto t0 = std::chrono::steady_clock::time_point{};
  const auto chart = [&](double level, std::chrono::minutes at, std::optional<BandHolder> holder) {
    for (int i = 0; i < 600; ++i) {
      care.OnSecond(level);
    }
    care.OnChartEnded(20, t0 + at, holder);
  };
  chart(-5.0, 10min, BandHolder{false, 822});
  ASSERT_EQ(lines.lines.size(), 1u);
  const std::string carrier = lines.Take()[0];
  EXPECT_TRUE(carrier.starts_with("a carrier at 822 Hz holds the echo band")) << carrier;
  EXPECT_EQ(carrier.find("gain"), std::string::npos) << carrier;
  // The first chart at 6 dB begins with the quiet minutes still in the
  // floor's window; the next one is low throughout.
  chart(6.0, 100min, std::nullopt);
  EXPECT_TRUE(lines.lines.empty());
  chart(6.0, 110min, std::nullopt);
  ASSERT_EQ(lines.lines.size(), 1u);
  EXPECT_TRUE(lines.Take()[0].starts_with("the noise floor is 6.0 dB, 4.0 dB below"));
  chart(12.0, 200min, BandHolder{false, 822});
  ASSERT_EQ(lines.lines.size(), 1u);
  EXPECT_TRUE(lines.Take()[0].starts_with(
      "the level stays above the threshold: nothing can be counted; lower the gain (now 20)"));
}

}  // namespace
}  // namespace orvake

namespace orvake {
namespace {

// A clip of the echo at `stem` on `day`: its sound and its picture.
void WriteClip(const fs::path& clips, const std::string& day, const std::string& stem,
               std::size_t bytes = 100 * 1024) {
  fs::create_directories(clips / day);
  WriteBytes(clips / day / (stem + ".wav"), bytes);
  WriteBytes(clips / day / (stem + ".png"), bytes);
}

// The clips with --keep-charts: those older than the days go with the charts,
// by the UTC instant in their names, and so do their day folders once empty;
// files that are no clip's stay, and the counts follow.
TEST(StationCare, KeepsClipsByAgeWithTheCharts) {
  SmallDisk disk(8192);
  if (!disk.Mounted())
    GTEST_SKIP() << disk.Why();
  for (const char* n : {"STN2611010000.png", "STN2612161150.png"}) {
    WriteBytes(disk.Dir() / n, 100 * 1024);
  }
  const fs::path clips = disk.Dir() / "clips";
  WriteClip(clips, "2026-11-01", "120000");
  WriteBytes(clips / "2026-11-01" / "notes.txt", 10);
  WriteClip(clips, "2026-11-02", "000001");
  WriteClip(clips, "2026-11-02", "000001-2");
  // Ten days before the wall clock's 2026-12-16 12:00:00 UTC: the second
  // before goes, the second itself stays.
  WriteClip(clips, "2026-12-06", "115959");
  WriteClip(clips, "2026-12-06", "120000");
  WriteClip(clips, "2026-12-16", "115000");
  fs::create_directories(clips / "2026-13-01");
  WriteBytes(clips / "2026-13-01" / "000000.wav", 10);
  Lines lines;
  CareOptions options;
  options.keepChartsDays = 10;
  options.clipsDir = "clips";
  options.clockSource = [] { return std::optional<ClockQuality>(ClockQuality{true, 3.0, 1.0}); };
  const auto wall = std::chrono::system_clock::from_time_t(1'797'422'400);  // 2026-12-16 12:00 UTC
  options.wallClock = [wall] { return wall; };
  StationCare care(disk.Dir(), options, lines.Report(), 10.0);
  care.Begin("STN", kNow, StationCare::Steady{});
  const auto said = lines.Take();
  EXPECT_NE(std::find(said.begin(), said.end(), "removed 1 chart older than 10 days"), said.end());
  EXPECT_NE(std::find(said.begin(), said.end(), "removed 4 clips older than 10 days"), said.end());
  EXPECT_FALSE(fs::exists(clips / "2026-11-01" / "120000.wav"));
  EXPECT_FALSE(fs::exists(clips / "2026-11-01" / "120000.png"));
  EXPECT_TRUE(fs::exists(clips / "2026-11-01" / "notes.txt"));
  EXPECT_FALSE(fs::exists(clips / "2026-11-02"));
  EXPECT_FALSE(fs::exists(clips / "2026-12-06" / "115959.wav"));
  EXPECT_TRUE(fs::exists(clips / "2026-12-06" / "120000.wav"));
  EXPECT_TRUE(fs::exists(clips / "2026-13-01" / "000000.wav"));
  web::StationStatus s;
  care.Fill(s);
  EXPECT_EQ(s.clips, 2);
  EXPECT_EQ(s.clipsBytes, 4u * 100 * 1024);
  EXPECT_EQ(s.charts, 1);

  // A clip written since is counted at the next look, within a minute.
  WriteClip(clips, "2026-12-16", "115500");
  care.Tick(kNow, StationCare::Steady{} + 61s);
  care.Fill(s);
  EXPECT_EQ(s.clips, 3);
}

// --min-free takes the oldest clips, and only them while they make room
// enough: the charts stay.
TEST(StationCare, MinFreeRemovesTheOldestClipsBeforeAnyChart) {
  SmallDisk disk(4096);
  if (!disk.Mounted())
    GTEST_SKIP() << disk.Why();
  for (const char* n : {"STN2612161100.png", "STN2612161110.png"}) {
    WriteBytes(disk.Dir() / n, 200 * 1024);
  }
  const fs::path clips = disk.Dir() / "clips";
  WriteClip(clips, "2026-12-15", "235959");
  WriteClip(clips, "2026-12-16", "000000");
  WriteClip(clips, "2026-12-16", "000000-2");
  WriteClip(clips, "2026-12-16", "101010");
  // Room for two clips more than there is: the two oldest go.
  const std::uint64_t free = ReadDiskSpace(disk.Dir())->freeBytes;
  Lines lines;
  CareOptions options;
  options.minFreeBytes = free + 300 * 1024;
  options.clipsDir = "clips";
  options.clockSource = [] { return std::optional<ClockQuality>(ClockQuality{true, 3.0, 1.0}); };
  StationCare care(disk.Dir(), options, lines.Report(), 10.0);
  care.Begin("STN", kNow, StationCare::Steady{});
  const auto said = lines.Take();
  EXPECT_NE(std::find_if(said.begin(), said.end(),
                         [](const std::string& l) {
                           return l.starts_with("removed the 2 oldest clips to keep ");
                         }),
            said.end());
  EXPECT_FALSE(fs::exists(clips / "2026-12-15"));
  EXPECT_FALSE(fs::exists(clips / "2026-12-16" / "000000.wav"));
  EXPECT_TRUE(fs::exists(clips / "2026-12-16" / "000000-2.wav"));
  EXPECT_TRUE(fs::exists(disk.Dir() / "STN2612161100.png"));
  EXPECT_TRUE(fs::exists(disk.Dir() / "STN2612161110.png"));

  // No clip left to make room: the charts go then, the oldest first.
  WriteBytes(disk.Dir() / "other.bin", 600 * 1024);
  care.Tick(kNow, StationCare::Steady{} + 5s);
  EXPECT_TRUE(fs::is_empty(clips));
  EXPECT_FALSE(fs::exists(disk.Dir() / "STN2612161100.png"));
}

}  // namespace
}  // namespace orvake
