// The real orvake-replay on a day and a half of loud white noise, streamed
// into its standard input through a FIFO (a gigabyte of sound never lands on
// disk). Noise makes charts that zlib cannot shorten, and the road draws them
// far faster than one compressor encodes them: every chart must still be
// written, none lost or left behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestRecording.h"

namespace orvake::replay {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRateHz = 8192;
constexpr std::uint32_t kHours = 36;
constexpr double kSigmaLsb = 40.0;
// 10:00 on the first day to 21:50 on the second, and the partial chart of
// 22:00 at the end.
constexpr std::size_t kCharts = 217;
// A chart of this noise takes about 115 KB; the empty frame, under 3 KB.
constexpr std::uintmax_t kFullChartBytes = 50000;

// Unsigned 8-bit samples of Gaussian noise around 128 with a deviation of
// kSigmaLsb, clipped to 0..255: drawn from a table of such samples by 16
// random bits each, so a gigabyte of them takes a few seconds.
class NoiseSource {
 public:
  NoiseSource() {
    std::mt19937_64 rng(40);
    std::normal_distribution<double> normal(128.0, kSigmaLsb);
    for (std::uint8_t& v : table_) {
      const double x = std::round(normal(rng));
      v = static_cast<std::uint8_t>(x < 0.0 ? 0.0 : x > 255.0 ? 255.0 : x);
    }
  }
  void Fill(std::vector<std::uint8_t>& out) {
    for (std::size_t i = 0; i < out.size(); i += 4) {
      state_ ^= state_ << 13;
      state_ ^= state_ >> 7;
      state_ ^= state_ << 17;
      for (std::size_t j = 0; j < 4 && i + j < out.size(); ++j) {
        out[i + j] = table_[(state_ >> (16 * j)) & 0xffffu];
      }
    }
  }

 private:
  std::array<std::uint8_t, 65536> table_{};
  std::uint64_t state_ = 0x9e3779b97f4a7c15ull;
};

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The header of an 8192 samples/s mono 8-bit WAV of `samples` samples.
std::vector<std::uint8_t> WavHeader(std::uint32_t samples) {
  std::vector<std::uint8_t> h;
  const auto text = [&h](const char* s) { h.insert(h.end(), s, s + std::strlen(s)); };
  text("RIFF");
  Put32(h, 36 + samples);
  text("WAVEfmt ");
  Put32(h, 16);
  Put16(h, 1);  // PCM
  Put16(h, 1);  // mono
  Put32(h, kRateHz);
  Put32(h, kRateHz);  // bytes per second
  Put16(h, 1);        // bytes per frame
  Put16(h, 8);        // bits per sample
  text("data");
  Put32(h, samples);
  return h;
}

// Opens the FIFO for writing once the replay opens it for reading; -1 when
// it has not within a minute.
int OpenWriter(const fs::path& fifo) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO || std::chrono::steady_clock::now() > until)
      return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Writes the whole of `bytes`; false when the reader went away.
bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

TEST(ReplayLongE2E, ADayAndAHalfOfLoudNoiseWritesEveryChart) {
  // A replay gone early shows as a failed write, not as this test's death.
  std::signal(SIGPIPE, SIG_IGN);
  test::TempDir tmp;
  const fs::path dir = tmp / "station";
  fs::create_directories(dir);
  test::WriteFile(dir / "Create.txt", "15\r\n1000\r\n800\r\n");
  test::WriteFile(dir / "Header.txt", "TB\r\nTest station\r\n");
  const fs::path fifo = tmp / "noise.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);

  // The sound goes in from a thread of its own: starting the replay returns
  // only once the replay has opened its input, which waits for a writer.
  constexpr std::uint32_t kSamples = kHours * 3600 * kRateHz;
  bool opened = false;
  bool sent = false;
  std::jthread sound([&] {
    const int fd = OpenWriter(fifo);
    opened = fd >= 0;
    if (!opened)
      return;
    sent = WriteAll(fd, WavHeader(kSamples));
    NoiseSource noise;
    std::vector<std::uint8_t> piece(1 << 16);
    for (std::uint32_t done = 0; sent && done < kSamples; done += piece.size()) {
      piece.resize(std::min<std::size_t>(piece.size(), kSamples - done));
      noise.Fill(piece);
      sent = WriteAll(fd, piece);
    }
    ::close(fd);
  });
  test::Process replay(ORVAKE_REPLAY_EXE,
                       {"--dir", "station", "--start", "2027-01-05 10:00:00", "-"}, tmp.Path(), {},
                       fifo.string());
  sound.join();
  ASSERT_TRUE(opened) << "the replay never opened its input";
  const int status = replay.Wait();
  const std::string out = replay.Out();
  const std::string err = replay.Err();
  EXPECT_TRUE(sent) << "the replay stopped reading";
  ASSERT_EQ(status, 0) << err;
  EXPECT_EQ(err.find("lost"), std::string::npos) << err;

  // One line per chart on standard output, in the order of their times, each
  // a file in the station folder, and nothing else there.
  std::vector<std::string> listed;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("TB"))
      listed.push_back(line.substr(0, line.find(' ')));
  }
  EXPECT_EQ(listed.size(), kCharts) << out;
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
  EXPECT_NE(out.find(", " + std::to_string(kCharts) + " charts"), std::string::npos) << out;
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".png")
      files.insert(e.path().filename().string());
  }
  EXPECT_EQ(files, std::set<std::string>(listed.begin(), listed.end()));
  // The first chart, begun in a ten-minute minute, is its full version, not
  // the empty frame saved at its first block.
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.front(), "TB2701051000.png");
  EXPECT_GT(fs::file_size(dir / "TB2701051000.png"), kFullChartBytes);
  EXPECT_EQ(listed.back(), "TB2701062200.png");
}

}  // namespace
}  // namespace orvake::replay
