/*
 * Turns a byte stream of interleaved samples, cut at arbitrary places, into mono unsigned 8-bit
 * blocks at the output rate. Convert joins split frames through carry_, ConvertFrames averages the
 * channels into mono_, Resample fills resampled_, and Emit rounds that into output_ and hands it
 * to the sink. The buffers are reused for each chunk and nothing is locked, so one converter
 * serves one thread at a time. Flush belongs at the end of a stream: it drains what the resampler
 * still holds and leaves the converter ready for another.
 */
#include "audio/WaveConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include <soxr.h>

namespace orvake {

namespace {

// Maps a sample to a float with full scale at -1 to just under 1; Float32 passes unscaled and may
// lie outside that. For example, UInt8 192 and Int16 16384 both give 0.5. The bytes are copied
// with memcpy because a frame may start at any address.
float SampleValue(WaveConverter::SampleFormat format, const std::uint8_t* p) {
  switch (format) {
    case WaveConverter::SampleFormat::UInt8:
      return (static_cast<float>(*p) - 128.0f) / 128.0f;
    case WaveConverter::SampleFormat::Int16: {
      std::int16_t v;
      std::memcpy(&v, p, sizeof v);
      return static_cast<float>(v) / 32768.0f;
    }
    case WaveConverter::SampleFormat::Int32: {
      std::int32_t v;
      std::memcpy(&v, p, sizeof v);
      return static_cast<float>(static_cast<double>(v) / 2147483648.0);
    }
    case WaveConverter::SampleFormat::Float32: {
      float v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
  }
  return 0.0f;
}

}  // namespace

void WaveConverter::SoxrDeleter::operator()(void* resampler) const {
  soxr_delete(static_cast<soxr_t>(resampler));
}

std::size_t WaveConverter::BytesPerSample(SampleFormat format) {
  switch (format) {
    case SampleFormat::UInt8:
      return 1;
    case SampleFormat::Int16:
      return 2;
    case SampleFormat::Int32:
    case SampleFormat::Float32:
      return 4;
  }
  return 1;
}

WaveConverter::WaveConverter(SampleFormat format, int channels, int inputRateHz, Sink sink)
    : format_(format), channels_(channels), sink_(std::move(sink)) {
  if (channels < 1 || channels > kMaxChannels) {
    throw WaveConverterError("sound input: unsupported channel count " +
                                std::to_string(channels));
  }
  if (inputRateHz <= 0) {
    throw WaveConverterError("sound input: unsupported sample rate " +
                                std::to_string(inputRateHz));
  }
  if (inputRateHz < kMinInputRateHz) {
    throw WaveConverterError(std::to_string(inputRateHz) +
                                " samples/s cannot carry the 560-1200 Hz band (at least " +
                                std::to_string(kMinInputRateHz) + " samples/s are needed)");
  }
  if (inputRateHz > kMaxInputRateHz) {
    throw WaveConverterError(std::to_string(inputRateHz) +
                                " samples/s is more than the converter takes (at most " +
                                std::to_string(kMaxInputRateHz) + ")");
  }
  frameBytes_ = BytesPerSample(format) * static_cast<std::size_t>(channels);
  mono_.resize(kChunkFrames);
  // With equal rates soxr_ stays null, which is how Resample and Flush know to bypass it. One
  // output sample per input frame makes kChunkFrames enough room.
  if (inputRateHz == kOutputRateHz) {
    resampled_.resize(kChunkFrames);
    output_.resize(kChunkFrames);
    return;
  }

  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  // One channel only, because the channels are already mixed down before resampling.
  soxr_t resampler = soxr_create(inputRateHz, kOutputRateHz, 1, &error, &io, &quality, &runtime);
  if (error != nullptr || resampler == nullptr) {
    throw WaveConverterError(std::string("sound input: resampler: ") +
                             (error != nullptr ? error : "cannot be created"));
  }
  soxr_.reset(resampler);

  // One chunk's output plus soxr's own slack; soxr never writes more than
  // it is given room for, so this only sets how many calls one chunk takes.
  // The lowest rate bounds it to a few chunks.
  const auto room = static_cast<std::size_t>(
      std::ceil(static_cast<double>(kChunkFrames) * kOutputRateHz / inputRateHz) + 64.0);
  resampled_.resize(room);
  output_.resize(room);
}

WaveConverter::~WaveConverter() = default;

void WaveConverter::Convert(std::span<const std::uint8_t> bytes) {
  // A frame begun in an earlier call is completed first. With stereo Int16 (4-byte frames), a call
  // with 10 bytes converts two frames and carries 2 bytes; the next call's first 2 bytes finish
  // the third frame.
  if (carryBytes_ > 0) {
    const std::size_t n = std::min(frameBytes_ - carryBytes_, bytes.size());
    std::memcpy(carry_.data() + carryBytes_, bytes.data(), n);
    carryBytes_ += n;
    bytes = bytes.subspan(n);
    // Still short of a whole frame: all the input went into carry_, and the next call goes on from
    // there.
    if (carryBytes_ < frameBytes_) {
      return;
    }
    ConvertFrames(carry_.data(), 1);
    carryBytes_ = 0;
  }
  const std::size_t frames = bytes.size() / frameBytes_;
  ConvertFrames(bytes.data(), frames);
  const std::size_t rest = bytes.size() - frames * frameBytes_;
  std::memcpy(carry_.data(), bytes.data() + frames * frameBytes_, rest);
  carryBytes_ = rest;
}

// Works in chunks of at most kChunkFrames, the size of mono_, so input of any length needs no
// further allocation here.
void WaveConverter::ConvertFrames(const std::uint8_t* frames, std::size_t count) {
  const std::size_t sampleBytes = BytesPerSample(format_);
  while (count > 0) {
    const std::size_t n = std::min(count, kChunkFrames);
    for (std::size_t f = 0; f < n; ++f) {
      const std::uint8_t* frame = frames + f * frameBytes_;
      float sum = 0.0f;
      for (int c = 0; c < channels_; ++c) {
        sum += SampleValue(format_, frame + static_cast<std::size_t>(c) * sampleBytes);
      }
      // The mean rather than the sum, so that full scale on all channels stays full scale.
      mono_[f] = sum / static_cast<float>(channels_);
    }
    Resample(mono_.data(), n);
    frames += n * frameBytes_;
    count -= n;
  }
}

void WaveConverter::Resample(const float* mono, std::size_t count) {
  auto* resampler = static_cast<soxr_t>(soxr_.get());
  if (resampler == nullptr) {
    std::copy_n(mono, count, resampled_.begin());  // count ≤ kChunkFrames
    Emit(count);
    return;
  }
  for (;;) {
    std::size_t used = 0;
    std::size_t made = 0;
    const soxr_error_t error =
        soxr_process(resampler, mono, count, &used, resampled_.data(), resampled_.size(), &made);
    // Handed on before the next pass overwrites resampled_, and before the error check, so samples
    // made by a failing call are still delivered.
    Emit(made);
    mono += used;
    count -= used;
    if (error != nullptr) {
      return;  // a failing resampler only loses samples; recording goes on
    }
    // More to do while input is left or the output room was filled up.
    if (count == 0 && made < resampled_.size()) {
      return;
    }
    // No input taken and nothing produced: another pass would change nothing and the loop might
    // never end.
    if (used == 0 && made == 0) {
      return;
    }
  }
}

void WaveConverter::Flush() {
  if (carryBytes_ > 0) {
    carryBytes_ = 0;  // an incomplete frame has no sound to give
  }
  auto* resampler = static_cast<soxr_t>(soxr_.get());
  // Without a resampler no samples are held back, so there is nothing to drain.
  if (resampler == nullptr) {
    return;
  }
  for (;;) {
    std::size_t made = 0;
    // Null input tells soxr that the stream has ended; it then gives up its delayed samples over
    // as many calls as the room requires, until one makes none.
    const soxr_error_t error =
        soxr_process(resampler, nullptr, 0, nullptr, resampled_.data(), resampled_.size(), &made);
    Emit(made);
    if (error != nullptr || made == 0) {
      break;
    }
  }
  // Ready for a new stream.
  soxr_clear(resampler);
}

// Converts the first count values of resampled_, which must not exceed the size of either buffer.
// The sink gets a view of output_ that the next call overwrites, so it has to use or copy the
// samples before returning.
void WaveConverter::Emit(std::size_t count) {
  if (count == 0) {
    return;
  }
  for (std::size_t k = 0; k < count; ++k) {
    // Double keeps 128 + 128·x exact for every float x; nearbyint rounds
    // half to even under the default rounding mode.
    double level = std::nearbyint(128.0 + 128.0 * static_cast<double>(resampled_[k]));
    // Float32 input can carry NaN, which clamp would let through to an undefined integer
    // conversion; it becomes 128, the level of silence.
    if (std::isnan(level)) {
      level = 128.0;
    }
    // Full scale does not quite fit: 1.0 gives 256 and is held at 255, while -1.0 gives exactly 0.
    // Resampling overshoot is cut the same way instead of wrapping round.
    output_[k] = static_cast<std::uint8_t>(std::clamp(level, 0.0, 255.0));
  }
  if (sink_) {
    sink_(std::span<const std::uint8_t>(output_.data(), count));
  }
}

}  // namespace orvake
