#include "files/AppendFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "files/SafeFile.h"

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

}  // namespace
}  // namespace orvake
