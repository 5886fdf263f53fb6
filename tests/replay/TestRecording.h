#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvake::replay::test {

// A tone burst: `hz` at `amplitude` (full scale 1.0) from `start` for
// `seconds`, both counted from the recording's first sample.
struct Burst {
  double start = 0.0;
  double seconds = 0.0;
  double hz = 900.0;
  double amplitude = 20.0 / 128.0;  // about 30 dB in the band at gain 15
};

// Gaussian noise well below the echo threshold, with tone bursts on top.
struct Signal {
  double seconds = 60.0;
  double noise = 2.0 / 128.0;  // standard deviation, full scale 1.0
  std::vector<Burst> bursts;
  unsigned seed = 1;
};

enum class SampleFormat { U8, S16, Float };

// Writes `signal` with libsndfile: container WAV, or FLAC when `flac` is set;
// each channel carries the tones with its own noise.
void WriteRecording(const std::filesystem::path& path, const Signal& signal, int sampleRateHz,
                    int channels, SampleFormat format, bool flac = false);

// The header of a mono 8-bit WAV at `rate` samples/s that announces
// `announcedBytes` of sound, written by hand: it may announce what never
// comes, or a rate no recorder writes.
std::string U8WavHeader(std::uint32_t rate, std::uint32_t announcedBytes);

// Writes the given unsigned bytes as an 8192 samples/s mono 8-bit WAV.
void WriteU8Wav(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);

// A fresh empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path` exactly.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

// A program run by a test, its output and errors in files. It runs in `cwd`
// with standard input from `input`, TZ=UTC, QT_QPA_PLATFORM=offscreen and no
// display, plus the NAME=VALUE entries of `extraEnv`, which win over all of
// those.
class Process {
 public:
  Process(const std::string& exe, const std::vector<std::string>& args,
          const std::filesystem::path& cwd, const std::vector<std::string>& extraEnv = {},
          const std::string& input = "/dev/null");
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  int Pid() const { return pid_; }
  // Waits for the end; the exit status, or 128 + the signal that killed it.
  int Wait();
  std::string Out() const;
  std::string Err() const;

 private:
  TempDir io_;
  int pid_ = -1;
  bool waited_ = false;
  int status_ = -1;
};

// A recording that cannot end before the test lets it: a FIFO at `path`
// that the test holds open as its writer. It starts with an 8192 samples/s
// mono 8-bit WAV header announcing `announcedSeconds` of sound and the first
// `writtenSeconds` (at most 7) of quiet noise, which fit in the pipe without a
// reader; the rest never comes until Close. A program reading it is under way
// and stays so, however fast the machine.
class HeldRecording {
 public:
  HeldRecording(const std::filesystem::path& path, double announcedSeconds,
                double writtenSeconds = 5.0);
  ~HeldRecording();
  HeldRecording(const HeldRecording&) = delete;
  HeldRecording& operator=(const HeldRecording&) = delete;
  // Ends the recording where it stands (the reader sees the end of file).
  void Close();

 private:
  int fd_ = -1;
};

// Waits until the standard output of `process` holds `text`; false when the
// process ended without it or `limit` passed. The limit is far above what a
// loaded machine needs: a run shows it is under way before the test acts on it.
bool WaitForOutput(const Process& process, const std::string& text,
                   std::chrono::seconds limit = std::chrono::seconds(120));

}  // namespace orvake::replay::test
