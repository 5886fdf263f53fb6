// The station's hourly upload step by step: hours ended by hand against a
// real FTP server, failures and the recovery told once each.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestRecording.h"
#include "app/RmobHourly.h"

namespace orvake {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using replay::test::Process;
using replay::test::ReadFile;
using replay::test::TempDir;
using replay::test::WriteFile;

constexpr const char* kPassword = "h0urly-Secret";

sys_seconds At(int day, int hour, int minute) {
  return sys_days(year{2026} / December / day) + hours(hour) + minutes(minute);
}

// Runs the event loop until `lines` has `count` lines or 20 s have passed.
bool WaitForLines(const std::vector<std::string>& lines, std::size_t count) {
  const auto end = steady_clock::now() + seconds(20);
  while (lines.size() < count && steady_clock::now() < end) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(milliseconds(20));
  }
  return lines.size() >= count;
}

TEST(RmobHourly, FailureIsToldRetriedAtTheNextHourAndTheRecoveryToo) {
  TempDir tmp;
  const fs::path root = tmp / "server";
  fs::create_directories(root / "rmob");
  Process server("/usr/bin/python3",
                 {ORVAKE_FTP_SERVER, root.string(), "station", kPassword, (tmp / "port").string(),
                  (tmp / "commands.log").string(), (tmp / "control").string()},
                 tmp.Path());
  for (int i = 0; i < 200 && !fs::exists(tmp / "port"); ++i)
    std::this_thread::sleep_for(milliseconds(50));
  ASSERT_TRUE(fs::exists(tmp / "port")) << server.Err();
  const std::string url = "ftp://127.0.0.1:" + ReadFile(tmp / "port") + "/rmob/";

  const fs::path station = tmp / "station";
  fs::create_directories(station);
  WriteFile(station / "Observer.ini", "observer=TESTER\nlatitude=50\nlongitude=5\n[upload]\nurl=" +
                                          url + "\nuser=station\npassword_file=pw\n");
  WriteFile(station / "pw", kPassword);
  ::chmod((station / "pw").c_str(), 0600);
  WriteFile(station / "hourly-2026-12.csv",
            "hour_start_local,hour_start_utc,echoes,seconds_recorded\n"
            "2026-12-05 10:00:00,2026-12-05 10:00:00,40,3600\n");

  std::vector<std::string> lines;
  RmobHourly hourly(station, [&](const std::string& line) { lines.push_back(line); });
  const fs::path sent = root / "rmob" / "TESTER_122026rmob.TXT";

  // The first tick only notes the hour; the same hour again does nothing.
  WriteFile(tmp / "control", "full");
  hourly.Tick(At(5, 10, 59));
  hourly.Tick(At(5, 10, 59) + seconds(30));
  std::this_thread::sleep_for(milliseconds(300));
  QCoreApplication::processEvents();
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(fs::exists(station / "TESTER_122026rmob.TXT"));

  // The hour ends: the files are made, the upload fails, one line.
  hourly.Tick(At(5, 11, 0));
  ASSERT_TRUE(WaitForLines(lines, 1));
  EXPECT_TRUE(lines[0].starts_with(
      "RMOB upload failed, retried at the next hour: upload of TESTER_122026rmob.TXT to " + url))
      << lines[0];
  EXPECT_NE(lines[0].find("552"), std::string::npos) << lines[0];
  EXPECT_TRUE(fs::exists(station / "TESTER_122026rmob.TXT"));
  EXPECT_FALSE(fs::exists(sent));

  // Still failing an hour later: told again.
  hourly.Tick(At(5, 12, 0));
  ASSERT_TRUE(WaitForLines(lines, 2));
  EXPECT_TRUE(lines[1].starts_with("RMOB upload failed")) << lines[1];

  // The server is well again: the recovery is told, the pair is there.
  WriteFile(tmp / "control", "");
  hourly.Tick(At(5, 13, 0));
  ASSERT_TRUE(WaitForLines(lines, 3));
  EXPECT_EQ(lines[2], "RMOB upload works again: TESTER_122026rmob.TXT to " + url);
  EXPECT_EQ(ReadFile(sent), ReadFile(station / "TESTER_122026rmob.TXT"));

  // Later successes are quiet.
  hourly.Tick(At(5, 14, 0));
  std::this_thread::sleep_for(milliseconds(1500));
  QCoreApplication::processEvents();
  EXPECT_EQ(lines.size(), 3u);
  for (const auto& line : lines)
    EXPECT_EQ(line.find(kPassword), std::string::npos) << line;

  // A station shutting down while the server stalls does not wait for it:
  // the upload is stopped, far within the 60 s limit and the server's 30 s.
  WriteFile(tmp / "control", "stall");
  std::optional<RmobHourly> stalled(std::in_place, station, [](const std::string&) {});
  stalled->Tick(At(5, 14, 59));
  stalled->Tick(At(5, 15, 0));
  std::this_thread::sleep_for(milliseconds(1500));
  const auto started = steady_clock::now();
  stalled.reset();
  EXPECT_LT(steady_clock::now() - started, seconds(5));
}

// Observer.ini is read on the upload's thread: a FIFO under its name never
// holds the hour's tick (the block road), and is reported as one line that
// names it. A description that someone else may write is refused the same
// way: it says where the password goes.
TEST(RmobHourly, ObserverIniIsReadOffTheStationsThreadAndMustBeTheStations) {
  TempDir tmp;
  const fs::path station = tmp / "station";
  fs::create_directories(station);
  const fs::path ini = station / "Observer.ini";
  const struct {
    const char* what;
    std::function<void()> make;
    const char* reason;
  } cases[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0); }, "not a regular file"},
      {"writable by others",
       [&] {
         WriteFile(ini, "[upload]\nurl=ftp://127.0.0.1:9/\nuser=a\npassword_file=pw\n");
         ::chmod(ini.c_str(), 0666);
       },
       "may be written by others"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(ini);
    c.make();
    std::vector<std::string> lines;
    RmobHourly hourly(station, [&](const std::string& line) { lines.push_back(line); });
    hourly.Tick(At(5, 10, 59));
    const auto started = steady_clock::now();
    hourly.Tick(At(5, 11, 0));
    EXPECT_LT(steady_clock::now() - started, seconds(1));
    ASSERT_TRUE(WaitForLines(lines, 1));
    EXPECT_EQ(lines[0], "RMOB upload failed, retried at the next hour: " + ini.string() + ": " +
                            (c.reason == std::string("not a regular file")
                                 ? "cannot be read: it is not a regular file"
                                 : "may be written by others; it names where the "
                                   "password goes (chmod go-w)"));
  }
}

}  // namespace
}  // namespace orvake

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
