/*
 * Drives the station's web server over loopback sockets and checks status codes, headers and
 * bodies, then checks the page, JSON and metrics builders without a socket. For each server test
 * the fixture builds a fresh folder of real and decoy files, fills the status board, and only then
 * starts the server, so the first request already sees a complete station. Tests change what is
 * served by publishing to that shared board or by writing into the folder, and read the effect in
 * the next reply. Requests block the test's own thread, so the server has to answer from others.
 * The later tests fill a board or a page structure by hand and search the text made from it.
 */
#include "web/WebServer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "HttpClient.h"
#include "formats/LogReader.h"
#include "web/BoardSeed.h"
#include "web/StationLogs.h"
#include "web/WebPages.h"

namespace orvake::web {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Exchange;
using test::Get;

// The content of files that must not be served. Tests search replies for it, so a leak shows even
// when the status code looks right.
constexpr const char* kSecret = "SECRET-NOT-TO-BE-SERVED";

// Replaces the file, whose folder must exist already. Binary mode keeps the bytes exact, and the
// stream closes on return, so the content can be read by the server as soon as the call is over.
void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Dates a file back from now. Files written one after another would otherwise have almost the same
// time, too close to tell their order by age.
void SetModified(const fs::path& path, int minutesAgo) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
}

// A station folder with saved charts, decoys and live logs, a fake status on
// the board, and the server listening on a free loopback port.
class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test programs running side by side out of each
    // other's folders. What an earlier run may have left under the same name is removed first,
    // since a stray chart would change the lists.
    dir_ = fs::temp_directory_path() /
           ("orvake-web-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "charts");
    Write(dir_ / "Create.txt", kSecret);
    Write(dir_ / "charts" / "notes.txt", kSecret);
    Write(dir_ / "charts" / "STN2612161220.png", "chart-1220");
    Write(dir_ / "charts" / "STN2612161230-2.png", "chart-1230-2");
    Write(dir_ / "charts" / "STN2612161240.png", "chart-1240");
    Write(dir_ / "charts" / "OTHER2612161240.png", kSecret);
    // Age and name give the same order here: 12:20 is 30 minutes old, 12:30 is 20 and 12:40 is 10.
    SetModified(dir_ / "charts" / "STN2612161220.png", 30);
    SetModified(dir_ / "charts" / "STN2612161230-2.png", 20);
    SetModified(dir_ / "charts" / "STN2612161240.png", 10);
    // Names the program could write, but not regular files of the folder.
    fs::create_symlink(dir_ / "Create.txt", dir_ / "charts" / "STN2612161250.png");
    ::mkfifo((dir_ / "charts" / "STN2612161300.png").c_str(), 0600);
    // The three decoys fail in different ways if opened by name alone: the link leads to the
    // secret, a FIFO without a writer blocks whoever opens it for reading, and a folder has no
    // bytes to send.
    fs::create_directory(dir_ / "charts" / "STN2612161310.png");

    const auto now = std::chrono::system_clock::now();
    // The file is named after the current month and the echo's UTC start is two minutes ago, so it
    // counts as recent whenever the test runs. The local start in the first column is a fixed date
    // and plays no part in that.
    Write(dir_ / StationLogs::EchoLogName(now),
          "start,duration_s,peak_db,peak_hz,start_utc\n"
          "2026-12-16 07:00:00,2,18.5,1000," +
              FormatUtc(now - 2min) + "\n");

    StationStatus s;
    s.version = "1.0.0";
    // The chart in progress carries the same name as the symbolic link in the folder. The page may
    // therefore show this name as text, but must not link to it as a saved chart.
    s.chart = "charts/STN2612161250.png";
    s.meteorCount = 37;
    s.level = 42;
    s.recording = true;
    s.input = "pulse";
    s.lastEcho = LastEcho{now - 2min, 2, 18.5, 1000};
    // Deliberately far from the board's real age of a moment, so that a test can tell which of the
    // two /status.json reports.
    s.uptime = 3723s;
    board_.Publish(s);
    board_.SetChartPrefix("charts/STN");
    QImage chart(629, 400, QImage::Format_RGB32);
    chart.fill(QColor(0, 0, 255));
    board_.PublishChart(chart, true);
    // Reads back what a station finds in its folder at a restart, here the echo log written above.
    // It runs before the server starts, so that no request meets a half-filled board.
    SeedBoard(board_, dir_, "charts/STN", now);

    // Port 0 lets the system pick a free port, and Port() tells which one it was. A fixed number
    // could collide with another program or another run.
    server_ = std::make_unique<WebServer>(HttpAddress{"127.0.0.1", 0}, dir_, board_);
    port_ = server_->Port();
  }
  void TearDown() override {
    // The server goes before its folder, so that no request is still being answered from files
    // that are disappearing.
    server_.reset();
    fs::remove_all(dir_);
  }

  fs::path dir_;
  StatusBoard board_;
  // Declared after the folder and the board it was given, so it is also destroyed before them if
  // TearDown has not already done so.
  std::unique_ptr<WebServer> server_;
  std::uint16_t port_ = 0;
};

// Compares pieces of the HTML literally, ids and classes included, so a change to the page's
// markup has to be made here too.
TEST_F(WebServerTest, MainPageShowsTheStationAndLinksTheSavedCharts) {
  const auto r = Get(port_, "/");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.at("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(r.body.find("<td id=\"count\">37</td>"), std::string::npos);
  EXPECT_NE(r.body.find("<span id=\"level\">42</span> <span class=\"note\">of 1600"),
            std::string::npos);
  EXPECT_NE(r.body.find("charts/STN2612161250.png"), std::string::npos);
  EXPECT_NE(r.body.find(">recording<"), std::string::npos);
  // The one echo is the log's row, started two minutes ago in UTC.
  EXPECT_NE(r.body.find("Echoes of the last 60 minutes (1)"), std::string::npos);
  EXPECT_NE(r.body.find("<th>Echoes on this chart</th><td id=\"count\">37</td>"),
            std::string::npos);
  EXPECT_NE(r.body.find("<td class=\"num\">18.5</td><td class=\"num\">1000</td>"),
            std::string::npos);
  // Newest first, and only real charts of the station.
  const auto a = r.body.find("href=\"/charts/STN2612161240.png\"");
  const auto b = r.body.find("href=\"/charts/STN2612161230-2.png\"");
  const auto c = r.body.find("href=\"/charts/STN2612161220.png\"");
  ASSERT_NE(a, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(r.body.find("OTHER"), std::string::npos);
  // The closing quote matters: the name alone stands on the page as the current chart, and only an
  // attribute ending in it, such as a link, is ruled out.
  EXPECT_EQ(r.body.find("STN2612161250.png\""), std::string::npos);  // the symbolic link
  EXPECT_EQ(r.body.find("http://"), std::string::npos) << "the page needs no outside resource";
}

