#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "RoadFixture.h"
#include "chart/ColourScale.h"

namespace orvake {
namespace {

using testing::RoadTest;
using testing::SpectrumWith;

TEST(ChartColourScale, StepsAndThresholds) {
  struct Case {
    double level;
    int index;
  };
  const std::vector<Case> cases = {
      {0.0, 0},
      {6.0, 0},
      {6.5, 0},
      {6.51, 1},
      {7.0, 1},
      {12.5, 1},
      {12.51, 2},
      {13.4, 2},
      {22.5, 2},
      {22.51, 3},
      {36.5, 3},
      {36.51, 4},
      {54.5, 4},
      {54.51, 5},
      {76.5, 5},
      {76.51, 6},
      {100.0, 6},
      {102.5, 6},
      {102.51, 7},
      {120.0, 7},
      {132.5, 7},
      {132.51, 8},
      {166.5, 8},
      {166.51, 9},
      {204.5, 9},
      {204.51, 10},
      {246.5, 10},
      {246.51, 11},
      {292.5, 11},
      {292.51, 12},
      {293.0, 12},
      {1e6, 12},
      {3e9, 12},
      {1e300, 12},
      {std::numeric_limits<double>::infinity(), 12},
      {-5.0, 0},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(LevelToColourIndex(k.level), k.index) << k.level;
  }
  // Halves go to the even neighbour: 2.5 -> 2 and 3.5 -> 4 stay in step 0,
  // 6.5 -> 6 stays in step 0 while 7.5 -> 8 is in step 1.
  EXPECT_EQ(LevelToColourIndex(7.5), 1);
  EXPECT_EQ(LevelColours[7], kGreen);
  EXPECT_EQ(LevelColours[0], kBlack);
}

TEST_F(RoadTest, ColumnPixelLandsOnTheRowOfItsFrequency) {
  struct Case {
    double power;
    ColorWord colour;
  };
  for (const Case& k : std::vector<Case>{{120.0, kGreen}, {100.0, 0x80FF00}, {0.0, kBlack}}) {
    road.ResetState();
    canvas.SetPixel(20, 380, kWhite);
    canvas.SetPixel(22, 380, kWhite);
    road.HandleSpectrum(SpectrumWith(20, k.power));  // index 20 is 600 Hz, row 380
    EXPECT_EQ(canvas.Pixel(20, 380), k.colour) << k.power;
    EXPECT_EQ(canvas.Pixel(22, 380), kBlack) << "cursor";
    EXPECT_EQ(canvas.Pixel(20, 381), kBlack);
  }
}

TEST_F(RoadTest, ColumnCoversRows80To399AndTheCursorTwoAhead) {
  // A spectrum with every bin at 1000: the whole column is rose.
  BlockSpectrum full;
  full.powers.fill(1000.0);
  QuietToColumn(22);
  for (int x = 18; x < 26; ++x) {
    for (int y = 0; y < Canvas::kHeight; ++y) {
      canvas.SetPixel(x, y, kWhite);
    }
  }
  road.HandleSpectrum(full);
  for (int y = 0; y < Canvas::kHeight; ++y) {
    const bool plotted = y >= 80;
    EXPECT_EQ(canvas.Pixel(22, y), plotted ? LevelColours[12] : kWhite) << y;
    EXPECT_EQ(canvas.Pixel(24, y), plotted ? kBlack : kWhite) << y;
    EXPECT_EQ(canvas.Pixel(23, y), kWhite) << y;
    EXPECT_EQ(canvas.Pixel(21, y), kWhite) << y;
  }
}

TEST_F(RoadTest, ColumnRunsPastTheEdgeWithoutHarm) {
  // No save comes: the columns go on to the right, paint over the right
  // ticks from 624 to 627, and beyond 628 draw nothing.
  QuietToColumn(600);
  Quiet(2 * 40);
  EXPECT_EQ(road.ColumnX(), 640);
  for (int x = 600; x <= 628; ++x) {
    EXPECT_EQ(canvas.Pixel(x, 330), kBlack) << x;  // tick marks overdrawn
    EXPECT_EQ(canvas.Pixel(x, 380), kGrey) << x;   // the dots
    EXPECT_EQ(canvas.Pixel(x, 399), kAqua) << x;   // level bar of d = 1
  }
  EXPECT_EQ(canvas.Pixel(18, 380), kBlack);
  // And a restart puts it back at the left.
  road.ResetState();
  EXPECT_EQ(road.ColumnX(), 20);
  // The column stops at the largest int rather than wrap (a clock that stood
  // still for 68 years).
  ChartPainter painter(canvas, INT_MAX - 1);
  for (int block = 0; block < 6; ++block) {
    if (painter.PaintBlock(BlockSpectrum{}.powers)) {
      painter.NextColumn();
    }
  }
  EXPECT_EQ(painter.Column(), INT_MAX);
}

}  // namespace
}  // namespace orvake
