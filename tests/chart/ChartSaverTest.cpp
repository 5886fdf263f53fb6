// The chart saver when charts cannot be written: at most `keep` charts wait
// in memory, the oldest beyond that is given up and told as lost, and the
// rest are written in order once the folder takes files again.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "chart/ChartSaver.h"

namespace orvake {
namespace {

using Kind = SaveNotice::Kind;
constexpr std::chrono::seconds kWait{10};

TEST(ChartSaver, BeyondKeptChartsTheOldestIsLostAndTheRestWrittenInOrder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string missing = dir.path().toStdString() + "/missing";
  std::vector<std::uint32_t> pixels(8 * 8, 0xff00ff00u);
  const PixelView image{8, 8, pixels.data(), 8};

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
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string missing = dir.path().toStdString() + "/missing";
  std::vector<std::uint32_t> pixels(8 * 8, 0xff0000ffu);
  const PixelView image{8, 8, pixels.data(), 8};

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

}  // namespace
}  // namespace orvake
