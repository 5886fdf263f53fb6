/*
 * Checks that reading an INI file depends on the file itself, not on its size or time of change,
 * and that a missing one is tolerated or refused as the caller asks. Each test writes into a
 * folder of its own, made before it and removed after.
 */
#include "formats/IniFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <QSettings>
#include <QString>
#include <filesystem>
#include <fstream>
#include <string>

namespace orvake {
namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("orvake-ini-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A file with `text`, its time of change set to `when` (seconds).
  std::filesystem::path Write(const std::string& name, const std::string& text, time_t when) {
    const auto path = dir_ / name;
    // The temporary stream closes at the end of this statement; a later flush would overwrite the
    // time set below.
    std::ofstream(path) << text;
    const timespec times[2] = {{when, 0}, {when, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ::chmod(path.c_str(), 0644);
    return path;
  }

  std::filesystem::path dir_;
};

// Two stations' files of the same size, changed at the same instant (a
// copied folder, a script that writes both), each read for itself.
TEST_F(IniFileTest, FilesOfTheSameSizeAndTimeAreEachReadForThemselves) {
  // Both texts are 28 bytes long, so only path and content differ.
  const auto a = Write("a.ini", "latitude=50.1\nlongitude=4.2\n", 1700000000);
  const auto b = Write("b.ini", "latitude=10.7\nlongitude=8.9\n", 1700000000);
  // Later rounds reopen each file after the other was read, so values carried over would show.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    {
      const IniFile file(a, "missing");
      EXPECT_EQ(file.Settings().value("latitude").toString(), QString("50.1"));
    }
    {
      const IniFile file(b, "missing");
      EXPECT_EQ(file.Settings().value("latitude").toString(), QString("10.7"));
      EXPECT_EQ(file.Settings().value("longitude").toString(), QString("8.9"));
    }
  }
}

TEST_F(IniFileTest, AMissingFileIsNamedOrAllowed) {
  // An empty message allows absence; a non-empty one makes the constructor throw.
  EXPECT_FALSE(IniFile(dir_ / "none.ini", "").Present());
  try {
    IniFile(dir_ / "none.ini", "the station description is missing");
    FAIL() << "a missing file was taken";
  } catch (const IniFileError& e) {
    EXPECT_NE(std::string(e.what()).find("none.ini"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace orvake
