// The chart saver when charts cannot be written: at most `keep` charts wait
// in memory, the oldest beyond that is given up and told as lost, and the
// rest are written in order once the folder takes files again.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "chart/ChartSaver.h"

namespace orvake {
namespace {

using Kind = SaveNotice::Kind;
constexpr std::chrono::seconds kWait{10};

// A chart folder that does not exist (yet), and a small chart for it.
struct MissingFolder {
  QTemporaryDir dir;
  std::string missing = dir.path().toStdString() + "/missing";
  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(8 * 8, 0xff00ff00u);
  PixelView image{8, 8, pixels.data(), 8};
};

TEST(ChartSaver, BeyondKeptChartsTheOldestIsLostAndTheRestWrittenInOrder) {
  MissingFolder folder;
  ASSERT_TRUE(folder.dir.isValid());
  const std::string& missing = folder.missing;
  const PixelView& image = folder.image;

  constexpr std::size_t kKeep = 3;
  constexpr int kCharts = 6;
  ChartSaver saver(kKeep);
  std::vector<std::string> names;
  for (int i = 0; i < kCharts; ++i) {
    names.push_back(missing + "/c" + std::to_string(i) + ".png");
    saver.Save(names.back(), image, {2026, 12, 16, 12, 10 * i, 0}, i, false);
  }
  saver.Settle(kWait);
  std::vector<SaveNotice> notices = saver.TakeNotices();

  std::filesystem::create_directory(missing);
  saver.Retry();
  ASSERT_TRUE(saver.Flush(kWait));
  for (const SaveNotice& n : saver.TakeNotices()) {
    notices.push_back(n);
  }

  std::vector<std::string> lost;
  std::vector<std::string> saved;
  for (const SaveNotice& n : notices) {
    if (n.kind == Kind::kLost) {
      lost.push_back(n.name);
      EXPECT_NE(n.message.find("more than 3 charts could not be saved"), std::string::npos)
          << n.message;
    } else if (n.kind == Kind::kSaved) {
      saved.push_back(n.name);
    }
  }
  EXPECT_EQ(lost.size(), kCharts - kKeep);
  EXPECT_EQ(saved.size(), kKeep);
  // Written in the order handed over, and nothing else in the folder.
  EXPECT_TRUE(std::is_sorted(saved.begin(), saved.end()));
  std::set<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(missing)) {
    files.insert(e.path().string());
  }
  EXPECT_EQ(files, std::set<std::string>(saved.begin(), saved.end()));
  for (const std::string& name : lost) {
    EXPECT_EQ(files.count(name), 0u) << name;
  }
}

// A chart handed over by bare name goes into the saver's folder, and what is
// told of it names it as handed over, also when it fails.
TEST(ChartSaver, WritesIntoItsFolderAndTellsTheNameAsGiven) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::filesystem::path folder = dir.path().toStdString();
  std::vector<std::uint32_t> pixels(8 * 8, 0xff0000ffu);
  const PixelView image{8, 8, pixels.data(), 8};

  ChartSaver saver;
  saver.SetFolder(folder / "station");
  saver.Save("a.png", image, {2026, 12, 16, 12, 0, 0}, 1, false);
  saver.Settle(kWait);
  std::filesystem::create_directory(folder / "station");
  saver.Save("b.png", image, {2026, 12, 16, 12, 10, 0}, 2, false);
  ASSERT_TRUE(saver.Flush(kWait));

  std::vector<std::string> told;
  for (const SaveNotice& n : saver.TakeNotices()) {
    told.push_back(n.name);
    if (n.kind == Kind::kFailed) {
      EXPECT_NE(n.message.find("\"a.png\""), std::string::npos) << n.message;
      EXPECT_EQ(n.message.find(folder.string()), std::string::npos) << n.message;
    }
  }
  EXPECT_EQ(told, (std::vector<std::string>{"a.png", "a.png", "a.png", "b.png"}));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "station" / "a.png"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "station" / "b.png"));
  EXPECT_FALSE(std::filesystem::exists("a.png"));
}