TEST_F(WebServerTest, StatusJsonHasExactlyTheDocumentedFields) {
  const auto r = Get(port_, "/status.json");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.at("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(r.headers.at("cache-control"), "no-store");
  QJsonParseError error{};
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.body), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << r.body;
  // keys() gives the names in sorted order, so the list must be sorted as well. Comparing whole
  // lists makes an added field fail just as a missing one does; a new field goes in here at its
  // alphabetical place.
  EXPECT_EQ(o.keys(), (QStringList{"chart",
                                   "charts",
                                   "charts_bytes",
                                   "clips",
                                   "clips_bytes",
                                   "clock_max_error_ms",
                                   "clock_synchronised",
                                   "disk_free_bytes",
                                   "disk_low",
                                   "echo_threshold_db",
                                   "echoes_at_hz",
                                   "echoes_near_edge",
                                   "hour_elapsed_s",
                                   "hour_recorded_s",
                                   "input",
                                   "input_fast",
                                   "input_flat",
                                   "input_lost_since",
                                   "iq_shift_hz",
                                   "last_block_age_s",
                                   "last_echo",
                                   "level",
                                   "meteor_count",
                                   "noise_floor_db",
                                   "recording",
                                   "stale",
                                   "uptime_s",
                                   "version"}));
  EXPECT_EQ(o["version"].toString(), "1.0.0");
  EXPECT_EQ(o["chart"].toString(), "charts/STN2612161250.png");
  EXPECT_EQ(o["meteor_count"].toInt(), 37);
  EXPECT_EQ(o["level"].toInt(), 42);
  EXPECT_EQ(o["recording"].toBool(), true);
  EXPECT_EQ(o["input"].toString(), "pulse");
  EXPECT_TRUE(o["input_lost_since"].isNull());
  // Uptime counts from the board's start, also while nothing is published
  // (the sound input lost): it is not the published value.
  const int uptime = o["uptime_s"].toInt();
  EXPECT_GE(uptime, 0);
  // The published 3723 s would fail this limit, which proves that the figure comes from the
  // board's own start.
  EXPECT_LT(uptime, 60);
  // Slightly more than a second, so that the count of whole seconds moves on by at least one
  // wherever in a second the first answer fell: 0.95 s reads 0, and 2.05 s reads 2.
  std::this_thread::sleep_for(1100ms);
  const QJsonObject later =
      QJsonDocument::fromJson(QByteArray::fromStdString(Get(port_, "/status.json").body)).object();
  EXPECT_GE(later["uptime_s"].toInt(), uptime + 1);
  const QJsonObject echo = o["last_echo"].toObject();
  // Class and confidence are present with null before a decision, so a reader of the JSON finds
  // the same six keys at any time.
  EXPECT_EQ(echo.keys(),
            (QStringList{"class", "confidence", "duration_s", "peak_db", "peak_hz", "start_utc"}));
  EXPECT_TRUE(echo["class"].isNull()) << "not decided yet";
  EXPECT_TRUE(echo["confidence"].isNull());
  EXPECT_EQ(echo["duration_s"].toInt(), 2);
  EXPECT_DOUBLE_EQ(echo["peak_db"].toDouble(), 18.5);
  EXPECT_EQ(echo["peak_hz"].toInt(), 1000);
  EXPECT_TRUE(echo["start_utc"].toString().endsWith('Z'));
}

TEST_F(WebServerTest, StatusJsonShowsALostInputAndStaysValidWithOddNames) {
  // Starts from a copy of the fixture's status, so fields not touched here keep their values.
  // Changes to the copy reach the server only with Publish.
  StationStatus s = board_.Status();
  s.recording = false;
  s.inputLostSince = TimePoint(std::chrono::seconds(*ParseLogTime("2026-12-16 13:00:00")));
  s.lastEcho.reset();
  // One character for each kind of trouble: the quote, the backslash and the control character
  // need escaping in JSON, and the byte e9 on its own is not valid UTF-8. It is expected back as
  // the replacement character U+FFFD, bytes ef bf bd, because JSON text must be valid UTF-8.
  s.chart = std::string("quote\" back\\ ctl\x01 latin1\xe9.png");
  board_.Publish(s);
  const auto r = Get(port_, "/status.json");
  QJsonParseError error{};
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.body), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << r.body;
  EXPECT_EQ(o["input_lost_since"].toString(), "2026-12-16T13:00:00Z");
  EXPECT_TRUE(o["last_echo"].isNull());
  EXPECT_EQ(o["chart"].toString(),
            QString::fromUtf8("quote\" back\\ ctl\x01 latin1\xef\xbf\xbd.png"));
  const auto page = Get(port_, "/");
  EXPECT_NE(page.body.find("input lost since 2026-12-16 13:00:00 UTC"), std::string::npos);
  // HTML needs other escapes than JSON: the quote becomes an entity, while the backslash stays as
  // it is.
  EXPECT_NE(page.body.find("quote&quot; back\\"), std::string::npos);
}

TEST_F(WebServerTest, ChartPngIsTheLiveChartAndIsNeverStored) {
  const auto r = Get(port_, "/chart.png");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.at("content-type"), "image/png");
  EXPECT_EQ(r.headers.at("cache-control"), "no-store");
  const QImage image = QImage::fromData(QByteArray::fromStdString(r.body), "PNG");
  ASSERT_EQ(image.size(), QSize(629, 400));
  // PNG keeps colours exactly, so the pixel must equal the blue the fixture painted, with no
  // tolerance.
  EXPECT_EQ(image.pixel(300, 200), qRgb(0, 0, 255));
}

