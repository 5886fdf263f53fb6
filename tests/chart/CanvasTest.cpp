#include <climits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chart/Canvas.h"
#include "chart/ColourScale.h"
#include "chart/Scales.h"

namespace orvake {
namespace {

// Every pixel of column x from row top to row bottom, inclusive.
std::vector<ColorWord> ColumnPixels(const Canvas& c, int x, int top, int bottom) {
  std::vector<ColorWord> out;
  for (int y = top; y <= bottom; ++y) {
    out.push_back(c.Pixel(x, y));
  }
  return out;
}

int CountColour(const Canvas& c, ColorWord colour) {
  int n = 0;
  for (int y = 0; y < Canvas::kHeight; ++y) {
    for (int x = 0; x < Canvas::kWidth; ++x) {
      n += c.Pixel(x, y) == colour ? 1 : 0;
    }
  }
  return n;
}

TEST(ChartCanvas, NewCanvasIsWhiteAndColourWordsKeepRedInTheLowByte) {
  Canvas c;
  EXPECT_EQ(c.Image().width(), 629);
  EXPECT_EQ(c.Image().height(), 400);
  EXPECT_EQ(CountColour(c, kWhite), 629 * 400);
  c.SetPixel(3, 4, 0x00FF8040);  // red 0x40, green 0x80, blue 0xFF
  EXPECT_EQ(c.Image().pixel(3, 4), qRgb(0x40, 0x80, 0xFF));
  EXPECT_EQ(c.Pixel(3, 4), 0x00FF8040u);
  // The raw view is what the chart writer reads.
  const PixelView v = c.View();
  EXPECT_EQ(v.pixels[4 * v.strideWords + 3] & 0xFFFFFFu, 0x4080FFu);
}

TEST(ChartCanvas, PixelsOutsideTheSurfaceChangeNothing) {
  Canvas c;
  const QImage before = c.Image().copy();
  for (auto [x, y] : std::vector<std::pair<int, int>>{
           {629, 0}, {0, 400}, {-1, 5}, {5, -1}, {INT_MAX, INT_MAX}, {INT_MIN, 10}}) {
    c.SetPixel(x, y, kBlack);
  }
  EXPECT_EQ(c.Image(), before);
}

TEST(ChartCanvas, LineToLeavesOutTheEndPixelAndMovesThePen) {
  struct Case {
    int x0, y0, x1, y1;
    std::vector<std::pair<int, int>> drawn;
  };
  const std::vector<Case> cases = {
      {5, 399, 5, 399, {}},          // to itself: nothing
      {5, 399, 5, 410, {{5, 399}}},  // runs off the bottom
      {14, 380, 18, 380, {{14, 380}, {15, 380}, {16, 380}, {17, 380}}},
      {7, 12, 7, 9, {{7, 12}, {7, 11}, {7, 10}}},  // upward
      {3, 2, 0, 2, {{3, 2}, {2, 2}, {1, 2}}},      // leftward
      {626, 0, 640, 0, {{626, 0}, {627, 0}, {628, 0}}},
      {-5, 1, 2, 1, {{0, 1}, {1, 1}}},
  };
  for (const Case& k : cases) {
    Canvas c;
    c.SetPenColor(kBlack);
    c.MoveTo(k.x0, k.y0);
    c.LineTo(k.x1, k.y1);
    EXPECT_EQ(c.PenX(), k.x1);
    EXPECT_EQ(c.PenY(), k.y1);
    std::set<std::pair<int, int>> got;
    for (int y = 0; y < Canvas::kHeight; ++y) {
      for (int x = 0; x < Canvas::kWidth; ++x) {
        if (c.Pixel(x, y) == kBlack) {
          got.insert({x, y});
        }
      }
    }
    const std::set<std::pair<int, int>> want(k.drawn.begin(), k.drawn.end());
    EXPECT_EQ(got, want) << "from (" << k.x0 << "," << k.y0 << ") to (" << k.x1 << "," << k.y1
                         << ")";
  }
}

TEST(ChartCanvas, HugeCoordinatesAreClippedWithoutOverflow) {
  Canvas c;
  c.SetPenColor(kBlack);
  c.MoveTo(10, INT_MIN);
  c.LineTo(10, INT_MAX);  // the whole column 10
  c.MoveTo(INT_MAX, 7);
  c.LineTo(INT_MIN, 7);  // the whole row 7
  c.MoveTo(INT_MIN, INT_MIN);
  c.LineTo(INT_MAX, INT_MAX);  // a diagonal far outside its ends
  EXPECT_EQ(ColumnPixels(c, 10, 0, 399), std::vector<ColorWord>(400, kBlack));
  for (int x = 0; x < Canvas::kWidth; ++x) {
    ASSERT_EQ(c.Pixel(x, 7), kBlack) << x;
  }
  c.SetBrushColor(kGrey);
  c.Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX);  // outline far away: all brush
  EXPECT_EQ(CountColour(c, kGrey), 629 * 400);
  c.TextOut(INT_MAX, INT_MIN, "far away");
  c.TextOut(INT_MIN, 5, "far away");
  EXPECT_EQ(CountColour(c, kGrey), 629 * 400);
}

TEST(ChartCanvas, DiagonalStepsOnePixelPerColumnOfTheLongerAxis) {
  Canvas c;
  c.SetPenColor(kBlack);
  c.MoveTo(0, 0);
  c.LineTo(4, 2);
  // Columns 0..3, rows from the straight line rounded: 0, 0.5->1, 1, 1.5->2.
  EXPECT_EQ(CountColour(c, kBlack), 4);
  EXPECT_EQ(c.Pixel(0, 0), kBlack);
  EXPECT_EQ(c.Pixel(1, 1), kBlack);
  EXPECT_EQ(c.Pixel(2, 1), kBlack);
  EXPECT_EQ(c.Pixel(3, 2), kBlack);
  EXPECT_EQ(c.Pixel(4, 2), kWhite);
}

TEST(ChartCanvas, RectangleFillsAndOutlinesButLeavesRightColumnAndBottomRow) {
  Canvas c;
  c.SetPenColor(kYellow);
  c.SetBrushColor(kBlack);
  c.Rectangle(140, 40, 179, 50);
  for (int y = 38; y <= 52; ++y) {
    for (int x = 138; x <= 181; ++x) {
      ColorWord want = kWhite;
      if (x >= 140 && x <= 178 && y >= 40 && y <= 49) {
        const bool edge = x == 140 || x == 178 || y == 40 || y == 49;
        want = edge ? kYellow : kBlack;
      }
      ASSERT_EQ(c.Pixel(x, y), want) << x << "," << y;
    }
  }
}

TEST(ChartCanvas, TextIsOpaqueInTwoColoursAndMovesThePenByItsWidth) {
  Canvas c;
  c.SetBrushColor(kBlack);
  c.SetFontColor(kYellow);
  c.SetFontSize(9);
  c.SetFontFixedPitch(true);
  c.TextOut(100, 100, "1234");
  const int width = c.PenX() - 100;
  EXPECT_EQ(c.PenY(), 100);
  EXPECT_GT(width, 16);
  EXPECT_LT(width, 48);
  // Fixed pitch: four digits are twice as wide as two.
  c.TextOut(300, 100, "12");
  EXPECT_EQ((c.PenX() - 300) * 2, width);

  int yellow = 0;
  int black = 0;
  for (int y = 90; y < 130; ++y) {
    for (int x = 90; x < 160; ++x) {
      const ColorWord p = c.Pixel(x, y);
      const bool inCell = x >= 100 && x < 100 + width && y >= 100 && y < 112;
      if (inCell) {
        ASSERT_TRUE(p == kYellow || p == kBlack) << x << "," << y;
      }
      yellow += p == kYellow ? 1 : 0;
      black += p == kBlack && inCell ? 1 : 0;
      if (x < 100 || x >= 100 + width || y < 100) {
        ASSERT_EQ(p, kWhite) << x << "," << y;
      }
    }
  }
  EXPECT_GT(yellow, 20);
  EXPECT_GT(black, yellow);
}

TEST(ChartCanvas, FontSizesFollowPointsAt96Dpi) {
  // 8, 9 and 11 pt are 11, 12 and 15 pixel characters; the opaque cell is at
  // least that tall and grows with the size, whatever the screen.
  int previous = 0;
  for (auto [points, charHeight] : std::vector<std::pair<int, int>>{{8, 11}, {9, 12}, {11, 15}}) {
    Canvas c;
    c.SetBrushColor(kBlack);
    c.SetFontSize(points);
    c.TextOut(0, 0, "8");
    int rows = 0;
    while (rows < Canvas::kHeight && c.Pixel(0, rows) != kWhite) {
      ++rows;
    }
    EXPECT_GE(rows, charHeight) << points;
    EXPECT_LE(rows, charHeight + 5) << points;
    EXPECT_GT(rows, previous) << points;
    previous = rows;
  }
}

class ChartScales : public ::testing::Test {
 protected:
  ChartScales() {
    DrawScales(canvas);
    DrawHeader(canvas, {"STATION", "LAT 50.0 N", "LON 8.0 E", "RX 1", "ANT 2"});
  }
  Canvas canvas;
};

TEST_F(ChartScales, TickMarksAndGround) {
  struct Px {
    int x, y;
    ColorWord c;
  };
  for (const Px& p : std::vector<Px>{{17, 380, kYellow},
                                     {624, 380, kYellow},
                                     {627, 130, kYellow},
                                     {18, 380, kBlack},
                                     {628, 380, kBlack},
                                     {16, 90, kYellow},
                                     {17, 90, kYellow},
                                     {15, 90, kBlack},
                                     {625, 390, kYellow},
                                     {626, 390, kBlack},
                                     {627, 390, kBlack},
                                     {400, 300, kBlack},
                                     {628, 399, kBlack},
                                     {19, 200, kBlack}}) {
    EXPECT_EQ(canvas.Pixel(p.x, p.y), p.c) << p.x << "," << p.y;
  }
  // Every major and minor tick on the right, where no label covers them.
  for (int y = 90; y <= 390; y += 10) {
    const bool major = (y - 80) % 50 == 0;
    EXPECT_EQ(canvas.Pixel(624, y), kYellow) << y;
    EXPECT_EQ(canvas.Pixel(626, y), major ? kYellow : kBlack) << y;
    EXPECT_EQ(canvas.Pixel(624, y + 1), kBlack) << y;
  }
}

TEST_F(ChartScales, LabelsTitleAndHeaderStandWhereExpectedInThePalette) {
  // The kHz labels (yellow) lie in columns 0..17 around their rows.
  auto yellowIn = [&](int x0, int x1, int y0, int y1, ColorWord colour) {
    int n = 0;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        n += canvas.Pixel(x, y) == colour ? 1 : 0;
      }
    }
    return n;
  };
  for (int y : {374, 324, 274, 224, 174, 124}) {
    EXPECT_GT(yellowIn(0, 13, y, y + 13, kYellow), 10) << y;
  }
  EXPECT_GT(yellowIn(0, 18, 75, 88, kYellow), 10);     // kHz
  EXPECT_GT(yellowIn(10, 120, 0, 18, kGreen), 40);     // title
  EXPECT_GT(yellowIn(125, 170, 3, 17, kGreen), 10);    // version
  EXPECT_GT(yellowIn(180, 300, 5, 66, kYellow), 100);  // header lines
  EXPECT_EQ(yellowIn(19, 623, 80, 399, kYellow), 0);   // the plot stays black
  // Only the scale's colours: no antialiasing anywhere.
  const std::set<ColorWord> palette = {kBlack, kYellow, kGreen};
  for (int y = 0; y < Canvas::kHeight; ++y) {
    for (int x = 0; x < Canvas::kWidth; ++x) {
      ASSERT_TRUE(palette.count(canvas.Pixel(x, y))) << x << "," << y;
    }
  }
  // What later text will use: yellow on black, fixed pitch, 9 pt.
  EXPECT_EQ(canvas.PenColor(), kYellow);
  EXPECT_EQ(canvas.BrushColor(), kBlack);
  EXPECT_EQ(canvas.FontColor(), kYellow);
  EXPECT_EQ(canvas.FontSize(), 9);
  EXPECT_TRUE(canvas.FontFixedPitch());
}

