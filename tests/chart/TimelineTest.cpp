#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "RoadFixture.h"
#include "chart/ColourScale.h"
#include "chart/Scales.h"
#include "png/PngWriter.h"
#include "support/ScopedGuards.h"

namespace orvake {
namespace {

using test::ScopedFileSizeLimit;
using test::ScopedTimeZone;
using testing::RoadTest;
using testing::SpectrumWith;

// The cells of `text` drawn at (x, y) in the chart font on a chart of its
// own, to compare with what the road drew.
struct TextCells {
  Canvas canvas;
  int x, y, width;
  TextCells(int x0, int y0, const std::string& text) : x(x0), y(y0) {
    DrawScales(canvas);
    DrawHeader(canvas, {"", "", "", "", ""});
    canvas.TextOut(x, y, text);
    width = canvas.PenX() - x;
  }
  // The glyph rows of the text's cells equal those of `other`.
  ::testing::AssertionResult Matches(const Canvas& other) const {
    for (int row = y; row < y + 12; ++row) {
      for (int col = x; col < x + width && col < Canvas::kWidth; ++col) {
        if (other.Pixel(col, row) != canvas.Pixel(col, row)) {
          return ::testing::AssertionFailure() << "differs at " << col << "," << row;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
};

int CountColour(const Canvas& c, ColorWord colour, int x0, int x1, int y0, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      n += c.Pixel(x, y) == colour ? 1 : 0;
    }
  }
  return n;
}

// The pixels of a PNG file as the image reader decodes them. (The reader
// attaches a colour space from the gAMA chunk, so images are compared by
// their pixels, not with QImage's ==.)
QImage Decoded(const std::string& path) {
  return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

::testing::AssertionResult SamePixels(const QImage& a, const QImage& b) {
  if (a.isNull() || a.size() != b.size()) {
    return ::testing::AssertionFailure() << "sizes differ or no image";
  }
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (qRgb(qRed(a.pixel(x, y)), qGreen(a.pixel(x, y)), qBlue(a.pixel(x, y))) !=
          qRgb(qRed(b.pixel(x, y)), qGreen(b.pixel(x, y)), qBlue(b.pixel(x, y)))) {
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(RoadTest, MinuteMarkOnlyPastColumn50) {
  for (int column : {50, 51}) {
    road.ResetState();
    QuietToColumn(column);
    clock.SetLocal({2024, 3, 15, 12, 4, 0});
    Quiet(2);  // both blocks in second 00; the second one ends the pair
    const bool marked = column > 50;
    EXPECT_EQ(road.Timeline().MinuteBegun(), 0);
    EXPECT_EQ(road.Timeline().MarkArmed(), marked ? 0 : 1) << column;
    EXPECT_EQ(canvas.Pixel(column, 94), marked ? kYellow : kBlack) << column;
    if (marked) {
      // The label "1204" at (29, 80), left of the tick.
      EXPECT_TRUE(TextCells(29, 80, "1204").Matches(canvas));
    } else {
      EXPECT_EQ(CountColour(canvas, kYellow, 20, 60, 80, 95), 0);
      // A mark skipped this way is not drawn later in the minute.
      Quiet(2);
      EXPECT_EQ(road.ColumnX(), 52);
      EXPECT_EQ(CountColour(canvas, kYellow, 20, 60, 80, 95), 0);
    }
  }
}

TEST_F(RoadTest, SecondsZeroOnlyOnTheFirstBlockMarksOnTheSecond) {
  QuietToColumn(100);
  clock.SetLocal({2024, 3, 15, 12, 4, 59});
  road.HandleSpectrum(BlockSpectrum{});  // a pair that starts in second 59
  EXPECT_FALSE(road.Timeline().MinuteBegun());
  road.HandleSpectrum(BlockSpectrum{});
  EXPECT_EQ(road.ColumnX(), 101);
  clock.SetLocal({2024, 3, 15, 12, 5, 0});
  road.HandleSpectrum(BlockSpectrum{});  // first block of a pair in second 00 ...
  EXPECT_TRUE(road.Timeline().MinuteBegun());
  // ... its second in second 01: the mark comes now, labelled with the
  // hour and minute read then.
  clock.SetLocal({2024, 3, 15, 12, 6, 1});
  road.HandleSpectrum(BlockSpectrum{});
  EXPECT_EQ(canvas.Pixel(101, 94), kYellow);
  EXPECT_TRUE(TextCells(79, 80, "1206").Matches(canvas));
}

TEST_F(RoadTest, MarkIsArmedInSecondsTwoAndThreeOnly) {
  struct Case {
    int second;
    std::uint8_t armed;
  };
  QuietToColumn(60);
  for (const Case& k : std::vector<Case>{{1, 0}, {2, 1}, {3, 1}, {4, 0}, {0, 0}}) {
    if (road.Painter().PairHalf() == 1) {
      clock.SetLocal({2024, 3, 15, 12, 5, 30});
      road.HandleSpectrum(BlockSpectrum{});
    }
    // A minute mark uses up the armed mark.
    clock.SetLocal({2024, 3, 15, 12, 5, 0});
    road.HandleSpectrum(BlockSpectrum{});
    road.HandleSpectrum(BlockSpectrum{});
    ASSERT_FALSE(road.Timeline().MarkArmed());
    clock.SetLocal({2024, 3, 15, 12, 5, k.second});
    road.HandleSpectrum(BlockSpectrum{});
    EXPECT_EQ(road.Timeline().MarkArmed(), k.armed) << k.second;
  }
}

class RoadTimeline : public RoadTest {
 protected:
  static constexpr std::chrono::seconds kWait{10};
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    folder = dir.path().toStdString();
  }
  QTemporaryDir dir;
  std::string folder;
};

// Started at 12:20:30: the first block saves the almost empty chart, the next
// name made in the same minute is the same, and ten minutes later the file is
// written again with the full chart.
TEST_F(RoadTimeline, StartInATenMinuteSavesOnTheFirstBlockAndAgainTenMinutesLater) {
  road.SetFilePrefix(folder + "/ST");
  const std::string name = folder + "/ST2403151220.png";
  clock.SetLocal({2024, 3, 15, 12, 20, 30});
  road.StartChart();
  EXPECT_EQ(road.CurrentChartName(), name);

  Quiet(1);
  ASSERT_EQ(observer.saved.size(), 1u);
  EXPECT_EQ(observer.saved[0].name, name);
  ASSERT_TRUE(road.FlushSaves(kWait));
  EXPECT_TRUE(SamePixels(Decoded(name), observer.saved[0].chart));
  EXPECT_EQ(road.CurrentChartName(), name);
  EXPECT_EQ(road.Timeline().SaveArmed(), 0);
  EXPECT_EQ(road.ColumnX(), 20);

  // Sound up to 12:29:59.5 with three echoes; 570 pairs from the restart.
  Quiet(1);
  for (int pair = 1; pair < 570; ++pair) {
    const double power = (pair == 100 || pair == 200 || pair == 201 || pair == 300) ? 1e4 : 0.0;
    BlockSpectrum s;
    for (int j = 0; j < 120; ++j) {  // below the band: every colour step
      s.powers[static_cast<std::size_t>(j)] = (j * 7 + pair) % 400;
    }
    s.powers[150] = power;
    Spectrum(s);
    Spectrum(s);
  }
  EXPECT_EQ(observer.saved.size(), 1u);
  EXPECT_EQ(road.MeteorCount(), 3);
  Quiet(1);  // 12:30:00
  ASSERT_EQ(observer.saved.size(), 2u);
  const auto& second = observer.saved[1];
  EXPECT_EQ(second.name, name);
  EXPECT_EQ(second.count, 3);
  EXPECT_EQ(second.columnX, 590);
  ASSERT_TRUE(road.FlushSaves(kWait));
  EXPECT_TRUE(SamePixels(Decoded(name), second.chart));
  // The marks of 12:22 .. 12:29, 60 columns apart, and the 12:30 mark, drawn
  // by the cycle itself as that block was the first of its pair. At 12:21
  // the column was 50, too far left for a mark.
  for (int x = 110; x <= 590; x += 60) {
    EXPECT_EQ(second.chart.pixel(x, 94), qRgb(255, 255, 0)) << x;
  }
  EXPECT_EQ(second.chart.pixel(50, 94), qRgb(0, 0, 0));
  // A full chart holds only the colours the road draws: no antialiased text.
  std::set<ColorWord> palette(LevelColours.begin(), LevelColours.end());
  palette.insert({kYellow, kAqua, kGrey, kGreen});
  for (int y = 0; y < Canvas::kHeight; ++y) {
    for (int x = 0; x < Canvas::kWidth; ++x) {
      const QRgb p = second.chart.pixel(x, y);
      const ColorWord word = static_cast<ColorWord>(qRed(p)) | (qGreen(p) << 8) | (qBlue(p) << 16);
      ASSERT_TRUE(palette.count(word)) << x << "," << y;
    }
  }

  // The next chart: new name and start label, count cleared and its area
  // black until the next second block writes 0 there.
  EXPECT_EQ(road.CurrentChartName(), folder + "/ST2403151230.png");
  EXPECT_TRUE(TextCells(10, 20, road.CurrentChartName()).Matches(canvas));
  EXPECT_TRUE(TextCells(10, 40, "24.03.15 12:30").Matches(canvas));
  EXPECT_EQ(road.MeteorCount(), 0);
  EXPECT_EQ(road.ColumnX(), 20);
  EXPECT_EQ(CountColour(canvas, kBlack, 140, 178, 40, 49), 39 * 10);
  Quiet(1);
  EXPECT_TRUE(TextCells(140, 40, "0").Matches(canvas));

  // Nothing else was left in the folder.
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    files.push_back(e.path().string());
  }
  EXPECT_EQ(files, std::vector<std::string>{name});
}

TEST_F(RoadTimeline, StartAt1225SavesFirstAt1230) {
  road.SetFilePrefix(folder + "/ST");
  clock.SetLocal({2024, 3, 15, 12, 25, 10});
  road.StartChart();
  EXPECT_TRUE(TextCells(10, 40, "24.03.15 12:25").Matches(canvas));
  Quiet(2 * 290);  // up to 12:29:59.5
  EXPECT_TRUE(observer.saved.empty());
  EXPECT_EQ(road.Timeline().SaveArmed(), 1);
  Quiet(1);
  ASSERT_EQ(observer.saved.size(), 1u);
  EXPECT_EQ(observer.saved[0].name, folder + "/ST2403151225.png");
  ASSERT_TRUE(road.FlushSaves(kWait));
  EXPECT_TRUE(SamePixels(Decoded(observer.saved[0].name), observer.saved[0].chart));
  EXPECT_EQ(road.CurrentChartName(), folder + "/ST2403151230.png");
  // The minute after arms the next save; the one after that does not save.
  clock.SetLocal({2024, 3, 15, 12, 31, 0});
  Quiet(2);
  EXPECT_EQ(road.Timeline().SaveArmed(), 1);
  EXPECT_EQ(observer.saved.size(), 1u);
}

// The sound input lost across a ten-minute mark: no block comes in the minute
// that would end the chart. The first block back ends it under its own name,
// as the mark would have, and a new chart begins under the time of that
// block, so no chart runs past its ten minutes. Table: when the input went,
// when it came back, and the ten-minute save after that.
TEST_F(RoadTimeline, InputLostAcrossATenMinuteMarkEndsTheChartOnTheFirstBlockBack) {
  struct Case {
    ClockFields lost;
    ClockFields back;
    const char* nameBack;  // the chart begun by the first block back
    ClockFields nextMark;  // the mark that ends that chart
  };
  const Case cases[] = {
      // Back in the minute after the mark.
      {{2024, 3, 15, 12, 29, 50},
       {2024, 3, 15, 12, 31, 28},
       "ST2403151231.png",
       {2024, 3, 15, 12, 40, 0}},
      // Back well inside the next ten minutes: the next save is armed at once.
      {{2024, 3, 15, 12, 29, 50},
       {2024, 3, 15, 12, 35, 0},
       "ST2403151235.png",
       {2024, 3, 15, 12, 40, 0}},
      // Lost before the minute that arms the next save, back in the
      // ten-minute minute itself.
      {{2024, 3, 15, 12, 20, 30},
       {2024, 3, 15, 12, 30, 10},
       "ST2403151230.png",
       {2024, 3, 15, 12, 40, 0}},
      // Lost over several marks.
      {{2024, 3, 15, 12, 29, 50},
       {2024, 3, 15, 13, 2, 0},
       "ST2403151302.png",
       {2024, 3, 15, 13, 10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nameBack);
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      std::filesystem::remove(e.path());
    }
    observer.saved.clear();
    road.ResetState();
    road.SetFilePrefix(folder + "/ST");
    clock.SetLocal({2024, 3, 15, 12, 19, 58});
    road.StartChart();
    Quiet(5);  // 12:20:00: the 12:19 chart ends, the 12:20 chart begins
    ASSERT_EQ(observer.saved.size(), 1u);
    observer.saved.clear();
    const std::string first = road.CurrentChartName();
    ASSERT_EQ(first, folder + "/ST2403151220.png");
    while (clock.LocalNow() != c.lost) {
      Quiet(1);
    }
    const std::int32_t columnLost = road.ColumnX();
    const std::int32_t countLost = road.MeteorCount();
    ASSERT_TRUE(observer.saved.empty());

    clock.SetLocal(c.back);
    Pair(150, 1e4);  // one echo in the first second back
    ASSERT_EQ(observer.saved.size(), 1u);
    EXPECT_EQ(observer.saved[0].name, first);
    EXPECT_EQ(observer.saved[0].columnX, columnLost);
    EXPECT_EQ(observer.saved[0].count, countLost);
    EXPECT_EQ(road.CurrentChartName(), folder + "/" + c.nameBack);
    EXPECT_EQ(road.ColumnX(), 21);
    EXPECT_EQ(road.MeteorCount(), 1);
    char label[32];
    std::snprintf(label, sizeof label, "24.03.15 %02d:%02d", c.back.hour, c.back.minute);
    EXPECT_TRUE(TextCells(10, 40, label).Matches(canvas));

    // The new chart ends at the next mark, within the chart's width.
    while (observer.saved.size() == 1 && clock.LocalNow() != c.nextMark) {
      Quiet(1);
    }
    Quiet(1);
    ASSERT_EQ(observer.saved.size(), 2u);
    EXPECT_EQ(observer.saved[1].name, folder + "/" + c.nameBack);
    EXPECT_LT(observer.saved[1].columnX, Canvas::kWidth);
    ASSERT_TRUE(road.FlushSaves(kWait));
    EXPECT_TRUE(SamePixels(Decoded(first), observer.saved[0].chart));
  }
}

using Kind = SaveNotice::Kind;

// A save that fails (the prefix's folder missing, a full disk) does not hold
// the road: the next chart begins as if it had been saved, the finished one
// waits in memory, every block retries in order, and each failure and each
// recovery is told once.
TEST_F(RoadTimeline, FailedSavesAreKeptAndWrittenInOrderOnceTheyCan) {
  struct Case {
    const char* what;
    std::function<void()> breakSaves;
    std::function<void()> mend;
  };
  const std::string missing = folder + "/missing";
  std::optional<ScopedFileSizeLimit> fullDisk;  // lifted by the mend, or when the test ends
  const Case cases[] = {
      {"missing folder", [] {}, [&] { std::filesystem::create_directory(missing); }},
      {"full disk (file size limit)",
       [&] {
         std::filesystem::create_directory(missing);
         fullDisk.emplace(1024);  // far less than a chart
       },
       [&] { fullDisk.reset(); }},
  };
  // Blocks go on until the saver has told `count` notices.
  const auto blocksUntil = [&](std::size_t count) {
    for (int i = 0; i < 500 && observer.notices.size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      Quiet(1);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(missing);
    observer.saved.clear();
    observer.notices.clear();
    c.breakSaves();
    road.SetFilePrefix(missing + "/ST");
    road.ResetState();
    clock.SetLocal({2024, 3, 15, 12, 29, 58});
    road.StartChart();
    const std::string first = missing + "/ST2403151229.png";
    const std::string second = missing + "/ST2403151230.png";
    Quiet(5);  // the fifth block is at 12:30:00: the 12:29 chart is due
    EXPECT_EQ(road.Timeline().SaveArmed(), 0) << "the road goes on as if it were saved";
    EXPECT_EQ(road.ColumnX(), 20);
    EXPECT_EQ(road.CurrentChartName(), second);
    blocksUntil(1);
    Quiet(20);  // retried on every block, told once
    ASSERT_EQ(observer.notices.size(), 1u);
    EXPECT_EQ(observer.notices[0].kind, Kind::kFailed);
    EXPECT_EQ(observer.notices[0].name, first);
    EXPECT_NE(observer.notices[0].message.find(first), std::string::npos);

    clock.SetLocal({2024, 3, 15, 12, 31, 0});
    Quiet(1);  // arms the next save
    clock.SetLocal({2024, 3, 15, 12, 39, 59});
    Quiet(3);  // 12:40: the 12:30 chart waits behind the first
    ASSERT_EQ(observer.saved.size(), 2u);
    Quiet(4);
    EXPECT_EQ(observer.notices.size(), 1u);

    c.mend();
    blocksUntil(4);
    ASSERT_TRUE(road.FlushSaves(kWait));
    const std::vector<std::pair<Kind, std::string>> told = {{Kind::kFailed, first},
                                                            {Kind::kSaved, first},
                                                            {Kind::kRecovered, first},
                                                            {Kind::kSaved, second}};
    std::vector<std::pair<Kind, std::string>> got;
    for (const SaveNotice& n : observer.notices) {
      got.emplace_back(n.kind, n.name);
    }
    EXPECT_EQ(got, told);
    EXPECT_TRUE(SamePixels(Decoded(first), observer.saved[0].chart));
    EXPECT_TRUE(SamePixels(Decoded(second), observer.saved[1].chart));
  }
}

// When summer time ends the hour 02:00-02:59 comes twice: the charts of the
// second one get "-2" and never replace those of the first. Table: the
// names saved from 01:50 summer time to 03:10 winter time.
TEST_F(RoadTimeline, RepeatedHourGetsNumberedNamesAndReplacesNothing) {
  ScopedTimeZone berlin("Europe/Berlin");
  road.SetFilePrefix(folder + "/B");
  clock.SetLocal({2026, 10, 25, 1, 50, 30});
  road.StartChart();
  Quiet(2 * 60 * 140);  // 01:50:30 summer time to 03:10:30 winter time
  ASSERT_TRUE(road.FlushSaves(kWait));
  std::vector<std::string> names;
  for (const auto& s : observer.saved) {
    names.push_back(s.name.substr(folder.size() + 1));
  }
  const std::vector<std::string> expected = {
      "B2610250150.png",   "B2610250150.png",  // the start in a ten-minute minute
      "B2610250200.png",   "B2610250210.png",   "B2610250220.png",   "B2610250230.png",
      "B2610250240.png",   "B2610250250.png",   "B2610250200-2.png", "B2610250210-2.png",
      "B2610250220-2.png", "B2610250230-2.png", "B2610250240-2.png", "B2610250250-2.png",
      "B2610250300.png"};
  EXPECT_EQ(names, expected);
  std::set<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    files.insert(e.path().filename().string());
  }
  EXPECT_EQ(files, std::set<std::string>(expected.begin(), expected.end()));
  // Each file holds the last chart saved under its name.
  EXPECT_TRUE(SamePixels(Decoded(folder + "/B2610250200.png"), observer.saved[2].chart));
  EXPECT_TRUE(SamePixels(Decoded(folder + "/B2610250200-2.png"), observer.saved[8].chart));
}

// The clock set back 35 s just after a ten-minute mark: the road ends charts
// again under names it gave before, within the same half hour. The files
// written stay as they were; the later charts go to "-2" names, each told in
// one line, and every file holds the chart saved under it.
TEST_F(RoadTimeline, AClockSetBackReplacesNoSavedChart) {
  road.SetFilePrefix(folder + "/TB");
  clock.SetLocal({2027, 1, 5, 10, 9, 0});
  road.StartChart();
  Quiet(2 * 80);  // 10:09:00 to 10:10:20
  clock.Advance(-std::chrono::seconds(35));
  Quiet(2 * 11 * 60);  // 10:09:45 to 10:20:45
  ASSERT_TRUE(road.FlushSaves(kWait));

  std::vector<std::string> handed;
  for (const auto& saved : observer.saved) {
    handed.push_back(saved.name.substr(folder.size() + 1));
  }
  EXPECT_EQ(handed, (std::vector<std::string>{"TB2701051009.png", "TB2701051010.png",
                                              "TB2701051009.png", "TB2701051010.png"}));
  std::vector<std::string> written;
  std::vector<std::string> told;
  for (const SaveNotice& n : observer.notices) {
    if (n.kind == SaveNotice::Kind::kSaved) {
      written.push_back(n.name.substr(folder.size() + 1));
    } else {
      EXPECT_EQ(n.kind, SaveNotice::Kind::kRenamed) << n.message;
      told.push_back(n.message);
    }
  }
  const std::vector<std::string> expected = {"TB2701051009.png", "TB2701051010.png",
                                             "TB2701051009-2.png", "TB2701051010-2.png"};
  EXPECT_EQ(written, expected);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], folder + "/TB2701051009.png: a file of that name exists already; the chart " +
                         "is saved as " + folder + "/TB2701051009-2.png");
  std::set<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    files.insert(e.path().filename().string());
  }
  EXPECT_EQ(files, std::set<std::string>(expected.begin(), expected.end()));
  ASSERT_EQ(observer.saved.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_TRUE(SamePixels(Decoded(folder + "/" + expected[k]), observer.saved[k].chart))
        << expected[k];
  }
}

}  // namespace
}  // namespace orvake
