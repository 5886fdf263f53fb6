// The colorgramme (JPEG and PNG) and the plot, decoded again and looked at.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <string>
#include <vector>

#include "ReportTestSupport.h"
#include "report/CommandLine.h"
#include "report/CountsPlot.h"
#include "report/Report.h"

namespace orvake::report {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

// The middle of the cell of `day` and UTC `hour`: 24-px cells, the grid's
// corner at (48, 64).
QColor CellColour(const QImage& image, int day, int hour) {
  return image.pixelColor(48 + hour * 24 + 11, 64 + (day - 1) * 24 + 11);
}

::testing::AssertionResult Near(const QColor& got, int r, int g, int b, int tolerance) {
  if (std::abs(got.red() - r) <= tolerance && std::abs(got.green() - g) <= tolerance &&
      std::abs(got.blue() - b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "colour (" << got.red() << "," << got.green() << "," << got.blue() << "), expected ("
         << r << "," << g << "," << b << ") within " << tolerance;
}

TEST(Colorgramme, JpegAndPngShowTheCountsAndTheHoursWithoutData) {
  TempDir tmp;
  test::WriteObserver(tmp.Path());
  // Nine hours of 10 and one of 400: the 95th percentile is 400.
  std::string csv = test::kHeader;
  for (int hour = 0; hour < 9; ++hour)
    csv += "2026-11-05 0" + std::to_string(hour) + ":00:00,2026-11-05 0" + std::to_string(hour) +
           ":00:00,10,3600\n";
  csv += "2026-11-05 12:00:00,2026-11-05 12:00:00,400,3600\n";
  csv += "2026-11-06 00:00:00,2026-11-06 00:00:00,0,3600\n";
  csv += "2026-11-06 01:00:00,2026-11-06 01:00:00,50,600\n";  // too little recorded
  WriteFile(tmp / "hourly-2026-11.csv", csv);

  const ReportOutcome o = RunReport(
      ParseCommandLine(std::vector<std::string>{"rmob", "--dir", tmp.Path().string(), "--png"}));
  ASSERT_TRUE(o.problems.empty()) << o.problems.front();
  EXPECT_EQ(o.written, (std::vector<std::string>{(tmp / "TESTER_112026rmob.TXT").string(),
                                                 (tmp / "TESTER_112026.jpg").string(),
                                                 (tmp / "TESTER_112026.png").string()}));

  for (const char* name : {"TESTER_112026.jpg", "TESTER_112026.png"}) {
    SCOPED_TRACE(name);
    const bool jpeg = std::string(name).ends_with(".jpg");
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString((tmp / name).string()), jpeg ? "JPG" : "PNG"));
    // 48 + 24 × 24 + 136 wide, 64 + 30 × 24 + 32 high for November.
    EXPECT_EQ(image.width(), 760);
    EXPECT_EQ(image.height(), 816);
    const int tolerance = jpeg ? 24 : 0;
    EXPECT_TRUE(Near(CellColour(image, 5, 12), 220, 0, 0, tolerance));       // 400: red
    EXPECT_TRUE(Near(CellColour(image, 6, 0), 0, 0, 139, tolerance));        // 0: dark blue
    EXPECT_TRUE(Near(CellColour(image, 6, 1), 128, 128, 128, tolerance));    // below coverage
    EXPECT_TRUE(Near(CellColour(image, 1, 0), 128, 128, 128, tolerance));    // before the first row
    EXPECT_TRUE(Near(CellColour(image, 30, 23), 128, 128, 128, tolerance));  // after the last
    // 10 of 400 sits near the blue end, clearly neither grey nor red.
    const QColor low = CellColour(image, 5, 3);
    EXPECT_GT(low.blue(), 100);
    EXPECT_LT(low.red(), 40);
  }
}

TEST(Colorgramme, GrowsWithTheMonth) {
  TempDir tmp;
  test::WriteObserver(tmp.Path());
  WriteFile(tmp / "hourly-a.csv",
            std::string(test::kHeader) + "2028-02-29 23:00:00,2028-02-29 23:00:00,3,3600\n");
  const ReportOutcome o =
      RunReport(ParseCommandLine(std::vector<std::string>{"rmob", "--dir", tmp.Path().string()}));
  ASSERT_TRUE(o.problems.empty()) << o.problems.front();
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString((tmp / "TESTER_022028.jpg").string())));
  EXPECT_EQ(image.size(), QSize(760, 64 + 29 * 24 + 32));
  // The one hour, alone, is the top of the scale.
  EXPECT_TRUE(Near(CellColour(image, 29, 23), 220, 0, 0, 24));
  EXPECT_FALSE(fs::exists(tmp / "TESTER_022028.png"));  // no --png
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
