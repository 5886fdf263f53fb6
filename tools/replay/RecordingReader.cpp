#include "replay/RecordingReader.h"

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "replay/ReplayError.h"

namespace orvake::replay {

namespace {

constexpr std::size_t kChunkFrames = 16384;

}  // namespace

struct RecordingReader::Handles {
  SNDFILE* file = nullptr;
  soxr_t resampler = nullptr;
  ~Handles() {
    if (resampler != nullptr)
      soxr_delete(resampler);
    if (file != nullptr)
      sf_close(file);
  }
};

std::int64_t RecordingInfo::ExpectedSamples() const {
  if (sampleRateHz <= 0 || frames <= 0)
    return 0;
  if (sampleRateHz == kTargetRateHz)
    return frames;
  const long double ratio = static_cast<long double>(kTargetRateHz) / sampleRateHz;
  return static_cast<std::int64_t>(std::floor(static_cast<long double>(frames) * ratio));
}

std::uint8_t FloatToSoundCardByte(float x) {
  if (std::isnan(x))
    return 128;
  float v = x * 128.0f + 128.0f;
  v = std::clamp(v, 0.0f, 255.0f);
  return static_cast<std::uint8_t>(std::lrint(v));
}

RecordingReader::RecordingReader(const std::filesystem::path& path, std::string displayName)
    : name_(std::move(displayName)), h_(std::make_unique<Handles>()) {
  // The operating system's reason for a file that cannot be opened, before
  // libsndfile turns it into its own words.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw ReplayError(name_ + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode))
    throw ReplayError(name_ + ": " + std::strerror(EISDIR));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw ReplayError(name_ + ": " + std::strerror(errno));
  ::close(fd);

  SF_INFO sfi{};
  h_->file = sf_open(path.c_str(), SFM_READ, &sfi);
  if (h_->file == nullptr) {
    throw ReplayError(name_ + ": not a sound recording in a readable format (" +
                      sf_strerror(nullptr) + ")");
  }
  info_.frames = sfi.frames;
  info_.sampleRateHz = sfi.samplerate;
  info_.channels = sfi.channels;
  info_.format = sfi.format;
  if (sfi.channels < 1 || sfi.samplerate < 1) {
    throw ReplayError(name_ + ": the recording has no channels or no sample rate");
  }
  passThrough_ = (sfi.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8 && sfi.channels == 1 &&
                 sfi.samplerate == kTargetRateHz;
  if (!passThrough_) {
    sf_command(h_->file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    frames_.resize(kChunkFrames * static_cast<std::size_t>(sfi.channels));
    mono_.resize(kChunkFrames);
    if (sfi.samplerate != kTargetRateHz) {
      const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
      const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
      const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
      soxr_error_t err = nullptr;
      h_->resampler = soxr_create(sfi.samplerate, kTargetRateHz, 1, &err, &io, &quality, &runtime);
      if (h_->resampler == nullptr || err != nullptr) {
        throw ReplayError(name_ + ": cannot convert " + std::to_string(sfi.samplerate) +
                          " samples/s to 8192: " + (err != nullptr ? err : "resampler error"));
      }
      const double ratio = static_cast<double>(kTargetRateHz) / sfi.samplerate;
      resampled_.resize(static_cast<std::size_t>(kChunkFrames * ratio) + 64);
    }
  }
  pending_.reserve(std::max<std::size_t>(kChunkFrames, resampled_.size()));
}

RecordingReader::~RecordingReader() = default;

std::size_t RecordingReader::Read(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  if (passThrough_) {
    while (done < out.size() && !inputDone_) {
      const sf_count_t got =
          sf_read_raw(h_->file, out.data() + done, static_cast<sf_count_t>(out.size() - done));
      if (got <= 0) {
        if (sf_error(h_->file) != SF_ERR_NO_ERROR) {
          throw ReplayError(name_ + ": read error: " + sf_strerror(h_->file));
        }
        inputDone_ = true;
        break;
      }
      done += static_cast<std::size_t>(got);
    }
    return done;
  }
  while (done < out.size()) {
    if (pendingPos_ == pending_.size()) {
      pending_.clear();
      pendingPos_ = 0;
      if (!Produce())
        break;
      continue;
    }
    const std::size_t n = std::min(out.size() - done, pending_.size() - pendingPos_);
    std::memcpy(out.data() + done, pending_.data() + pendingPos_, n);
    pendingPos_ += n;
    done += n;
  }
  return done;
}

bool RecordingReader::Produce() {
  if (!inputDone_) {
    const sf_count_t got =
        sf_readf_float(h_->file, frames_.data(), static_cast<sf_count_t>(kChunkFrames));
    if (got < 0 || (got == 0 && sf_error(h_->file) != SF_ERR_NO_ERROR)) {
      throw ReplayError(name_ + ": read error: " + sf_strerror(h_->file));
    }
    if (got == 0) {
      inputDone_ = true;
    } else {
      const auto count = static_cast<std::size_t>(got);
      const int ch = info_.channels;
      if (ch == 1) {
        std::copy_n(frames_.data(), count, mono_.data());
      } else {
        const float scale = 1.0f / static_cast<float>(ch);
        for (std::size_t i = 0; i < count; ++i) {
          const float* f = frames_.data() + i * static_cast<std::size_t>(ch);
          float sum = 0.0f;
          for (int c = 0; c < ch; ++c)
            sum += f[c];
          mono_[i] = sum * scale;
        }
      }
      if (h_->resampler == nullptr) {
        ConvertToBytes(mono_.data(), count);
        return true;
      }
      std::size_t used = 0;
      while (used < count) {
        std::size_t idone = 0;
        std::size_t odone = 0;
        soxr_error_t err = soxr_process(h_->resampler, mono_.data() + used, count - used, &idone,
                                        resampled_.data(), resampled_.size(), &odone);
        if (err != nullptr)
          throw ReplayError(name_ + ": resampling failed: " + err);
        used += idone;
        ConvertToBytes(resampled_.data(), odone);
        if (idone == 0 && odone == 0)
          break;
      }
      return true;
    }
  }
  // End of input: drain what the resampler still holds.
  if (h_->resampler == nullptr || flushed_)
    return false;
  std::size_t odone = 0;
  do {
    soxr_error_t err = soxr_process(h_->resampler, nullptr, 0, nullptr, resampled_.data(),
                                    resampled_.size(), &odone);
    if (err != nullptr)
      throw ReplayError(name_ + ": resampling failed: " + err);
    ConvertToBytes(resampled_.data(), odone);
  } while (odone > 0);
  flushed_ = true;
  return !pending_.empty();
}

void RecordingReader::ConvertToBytes(const float* mono, std::size_t count) {
  const std::size_t base = pending_.size();
  pending_.resize(base + count);
  for (std::size_t i = 0; i < count; ++i)
    pending_[base + i] = FloatToSoundCardByte(mono[i]);
}

}  // namespace orvake::replay
