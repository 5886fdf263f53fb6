// Chart texts against the layout's fixed positions: each text's opaque cell
// must leave alone what the layout puts next to it.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>
#include <QTemporaryDir>

#include "RoadFixture.h"
#include "chart/Scales.h"

namespace orvake {
namespace {

using testing::RoadTest;

// `text` drawn at (x, y) yellow on black on a white canvas of its own: the
// pixels that are no longer white are the text's opaque cells.
struct LoneText {
  Canvas canvas;
  int x, y;
  LoneText(int x0, int y0, const std::string& text, bool fixedPitch = true) : x(x0), y(y0) {
    canvas.SetBrushColor(kBlack);
    canvas.SetFontColor(kYellow);
    canvas.SetFontSize(9);
    canvas.SetFontFixedPitch(fixedPitch);
    canvas.TextOut(x, y, text);
  }
  int Right() const { return canvas.PenX(); }
  // Rows covered by the cells, counted down from y.
  int CellRows() const {
    int rows = 0;
    while (canvas.Pixel(x, y + rows) != kWhite) {
      ++rows;
    }
    return rows;
  }
  // Every pixel of the cells stands unchanged on `chart`.
  ::testing::AssertionResult Survives(const Canvas& chart) const {
    for (int row = y; row < y + CellRows(); ++row) {
      for (int col = x; col < Right() && col < Canvas::kWidth; ++col) {
        if (chart.Pixel(col, row) != canvas.Pixel(col, row)) {
          return ::testing::AssertionFailure() << "differs at " << col << "," << row;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
};

TEST(ChartFaces, ChartFontCellIsTwelveRowsWithTheBaselineNoLowerThanRowTen) {
  const LoneText digits(0, 0, "0123456789");
  EXPECT_EQ(digits.CellRows(), 12);
  // Digits sit on the baseline: their lowest yellow row is at most row 9.
  int lowest = -1;
  for (int row = 0; row < 12; ++row) {
    for (int col = 0; col < digits.Right(); ++col) {
      if (digits.canvas.Pixel(col, row) == kYellow) {
        lowest = row;
      }
    }
  }
  EXPECT_GE(lowest, 6);
  EXPECT_LE(lowest, 9);
}

TEST(ChartFaces, HeaderLinesKeepTheirDescenders) {
  const std::array<std::string, kHeaderLines> lines = {"Qjgpy station", "gypsy jpg", "yyy ggg qqq",
                                                       "pqgjy", "typography"};
  Canvas chart;
  DrawScales(chart);
  DrawHeader(chart, lines);
  for (int k = 0; k < kHeaderLines; ++k) {
    const LoneText line(180, 5 + 12 * k, lines[static_cast<std::size_t>(k)]);
    // The descenders reach the two lowest rows of the cell ...
    const int bottom = line.y + line.CellRows() - 1;
    int descender = 0;
    for (int col = line.x; col < line.Right(); ++col) {
      descender += line.canvas.Pixel(col, bottom - 1) == kYellow ? 1 : 0;
    }
    EXPECT_GT(descender, 0) << k;
    // ... and the next line's cell leaves them standing.
    EXPECT_TRUE(line.Survives(chart)) << "line " << k;
  }
}

// Both faces: the name is drawn in the chart font, or in the default face
// when the header was never drawn (a failed start-up, then Start).
TEST(ChartFaces, ChartNameEndsBeforeMeteor) {
  for (const bool header : {true, false}) {
    Canvas canvas;
    SettingCell gain{1, 100, 15};
    SettingCell f1{565, 1200, 1000};
    SettingCell f2{565, 1200, 800};
    testing::RecordingBar bar;
    testing::RecordingText text;
    ManualClock clock;
    BlockRoad road(canvas, StationSettings(gain, f1, f2), bar, text, clock);
    clock.SetLocal({2026, 12, 16, 21, 58, 20});
    road.DrawScales();
    if (header) {
      road.DrawHeader({"", "", "", "", ""});
    }
    road.ResetState();
    road.SetFilePrefix("STN");
    road.StartChart();
    ASSERT_EQ(road.CurrentChartName(), "STN2612162158.png");
    road.HandleSpectrum(BlockSpectrum{});
    road.HandleSpectrum(BlockSpectrum{});

    const LoneText name(10, 20, road.CurrentChartName(), header);
    EXPECT_LT(name.Right(), 125) << header;
    EXPECT_TRUE(name.Survives(canvas)) << header;
    EXPECT_TRUE(LoneText(125, 25, "meteor", header).Survives(canvas)) << header;
  }
}

TEST(ChartFaces, FrequencyLabelsLeaveTheLeftMajorTicks) {
  Canvas chart;
  DrawScales(chart);
  for (int y = 130; y <= 380; y += 50) {
    for (int x = 14; x <= 17; ++x) {
      EXPECT_EQ(chart.Pixel(x, y), kYellow) << x << "," << y;
    }
  }
}

TEST_F(RoadTest, MinuteLabelLeavesThreeOfTheFiveTickRows) {
  QuietToColumn(100);
  clock.SetLocal({2024, 3, 15, 12, 4, 0});
  Quiet(2);
  ASSERT_EQ(road.Timeline().MarkArmed(), 0);
  ASSERT_TRUE(LoneText(78, 80, "1204").Survives(canvas));
  int yellow = 0;
  for (int y = 90; y <= 94; ++y) {
    yellow += canvas.Pixel(100, y) == kYellow ? 1 : 0;
  }
  EXPECT_GE(yellow, 3);
  EXPECT_EQ(canvas.Pixel(100, 94), kYellow);
}

TEST_F(RoadTest, CountBoxOfTheNextChartShowsOnlyTheZero) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  road.SetFilePrefix(dir.path().toStdString() + "/ST");
  clock.SetLocal({2024, 3, 15, 12, 25, 10});
  road.StartChart();
  for (int echo = 0; echo < 12; ++echo) {
    Pair(150, 1e4);
    Pair(150, 0.0);
  }
  ASSERT_EQ(road.MeteorCount(), 12);
  clock.SetLocal({2024, 3, 15, 12, 30, 0});
  Quiet(1);
  ASSERT_EQ(observer.saved.size(), 1u);
  EXPECT_EQ(observer.saved[0].count, 12);
  Quiet(2);
  ASSERT_EQ(road.MeteorCount(), 0);

  // What the box holds on a chart that never showed another count.
  Canvas fresh;
  DrawScales(fresh);
  DrawHeader(fresh, {"", "", "", "", ""});
  fresh.TextOut(140, 40, "0");
  for (int y = 40; y <= 50; ++y) {
    for (int x = 140; x <= 179; ++x) {
      ASSERT_EQ(canvas.Pixel(x, y), fresh.Pixel(x, y)) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace orvake
