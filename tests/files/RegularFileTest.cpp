/*
 * Exercises the bounded reading of whole files and of file tails, on real files, a FIFO, a folder
 * and a link in a temporary folder. A read gives a RegularFileText: the bytes when it is Ok(),
 * otherwise a problem in words and, for system failures, the errno value in error. Its
 * fromFileStart tells whether the bytes begin where the file does.
 */
#include "files/RegularFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace orvake {
namespace {

namespace fs = std::filesystem;

class RegularFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvake-regular-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }
  void Write(const char* name, const std::string& bytes) const {
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before the test reads it.
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  fs::path dir_;
};

TEST_F(RegularFileTest, AFileWithinItsBoundIsReadWhole) {
  // Two lines of 4 bytes make exactly 8, the bound itself, which is still accepted; the next test
  // goes one byte over.
  Write("a.csv", "x,y\n1,2\n");
  const RegularFileText text = ReadRegularFile(Path("a.csv"), 8);
  EXPECT_TRUE(text.Ok()) << text.problem;
  EXPECT_EQ(text.bytes, "x,y\n1,2\n");
  EXPECT_TRUE(text.fromFileStart);
}

TEST_F(RegularFileTest, ALargerFileIsRefusedAndNamesTheBound) {
  Write("a.csv", std::string(9, 'x'));
  const RegularFileText text = ReadRegularFile(Path("a.csv"), 8);
  EXPECT_FALSE(text.Ok());
  EXPECT_TRUE(text.bytes.empty());
  EXPECT_NE(text.problem.find("9 bytes, more than the 8"), std::string::npos) << text.problem;
}

// Names that are no regular file are refused at once: nothing waits for a
// writer of a FIFO (a blocking open would hang this test), a folder or a
// device is never read.
TEST_F(RegularFileTest, AFifoAFolderOrADeviceIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directory(Path("folder"));
  for (const std::string& path : {Path("fifo"), Path("folder"), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    for (const bool tail : {false, true}) {
      const RegularFileText text = tail ? ReadRegularTail(path, 8) : ReadRegularFile(path, 8);
      EXPECT_FALSE(text.Ok());
      EXPECT_TRUE(text.bytes.empty());
    }
  }
  EXPECT_EQ(ReadRegularFile(Path("fifo"), 8).problem, "is not a regular file");
}

TEST_F(RegularFileTest, LinksAreFollowedOnlyWhenTheCallerAllowsIt) {
  Write("target", "secret\n");
  fs::create_symlink(Path("target"), Path("link"));
  EXPECT_EQ(ReadRegularFile(Path("link"), 64).bytes, "secret\n");
  // ELOOP is what open gives for a link when told not to follow it (O_NOFOLLOW).
  const RegularFileText refused = ReadRegularFile(Path("link"), 64, Links::kRefuse);
  EXPECT_FALSE(refused.Ok());
  EXPECT_EQ(refused.error, ELOOP);
}

TEST_F(RegularFileTest, ATailStartsAtAWholeLine) {
  Write("a.csv", "head\nrow1\nrow2\n");
  // The file has 15 bytes, so its last 8 start in the middle of a row: "w1\nrow2\n". The cut row
  // is dropped up to its line end, which leaves "row2\n".
  const RegularFileText tail = ReadRegularTail(Path("a.csv"), 8);
  ASSERT_TRUE(tail.Ok());
  EXPECT_EQ(tail.bytes, "row2\n");
  EXPECT_FALSE(tail.fromFileStart);
  const RegularFileText whole = ReadRegularTail(Path("a.csv"), 64);
  EXPECT_EQ(whole.bytes, "head\nrow1\nrow2\n");
  EXPECT_TRUE(whole.fromFileStart);
}

TEST_F(RegularFileTest, AMissingFileGivesTheSystemsReason) {
  const RegularFileText text = ReadRegularFile(Path("none"), 8);
  EXPECT_EQ(text.error, ENOENT);
  EXPECT_NE(text.problem.find("cannot be read: No such file"), std::string::npos) << text.problem;
}

}  // namespace
}  // namespace orvake