// Charts that still cannot be written when the saver goes are told to its
// last words, one message each in the order handed over, and to nobody else.
TEST(ChartSaver, ChartsUnwrittenAtTheEndAreToldToTheLastWords) {
  MissingFolder folder;
  ASSERT_TRUE(folder.dir.isValid());
  const std::string& missing = folder.missing;
  const PixelView& image = folder.image;

  std::vector<std::string> told;
  {
    ChartSaver saver;
    saver.SetLastWords([&told](const std::string& message) { told.push_back(message); });
    saver.Save(missing + "/a.png", image, {2026, 12, 16, 12, 0, 0}, 1, false);
    saver.Save(missing + "/b.png", image, {2026, 12, 16, 12, 10, 0}, 2, false);
    saver.Settle(kWait);
  }
  ASSERT_EQ(told.size(), 2u);
  EXPECT_NE(told[0].find("a.png"), std::string::npos) << told[0];
  EXPECT_NE(told[1].find("b.png"), std::string::npos) << told[1];
}

// Charts of noise: zlib finds nothing to shorten, so each one keeps the
// compressor busy for a while. Chart `k` differs from every other.
std::vector<std::uint32_t> NoiseChart(int width, int height, std::uint32_t k) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height));
  std::uint32_t seed = 12345u + 7919u * k;
  for (auto& p : pixels) {
    seed = seed * 1664525u + 1013904223u;
    p = 0xff000000u | (seed >> 8);
  }
  return pixels;
}

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Hands the charts to the saver from a thread of their own, as the road does,
// scribbling over each picture once it is handed over (the saver must have
// taken its copy). Returns whether every hand-over came back within `limit`;
// when not, `unblock` is called until they do, so the test can go on.
template <typename Unblock>
bool HandOverWithin(ChartSaver& saver, const std::vector<std::string>& names,
                    const std::vector<std::vector<std::uint32_t>>& charts, int width,
                    std::chrono::seconds limit, Unblock unblock) {
  auto producer = std::async(std::launch::async, [&] {
    std::vector<std::uint32_t> picture;
    for (std::size_t k = 0; k < names.size(); ++k) {
      picture = charts[k];
      const int height = static_cast<int>(picture.size()) / width;
      saver.Save(names[k], PixelView{width, height, picture.data(), width},
                 {2026, 12, 16, 12, static_cast<int>(k), 0}, static_cast<std::int32_t>(k), false);
      std::fill(picture.begin(), picture.end(), 0xffffffffu);
    }
  });
  const bool inTime = producer.wait_for(limit) == std::future_status::ready;
  while (producer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    unblock();
  }
  return inTime;
}

// The live station's pace (one encoder, the caller never waits for the disk)
// and a replay's (several encoders, the caller waits for the writer).
struct PaceCase {
  const char* what;
  SaverPace pace;
};
void PrintTo(const PaceCase& c, std::ostream* os) {
  *os << c.what;
}
const PaceCase kPaces[] = {{"live", SaverPace{}}, {"replay", SaverPace{3, 5}}};

class ChartSaverPace : public ::testing::TestWithParam<PaceCase> {};
INSTANTIATE_TEST_SUITE_P(Paces, ChartSaverPace, ::testing::ValuesIn(kPaces),
                         [](const auto& info) { return std::string(info.param.what); });

