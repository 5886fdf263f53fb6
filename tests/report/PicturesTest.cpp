// The colorgramme (JPEG and PNG) and the plot, decoded again and looked at.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <string>
#include <thread>
#include <vector>

#include "ReportTestSupport.h"
#include "report/CommandLine.h"
#include "report/CountsPlot.h"
#include "report/Report.h"
#include "rmob/Colorgramme.h"

namespace orvake::report {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

// The middle of the cell of `day` and UTC `hour`: days across, hours down,
// 8 px from cell to cell, the grid's corner at (408, 14).
QColor CellColour(const QImage& image, int day, int hour) {
  return image.pixelColor(408 + (day - 1) * 8 + 4, 14 + hour * 8 + 4);
}

::testing::AssertionResult Near(const QColor& got, int r, int g, int b, int tolerance) {
  if (std::abs(got.red() - r) <= tolerance && std::abs(got.green() - g) <= tolerance &&
      std::abs(got.blue() - b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "colour (" << got.red() << "," << got.green() << "," << got.blue() << "), expected ("
         << r << "," << g << "," << b << ") within " << tolerance;
}

TEST(Colorgramme, CellsSitWhereTheLayoutPutsThemInTheColourOfTheirCount) {
  TempDir tmp;
  test::WriteObserver(tmp.Path());
  std::string csv = test::kHeader;
  for (int hour = 0; hour < 9; ++hour)
    csv += "2026-11-05 0" + std::to_string(hour) + ":00:00,2026-11-05 0" + std::to_string(hour) +
           ":00:00,10,3600\n";
  csv += "2026-11-05 12:00:00,2026-11-05 12:00:00,400,3600\n";
  csv += "2026-11-06 00:00:00,2026-11-06 00:00:00,0,3600\n";
  csv += "2026-11-06 01:00:00,2026-11-06 01:00:00,50,600\n";  // too little recorded
  csv += "2026-11-30 23:00:00,2026-11-30 23:00:00,200,3600\n";
  WriteFile(tmp / "hourly-2026-11.csv", csv);

  const ReportOutcome o = RunReport(
      ParseCommandLine(std::vector<std::string>{"rmob", "--dir", tmp.Path().string(), "--png"}));
  ASSERT_TRUE(o.problems.empty()) << o.problems.front();
  EXPECT_EQ(o.written,
            (std::vector<std::string>{
                (tmp / "TESTER_112026rmob.TXT").string(), (tmp / "RMOB-202611.dat").string(),
                (tmp / "TESTER_112026.jpg").string(), (tmp / "TESTER_112026.png").string()}));
  EXPECT_LE(fs::file_size(tmp / "TESTER_112026.jpg"), 100u * 1024u);

  for (const char* name : {"TESTER_112026.jpg", "TESTER_112026.png"}) {
    SCOPED_TRACE(name);
    const bool jpeg = std::string(name).ends_with(".jpg");
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString((tmp / name).string()), jpeg ? "JPG" : "PNG"));
    EXPECT_EQ(image.size(), QSize(700, 220));
    const int tolerance = jpeg ? 24 : 0;
    EXPECT_TRUE(Near(CellColour(image, 5, 12), 208, 19, 25, tolerance));  // 400, the maximum: red
    EXPECT_TRUE(Near(CellColour(image, 6, 0), 0, 64, 249, tolerance));    // 0: blue
    EXPECT_TRUE(Near(CellColour(image, 6, 1), 0, 0, 0, tolerance));       // below coverage
    EXPECT_TRUE(Near(CellColour(image, 1, 0), 0, 0, 0, tolerance));       // before the first row
    EXPECT_TRUE(Near(CellColour(image, 31, 23), 0, 0, 0, tolerance));     // past the month's end
    EXPECT_TRUE(Near(CellColour(image, 31, 0), 0, 0, 0, tolerance));
    // Day 30 is a column of its own: its last hour has data, its first none.
    EXPECT_TRUE(Near(CellColour(image, 30, 0), 0, 0, 0, tolerance));
    const QColor half = CellColour(image, 30, 23);  // 200 of 400: green, mid-scale
    EXPECT_GT(half.green(), 150);
    EXPECT_LT(half.red(), 120);
    EXPECT_LT(half.blue(), 120);
    // 10 of 400 sits near the blue end.
    const QColor low = CellColour(image, 5, 3);
    EXPECT_GT(low.blue(), 200);
    EXPECT_LT(low.red(), 40);
    if (!jpeg) {
      // Black grid lines part the cells.
      EXPECT_EQ(image.pixelColor(408 + 4 * 8, 14 + 12 * 8 + 4), QColor(Qt::black));
      EXPECT_EQ(image.pixelColor(408 + 4 * 8 + 4, 14 + 12 * 8), QColor(Qt::black));
      // The colour bar: blue (0) at the top, red (the maximum) at the bottom.
      EXPECT_TRUE(Near(image.pixelColor(665, 15), 0, 64, 249, 8));
      EXPECT_TRUE(Near(image.pixelColor(665, 206), 208, 19, 25, 8));
    }
  }
}

// Long texts are cut short inside the left panel: nothing reaches the strip
// between it and the hour labels.
TEST(Colorgramme, LongStationTextsStayInTheirPanel) {
  TempDir tmp;
  const std::string longText(200, 'W');
  test::WriteObserver(tmp.Path(), {{"observer", "OBSERVER_" + longText},
                                   {"antenna", longText},
                                   {"frequencies", longText},
                                   {"city", longText}});
  WriteFile(tmp / "hourly-a.csv",
            std::string(test::kHeader) + "2028-02-29 23:00:00,2028-02-29 23:00:00,3,3600\n");
  const ReportOutcome o = RunReport(ParseCommandLine(std::vector<std::string>{
      "rmob", "--dir", tmp.Path().string(), "--png", "--out", (tmp / "out").string()}));
  ASSERT_TRUE(o.problems.empty()) << o.problems.front();
  QImage image;
  ASSERT_TRUE(image.load(
      QString::fromStdString((tmp / "out" / ("OBSERVER_" + longText + "_022028.png")).string())));
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 360; x < 372; ++x)
      ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
  }
  // The one hour, alone, is the top of the scale; day 30 and 31 are past
  // the end of February.
  EXPECT_TRUE(Near(CellColour(image, 29, 23), 208, 19, 25, 0));
  EXPECT_TRUE(Near(CellColour(image, 30, 23), 0, 0, 0, 0));
}

