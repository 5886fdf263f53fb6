/*
 * These tests save charts to a real folder and look at what is left there. Each save encodes the
 * image with the clock's UTC time and writes it under the given name, and the file must then equal
 * a fresh encoding of the same image. The failure tests check the kind and text of the error, and
 * also that no partial or temporary file stays behind and that older contents survive. The fixture
 * fixes time zone, umask and clock, so names, time stamps and permissions come out the same on
 * every machine.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ChartLikeImage.h"
#include "PngFile.h"
#include "TestClocks.h"
#include "clock/ClockTexts.h"
#include "png/PngWriter.h"

namespace orvake {
namespace {

namespace fs = std::filesystem;
using namespace orvake::testing;
using test::ScopedCurrentPath;
using test::ScopedFileSizeLimit;
using test::ScopedTempFolder;
using test::ScopedUmask;

// A chart saved as the chart saver's worker does: compressed first, so a
// compressor error leaves no file behind at all, then written into place.
void SaveChart(const std::string& name, const PixelView& image, const Clock& clock) {
  WritePngFile(name, EncodePng(image, clock.UtcNow()));
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Lists every entry, so a leftover temporary file makes a comparison fail. The set makes the order
// of the directory irrelevant.
std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// Random colours everywhere: a file of several 64 KB write pieces.
std::vector<std::uint32_t> NoiseImage() {
  // The fixed seed gives the same picture on each call. Noise hardly compresses, so the file stays
  // near the 754800 bytes of its colours.
  std::vector<std::uint32_t> img(static_cast<std::size_t>(kChartWidth) * kChartHeight);
  std::uint32_t seed = 99;
  for (auto& w : img) {
    seed = seed * 1664525u + 1013904223u;
    w = 0xFF000000u | (seed >> 8);
  }
  return img;
}

class ChartSave : public ::testing::Test {
 protected:
  // In February this zone is one hour ahead of UTC, so 04:05:06 local is 03:05:06 UTC.
  void SetUp() override { clock_.SetLocal({2001, 2, 3, 4, 5, 6}); }

  ScopedTimeZone tz_{"CET-1CEST,M3.5.0,M10.5.0/3"};
  ScopedTempFolder folder_{"orvake-chart"};
  // Refers into folder_, which must therefore be declared first.
  const fs::path& dir_ = folder_.Path();
  // With this mask a file created with mode 0666 ends up as 0644, the value checked below.
  ScopedUmask umask_{022};
  ManualClock clock_;
  std::vector<std::uint32_t> chart_ = MakeChartLikeImage();
};

TEST_F(ChartSave, WritesTheWholeFileUnderTheLocalNameWithUtcInside) {
  const std::vector<std::uint32_t> noise = NoiseImage();
  const std::vector<std::uint32_t>* images[] = {&chart_, &noise};
  for (const auto* image : images) {
    // The digits are two each for year, month, day, hour and minute: 2001-02-03 04:05 gives
    // 0102030405.
    const std::string name = MakeChartName((dir_ / "STN").string(), clock_);
    SaveChart(name, ViewOf(*image), clock_);

    EXPECT_EQ(Entries(dir_), std::set<std::string>{"STN0102030405.png"});
    const auto file = ReadFile(name);
    EXPECT_EQ(file, EncodePng(ViewOf(*image), clock_.UtcNow()));
    // The name carries local time (04:05), the tIME chunk UTC (03:05:06).
    EXPECT_EQ(ReadChunks(file).at(1).data, (std::vector<std::uint8_t>{0x07, 0xD1, 2, 3, 3, 5, 6}));
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // The second image has to start from an empty folder as well.
    fs::remove(name);
  }
}

TEST_F(ChartSave, NameWithoutFolderLandsInTheWorkingDirectory) {
  {
    // The block limits the changed working directory to the save.
    ScopedCurrentPath here(dir_);
    SaveChart("0102030405.png", ViewOf(chart_), clock_);
  }
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"0102030405.png"});
}

TEST_F(ChartSave, SavingAgainReplacesTheFile) {
  const std::string name = (dir_ / "STN0102030405.png").string();
  // The larger noise file goes first, so bytes left over from it would show after the chart. The
  // view points into a temporary vector, which lives just until the end of this statement; a view
  // kept longer would dangle.
  SaveChart(name, ViewOf(NoiseImage()), clock_);
  SaveChart(name, ViewOf(chart_), clock_);
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"STN0102030405.png"});
  EXPECT_EQ(ReadFile(name), EncodePng(ViewOf(chart_), clock_.UtcNow()));
}

TEST_F(ChartSave, MissingFolderFailsWithCreateErrorAndLeavesNothing) {
  const std::string name = (dir_ / "missing" / "STN0102030405.png").string();
  try {
    SaveChart(name, ViewOf(chart_), clock_);
    FAIL() << "no error";
  } catch (const FileCreateError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + name + "\". No such file or directory");
  }
  EXPECT_TRUE(Entries(dir_).empty());
}

TEST_F(ChartSave, FolderInTheWayFailsWithCreateErrorAndLeavesNoTemporaryFile) {
  const fs::path name = dir_ / "STN0102030405.png";
  // A file cannot replace a folder, so the save fails at its target name. The file inside shows
  // that the folder was not emptied on the way.
  fs::create_directory(name);
  WriteFile(name / "inside", "kept");
  try {
    SaveChart(name.string(), ViewOf(chart_), clock_);
    FAIL() << "no error";
  } catch (const FileCreateError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot create file \"" + name.string() + "\""),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"STN0102030405.png"});
  EXPECT_EQ(Entries(name), std::set<std::string>{"inside"});
}

TEST_F(ChartSave, FullDiskFailsWithWriteErrorAndKeepsAnyOldFile) {
  for (const bool oldFileThere : {false, true}) {
    SCOPED_TRACE(oldFileThere ? "over an existing file" : "new file");
    const fs::path name = dir_ / "STN0102030405.png";
    if (oldFileThere) {
      WriteFile(name, "the earlier chart");
    }
    try {
      // The size limit makes writing fail part way, as a full disk would. It is declared inside
      // the try block so that it is lifted before the handler and the later save run.
      ScopedFileSizeLimit limit(10000);  // far less than the chart's PNG
      SaveChart(name.string(), ViewOf(chart_), clock_);
      FAIL() << "no error";
    } catch (const FileWriteError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("Stream write error", 0), 0u) << message;
      EXPECT_NE(message.find(name.string()), std::string::npos) << message;
      EXPECT_NE(message.find("File too large"), std::string::npos) << message;
    }
    if (oldFileThere) {
      // The old chart must be the only entry, with its text untouched: a failed save may neither
      // shorten it nor leave a second file beside it.
      EXPECT_EQ(Entries(dir_), std::set<std::string>{"STN0102030405.png"});
      const auto kept = ReadFile(name);
      EXPECT_EQ(std::string(kept.begin(), kept.end()), "the earlier chart");
    } else {
      EXPECT_TRUE(Entries(dir_).empty());
    }
    // Once there is room again the same save goes through.
    SaveChart(name.string(), ViewOf(chart_), clock_);
    EXPECT_EQ(ReadFile(name), EncodePng(ViewOf(chart_), clock_.UtcNow()));
    // Clears the name, so the next round begins with just the file it writes itself.
    fs::remove(name);
  }
}

}  // namespace
}  // namespace orvake
