/*
 * Checks how a chart prefix is split at its last slash into a folder and a file stem, and which
 * file names then count as charts of that stem. The checks work on strings alone, so none of the
 * folders named has to exist.
 */
#include "web/ChartFolder.h"

#include <gtest/gtest.h>

namespace orvake::web {
namespace {

TEST(ChartFolder, TheFolderAndStemComeFromThePrefix) {
  struct Case {
    const char* prefix;
    const char* folder;
    const char* stem;
  };
  for (const Case& c : {Case{"STN", "/st/", "STN"}, Case{"charts/STN", "/st/charts/", "STN"},
                        Case{"charts/", "/st/charts/", ""}, Case{"/data/c/STN", "/data/c/", "STN"},
                        Case{"", "/st/", ""}}) {
    // A relative prefix is taken from "/st"; an absolute one such as "/data/c/STN" ignores it.
    const ChartFolder f("/st", c.prefix);
    EXPECT_EQ(f.Folder().lexically_normal(), std::filesystem::path(c.folder).lexically_normal())
        << c.prefix;
    EXPECT_EQ(f.Stem(), c.stem) << c.prefix;
  }
}

// An accepted name is the stem, ten digits, an optional suffix from -2 to -99 without a leading
// zero, and ".png".
TEST(ChartFolder, OnlyNamesTheProgramWritesAreChartNames) {
  const ChartFolder f("/st", "charts/STN");
  for (const char* good : {"STN2612161220.png", "STN2612161220-2.png", "STN2612161220-99.png"}) {
    EXPECT_TRUE(f.IsChartName(good)) << good;
  }
  for (const char* bad :
       {"STN261216122.png", "STN26121612200.png", "STN2612161220.PNG", "STN2612161220.png.txt",
        "XYZ2612161220.png", "2612161220.png", "STN2612161220-1.png", "STN2612161220-0.png",
        "STN2612161220-02.png", "STN2612161220-100.png", "STN2612161220-.png",
        "STN2612161220-a.png", "STN261216122a.png", "../STN2612161220.png", "STN/2612161220.png",
        "", ".", ".."}) {
    EXPECT_FALSE(f.IsChartName(bad)) << bad;
  }
  // The explicit length, 13 + 1 + 4 = 18, keeps the NUL and what follows it in the view.
  EXPECT_FALSE(f.IsChartName(std::string_view("STN2612161220\0.png", 18)));
  // A prefix that is only a folder: the names are the bare digits.
  EXPECT_TRUE(ChartFolder("/st", "charts/").IsChartName("2612161220.png"));
  EXPECT_FALSE(ChartFolder("/st", "charts/").IsChartName("x2612161220.png"));
}

}  // namespace
}  // namespace orvake::web