// The web page draws the colorgramme on its own threads.
TEST(Colorgramme, DrawsTheSameOnAWorkerThread) {
  rmob::MonthGrid grid = rmob::EmptyMonth(std::chrono::year{2026} / std::chrono::December);
  for (std::size_t i = 0; i < grid.cells.size(); i += 3)
    grid.cells[i] = static_cast<std::int64_t>(i % 97);
  rmob::Observer station;
  station.observer = "TESTER";
  station.city = "Santiago";
  const QImage here = rmob::DrawColorgramme(grid, station, "1.0");
  QImage there;
  std::thread worker([&] { there = rmob::DrawColorgramme(grid, station, "1.0"); });
  worker.join();
  EXPECT_EQ(here.size(), QSize(700, 220));
  EXPECT_TRUE(here == there);
}

// Pixels of exactly the plot's shading colour.
int ShadedPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) == QColor(200, 200, 200))
        ++count;
    }
  }
  return count;
}

TEST(CountsPlot, LastSevenDaysWithHoursWithoutDataShaded) {
  TempDir tmp;
  std::string csv = test::kHeader;
  char row[96];
  for (int day = 1; day <= 10; ++day) {
    for (int hour = 0; hour < 24; ++hour) {
      if (day == 8 && hour >= 3 && hour < 6)
        continue;  // three hours without data
      std::snprintf(row, sizeof row, "2026-12-%02d %02d:00:00,2026-12-%02d %02d:00:00,%d,3600\n",
                    day, hour, day, hour, 10 + hour);
      csv += row;
    }
  }
  WriteFile(tmp / "hourly-2026-12.csv", csv);

  const ReportOutcome o =
      RunReport(ParseCommandLine(std::vector<std::string>{"plot", "--dir", tmp.Path().string()}));
  ASSERT_TRUE(o.problems.empty()) << o.problems.front();
  ASSERT_EQ(o.written, std::vector<std::string>{(tmp / "counts.png").string()});
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString((tmp / "counts.png").string()), "PNG"));
  EXPECT_EQ(image.size(), QSize(PlotWidth(7), kPlotHeight));
  // Three full-height grey bars (4 … 10 December holds the gap).
  EXPECT_GT(ShadedPixels(image), 3 * 4 * 300);

  // 1 … 3 December: no gap, no shading.
  const fs::path quiet = tmp / "quiet.png";
  const ReportOutcome q = RunReport(ParseCommandLine(
      std::vector<std::string>{"plot", "--dir", tmp.Path().string(), "--from", "2026-12-01", "--to",
                               "2026-12-03", "--out", quiet.string()}));
  ASSERT_TRUE(q.problems.empty()) << q.problems.front();
  ASSERT_TRUE(image.load(QString::fromStdString(quiet.string()), "PNG"));
  EXPECT_EQ(image.size(), QSize(PlotWidth(3), kPlotHeight));
  EXPECT_LT(ShadedPixels(image), 100);
}

}  // namespace
}  // namespace orvake::report