TEST_F(ChartScales, BandMarkersOnColumn19) {
  struct Case {
    int lowerHz, upperHz;
    int greyTop, greyBottom;  // rows, greyTop > greyBottom means no grey
  };
  const std::vector<Case> cases = {
      {800, 1000, 181, 280},
      {1000, 1000, 1, 0},
      {600, 1200, 81, 380},
      {601, 603, 380, 380},  // one bin: 600 Hz, index 20, row 380
  };
  for (const Case& k : cases) {
    canvas.SetPixel(19, 80, kGreen);
    DrawBandMarkers(canvas, k.lowerHz, k.upperHz);
    for (int y = 81; y <= 399; ++y) {
      const bool grey = y >= k.greyTop && y <= k.greyBottom;
      ASSERT_EQ(canvas.Pixel(19, y), grey ? kGrey : kBlack)
          << k.lowerHz << "-" << k.upperHz << " row " << y;
    }
    // Row 80 is left alone, except that a band reaching 1200 Hz ends its grey
    // segment there and the black one above it is empty.
    EXPECT_EQ(canvas.Pixel(19, 80), k.upperHz == 1200 ? kGrey : kGreen) << k.upperHz;
    EXPECT_EQ(canvas.Pixel(18, 200), kBlack);
    EXPECT_EQ(canvas.Pixel(20, 200), kBlack);
  }
}

