#include "files/AppendFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "files/SafeFile.h"
#include "support/SmallDisk.h"

namespace orvake {
namespace {

namespace fs = std::filesystem;

class AppendFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvake-append-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Name() const { return (dir_ / "log.csv").string(); }
  std::string Read() const {
    std::ifstream in(Name(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Write(const std::string& bytes) const { std::ofstream(Name(), std::ios::binary) << bytes; }

  fs::path dir_;
};

TEST_F(AppendFileTest, ANewFileGetsTheHeaderAndRowsFollowIt) {
  {
    AppendFile log(Name(), "a,b\n");
    log.Append("1,2\n");
    log.Sync();
  }
  // A second writer (a later run) adds its rows without a second header.
  AppendFile again(Name(), "a,b\n");
  again.Append("3,4\n");
  EXPECT_EQ(Read(), "a,b\n1,2\n3,4\n");
}

// A power cut tore the last row: it stays as it was and the next row starts
// on a line of its own. An intact file and an empty one are left alone.
TEST_F(AppendFileTest, ATornLastLineIsContinuedOnANewLine) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"a,b\n1,2\n3,", "a,b\n1,2\n3,\n5,6\n7,8\n"},
      {"a,b\n1,2\n", "a,b\n1,2\n5,6\n7,8\n"},
      {"a,b", "a,b\n5,6\n7,8\n"},
      {"", "a,b\n5,6\n7,8\n"},
  };
  for (const auto& c : cases) {
    Write(c.before);
    AppendFile log(Name(), "a,b\n");
    log.Append("5,6\n");
    log.Append("7,8\n");
    EXPECT_EQ(Read(), c.after) << c.before;
  }
}

// A name that cannot be a file (here a folder, which root cannot write
// either) fails with the name and the system's reason, and a later Append
// tries again.
TEST_F(AppendFileTest, AFailureNamesTheFileAndALaterAppendTriesAgain) {
  fs::create_directory(Name());
  AppendFile log(Name(), "a,b\n");
  try {
    log.Append("1,2\n");
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), Name() + ": cannot open the log: Is a directory");
  }
  EXPECT_FALSE(log.IsOpen());
  fs::remove(Name());
  log.Append("1,2\n");
  EXPECT_EQ(Read(), "a,b\n1,2\n");
}

// Another user's link or FIFO under a log's name: the link's target is never
// written, a FIFO never holds the writer (a blocking open or a full pipe
// would hang this test), and the failure names the log.
TEST_F(AppendFileTest, ALinkOrAFifoUnderTheLogsNameIsRefused) {
  const fs::path target = dir_ / "target";
  std::ofstream(target, std::ios::binary) << "keep\n";
  const struct {
    const char* what;
    std::function<void()> make;
    const char* message;
  } cases[] = {
      {"link", [&] { fs::create_symlink(target, Name()); }, "it is a link"},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(Name().c_str(), 0600), 0); }, "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Name());
    c.make();
    AppendFile log(Name(), "a,b\n");
    try {
      log.Append("1,2\n");
      FAIL() << "no error";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find(Name() + ": cannot open the log: "), std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(log.IsOpen());
  }
  std::ifstream in(target, std::ios::binary);
  std::ostringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(kept.str(), "keep\n");
}

// A full disk that takes only the start of a row (the row crosses into a
// page the disk no longer has): the piece is cut off again, so the log holds
// whole rows only, and the row is written whole once there is room.
TEST_F(AppendFileTest, ARowTheDiskCutsShortLeavesNoPieceAndIsWrittenWholeLater) {
  test::SmallDisk disk(64);
  if (!disk.Mounted()) {
    GTEST_SKIP() << disk.Why();
  }
  const std::string name = (disk.Dir() / "log.csv").string();
  const auto read = [&name] {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  // Rows of 64 bytes up to 30 bytes short of a 4 KiB page, so the next row
  // needs a page of its own for its last 34 bytes.
  const std::string row = std::string(63, 'r') + "\n";
  const std::string header = std::string(33, 'h') + "\n";
  AppendFile log(name, header);
  std::string expected = header;
  for (int i = 0; i < 63; ++i) {
    log.Append(row);
    expected += row;
  }
  ASSERT_EQ(expected.size(), 4096u - 30u);
  test::WriteBytes(disk.Dir() / "filler", 128 * 1024);  // more than the disk holds
  try {
    log.Append(row);
    FAIL() << "a row appended to a full disk";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("log.csv: cannot write the log: No space left on device"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(read(), expected);
  fs::remove(disk.Dir() / "filler");
  log.Append(row);
  EXPECT_EQ(read(), expected + row);
}

}  // namespace
}  // namespace orvake