// A disk that takes no files (the chart folder is gone) never holds up the
// caller, whatever the pace: the charts are encoded and kept, only the oldest
// is tried and told as failed, and those behind it wait untried. Once the
// folder is back, they are all written in the order handed over, each file
// exactly the chart as it was when handed over, and each told once.
TEST_P(ChartSaverPace, AFailingDiskNeverHoldsTheCallerAndTheKeptChartsFollowInOrder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::filesystem::path folder = dir.path().toStdString() + "/charts";
  constexpr int kWidth = 629, kHeight = 400;
  constexpr std::size_t kCharts = 3 * ChartSaver::kMaxUnencoded;
  std::vector<std::string> names;
  std::vector<std::vector<std::uint32_t>> charts;
  for (std::size_t k = 0; k < kCharts; ++k) {
    names.push_back(std::string("c").append(std::to_string(10 + k)).append(".png"));
    charts.push_back(NoiseChart(kWidth, kHeight, static_cast<std::uint32_t>(k)));
  }

  ChartSaver saver(ChartSaver::kKeptCharts, GetParam().pace);
  saver.SetFolder(folder);
  const auto mend = [&] {
    std::filesystem::create_directories(folder);
    saver.Retry();
  };
  // Far beyond the time it takes to encode the charts, even on a busy machine;
  // a caller that waits for the disk waits for ever.
  EXPECT_TRUE(HandOverWithin(saver, names, charts, kWidth, std::chrono::seconds(60), mend))
      << "a hand-over waited for the disk";
  ASSERT_FALSE(std::filesystem::exists(folder));
  saver.Settle(kWait);
  std::vector<SaveNotice> told = saver.TakeNotices();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].kind, Kind::kFailed);
  EXPECT_EQ(told[0].name, names[0]);
  for (int retry = 0; retry < 3; ++retry) {
    saver.Retry();  // retried, told no more
  }
  saver.Settle(kWait);
  EXPECT_TRUE(saver.TakeNotices().empty());

  mend();
  ASSERT_TRUE(saver.Flush(std::chrono::seconds(60)));
  told = saver.TakeNotices();
  std::vector<std::pair<Kind, std::string>> got;
  for (const SaveNotice& n : told) {
    got.emplace_back(n.kind, n.name);
  }
  std::vector<std::pair<Kind, std::string>> expected = {{Kind::kSaved, names[0]},
                                                        {Kind::kRecovered, names[0]}};
  for (std::size_t k = 1; k < kCharts; ++k) {
    expected.emplace_back(Kind::kSaved, names[k]);
  }
  EXPECT_EQ(got, expected);
  for (std::size_t k = 0; k < kCharts; ++k) {
    SCOPED_TRACE(names[k]);
    const PixelView view{kWidth, kHeight, charts[k].data(), kWidth};
    EXPECT_TRUE(FileBytes(folder / names[k]) ==
                EncodePng(view, {2026, 12, 16, 12, static_cast<int>(k), 0}));
  }
}

// A compressor slower than the caller: beyond ChartSaver::kMaxUnencoded
// copies (and with a replay's pace, beyond its waiting charts) the caller
// waits for it and is let go again as copies are encoded and written (a
// wake-up lost there would hold the road for ever); nothing is lost and the
// files are written in the order handed over.
TEST_P(ChartSaverPace, ASlowCompressorLetsTheCallerGoOnAndLosesNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::filesystem::path folder = dir.path().toStdString();
  constexpr int kWidth = 800, kHeight = 600;  // a tenth of a second or more each
  constexpr std::size_t kCharts = 3 * ChartSaver::kMaxUnencoded;
  std::vector<std::string> names;
  std::vector<std::vector<std::uint32_t>> charts;
  for (std::size_t k = 0; k < kCharts; ++k) {
    names.push_back(std::string("s").append(std::to_string(10 + k)).append(".png"));
    charts.push_back(NoiseChart(kWidth, kHeight, static_cast<std::uint32_t>(100 + k)));
  }

  ChartSaver saver(ChartSaver::kKeptCharts, GetParam().pace);
  saver.SetFolder(folder);
  EXPECT_TRUE(HandOverWithin(saver, names, charts, kWidth, std::chrono::seconds(120), [] {}))
      << "a hand-over was never let go";
  ASSERT_TRUE(saver.Flush(std::chrono::seconds(120)));
  std::vector<std::string> saved;
  for (const SaveNotice& n : saver.TakeNotices()) {
    EXPECT_EQ(n.kind, Kind::kSaved) << n.name << ": " << n.message;
    saved.push_back(n.name);
  }
  EXPECT_EQ(saved, names);
  for (std::size_t k = 0; k < kCharts; ++k) {
    SCOPED_TRACE(names[k]);
    const PixelView view{kWidth, kHeight, charts[k].data(), kWidth};
    EXPECT_TRUE(FileBytes(folder / names[k]) ==
                EncodePng(view, {2026, 12, 16, 12, static_cast<int>(k), 0}));
  }
}

