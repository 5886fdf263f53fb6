#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "error/Error.h"

namespace orvake {

// Streaming conversion of whatever an input device delivers to the
// recording format: unsigned 8-bit mono at 8192 samples/s.
//
// Input: interleaved frames of `channels` samples in the machine's byte
// order, in pieces of any size (a piece need not end on a frame boundary;
// the rest is kept for the next piece). Each frame's channels are averaged;
// the result is resampled with soxr (high quality) to 8192 samples/s and
// written as 128 + 128·x, x being the sample on the full-scale range
// [-1, 1), rounded half to even and clipped to 0…255. Silence is 128.
//
// Output leaves through the sink given at construction, as soon as soxr
// produces it, in runs of any length. soxr holds back a few milliseconds of
// delay; Flush releases them at the end of the input, after which the next
// Convert begins a new stream.
//
// Input already at 8192 samples/s skips soxr: the samples are only mixed and
// rounded. Rates below kMinInputRateHz cannot carry the 560–1200 Hz band and
// are refused, as are rates above kMaxInputRateHz.
//
// All memory is obtained at construction and does not depend on the rates;
// Convert and Flush allocate nothing.
// A conversion the converter cannot make: a channel count or sample rate it
// does not take, or a resampler that cannot be created.
class WaveConverterError : public Error {
 public:
  using Error::Error;
};

class WaveConverter {
 public:
  enum class SampleFormat { UInt8, Int16, Int32, Float32 };

  static constexpr int kOutputRateHz = 8192;
  static constexpr int kMaxChannels = 32;
  // Twice the top of the 560–1200 Hz band, with room for the filter's slope.
  static constexpr int kMinInputRateHz = 2400;
  static constexpr int kMaxInputRateHz = 1'536'000;

  using Sink = std::function<void(std::span<const std::uint8_t> samples)>;

  // Throws std::invalid_argument for 0 or more than kMaxChannels channels or
  // a rate outside kMinInputRateHz…kMaxInputRateHz (the message says why),
  // std::runtime_error when soxr cannot be set up.
  WaveConverter(SampleFormat format, int channels, int inputRateHz, Sink sink);
  ~WaveConverter();
  WaveConverter(const WaveConverter&) = delete;
  WaveConverter& operator=(const WaveConverter&) = delete;

  void Convert(std::span<const std::uint8_t> bytes);
  void Flush();

  static std::size_t BytesPerSample(SampleFormat format);

 private:
  static constexpr std::size_t kChunkFrames = 1024;

  void ConvertFrames(const std::uint8_t* frames, std::size_t count);
  void Resample(const float* mono, std::size_t count);
  void Emit(std::size_t count);

  SampleFormat format_;
  int channels_;
  std::size_t frameBytes_;
  Sink sink_;
  struct SoxrDeleter {
    void operator()(void* resampler) const;
  };
  std::unique_ptr<void, SoxrDeleter> soxr_;  // none at 8192 samples/s

  std::array<std::uint8_t, kMaxChannels * 4> carry_{};
  std::size_t carryBytes_ = 0;
  std::vector<float> mono_;           // kChunkFrames
  std::vector<float> resampled_;      // room for one chunk's output
  std::vector<std::uint8_t> output_;  // same size
};

}  // namespace orvake
