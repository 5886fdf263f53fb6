// The clip sink as the station core drives it: blocks and echo events on
// the test's thread, the clips written by the sink's writers into a real
// folder.
#include "clips/ClipSink.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace orvake::clips {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr int kBlock = 4096;
// 2026-12-14 00:00:00 UTC.
const Instant kT0 = Instant(seconds(1797206400));

// A sky of noise with a 900 Hz tone from `toneFrom` to `toneTo` seconds.
class Sky {
 public:
  Sky(double toneFrom, double toneTo) : from_(toneFrom), to_(toneTo) {}
  // Blocks [first, last) to the sink, each stamped on the sample count plus
  // `jitter(b)`.
  template <typename Jitter>
  void Feed(ClipSink& sink, std::int64_t first, std::int64_t last, Jitter jitter) {
    std::vector<std::uint8_t> block(kBlock);
    for (std::int64_t b = first; b < last; ++b) {
      for (int i = 0; i < kBlock; ++i) {
        const double t = static_cast<double>(b * kBlock + i) / kClipRateHz;
        const double tone = t >= from_ && t < to_ ? 60.0 * std::sin(2 * M_PI * 900.0 * t) : 0.0;
        const double noise = static_cast<double>((b * kBlock + i) * 2654435761u % 17) - 8.0;
        block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(128.0 + tone + noise);
      }
      BlockEvent event;
      event.index = b;
      event.samples = block;
      event.firstSample = SampleInstant(kT0, b * kBlock) + jitter(b);
      sink.OnBlock(event);
    }
  }
  void Feed(ClipSink& sink, std::int64_t first, std::int64_t last) {
    Feed(sink, first, last, [](std::int64_t) { return std::chrono::milliseconds(0); });
  }

 private:
  double from_, to_;
};

EchoBeganEvent Began(int s) {
  EchoBeganEvent e;
  e.echo.start = kT0 + seconds(s);
  e.echo.seconds = 1;
  return e;
}

EchoEndedEvent Ended(int s, int length) {
  EchoEndedEvent e;
  e.echo.start = kT0 + seconds(s);
  e.echo.seconds = length;
  return e;
}

ClipLabel Label() {
  ClipLabel label;
  label.station = "TST";
  label.bandLowHz = 800;
  label.bandHighHz = 1000;
  return label;
}

