#include "TestRecording.h"

#include <sndfile.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>

namespace orvake::replay::test {

namespace {

constexpr std::size_t kChunkFrames = 8192;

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
  const auto frames = static_cast<std::int64_t>(std::llround(signal.seconds * sampleRateHz));
  std::vector<double> chunk;
  std::vector<unsigned char> bytes;
  std::vector<short> shorts;
  std::vector<float> floats;
  for (std::int64_t first = 0; first < frames; first += kChunkFrames) {
    const std::int64_t n = std::min<std::int64_t>(kChunkFrames, frames - first);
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
        return static_cast<unsigned char>(std::clamp(std::lrint(v * 128.0 + 128.0), 0L, 255L));
      });
      sf_write_raw(file, bytes.data(), static_cast<sf_count_t>(bytes.size()));
    } else if (format == SampleFormat::Float && !flac) {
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
  if (sf_close(file) != 0)
    throw std::runtime_error(path.string() + ": close failed");
}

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
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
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

}  // namespace orvake::replay::test