TEST_F(ChartScales, BandMarkersWithEdgesBeingTypedStayOnColumn19) {
  // Edges not yet put in order, even absurd ones, draw only on column 19.
  const QImage before = canvas.Image().copy();
  for (auto [lo, hi] : std::vector<std::pair<int, int>>{
           {1200, 565}, {INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}, {-5, 99999}}) {
    DrawBandMarkers(canvas, lo, hi);
  }
  for (int y = 0; y < Canvas::kHeight; ++y) {
    for (int x = 0; x < Canvas::kWidth; ++x) {
      if (x != 19) {
        ASSERT_EQ(canvas.Image().pixel(x, y), before.pixel(x, y)) << x << "," << y;
      }
    }
  }
}

// The window repaints only what a block drew: the record names the new
// column, the text and the marker column, not the columns between them, and
// starts afresh after each taking.
TEST(CanvasChanged, RecordsOnlyTheAreasDrawnSinceTheLastTaking) {
  Canvas c;
  c.SetPixel(300, 200, kBlack);
  EXPECT_TRUE(c.TakeChanged().isEmpty());  // nothing recorded until asked
  c.TrackChanges(true);
  EXPECT_TRUE(c.TakeChanged().isEmpty());
  for (int y = 80; y < 400; ++y) {
    c.SetPixel(300, y, kBlack);
    c.SetPixel(302, y, kBlack);
  }
  c.MoveTo(7, 400);
  c.LineTo(7, 80);
  c.TextOut(140, 40, "12");
  c.SetPixel(700, 10, kBlack);  // off the surface: nothing
  const QRegion changed = c.TakeChanged();
  for (const QPoint p : {QPoint(300, 200), QPoint(302, 399), QPoint(7, 300), QPoint(141, 45)}) {
    EXPECT_TRUE(changed.contains(p)) << p.x() << "," << p.y();
  }
  for (const QPoint p : {QPoint(200, 200), QPoint(20, 300), QPoint(303, 200), QPoint(628, 10)}) {
    EXPECT_FALSE(changed.contains(p)) << p.x() << "," << p.y();
  }
  EXPECT_TRUE(c.TakeChanged().isEmpty());
}

}  // namespace
}  // namespace orvake