struct Folder {
  fs::path dir =
      fs::temp_directory_path() / ("orvake-clipsink-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Folder() { fs::remove_all(dir); }
  ~Folder() { fs::remove_all(dir); }
};

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// An echo told as the core tells it (began, then ended a second after its
// end): its clip and picture, with its onset in the sound's INFO, and an
// echo still running at the end gets its clip too.
TEST(ClipSink, WritesEachEchoAndTheOneRunningAtTheEnd) {
  Folder folder;
  std::vector<std::string> lines;
  {
    ClipSink sink(folder.dir, Label, [&](const std::string& l) { lines.push_back(l); });
    Sky sky(20.3, 21.5);
    sky.Feed(sink, 0, 42);
    sink.OnEchoBegan(Began(20));
    sky.Feed(sink, 42, 46);
    sink.OnEchoEnded(Ended(20, 2));
    sky.Feed(sink, 46, 60);
    sink.OnEchoBegan(Began(29));
    sky.Feed(sink, 60, 62);
    sink.OnFinished(kT0 + seconds(31));
    // Everything is written by the time the end returns.
    EXPECT_EQ(sink.Written(), 2);
    EXPECT_EQ(sink.Failed(), 0);
  }
  EXPECT_TRUE(lines.empty());
  const fs::path day = folder.dir / "2026-12-14";
  for (const char* name : {"000020.wav", "000020.png", "000029.wav", "000029.png"}) {
    EXPECT_TRUE(fs::is_regular_file(day / name)) << name;
  }
  const std::string wav = Read(day / "000020.wav");
  EXPECT_NE(wav.find("first_sample_utc=2026-12-14T00:00:18.000000Z"), std::string::npos);
  // The tone began 300 ms into the echo's first second.
  const std::string onset = "onset_utc=2026-12-14T00:00:20.";
  const std::size_t at = wav.find(onset);
  ASSERT_NE(at, std::string::npos) << wav.substr(0, 400);
  EXPECT_NEAR(std::stod("0." + wav.substr(at + onset.size(), 6)), 0.3, 0.005);
  // 2 s before, the echo's 2 s, 2 s after.
  EXPECT_EQ(fs::file_size(day / "000020.wav") - wav.find("data") - 8, 6u * kClipRateHz);
}

// Blocks stamped on arrival by a busy live station, late by up to 200 ms
// and never early: the clip still holds the whole sound around the echo,
// in one piece.
TEST(ClipSink, ArrivalJitterCutsNoClip) {
  Folder folder;
  ClipSink sink(folder.dir, Label, {});
  Sky sky(20.3, 21.5);
  auto late = [](std::int64_t b) { return std::chrono::milliseconds((b * 37) % 200); };
  sky.Feed(sink, 0, 42, late);
  sink.OnEchoBegan(Began(20));
  sky.Feed(sink, 42, 46, late);
  sink.OnEchoEnded(Ended(20, 2));
  sky.Feed(sink, 46, 60, late);
  sink.OnFinished(kT0 + seconds(30));
  const fs::path wav = folder.dir / "2026-12-14" / "000020.wav";
  const std::string bytes = Read(wav);
  ASSERT_FALSE(bytes.empty());
  const std::size_t samples = bytes.size() - bytes.find("data") - 8;
  EXPECT_GE(samples, 6u * kClipRateHz - kClipRateHz / 5);
  EXPECT_LE(samples, 6u * kClipRateHz + kClipRateHz / 5);
}

// A clips folder that cannot be made: one line per clip, told on the block
// thread; once the folder can be made again the next clip is written.
TEST(ClipSink, AClipThatCannotBeWrittenIsOneLineAndTheNextIsWritten) {
  Folder folder;
  fs::create_directories(folder.dir);
  std::ofstream(folder.dir / "2026-12-14") << "in the way";
  std::vector<std::string> lines;
  const auto blockThread = std::this_thread::get_id();
  bool elsewhere = false;
  ClipSink sink(folder.dir, Label, [&](const std::string& l) {
    elsewhere = elsewhere || std::this_thread::get_id() != blockThread;
    lines.push_back(l);
  });
  Sky sky(20.3, 21.5);
  sky.Feed(sink, 0, 42);
  sink.OnEchoBegan(Began(20));
  sky.Feed(sink, 42, 46);
  sink.OnEchoEnded(Ended(20, 2));
  sky.Feed(sink, 46, 52);
  // The block thread hears of it at the first block after the writer
  // failed.
  while (sink.Failed() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(lines.empty());
  sky.Feed(sink, 52, 53);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(
      lines[0].rfind("the clip of the echo at 2026-12-14 00:00:20 UTC is not written: " +
                         (folder.dir / "2026-12-14").string() + ": cannot make the clips' folder: ",
                     0),
      0u)
      << lines[0];
  EXPECT_FALSE(elsewhere);
  fs::remove(folder.dir / "2026-12-14");
  sky.Feed(sink, 53, 82);
  sink.OnEchoBegan(Began(40));
  sky.Feed(sink, 82, 84);
  sink.OnEchoEnded(Ended(40, 1));
  sky.Feed(sink, 84, 90);
  sink.OnFinished(kT0 + seconds(60));
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(sink.Written(), 1);
  EXPECT_EQ(sink.Failed(), 1);
  EXPECT_TRUE(fs::exists(folder.dir / "2026-12-14" / "000040.png"));
}

}  // namespace
}  // namespace orvake::clips