TEST_F(WebServerTest, ChartIsEncodedAtMostOnceASecondHoweverManyAsk) {
  QImage chart(629, 400, QImage::Format_RGB32);
  // Only the difference from here on counts, whatever was encoded earlier.
  const auto before = server_->ChartEncodings();
  std::vector<std::thread> clients;
  std::atomic<int> ok{0};
  // The program publishes a new chart every half second while 8 clients ask
  // as fast as they can for 2 s.
  QElapsedTimer t;
  // Started before the threads, which only read it, so clients and publisher stop by the same
  // clock.
  t.start();
  for (int i = 0; i < 8; ++i) {
    clients.emplace_back([&] {
      while (t.elapsed() < 2000) {
        if (Get(port_, "/chart.png").status == 200) {
          ++ok;
        }
      }
    });
  }
  // Publishes at about 0, 0.5, 1.0 and 1.5 s. With four new charts in the time, encoding each new
  // chart once would already go over the limit checked below.
  for (int i = 0; t.elapsed() < 2000; ++i) {
    chart.fill(QColor(i % 256, 0, 0));
    board_.PublishChart(chart, true);
    std::this_thread::sleep_for(500ms);
  }
  for (auto& c : clients) {
    c.join();
  }
  // Makes sure that there was real demand; with a handful of requests the limit on encodings would
  // prove nothing.
  EXPECT_GT(ok.load(), 20);
  // Encodings a second apart fit into two seconds at most three times, at 0, 1 and 2 s.
  EXPECT_LE(server_->ChartEncodings() - before, 3u);
  EXPECT_GE(server_->ChartEncodings() - before, 1u);
}

TEST_F(WebServerTest, SavedChartsAreListedNewestFirstAndServed) {
  const auto list = Get(port_, "/charts/");
  ASSERT_EQ(list.status, 200);
  const auto a = list.body.find("STN2612161240.png");
  const auto b = list.body.find("STN2612161230-2.png");
  const auto c = list.body.find("STN2612161220.png");
  // A missing name gives npos, the largest position. With the last one found, the two comparisons
  // below also prove that the other two are there.
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  // In turn: another station's prefix, a text file, the symbolic link, the FIFO and the folder.
  for (const char* hidden : {"OTHER", "notes", "STN2612161250", "STN2612161300", "STN2612161310"}) {
    EXPECT_EQ(list.body.find(hidden), std::string::npos) << hidden;
  }
  const auto one = Get(port_, "/charts/STN2612161230-2.png");
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(one.headers.at("content-type"), "image/png");
  EXPECT_EQ(one.body, "chart-1230-2");
}

