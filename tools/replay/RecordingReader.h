#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace orvake::replay {

inline constexpr int kTargetRateHz = 8192;

// What the recording's header says.
struct RecordingInfo {
  std::int64_t frames = 0;  // per channel, at the file's own rate
  int sampleRateHz = 0;
  int channels = 0;
  int format = 0;  // libsndfile format word (container | sample format)
  // Length of the sound in seconds: frames / sampleRateHz.
  double DurationSeconds() const {
    return sampleRateHz > 0 ? static_cast<double>(frames) / sampleRateHz : 0.0;
  }
  // Samples that the conversion to 8192 samples/s is expected to give.
  std::int64_t ExpectedSamples() const;
};

// A recording in any format libsndfile reads, delivered as the sound card
// would deliver it: mono (channels averaged), 8192 samples/s (soxr, high
// quality, streaming), unsigned 8-bit with 128 as the zero line (rounded half
// to even, clipped to 0..255). An 8192 samples/s mono unsigned 8-bit file
// passes through byte for byte. Memory does not grow with the recording's
// length. Not thread-safe; one reader per thread.
class RecordingReader {
 public:
  // `displayName` is how error messages name the file. Throws ReplayError for
  // a missing or unreadable file and for one that holds no readable sound.
  RecordingReader(const std::filesystem::path& path, std::string displayName);
  ~RecordingReader();
  RecordingReader(const RecordingReader&) = delete;
  RecordingReader& operator=(const RecordingReader&) = delete;

  const RecordingInfo& Info() const { return info_; }
  // True when the bytes of the file are the samples.
  bool PassesThrough() const { return passThrough_; }

  // Fills `out` with the next samples; returns how many. Fewer than
  // out.size() only at the end of the recording, 0 after it. Throws
  // ReplayError on a read or conversion error.
  std::size_t Read(std::span<std::uint8_t> out);

 private:
  struct Handles;

  // Produces the next samples into pending_; false at the end.
  bool Produce();
  void ConvertToBytes(const float* mono, std::size_t count);

  std::string name_;
  RecordingInfo info_;
  bool passThrough_ = false;
  bool inputDone_ = false;
  bool flushed_ = false;
  std::unique_ptr<Handles> h_;
  std::vector<float> frames_;     // interleaved input chunk
  std::vector<float> mono_;       // channel average
  std::vector<float> resampled_;  // soxr output
  std::vector<std::uint8_t> pending_;
  std::size_t pendingPos_ = 0;
};

// One sample in -1..1 (full scale) to the sound card's unsigned byte.
std::uint8_t FloatToSoundCardByte(float x);

}  // namespace orvake::replay
