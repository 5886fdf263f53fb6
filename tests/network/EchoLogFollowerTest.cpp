#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "network/EchoLogFollower.h"

namespace orvake {
namespace {

namespace fs = std::filesystem;

const std::string kHeader = "start,duration_s,peak_db,peak_hz,start_utc\n";
const std::string kRow1 = "2026-11-30 23:59:58,2,-40.5,1000,2026-11-30 23:59:58\n";
const std::string kRow2 = "2026-12-01 00:00:03,1,-30.0,1010,2026-12-01 00:00:03\n";
const std::string kRow3 = "2026-12-01 00:00:09,3,-35.0,990,2026-12-01 00:00:09\n";

class EchoLogFollowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("orvake-follow-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // The echo ids of the entries, "-" for a line that sends nothing.
  std::string Ids(const std::vector<EchoLogFollower::Entry>& entries) {
    std::string ids;
    for (const auto& e : entries) {
      ids += (ids.empty() ? "" : " ") + (e.echo ? EchoId(*e.echo) : std::string("-"));
    }
    return ids;
  }
  fs::path dir_;
};

TEST_F(EchoLogFollowerTest, ReadsWholeRowsAcrossMonths) {
  EchoLogFollower follower(dir_, "A");
  EXPECT_TRUE(follower.Next({}, 10).empty());
  EXPECT_EQ(follower.End(), LogPosition{});

  // A row still being written (no newline yet) waits; the torn end of a
  // month that is over is passed by.
  Write("echoes-2026-11.csv", kHeader + kRow1 + "2026-11-30 23:59:59,1,-4");
  Write("echoes-2026-12.csv", kHeader + kRow2 + kRow3.substr(0, 10));
  const auto entries = follower.Next({}, 10);
  EXPECT_EQ(Ids(entries), "- A-20261130T235958Z - - A-20261201T000003Z");
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[1].echo->durationS, 2);
  EXPECT_EQ(entries[1].echo->peakDb, -40.5);
  EXPECT_EQ(entries[1].echo->peakHz, 1000);
  EXPECT_EQ(entries[2].after, (LogPosition{"echoes-2026-12.csv", 0}));
  EXPECT_EQ(entries.back().after,
            (LogPosition{"echoes-2026-12.csv", kHeader.size() + kRow2.size()}));

  // The row ends: it comes next, and only it.
  Write("echoes-2026-12.csv", kHeader + kRow2 + kRow3);
  EXPECT_EQ(Ids(follower.Next(entries.back().after, 10)), "A-20261201T000009Z");
  EXPECT_EQ(follower.End(),
            (LogPosition{"echoes-2026-12.csv", kHeader.size() + kRow2.size() + kRow3.size()}));
  // At most `most` lines at a time.
  EXPECT_EQ(Ids(follower.Next({}, 2)), "- A-20261130T235958Z");
}

TEST_F(EchoLogFollowerTest, RefusedRowsAndReplacedFiles) {
  Write("echoes-2026-12.csv", kHeader + "garbage,,\n" + kRow2);
  EchoLogFollower follower(dir_, "A");
  const auto entries = follower.Next({}, 10);
  ASSERT_EQ(Ids(entries), "- - A-20261201T000003Z");
  EXPECT_NE(entries[1].problem.find("echoes-2026-12.csv at byte 43"), std::string::npos)
      << entries[1].problem;
  // A position past the end of a file that became shorter starts it again.
  EXPECT_EQ(Ids(follower.Next({"echoes-2026-12.csv", 100000}, 10)), "- - A-20261201T000003Z");
  // A position in a month whose log is gone goes on with the next log.
  EXPECT_EQ(Ids(follower.Next({"echoes-2026-10.csv", 7}, 10)), "- - A-20261201T000003Z");
  EXPECT_TRUE(follower.Next({"echoes-2027-01.csv", 0}, 10).empty());
}

// A FIFO under a log's name, put there after the logs were listed, is
// refused at once with its reason (opening it to read would wait for a
// writer): a month's log that is a FIFO is passed for the next month's, the
// newest is looked at again next time.
TEST_F(EchoLogFollowerTest, AFifoUnderALogsNameIsRefusedWithoutWaiting) {
  Write("echoes-2026-11.csv", kHeader + kRow1);
  Write("echoes-2026-12.csv", kHeader + kRow2);
  EchoLogFollower follower(dir_, "A");
  EXPECT_EQ(Ids(follower.Next({}, 10)), "- A-20261130T235958Z - - A-20261201T000003Z");
  EXPECT_EQ(follower.Problem(), "");

  for (const char* name : {"echoes-2026-11.csv", "echoes-2026-12.csv"}) {
    fs::remove(dir_ / name);
    ASSERT_EQ(::mkfifo((dir_ / name).c_str(), 0600), 0);
  }
  // The newest: no lines, and why.
  EXPECT_TRUE(follower.Next({"echoes-2026-12.csv", 10}, 10).empty());
  EXPECT_EQ(follower.Problem(), (dir_ / "echoes-2026-12.csv").string() + " is not a regular file");
  // An earlier month: passed for the next, which is refused in turn.
  const auto entries = follower.Next({"echoes-2026-11.csv", 0}, 10);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].after, (LogPosition{"echoes-2026-12.csv", 0}));
  EXPECT_NE(follower.Problem().find("echoes-2026-12.csv is not a regular file"), std::string::npos);
  // A regular file again: read again, and nothing to tell.
  fs::remove(dir_ / "echoes-2026-12.csv");
  Write("echoes-2026-12.csv", kHeader + kRow2 + kRow3);
  EXPECT_EQ(Ids(follower.Next({"echoes-2026-12.csv", kHeader.size() + kRow2.size()}, 10)),
            "A-20261201T000009Z");
  EXPECT_EQ(follower.Problem(), "");

  // The piece reader itself, as the hourly log is read.
  const LogPiece fifo = ReadLogPiece(dir_ / "echoes-2026-11.csv", 0, 100);
  EXPECT_EQ(fifo.problem, "is not a regular file");
  EXPECT_TRUE(fifo.bytes.empty());
  const LogPiece piece = ReadLogPiece(dir_ / "echoes-2026-12.csv", kHeader.size(), 5);
  EXPECT_EQ(piece.problem, "");
  EXPECT_EQ(piece.bytes, kRow2.substr(0, 5));
  EXPECT_EQ(piece.size, kHeader.size() + kRow2.size() + kRow3.size());
  EXPECT_NE(ReadLogPiece(dir_ / "none.csv", 0, 5).problem.find("cannot be read"),
            std::string::npos);
}

TEST(LogPosition, TextReadsBackAndOnlyThat) {
  const LogPosition p{"echoes-2026-12.csv", 4567};
  EXPECT_EQ(LogPositionText(p), "echoes-2026-12.csv 4567\n");
  EXPECT_EQ(ParseLogPosition(LogPositionText(p)), p);
  for (const char* bad :
       {"", "echoes-2026-12.csv", "echoes-2026-12.csv -1", "echoes-2026-12.csv 12x", "../x.csv 1",
        "hourly-2026-12.csv 1", "echoes-2026-12.csv 99999999999999999999999"}) {
    EXPECT_FALSE(ParseLogPosition(bad)) << bad;
  }
}

}  // namespace
}  // namespace orvake
