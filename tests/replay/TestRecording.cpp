/*
 * Makes the inputs for the replay tests and runs the program under test on them. Recordings come
 * either as finished sound files, written through libsndfile from a signal of tones and seeded
 * noise, or as a FIFO that announces a length and is then held open. A child process gets such a
 * path as its standard input and writes its output and errors to files in a temporary folder,
 * where they can be read while it still runs. Failures to set up are thrown as std::runtime_error.
 */
#include "TestRecording.h"

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

namespace orvake::replay::test {

namespace {

constexpr std::size_t kChunkFrames = 8192;

// The bursts' sum at second t; overlapping bursts add up, and each runs from its start up to but
// not including its end. The phase counts from the start of the recording, so the sine runs on
// unbroken across chunks.
double Tone(const Signal& signal, double t) {
  double v = 0.0;
  for (const Burst& b : signal.bursts) {
    if (t >= b.start && t < b.start + b.seconds) {
      v += b.amplitude * std::sin(2.0 * std::numbers::pi * b.hz * t);
    }
  }
  return v;
}

}  // namespace

// Every channel carries the same tone, but noise of its own. The fixed seed makes equal arguments
// give equal samples. With flac set, the sample format is ignored and 16 bits are written.
void WriteRecording(const std::filesystem::path& path, const Signal& signal, int sampleRateHz,
                    int channels, SampleFormat format, bool flac) {
  SF_INFO info{};
  info.samplerate = sampleRateHz;
  info.channels = channels;
  const int sub = format == SampleFormat::U8    ? SF_FORMAT_PCM_U8
                  : format == SampleFormat::S16 ? SF_FORMAT_PCM_16
                                                : SF_FORMAT_FLOAT;
  info.format = (flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | (flac ? SF_FORMAT_PCM_16 : sub);
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr)
    throw std::runtime_error(path.string() + ": " + sf_strerror(nullptr));

  std::mt19937 random(signal.seed);
  std::normal_distribution<double> noise(0.0, signal.noise);
  // Rounded to whole frames: 0.1 s at 8192 samples/s is 819.2, so 819 frames.
  const auto frames = static_cast<std::int64_t>(std::llround(signal.seconds * sampleRateHz));
  std::vector<double> chunk;
  std::vector<unsigned char> bytes;
  std::vector<short> shorts;
  std::vector<float> floats;
  for (std::int64_t first = 0; first < frames; first += kChunkFrames) {
    const std::int64_t n = std::min<std::int64_t>(kChunkFrames, frames - first);
    // Interleaved samples, one per channel in each frame; the last chunk may be shorter.
    chunk.assign(static_cast<std::size_t>(n * channels), 0.0);
    for (std::int64_t i = 0; i < n; ++i) {
      const double tone = Tone(signal, static_cast<double>(first + i) / sampleRateHz);
      for (int c = 0; c < channels; ++c) {
        chunk[static_cast<std::size_t>(i * channels + c)] = tone + noise(random);
      }
    }
    if (format == SampleFormat::U8 && !flac) {
      bytes.resize(chunk.size());
      std::transform(chunk.begin(), chunk.end(), bytes.begin(), [](double v) {
        // Silence is 128 and -1.0 is 0; 1.0 would be 256, so it is clipped to 255 instead of
        // wrapping to 0.
        return static_cast<unsigned char>(std::clamp(std::lrint(v * 128.0 + 128.0), 0L, 255L));
      });
      sf_write_raw(file, bytes.data(), static_cast<sf_count_t>(bytes.size()));
    } else if (format == SampleFormat::Float && !flac) {
      // Floats are not clipped: values beyond ±1.0 reach the file as they are.
      floats.assign(chunk.begin(), chunk.end());
      sf_writef_float(file, floats.data(), n);
    } else {
      shorts.resize(chunk.size());
      std::transform(chunk.begin(), chunk.end(), shorts.begin(), [](double v) {
        return static_cast<short>(std::clamp(std::lrint(v * 32768.0), -32768L, 32767L));
      });
      sf_writef_short(file, shorts.data(), n);
    }
  }
  // Closing completes the file, so an error here also means a bad recording.
  if (sf_close(file) != 0)
    throw std::runtime_error(path.string() + ": close failed");
}

// Writes the given bytes unscaled as mono samples at 8192 per second, for tests that need exact
// values.
void WriteU8Wav(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
  SF_INFO info{};
  info.samplerate = 8192;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr)
    throw std::runtime_error(path.string() + ": " + sf_strerror(nullptr));
  sf_write_raw(file, bytes.data(), static_cast<sf_count_t>(bytes.size()));
  sf_close(file);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvake-replay-test-XXXXXX");
  // mkdtemp puts the real name in place of the X's, so the path is taken from the pattern only
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // A destructor must not throw, hence the error code. The owner's rights come back first, since a
  // test may have taken them from the folder and its entries could then not be removed.
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out)
    throw std::runtime_error(path.string() + ": write failed");
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error(path.string() + ": cannot read");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The actions run in the child in this order, so a relative input path is resolved before the
// change to cwd. Opening a FIFO as input waits for a writer, and this constructor waits with it.
// Output goes to files, not pipes, so a child that writes much never blocks on an unread pipe.
Process::Process(const std::string& exe, const std::vector<std::string>& args,
                 const std::filesystem::path& cwd, const std::vector<std::string>& extraEnv,
                 const std::string& input) {
  const std::string out = (io_ / "stdout").string();
  const std::string err = (io_ / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  // Later entries never shadow earlier ones in the child's getenv, so every
  // name is given once: the test's own first, then the defaults, then the
  // rest of this process's environment.
  std::vector<std::string> env = extraEnv;
  // The name is compared with its '=', so "TZ=" does not match "TZDIR=".
  const auto given = [&env](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    return std::any_of(env.begin(), env.end(),
                       [&name](const std::string& e) { return e.starts_with(name); });
  };
  for (const std::string def : {"TZ=UTC", "QT_QPA_PLATFORM=offscreen"}) {
    if (!given(def))
      env.push_back(def);
  }
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    // The display variables are not inherited, but extraEnv can still set them.
    if (!given(v) && !v.starts_with("DISPLAY=") && !v.starts_with("WAYLAND_DISPLAY="))
      env.push_back(v);
  }
  std::vector<std::string> argStrings = {exe};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  // The pointers lead into the strings themselves, so both vectors must stay unchanged until the
  // spawn.
  auto pointers = [](std::vector<std::string>& v) {
    std::vector<char*> p;
    for (auto& s : v)
      p.push_back(s.data());
    p.push_back(nullptr);
    return p;
  };
  auto argv = pointers(argStrings);
  auto envp = pointers(env);
  pid_t pid = 0;
  // The error is the returned value, not errno.
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    throw std::runtime_error(exe + ": posix_spawn: " + std::strerror(rc));
  pid_ = pid;
}

