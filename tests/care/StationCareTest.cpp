// The station's care as the block thread drives it, on a real small disk
// with a clock reading fed by the test.

#include <gtest/gtest.h>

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
  StationCare care(disk.Dir(), options, lines.Report(), 10.0);
  const auto t0 = std::chrono::steady_clock::time_point{};
  care.Begin("STN", kNow, t0);
  care.Tick(kNow, t0 + 2h);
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
  StationCare care(disk.Dir(), options, lines.Report(), 10.0);
  const auto t0 = std::chrono::steady_clock::time_point{};
  care.Begin("charts/STN", kNow, t0);
  auto said = lines.Take();
  ASSERT_EQ(said.size(), 3u);
  EXPECT_EQ(said[0], "removed 2 charts older than 10 days");
  EXPECT_EQ(said[1].rfind("free space low", 0), 0u);
  EXPECT_EQ(said[2], "clock not synchronised: echo times and hours may be wrong");

  // Within the hour nothing more goes, however the clock moves on.
  const ClockFields later{2026, 12, 20, 12, 15, 0};
  care.Tick(later, t0 + 59min);
  EXPECT_TRUE(fs::exists(charts / "STN2612101200.png"));
  reading = ClockQuality{true, 40.0, 2.0};
  care.Tick(later, t0 + 61min);
  said = lines.Take();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "removed 2 charts older than 10 days");
  EXPECT_EQ(said[1], "clock synchronised (\u00b140 ms)");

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

// Noise within 3 dB of the threshold for a whole chart: one warning, at most
// once an hour; a chart with room below the threshold says nothing.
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

}  // namespace
}  // namespace orvake