// The chart files in `folder` and its sub-folders, by their names there.
std::set<std::string> ChartFiles(const std::filesystem::path& folder) {
  std::set<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (e.is_regular_file() && e.path().extension() == ".png") {
      files.insert(std::filesystem::relative(e.path(), folder).string());
    }
  }
  return files;
}

// With a replay's pace the caller goes at the saver's speed: however many
// charts are handed over (here eight times what the saver keeps), none is
// lost, and the writer writes each as soon as it and all before it are
// encoded. So whenever a hand-over returns, the files on disk are the oldest
// charts handed over, the newest of them at most `maxWaiting` behind.
TEST(ChartSaver, AReplayPaceWritesTheOldestFirstAndLosesNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::filesystem::path folder = dir.path().toStdString();
  constexpr std::size_t kKeep = 3;
  constexpr SaverPace kPace{3, kKeep};
  constexpr int kWidth = 629, kHeight = 400;
  constexpr std::size_t kCharts = 8 * kKeep;
  std::vector<std::string> names;
  std::vector<std::vector<std::uint32_t>> charts;
  for (std::size_t k = 0; k < kCharts; ++k) {
    names.push_back(std::string("r").append(std::to_string(10 + k)).append(".png"));
    charts.push_back(NoiseChart(kWidth, kHeight, static_cast<std::uint32_t>(200 + k)));
  }

  ChartSaver saver(kKeep, kPace);
  saver.SetFolder(folder);
  std::vector<SaveNotice> told;
  for (std::size_t k = 0; k < kCharts; ++k) {
    saver.Save(names[k], PixelView{kWidth, kHeight, charts[k].data(), kWidth},
               {2026, 12, 16, 12, static_cast<int>(k), 0}, static_cast<std::int32_t>(k), false);
    const std::set<std::string> files = ChartFiles(folder);
    std::size_t written = 0;
    while (written < names.size() && files.count(names[written]) != 0) {
      ++written;
    }
    EXPECT_EQ(files.size(), written) << "after chart " << k << " a newer chart was written first";
    EXPECT_GE(written + kPace.maxWaiting, k + 1) << "the caller ran ahead of the writer";
    for (SaveNotice& n : saver.TakeNotices()) {
      told.push_back(std::move(n));
    }
  }
  ASSERT_TRUE(saver.Flush(kWait));
  for (SaveNotice& n : saver.TakeNotices()) {
    told.push_back(std::move(n));
  }
  std::vector<std::string> saved;
  for (const SaveNotice& n : told) {
    EXPECT_EQ(n.kind, Kind::kSaved) << n.name << ": " << n.message;
    saved.push_back(n.name);
  }
  EXPECT_EQ(saved, names);
  for (std::size_t k = 0; k < kCharts; ++k) {
    SCOPED_TRACE(names[k]);
    const PixelView view{kWidth, kHeight, charts[k].data(), kWidth};
    EXPECT_TRUE(FileBytes(folder / names[k]) ==
                EncodePng(view, {2026, 12, 16, 12, static_cast<int>(k), 0}));
  }
}