TEST_F(WebServerTest, HeadAnswersTheHeadersOfGetWithoutABody) {
  const auto get = Get(port_, "/status.json");
  const auto head = Exchange(port_, "HEAD /status.json HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers.at("content-length"), std::to_string(get.body.size()));
  // The 4 skips the blank line that ends the headers. Were that line missing, npos + 4 would wrap
  // round to 3 and the rest of the reply would fail the comparison.
  EXPECT_EQ(head.raw.substr(head.raw.find("\r\n\r\n") + 4), "");
}

// Every request that must not reach a file, or must be refused, in one table.
TEST_F(WebServerTest, HostileRequestsReachNothing) {
  const std::string longPath = "/charts/" + std::string(5000, 'a') + ".png";
  struct Case {
    std::string name;
    std::string request;
    int status;  // 0: the connection is closed without an answer
  };
  // Puts the target into the request untouched, since a client library might tidy up dot-dots
  // before sending. Asking for the connection to be closed marks the end of the reply, so the
  // client need not wait for more.
  const auto get = [](const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  };
  // A target is decoded once and the result has to be an exact chart name. So %2e%2e%2f becomes
  // ../ and is refused, while %252e becomes the text %2e, which must not be decoded a second time.
  // Refused names get the same 404 as missing ones, which does not reveal whether a file exists.
  // The method is judged before the body: a POST of 1 MB gets 405, while a GET with three bytes of
  // body gets 413.
  const std::vector<Case> cases = {
      {"dot-dot", get("/charts/../Create.txt"), 404},
      {"dot-dot from root", get("/../Create.txt"), 404},
      {"encoded dot-dot", get("/charts/%2e%2e/Create.txt"), 404},
      {"encoded upper dot-dot and slash", get("/charts/%2E%2E%2FCreate.txt"), 404},
      {"mixed dot-dot", get("/charts/..%2fCreate.txt"), 404},
      {"double-encoded", get("/charts/%252e%252e%252fCreate.txt"), 404},
      {"backslash", get("/charts/..\\Create.txt"), 404},
      {"absolute path", get("/charts//etc/passwd"), 404},
      {"encoded absolute path", get("/charts/%2Fetc%2Fpasswd"), 404},
      {"absolute-form target", get("http://127.0.0.1/charts/../Create.txt"), 404},
      {"other file in the folder", get("/charts/notes.txt"), 404},
      {"other prefix in the folder", get("/charts/OTHER2612161240.png"), 404},
      {"NUL byte", get("/charts/STN2612161240.png%00.txt"), 404},
      {"NUL before extension", get("/charts/STN2612161240%00.png"), 404},
      {"trailing slash", get("/charts/STN2612161240.png/"), 404},
      {"symbolic link under a chart name", get("/charts/STN2612161250.png"), 404},
      {"FIFO under a chart name", get("/charts/STN2612161300.png"), 404},
      {"folder under a chart name", get("/charts/STN2612161310.png"), 404},
      {"station file", get("/Create.txt"), 404},
      {"over-long path", get(longPath), 414},
      {"POST", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nConnection: close\r\n\r\nabcd",
       405},
      {"PUT",
       "PUT /chart.png HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 405},
      {"DELETE",
       "DELETE /charts/STN2612161240.png HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405},
      {"GET with a body", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", 413},
      {"1 MB header",
       "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n", 431},
      {"large body",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n" + std::string(1 << 20, 'b'),
       405},
      {"unknown version", "GET / HTTP/9.9\r\nHost: x\r\n\r\n", 505},
      {"HTTP/2 as version", "GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505},
  };
  for (const Case& c : cases) {
    const auto r = Exchange(port_, c.request, 3s);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.raw.substr(0, 200);
    // Searches the whole raw reply, headers included, and does so for refused requests too, since
    // an error text could also quote a file.
    EXPECT_EQ(r.raw.find(kSecret), std::string::npos) << c.name;
    // The HTTP library answers an oversize header and an unknown version
    // itself, before the request reaches the station: those answers carry
    // only its own headers.
    if (r.status != 0 && r.status != 431 && r.status != 505) {
      for (const char* header : {"content-security-policy", "referrer-policy",
                                 "x-content-type-options", "date", "cache-control"}) {
        EXPECT_EQ(r.headers.count(header), 1u) << c.name << ": " << header;
      }
    }
  }
  // The DELETE row names a chart that exists, so its 405 alone would not show that the file was
  // left in place.
  EXPECT_TRUE(fs::exists(dir_ / "charts" / "STN2612161240.png")) << "DELETE removed a chart";
  // The server still serves after all of that.
  EXPECT_EQ(Get(port_, "/status.json").status, 200);
}

// Clients of one address cannot lock out another: connections over the
// address's share are refused at once, and the idle ones of that address do
// not keep a client of another address waiting.
TEST_F(WebServerTest, OneAddressCannotLockOutAnother) {
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) {
    const int fd = test::Connect(port_, "127.0.0.2");
    // Connecting succeeds even for those over the share: the system completes the handshake by
    // itself, and the server can close the connection only after that. Refusals are therefore
    // counted later, by reading.
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
    // Half of them start a request and never finish it.
    if (i % 2 == 0) {
      test::SendAll(fd, "GET / HTTP/1.1\r\nHost: x\r\n");
    }
  }
  // Those over the share of one address are closed at once, unanswered.
  std::this_thread::sleep_for(300ms);
  int refused = 0;
  for (int fd : idle) {
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    // A closed connection polls as readable and then gives 0 bytes, or an error if it was reset.
    // One still held has nothing to read, because no complete request was sent on it, so poll
    // returns 0 without waiting.
    if (::poll(&p, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0) {
      ++refused;
    }
  }
  // An exact count: one refusal fewer means the share is not kept, one more means that clients
  // within it are turned away. The 40 must stay above the share for this to test anything.
  EXPECT_EQ(refused, 40 - static_cast<int>(WebLimits::kConnectionsPerAddress));
  QElapsedTimer t;
  t.start();
  // Asked while the idle connections are still open; they are closed only at the end of the test.
  const auto r = Get(port_, "/", 1s);
  EXPECT_EQ(r.status, 200);
  EXPECT_LT(t.elapsed(), 1000);
  EXPECT_NE(r.body.find("id=\"count\">37<"), std::string::npos);
  for (int fd : idle) {
    ::close(fd);
  }
}

// Answers say how long they may be kept: saved charts never change, all
// else is live.
TEST_F(WebServerTest, SavedChartsMayBeCachedLiveAnswersNot) {
  const auto chart = Get(port_, "/charts/STN2612161240.png");
  ASSERT_EQ(chart.status, 200);
  EXPECT_EQ(chart.headers.at("cache-control"), "max-age=86400");
  const auto modified = fs::last_write_time(dir_ / "charts" / "STN2612161240.png");
  // The file clock need not count from the same epoch as the system clock, so the time is
  // converted before it becomes a time_t. The header counts whole seconds, and the fraction is
  // dropped here as well.
  const auto sys = std::chrono::file_clock::to_sys(modified);
  const std::time_t tt = std::chrono::system_clock::to_time_t(sys);
  char expected[40];
  std::tm tm{};
  gmtime_r(&tt, &tm);
  std::strftime(expected, sizeof expected, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  EXPECT_EQ(chart.headers.at("last-modified"), expected);
  // Includes /charts/: a saved chart does not change, but the list of them grows.
  for (const char* live : {"/", "/status.json", "/chart.png", "/metrics", "/charts/"}) {
    const auto r = Get(port_, live);
    EXPECT_EQ(r.status, 200) << live;
    EXPECT_EQ(r.headers.at("cache-control"), "no-store") << live;
    EXPECT_EQ(r.headers.at("content-security-policy"),
              "default-src 'self'; img-src 'self'; frame-ancestors 'none'")
        << live;
    EXPECT_EQ(r.headers.at("referrer-policy"), "no-referrer") << live;
  }
}

// HTTP/1.0 without keep-alive is closed after its answer.
TEST_F(WebServerTest, Http10IsClosedAfterTheAnswer) {
  // Uses the bare socket, because the subject is how the connection ends and not only what the
  // reply says.
  const int fd = test::Connect(port_);
  ASSERT_GE(fd, 0);
  test::SendAll(fd, "GET /status.json HTTP/1.0\r\n\r\n");
  QElapsedTimer t;
  t.start();
  std::string raw;
  char buf[4096];
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ssize_t n = 0;
  // The loop ends with 0 when the server closes in order, and with -1 when the 5 s receive timeout
  // runs out or the connection fails. That is why n itself is checked afterwards.
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
    raw.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  EXPECT_EQ(n, 0) << "the connection was left open";
  EXPECT_LT(t.elapsed(), 2000);
  // rfind with position 0 can match only at the start, so this asks whether the reply begins with
  // a status line.
  EXPECT_EQ(raw.rfind("HTTP/1.", 0), 0u);
  EXPECT_NE(raw.find(" 200 "), std::string::npos);
}

// A client that stops reading in the middle of large downloads: the program's
// thread keeps its timer going without a gap, and others are still served.
TEST_F(WebServerTest, AStalledReaderDelaysNeitherTheProgramNorOtherClients) {
  Write(dir_ / "charts" / "STN2612161320.png", std::string(1800 << 10, 'x'));
  const int stalled = test::Connect(port_);
  ASSERT_GE(stalled, 0);
  // A small receive buffer makes the stall come early: four answers of 1 843 200 bytes are asked
  // for on one connection and none is read, so the server soon cannot send any more.
  int rcvbuf = 4096;
  ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  std::string requests;
  for (int i = 0; i < 4; ++i) {
    requests += "GET /charts/STN2612161320.png HTTP/1.1\r\nHost: x\r\n\r\n";
  }
  test::SendAll(stalled, requests);

  // The program's thread: a block every 0.5 s stands in for the capture;
  // a 20 ms timer measures the longest gap of its event loop.
  QElapsedTimer t;
  t.start();
  qint64 last = 0, longestGap = 0;
  int blocks = 0;
  QTimer tick;
  // The time since the previous tick is the time the event loop was held up. A late tick shows as
  // a gap well above 20 ms, and the longest one is kept.
  QObject::connect(&tick, &QTimer::timeout, [&] {
    longestGap = std::max(longestGap, t.elapsed() - last);
    last = t.elapsed();
  });
  QTimer block;
  QObject::connect(&block, &QTimer::timeout, [&] {
    ++blocks;
    QImage chart(629, 400, QImage::Format_RGB32);
    chart.fill(QColor(blocks, 0, 0));
    board_.PublishChart(chart);
  });
  tick.start(20);
  block.start(500);
  std::atomic<int> served{0};
  std::atomic<qint64> slowest{0};
  // Six requests with 400 ms pauses take at least 2.4 s, which spreads them over most of the 3 s
  // for which the event loop runs.
  std::thread other([&] {
    for (int i = 0; i < 6; ++i) {
      QElapsedTimer one;
      one.start();
      if (Get(port_, "/chart.png", 1s).status == 200) {
        ++served;
      }
      // Reading and storing are two separate steps, which is enough because this thread alone
      // writes the value.
      slowest = std::max<qint64>(slowest, one.elapsed());
      std::this_thread::sleep_for(400ms);
    }
  });
  QEventLoop loop;
  QTimer::singleShot(3000, &loop, &QEventLoop::quit);
  // The timers fire only inside this call. The thread is joined after it, so a slow client cannot
  // appear as a gap in the event loop.
  loop.exec();
  other.join();
  ::close(stalled);

  // Blocks are due at 0.5, 1.0, 1.5, 2.0 and 2.5 s. A sixth at 3.0 s competes with the end of the
  // loop, so it is not asked for.
  EXPECT_GE(blocks, 5);
  // A freeze is seconds; a busy machine can delay one tick by a few hundred
  // milliseconds.
  EXPECT_LT(longestGap, 1000);
  EXPECT_EQ(served.load(), 6);
  EXPECT_LT(slowest.load(), 1000);
}

// Clients that stall are cut off at the idle limit, unanswered: one that
// sends bytes that are not HTTP, and one whose request never ends. Both
// wait out the idle limit side by side.
TEST_F(WebServerTest, ClientsThatStallAreCutOffAtTheIdleLimit) {
  // Longer than the idle limit plus the 5 s allowed below, so that the client's own deadline does
  // not end the wait before the server has had its chance to close.
  const auto wait = std::chrono::seconds(WebLimits::kIdleSeconds + 8);
  // The async policy gives each client a thread at once. A deferred call would start only at
  // get(), and the two waits would follow one another and break the time limit below.
  auto notHttp = std::async(std::launch::async, [this, wait] {
    return Exchange(port_, "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", wait);
  });
  auto unfinished = std::async(std::launch::async, [this, wait] {
    return Exchange(port_, "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ", wait);
  });
  QElapsedTimer t;
  t.start();
  for (auto* f : {&notHttp, &unfinished}) {
    const auto r = f->get();
    EXPECT_TRUE(r.closed) << "a stalled connection was kept open";
    EXPECT_NE(r.status, 200);
  }
  EXPECT_LT(t.elapsed(), (WebLimits::kIdleSeconds + 5) * 1000);
  EXPECT_EQ(Get(port_, "/status.json").status, 200);
}

// /metrics read by the monitoring tools' own parser (python3-prometheus-client):
// every metric with its help, its type and the station's value.
TEST_F(WebServerTest, MetricsParseAsPrometheusText) {
  StationStatus s = board_.Status();
  s.echoesTotal = 12;
  s.meteorsTotal = 9;
  // Counted in half seconds but reported in seconds: 7201 halves are 3600.5.
  s.halfSecondsTotal = 7201;
  s.inputLostSince = TimePoint(std::chrono::seconds(*ParseLogTime("2026-12-16 13:00:00")));
  s.inputLosses = 2;
  s.chartSavesFailed = 3;
  s.chartsPending = 1;
  s.logRowsPending = 5;
  s.level = 252;
  s.diskFreeBytes = 734003200;
  s.charts = 52560;
  s.chartsBytes = 1500000000;
  s.clips = 18250;
  s.clipsBytes = 1460000000;
  s.clockSynchronised = true;
  // The metric is in seconds, so 12.5 ms has to appear as 0.0125.
  s.clockMaxErrorMs = 12.5;
  // Reported with one decimal, so 8.04 is expected as 8.0.
  s.noiseFloorDb = 8.04;
  board_.Publish(s);
  const auto r = Get(port_, "/metrics");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.at("content-type"), "text/plain; version=0.0.4; charset=utf-8");
  const fs::path text = dir_ / "metrics.txt";
  Write(text, r.body);
  // Prints one line for each sample: family, type, sample name, value and whether there is a help
  // text. The values come out as Python floats, which is why a count of 12 is expected as 12.0.
  const std::string script =
      "import sys\n"
      "from prometheus_client.parser import text_string_to_metric_families\n"
      "for f in text_string_to_metric_families(open(sys.argv[1]).read()):\n"
      "    for s in f.samples:\n"
      "        print(f.name, f.type, s.name, s.value, bool(f.documentation))\n";
  const fs::path py = dir_ / "parse.py";
  Write(py, script);
  // The Debian interpreter, which has the parser package (scripts/setup).
  const std::string command = "/usr/bin/python3 " + py.string() + " " + text.string();
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) {
    out += buf;
  }
  // An exception in the parser ends Python with a non-zero status, so malformed text fails here
  // before the single lines are looked at. The output has to be read to its end first, as above,
  // or the child could block on a full pipe.
  ASSERT_EQ(::pclose(pipe), 0) << "the parser refused the metrics:\n" << r.body;
  // The parser names counters without their _total suffix.
  for (const char* line :
       {"orvake_echoes counter orvake_echoes_total 12.0 True",
        "orvake_meteors counter orvake_meteors_total 9.0 True",
        "orvake_seconds_recorded counter orvake_seconds_recorded_total 3600.5 True",
        "orvake_input_lost gauge orvake_input_lost 1.0 True",
        "orvake_input_losses counter orvake_input_losses_total 2.0 True",
        "orvake_chart_saves_failed counter orvake_chart_saves_failed_total 3.0 True",
        "orvake_charts_pending gauge orvake_charts_pending 1.0 True",
        "orvake_log_rows_pending gauge orvake_log_rows_pending 5.0 True",
        "orvake_level gauge orvake_level 252.0 True",
        "orvake_disk_free_bytes gauge orvake_disk_free_bytes 734003200.0 True",
        "orvake_charts gauge orvake_charts 52560.0 True",
        "orvake_charts_bytes gauge orvake_charts_bytes 1500000000.0 True",
        "orvake_clips gauge orvake_clips 18250.0 True",
        "orvake_clips_bytes gauge orvake_clips_bytes 1460000000.0 True",
        "orvake_clock_synchronised gauge orvake_clock_synchronised 1.0 True",
        "orvake_clock_max_error_seconds gauge orvake_clock_max_error_seconds 0.0125 True",
        "orvake_noise_floor_db gauge orvake_noise_floor_db 8.0 True"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  // Uptime keeps running, so only the part of the line before the value is compared.
  EXPECT_NE(out.find("orvake_uptime_seconds gauge orvake_uptime_seconds "), std::string::npos)
      << out;
}

// The disk, clock and noise as the page, /status.json and /metrics give
// them: unknown figures are null in the JSON and absent from the metrics,
// and what needs the operator is in red.
TEST_F(WebServerTest, CareFiguresOnPageStatusAndMetrics) {
  StationStatus s = board_.Status();
  board_.Publish(s);
  auto json = Get(port_, "/status.json").body;
  for (const char* field : {"\"disk_free_bytes\":null", "\"clock_synchronised\":null",
                            "\"clock_max_error_ms\":null", "\"noise_floor_db\":null",
                            "\"charts\":0", "\"charts_bytes\":0"}) {
    EXPECT_NE(json.find(field), std::string::npos) << field << "\n" << json;
  }
  auto metrics = Get(port_, "/metrics").body;
  // Left out and not given as 0, because a monitoring tool would take a 0 for a measurement, such
  // as a full disk.
  for (const char* name : {"orvake_disk_free_bytes", "orvake_clock_synchronised",
                           "orvake_clock_max_error_seconds", "orvake_noise_floor_db"}) {
    EXPECT_EQ(metrics.find(name), std::string::npos) << name;
  }

  // 300 MiB is 314572800 bytes in the JSON, while the page shows it divided by 2^20, as 300 MiB.
  // In the same way 3 MiB of charts is 3145728 bytes.
  s.diskFreeBytes = 300u << 20;
  s.diskLow = true;
  s.charts = 3;
  s.chartsBytes = 3u << 20;
  s.clips = 7;
  s.clipsBytes = 560000;
  s.clockSynchronised = false;
  s.clockMaxErrorMs = 16000;
  // The page gives the distance to the echo threshold, which is 10.0 dB here: a floor of 8.0
  // leaves 2.0 dB and is marked bad, while the -4.1 further down leaves 14.1 dB and is not.
  s.noiseFloorDb = 8.0;
  board_.Publish(s);
  json = Get(port_, "/status.json").body;
  for (const char* field : {"\"disk_free_bytes\":314572800", "\"disk_low\":true", "\"charts\":3",
                            "\"charts_bytes\":3145728", "\"clips\":7", "\"clips_bytes\":560000",
                            "\"clock_synchronised\":false", "\"clock_max_error_ms\":16000.0",
                            "\"noise_floor_db\":8.0"}) {
    EXPECT_NE(json.find(field), std::string::npos) << field << "\n" << json;
  }
  const std::string page = Get(port_, "/").body;
  for (const char* text :
       {"<td id=\"noise\" class=\"bad\">8.0 dB, 2.0 dB below the echo threshold</td>",
        "<td id=\"clock\" class=\"bad\">clock not synchronised: echo times and hours may be "
        "wrong</td>",
        "<td id=\"disk\" class=\"bad\">free space low: 300 MiB free, 3 charts (3 MiB)</td>"}) {
    EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
  }

  // The free space stays at 300 MiB and only the flag changes. The red mark must vanish with it,
  // which shows that the page follows the flag and does not judge the amount itself.
  s.diskLow = false;
  s.clockSynchronised = true;
  // Shown in whole milliseconds, so 23.4 is expected as 23.
  s.clockMaxErrorMs = 23.4;
  s.noiseFloorDb = -4.1;
  board_.Publish(s);
  const std::string calm = Get(port_, "/").body;
  for (const char* text : {"<td id=\"noise\">-4.1 dB, 14.1 dB below the echo threshold</td>",
                           "<td id=\"clock\">clock synchronised (\u00b123 ms)</td>",
                           "<td id=\"disk\">300 MiB free, 3 charts (3 MiB)</td>"}) {
    EXPECT_NE(calm.find(text), std::string::npos) << text << "\n" << calm;
  }
}

// The month's logs are served as files under their exact names only; the
// colorgramme is an image drawn from the tallies.
TEST_F(WebServerTest, LogsAndColorgrammeAreServed) {
  const auto now = std::chrono::system_clock::now();
  // The log that SetUp wrote for the current month, its name worked out again in the same way.
  const std::string echoes = StationLogs::EchoLogName(now);
  const auto log = Get(port_, "/logs/" + echoes);
  ASSERT_EQ(log.status, 200);
  EXPECT_EQ(log.headers.at("content-type"), "text/csv; charset=utf-8");
  EXPECT_EQ(log.body.rfind("start,duration_s,peak_db,peak_hz,start_utc\n", 0), 0u);
  // Written after the server started and still served below, so a log need not exist at the start
  // to be found.
  Write(dir_ / "hourly-2026-11.csv", "hour_start_local,hour_start_utc,echoes,seconds_recorded\n");
  // The name is a perfectly good one for a log, yet it leads to the secret. It is in the list of
  // refusals to show that the kind of file is checked as well as its name.
  fs::create_symlink(dir_ / "Create.txt", dir_ / "echoes-2026-10.csv");
  for (const std::string bad :
       {"/logs/echoes-2026-13.csv", "/logs/echoes-26-12.csv", "/logs/Create.txt",
        "/logs/../Create.txt", "/logs/echoes-2026-12.csv.bak", "/logs/echoes-2026-10.csv",
        "/logs/hourly-2026-1x.csv", "/logs/%2e%2e%2fCreate.txt", "/logs/"}) {
    const auto r = Get(port_, bad);
    EXPECT_EQ(r.status, 404) << bad;
    EXPECT_EQ(r.body.find(kSecret), std::string::npos) << bad;
  }
  EXPECT_EQ(Get(port_, "/logs/hourly-2026-11.csv").status, 200);

  const auto png = Get(port_, "/colorgramme.png");
  ASSERT_EQ(png.status, 200);
  EXPECT_EQ(png.headers.at("content-type"), "image/png");
  const QImage image = QImage::fromData(QByteArray::fromStdString(png.body), "PNG");
  // The month's RMOB colorgramme, as the report tool draws it.
  EXPECT_EQ(image.width(), 700);
  EXPECT_EQ(image.height(), 220);
}

// The saved charts are listed a day at a time, newest day first, with links
// to the days before; the list comes from memory and grows as charts are
// written.
TEST_F(WebServerTest, ChartsArePagedByDay) {
  // Replaces the list made from the folder. Several of these names have no file behind them and
  // must still be listed. The day is taken from the name: STN2612141000 is 2026-12-14, 10:00.
  board_.SetCharts("STN", {"STN2612141000.png", "STN2612150900.png", "STN2612151000.png",
                           "STN2612161220.png", "STN2612161230-2.png"});
  // Added after the list was set, as happens when a running station saves a chart; it must come
  // out at the top of the newest day.
  board_.AddChart("STN2612161240.png");
  const auto newest = Get(port_, "/charts/");
  ASSERT_EQ(newest.status, 200);
  EXPECT_NE(newest.body.find("Saved charts, 2026-12-16"), std::string::npos) << newest.body;
  EXPECT_LT(newest.body.find("STN2612161240.png"), newest.body.find("STN2612161220.png"));
  // The start of the name of the 10:00 chart of 15 December, which belongs on another day's page.
  EXPECT_EQ(newest.body.find("STN26121510"), std::string::npos);
  const auto d15 = newest.body.find("href=\"/charts/?day=2026-12-15\"");
  const auto d14 = newest.body.find("href=\"/charts/?day=2026-12-14\"");
  ASSERT_NE(d15, std::string::npos) << newest.body;
  EXPECT_LT(d15, d14);
  const auto day = Get(port_, "/charts/?day=2026-12-15");
  EXPECT_NE(day.body.find("STN2612151000.png"), std::string::npos);
  EXPECT_NE(day.body.find("STN2612150900.png"), std::string::npos);
  EXPECT_EQ(day.body.find("STN2612161240.png"), std::string::npos);
  EXPECT_NE(day.body.find("?day=2026-12-14"), std::string::npos);
  // From a given day the links lead only to earlier days, so the newer 16 December must not be
  // offered.
  EXPECT_EQ(day.body.find("?day=2026-12-16"), std::string::npos);
  // A day without charts, a piece of markup and a path. They are answered with a page that lists
  // no chart, and the decoded <script> must not come back as markup.
  for (const char* odd :
       {"/charts/?day=2026-12-17", "/charts/?day=%3Cscript%3E", "/charts/?day=../../x"}) {
    const auto r = Get(port_, odd);
    EXPECT_EQ(r.status, 200) << odd;
    EXPECT_EQ(r.body.find("href=\"/charts/STN"), std::string::npos) << odd;
    EXPECT_EQ(r.body.find("<script"), std::string::npos) << odd;
  }
}

TEST(WebServerStart, APortInUseIsAClearError) {
  StatusBoard board;
  // Stays alive to the end of the test, since the port is in use only as long as this server holds
  // it.
  WebServer first(HttpAddress{"127.0.0.1", 0}, fs::temp_directory_path(), board);
  try {
    // The port is taken in the constructor, so the failure arrives as an exception from here and
    // no half-started server is left to deal with.
    WebServer second(HttpAddress{"127.0.0.1", first.Port()}, fs::temp_directory_path(), board);
    FAIL() << "a second server listened on the same port";
  } catch (const WebServerError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("127.0.0.1:" + std::to_string(first.Port())), std::string::npos) << what;
    EXPECT_NE(what.find("in use"), std::string::npos) << what;
  }
}

}  // namespace
}  // namespace orvake::web

namespace orvake::web {
namespace {

TEST(NetworkConfirmations, MarkTheEchoOnThePageAndCountOnce) {
  using namespace std::chrono;
  StatusBoard board;
  const system_clock::time_point start{seconds(1797422405)};
  board.AddEcho({start, 2, -40.0, 1000});
  board.AddEcho({start + seconds(30), 1, -41.0, 990});
  // An echo is found by its start time. The stations are given out of order and one of them needs
  // escaping, to test both the sorting and the page.
  board.Confirm(start, {"C", "B<x>"});
  board.Confirm(start, {"B<x>"});  // the coincidence grew or came again
  // An echo no longer listed counts all the same.
  board.Confirm(start - hours(5), {"B"});

  const StationStatus status = board.Status();
  // Two confirmed echoes from three calls: the repeat for the first echo adds nothing, and the
  // unlisted one adds one.
  EXPECT_EQ(status.echoesConfirmed, 2);
  EXPECT_NE(MetricsText(status).find("\norvake_echoes_confirmed_total 2\n"), std::string::npos);

  PageData data;
  data.status = status;
  // The moment to look back from is passed in, so fixed times work whatever the real date is. Both
  // echoes lie within the hour before it, and the newest comes first.
  data.recentEchoes = board.RecentEchoes(start + minutes(1), hours(1));
  ASSERT_EQ(data.recentEchoes.size(), 2u);
  EXPECT_EQ(data.recentEchoes[1].heardBy, (std::vector<std::string>{"B<x>", "C"}));
  EXPECT_TRUE(data.recentEchoes[0].heardBy.empty());
  const std::string page = MainPage(data);
  EXPECT_NE(page.find("<th>Also heard by</th>"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"heard\">B&lt;x&gt; C</td>"), std::string::npos);
}

// A class reaches the echo's row on the page and the last echo in
// /status.json once decided; until then the row says it is being decided.
// The log's classes are on the rows seeded from it after a restart.
TEST(EchoClasses, ShowOnTheRowAndTheLastEchoOnceDecided) {
  using namespace std::chrono;
  StatusBoard board;
  const system_clock::time_point start{seconds(1797422405)};
  board.AddEcho({start, 2, -40.0, 1000});
  board.AddEcho({start + seconds(30), 1, -41.0, 990});
  // The confidence is shown with two decimals, so 0.875 is expected on the page as 0.88.
  board.Classify(start + seconds(30), "overdense", 0.875);
  board.Classify(start - hours(5), "carrier", 0.5);  // no longer listed: nothing changes

  PageData data;
  data.status = board.Status();
  // The last echo carries its own class, apart from the rows. It has the start of the first echo,
  // whose row is still undecided, so finding "underdense" on the page can only come from the last
  // echo's line.
  data.status.lastEcho = LastEcho{start, 2, -40.0, 1000, "underdense", 0.9};
  data.recentEchoes = board.RecentEchoes(start + minutes(1), hours(1));
  ASSERT_EQ(data.recentEchoes.size(), 2u);
  EXPECT_EQ(data.recentEchoes[0].kind, "overdense");
  EXPECT_TRUE(data.recentEchoes[1].kind.empty());
  const std::string page = MainPage(data);
  EXPECT_NE(page.find("<th>Class</th>"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"class\">overdense (0.88)</td>"), std::string::npos) << page;
  EXPECT_NE(page.find("<td class=\"class\">deciding</td>"), std::string::npos);
  EXPECT_NE(page.find("1000 Hz, underdense</td>"), std::string::npos) << "the last echo";
  const QJsonObject echo =
      QJsonDocument::fromJson(QByteArray::fromStdString(StatusJson(data.status)))
          .object()["last_echo"]
          .toObject();
  EXPECT_EQ(echo["class"].toString(), "underdense");
  EXPECT_DOUBLE_EQ(echo["confidence"].toDouble(), 0.9);
}

TEST(EchoClasses, SeededFromTheLogOfEitherLayout) {
  const fs::path dir =
      fs::temp_directory_path() / ("orvake-web-classes-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The log holds whole seconds, so the fraction is dropped before the times are written.
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  // The layout with class and confidence; the fixture's log has the shorter one without them. The
  // second row leaves both fields empty, as for an echo not decided yet, and must be read with an
  // empty class and not be skipped.
  Write(dir / StationLogs::EchoLogName(now),
        "start,duration_s,peak_db,peak_hz,start_utc,class,confidence\n"
        "2026-12-16 07:00:00,2,18.5,1000," +
            FormatUtc(now - 3min) +
            ",aircraft,0.61\n"
            "2026-12-16 07:01:00,1,12.5,990," +
            FormatUtc(now - 2min) + ",,\n");
  StatusBoard board;
  SeedBoard(board, dir, "charts/STN", now);
  const auto echoes = board.RecentEchoes(now, std::chrono::hours(1));
  // Removed before the checks, because a failed ASSERT leaves the test at once and the folder
  // would stay behind.
  fs::remove_all(dir);
  ASSERT_EQ(echoes.size(), 2u);
  EXPECT_TRUE(echoes[0].kind.empty());
  EXPECT_EQ(echoes[1].kind, "aircraft");
  EXPECT_DOUBLE_EQ(echoes[1].confidence, 0.61);
}

// Each number says what it counts, and the hour's sound is never more than
// the hour's time so far (the block count can run a second ahead of it).
TEST(PageNumbers, SayWhatTheyCountAndNeverMoreThanTheTime) {
  // In the first case 627 recorded seconds in an hour 626 s old must be shown as 626; in the
  // second, 300 is below the time so far and stays as it is. The space before the number and the
  // bracket after the word rule out "11 chart" and "1 charts".
  const struct {
    int recorded, elapsed, charts;
    const char* hour;
    const char* disk;
  } cases[] = {
      {627, 626, 1, "626 s of the 626 s so far", " 1 chart ("},
      {300, 626, 2, "300 s of the 626 s so far", " 2 charts ("},
  };
  for (const auto& c : cases) {
    PageData data;
    data.status.hourRecordedS = c.recorded;
    data.status.hourElapsedS = c.elapsed;
    data.status.charts = c.charts;
    const std::string page = MainPage(data);
    EXPECT_NE(page.find(std::string("<th>Recorded this UTC hour</th><td id=\"hour\">") + c.hour),
              std::string::npos)
        << page;
    EXPECT_NE(page.find(c.disk), std::string::npos) << c.disk;
  }
}

// The demo input's page says it shows a simulated sky, in its title and its
// heading; a real input's page does not.
TEST(SimulatedSkyPage, SaysSoInTheTitleAndTheHeading) {
  const struct {
    const char* input;
    bool simulated;
  } cases[] = {{"demo:7", true}, {"pulse", false}, {"alsa:hw:1,0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    PageData data;
    data.status.input = c.input;
    data.status.chart = "ORV2701040230.png";
    const std::string page = MainPage(data);
    // Cuts out the title alone; otherwise the heading's words would satisfy the title's check too.
    const auto title = page.substr(page.find("<title>"), page.find("</title>") - page.find("<title>"));
    // Comparing the two truth values tests both directions: the words must be there for the demo
    // input and must be absent for a real one.
    EXPECT_EQ(title.find("simulated sky") != std::string::npos, c.simulated) << title;
    EXPECT_EQ(page.find("simulated sky, not a real station") != std::string::npos, c.simulated);
  }
}

}  // namespace
}  // namespace orvake::web