// Kills and reaps a child nobody waited for. After Wait the pid may belong to another process, so
// it must not be signalled.
Process::~Process() {
  if (!waited_) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
}

// Gives the exit code, or 128 plus the signal's number: 137 after SIGKILL. The child can be reaped
// only once, so later calls return the kept status.
int Process::Wait() {
  if (!waited_) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    waited_ = true;
  }
  return status_;
}

// Read afresh at each call; while the child runs, this may be only part of its output.
std::string Process::Out() const {
  return ReadFile(io_ / "stdout");
}

std::string Process::Err() const {
  return ReadFile(io_ / "stderr");
}

// The 44-byte header alone. The announced length need not match the data that follows.
std::string U8WavHeader(std::uint32_t rate, std::uint32_t announcedBytes) {
  std::string b = "RIFF";
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      b.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    b.push_back(static_cast<char>(v));
    b.push_back(static_cast<char>(v >> 8));
  };
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
  u32(36 + announcedBytes);
  b += "WAVEfmt ";
  u32(16);
  u16(1);     // PCM
  u16(1);     // mono
  u32(rate);  // samples/s
  u32(rate);  // bytes/s
  u16(1);     // block align
  u16(8);     // bits
  b += "data";
  u32(announcedBytes);
  return b;
}

HeldRecording::HeldRecording(const std::filesystem::path& path, double announcedSeconds,
                             double writtenSeconds) {
  if (::mkfifo(path.c_str(), 0644) != 0)
    throw std::runtime_error(path.string() + ": mkfifo: " + std::strerror(errno));
  // Read and write: the open does not wait for a reader, and the FIFO keeps
  // a writer while the test holds it.
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0)
    throw std::runtime_error(path.string() + ": " + std::strerror(errno));
  const auto announced = static_cast<std::uint32_t>(announcedSeconds * 8192);
  // Everything is written before anyone need read, so it must fit the pipe's buffer or the write
  // would block for good: 7 s make 57344 bytes, plus 44 of header.
  const auto written =
      static_cast<std::uint32_t>(std::min(writtenSeconds, 7.0) * 8192);  // below 64 KiB
  std::string b = U8WavHeader(8192, announced);
  std::mt19937 gen(7);
  std::normal_distribution<double> noise(128.0, 2.0);
  for (std::uint32_t i = 0; i < written; ++i)
    b.push_back(static_cast<char>(std::clamp(std::lround(noise(gen)), 0L, 255L)));
  std::size_t done = 0;
  while (done < b.size()) {
    const ssize_t n = ::write(fd_, b.data() + done, b.size() - done);
    if (n <= 0)
      throw std::runtime_error(path.string() + ": " + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
}

HeldRecording::~HeldRecording() {
  Close();
}

// A reader sees the end of the input only after this. The -1 makes a second call, such as the
// destructor's, do nothing.
void HeldRecording::Close() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
}

// Polls until the text appears, the process ends or the limit passes. It does not reap the child,
// so Wait still works afterwards.
bool WaitForOutput(const Process& process, const std::string& text, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (process.Out().find(text) != std::string::npos)
      return true;
    // A process that ended is a zombie until waited for.
    std::ifstream in("/proc/" + std::to_string(process.Pid()) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The state letter stands two places after the ')' that closes the program's name. The name
    // may itself hold a ')', so the last one counts. Once the process has ended, the output is
    // read again, for text written since the first look.
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos || stat.size() < paren + 3 || stat[paren + 2] == 'Z')
      return process.Out().find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace orvake::replay::test