// A chart handed over under a name already on disk never replaces that file:
// it is written under the first free "-N" name and told in one line. Only the
// file of a chart handed over as rewritten later is replaced, by the next
// chart of its name.
TEST(ChartSaver, AFileOnDiskIsNeverReplacedButTheChartGoesToAFreeName) {
  struct Hand {
    std::string name;
    bool rewrittenLater;
    std::string written;
  };
  struct Case {
    const char* what;
    std::vector<std::string> onDisk;  // files there before the saver began
    std::vector<Hand> charts;
  };
  const Case cases[] = {
      {"a chart of that name from before",
       {"TB2701051009.png"},
       {{"TB2701051009.png", false, "TB2701051009-2.png"}}},
      {"the first numbers taken too",
       {"TB2701051009.png", "TB2701051009-2.png", "TB2701051009-3.png"},
       {{"TB2701051009.png", false, "TB2701051009-4.png"}}},
      {"a numbered name counts on from its number",
       {"TB2701051009-2.png"},
       {{"TB2701051009-2.png", false, "TB2701051009-3.png"}}},
      {"the clock set back: two names twice",
       {},
       {{"TB2701051009.png", false, "TB2701051009.png"},
        {"TB2701051010.png", false, "TB2701051010.png"},
        {"TB2701051009.png", false, "TB2701051009-2.png"},
        {"TB2701051010.png", false, "TB2701051010-2.png"}}},
      {"rewritten later: the next chart of its name replaces it",
       {},
       {{"TB2701051010.png", true, "TB2701051010.png"},
        {"TB2701051010.png", false, "TB2701051010.png"}}},
      {"rewritten later under a free name, replaced there",
       {"TB2701051010.png"},
       {{"TB2701051010.png", true, "TB2701051010-2.png"},
        {"TB2701051010.png", false, "TB2701051010-2.png"}}},
      {"only the very next chart replaces it",
       {},
       {{"TB2701051010.png", true, "TB2701051010.png"},
        {"TB2701051020.png", false, "TB2701051020.png"},
        {"TB2701051010.png", false, "TB2701051010-2.png"}}},
      {"a folder part in the name",
       {"charts/TB2701051009.png"},
       {{"charts/TB2701051009.png", false, "charts/TB2701051009-2.png"}}},
      {"a prefix that ends in a dash",
       {"TB-2701051009.png"},
       {{"TB-2701051009.png", false, "TB-2701051009-2.png"}}},
      {"no prefix", {"2701051009.png"}, {{"2701051009.png", false, "2701051009-2.png"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path folder = dir.path().toStdString();
    std::filesystem::create_directory(folder / "charts");
    const auto foreign = [](const std::string& name) {
      const std::string text = "not this saver's: " + name;
      return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    for (const std::string& name : c.onDisk) {
      std::ofstream(folder / name, std::ios::binary) << "not this saver's: " << name;
    }

    ChartSaver saver;
    saver.SetFolder(folder);
    std::vector<std::vector<std::uint32_t>> pixels;
    std::vector<std::pair<Kind, std::string>> expected;
    std::map<std::string, std::vector<std::uint8_t>> expectedFiles;
    for (const std::string& name : c.onDisk) {
      expectedFiles[name] = foreign(name);
    }
    for (std::size_t k = 0; k < c.charts.size(); ++k) {
      const Hand& h = c.charts[k];
      pixels.push_back(NoiseChart(8, 8, static_cast<std::uint32_t>(k)));
      const PixelView view{8, 8, pixels.back().data(), 8};
      const ClockFields utc{2027, 1, 5, 10, static_cast<int>(k), 0};
      saver.Save(h.name, view, utc, static_cast<std::int32_t>(k), h.rewrittenLater);
      expected.emplace_back(Kind::kSaved, h.written);
      const bool replaces =
          k > 0 && c.charts[k - 1].rewrittenLater && c.charts[k - 1].name == h.name;
      if (h.written != h.name && !replaces) {
        expected.emplace_back(Kind::kRenamed, h.written);
      }
      expectedFiles[h.written] = EncodePng(view, utc);
    }
    ASSERT_TRUE(saver.Flush(kWait));

    std::vector<std::pair<Kind, std::string>> got;
    for (const SaveNotice& n : saver.TakeNotices()) {
      got.emplace_back(n.kind, n.name);
      if (n.kind == Kind::kRenamed) {
        const auto h = std::find_if(c.charts.begin(), c.charts.end(),
                                    [&](const Hand& x) { return x.written == n.name; });
        ASSERT_NE(h, c.charts.end());
        EXPECT_EQ(
            n.message,
            h->name + ": a file of that name exists already; the chart is saved as " + n.name);
      }
    }
    EXPECT_EQ(got, expected);
    std::set<std::string> names;
    for (const auto& [name, bytes] : expectedFiles) {
      names.insert(name);
      EXPECT_TRUE(FileBytes(folder / name) == bytes) << name;
    }
    EXPECT_EQ(ChartFiles(folder), names);
  }
}

}  // namespace
}  // namespace orvake
