/*
 * Takes typed band edges and pairs of spectrum blocks through to the decibel level, the echo count
 * and the pixels drawn for them. The plain tests call the edge and level functions directly; the
 * RoadTest ones feed blocks to the road, then look at the canvas, the boxes or the observer's
 * readings. Where one fixture test runs several cases, they share the road's echo state, so each
 * case first ends or resets it.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RoadFixture.h"
#include "chart/ColourScale.h"
#include "spectrum/EchoLevel.h"

namespace orvake {
namespace {

using testing::RoadTest;
using testing::SpectrumWith;

// Typed values are held to 565..1200, and text that is no number lands on 565. An upper edge below
// the lower is raised to it; a lower edge under 600 goes up to 600, but not past the upper. So 580
// with 590 ends as 590 twice, while 100 with 1000 ends as 600 and 1000.
TEST(RoadDetector, BandEdgeAdjustmentThroughTheBoxes) {
  struct Case {
    const char* what;
    std::string upperText, lowerText;  // as typed, maybe out of range
    int upper, lower;                  // after the adjustment
    int lo, hi;
  };
  const std::vector<Case> cases = {
      {"in order", "1000", "800", 1000, 800, 120, 220},
      {"upper below lower", "800", "1000", 1000, 1000, 220, 220},
      {"lower 580 upper 590", "590", "580", 590, 590, 15, 15},
      {"upper typed 1500", "1500", "800", 1200, 800, 120, 320},
      {"601 and 601", "601", "601", 601, 601, 20, 20},
      {"lower typed 100", "1000", "100", 1000, 600, 20, 220},
      {"lower typed 5000", "1000", "5000", 1200, 1200, 320, 320},
      {"both not numbers", "abc", "", 565, 565, 2, 2},
      {"upper typed -7", "-7", "700", 700, 700, 70, 70},
      {"full band", "1200", "600", 1200, 600, 20, 320},
  };
  for (const Case& k : cases) {
    SettingCell upper{565, 1200, 1000};
    SettingCell lower{565, 1200, 800};
    upper.SetText(k.upperText);
    lower.SetText(k.lowerText);
    AdjustBandEdges(upper, lower);
    EXPECT_EQ(upper.Value(), k.upper) << k.what;
    EXPECT_EQ(lower.Value(), k.lower) << k.what;
    // Indices count 2 Hz steps from 560 Hz, rounded down: 800 gives 120, 565 gives 2.
    EXPECT_EQ(BandIndex(lower.Value()), k.lo) << k.what;
    EXPECT_EQ(BandIndex(upper.Value()), k.hi) << k.what;
  }
}

// The level is ten times the base-ten logarithm of a tenth of the maximum, so 1000 gives 20. Zero
// has no logarithm and stands as level 1.
TEST(RoadDetector, DecibelLevels) {
  struct Case {
    double maximum;
    double level;  // NaN: only d is checked
    int d;
  };
  const double any = std::nan("");
  const std::vector<Case> cases = {
      {0.0, 1.0, 1},  {99.0, any, 9},     {100.0, 10.0, 10}, {10.0, 0.0, 0},
      {5.0, any, -3}, {1000.0, 20.0, 20}, {1.0, -10.0, -10}, {8.2e7, any, 69},
  };
  for (const Case& k : cases) {
    const double level = BandLevel(k.maximum);
    if (!std::isnan(k.level)) {
      EXPECT_EQ(level, k.level) << k.maximum;  // exactly
    }
    EXPECT_EQ(WholeLevel(level), k.d) << k.maximum;
  }
  // What no power gives, should it ever arrive, keeps its meaning.
  EXPECT_EQ(BandLevel(std::numeric_limits<double>::infinity()),
            std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(BandLevel(-1.0)));
  EXPECT_TRUE(std::isnan(BandLevel(std::nan(""))));
  EXPECT_NEAR(BandLevel(99.0), 9.956, 1e-3);
  EXPECT_NEAR(BandLevel(5.0), -3.0103, 1e-4);
  // Fractions are cut off towards zero: -3.01 gives -3, where rounding down would give -4.
  EXPECT_EQ(WholeLevel(9.99), 9);
  EXPECT_EQ(WholeLevel(-3.01), -3);
  // Converting a double outside the integer's range is undefined in C++, so such levels must stop
  // at its limits.
  EXPECT_EQ(WholeLevel(1e300), INT32_MAX);
  EXPECT_EQ(WholeLevel(-1e300), INT32_MIN);
}

// The pair's band maximum decides the bar at the pair's column.
TEST_F(RoadTest, LevelBarAndDotsPerBandMaximum) {
  struct Case {
    double maximum;
    int d;
    // A positive d fills d rows up from 399, so 9 starts at 391; 0 draws nothing, yet -3 still
    // shows one row.
    int barTop;  // highest bar row; 400 means no bar
    ColorWord colour;
    std::uint8_t quiet;
  };
  const std::vector<Case> cases = {
      {0.0, 1, 399, kAqua, 1},  {99.0, 9, 391, kAqua, 1},   {100.0, 10, 390, kYellow, 0},
      {10.0, 0, 400, kAqua, 1}, {5.0, -3, 399, kAqua, 1},   {1000.0, 20, 380, kYellow, 0},
      {30.0, 4, 396, kAqua, 1}, {1e4, 30, 370, kYellow, 0},
  };
  const int j = 150;  // 860 Hz, inside the default band 800..1000 Hz
  for (const Case& k : cases) {
    Quiet(2);  // a quiet second ends any echo
    const int x = road.ColumnX();
    Pair(j, k.maximum);
    // The bar covers the grey dots it reaches: at d 20 rows 390 and 380 turn yellow, and 370 stays
    // grey.
    for (int y = 360; y <= 399; ++y) {
      ColorWord want = LevelColours[0];
      if (y >= k.barTop) {
        want = k.colour;
      } else if (y == 390 || y == 380 || y == 370) {
        want = kGrey;
      }
      ASSERT_EQ(canvas.Pixel(x, y), want) << "maximum " << k.maximum << " row " << y;
    }
    EXPECT_EQ(road.Detector().Quiet(), k.quiet) << k.maximum;
    EXPECT_EQ(observer.readings.back().d, k.d) << k.maximum;
  }
}

TEST_F(RoadTest, EchoesAreCountedOnRisingEdgesThroughTenDecibels) {
  auto power = [](int db) { return 10.0 * std::pow(10.0, db / 10.0); };
  struct Case {
    std::vector<int> levels;
    int count;
    std::vector<bool> counted;
  };
  // Only a rise from below 10 to 10 or more counts. In the first case 12 counts, 15 continues that
  // echo, 8 ends it and 11 counts again.
  const std::vector<Case> cases = {
      {{5, 12, 15, 8, 11}, 2, {false, true, false, false, true}},
      {{12, 12, 12}, 1, {true, false, false}},
      {{10, 9, 10}, 2, {true, false, true}},
  };
  for (const Case& k : cases) {
    // The first case ends at 11, inside an echo; unless that is forgotten, the second case's
    // opening 12 would not count.
    road.ResetState();
    observer.readings.clear();
    for (int db : k.levels) {
      Pair(150, power(db));
    }
    EXPECT_EQ(road.MeteorCount(), k.count);
    ASSERT_EQ(observer.readings.size(), k.levels.size());
    for (std::size_t i = 0; i < k.levels.size(); ++i) {
      EXPECT_EQ(observer.readings[i].d, k.levels[i]);
      EXPECT_EQ(observer.readings[i].counted, k.counted[i]) << i;
      EXPECT_EQ(observer.readings[i].maxIndex, 150);
    }
  }
}

TEST_F(RoadTest, OnlyTheBandCountsAndBothEdgesAreIncluded) {
  // Band 800..1000 Hz is indices 120..220; a strong bin just outside it is
  // ignored, one on either edge counts.
  struct Case {
    int index;
    bool inBand;
  };
  for (const Case& k : std::vector<Case>{{119, false}, {120, true}, {220, true}, {221, false}}) {
    Quiet(2);  // a quiet second ends any echo
    Pair(k.index, 5000.0);
    // With the strong bin outside the band, no maximum is found: index -1 and power 0.0.
    EXPECT_EQ(observer.readings.back().maxIndex, k.inBand ? k.index : -1) << k.index;
    EXPECT_EQ(observer.readings.back().bandMaximum, k.inBand ? 5000.0 : 0.0) << k.index;
  }
}

TEST_F(RoadTest, CountIsWrittenUnderTheWordMeteor) {
  Quiet(2);
  // A deep copy, so drawing the next pair cannot change the picture compared against.
  const QImage zero = canvas.Image().copy();
  Pair(150, 1000.0);  // count 1
  bool changed = false;
  for (int y = 40; y < 52 && !changed; ++y) {
    for (int x = 140; x < 150; ++x) {
      changed = changed || canvas.Image().pixel(x, y) != zero.pixel(x, y);
    }
  }
  EXPECT_TRUE(changed) << "the count's digit changed from 0 to 1";
  int yellow = 0;
  for (int y = 25; y < 37; ++y) {
    for (int x = 125; x < 170; ++x) {
      yellow += canvas.Pixel(x, y) == kYellow ? 1 : 0;
    }
  }
  EXPECT_GT(yellow, 30) << "meteor";
}

TEST_F(RoadTest, DetectorWritesTheCorrectedEdgesBackIntoTheBoxes) {
  f1.SetText("1500");  // typed, not yet committed
  f2.SetText("580");
  Quiet(1);
  EXPECT_EQ(f1.Text(), "1500") << "the first block of a pair leaves the boxes alone";
  Quiet(1);
  EXPECT_EQ(f1.Value(), 1200);
  EXPECT_EQ(f2.Value(), 600);
  EXPECT_EQ(f1.Text(), "1200");
  EXPECT_EQ(f2.Text(), "600");
  // The band markers of that block already show the corrected band.
  for (int y = 81; y <= 399; ++y) {
    // A row is 400 minus the index: 600 Hz, index 20, ends the grey at row 380, and 1200 Hz
    // reaches row 80, just above this loop.
    ASSERT_EQ(canvas.Pixel(19, y), y <= 380 ? kGrey : kBlack) << y;
  }
}

}  // namespace
}  // namespace orvake
