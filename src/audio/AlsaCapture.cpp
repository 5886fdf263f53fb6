// Capture from an ALSA device through libasound. The device is opened,
// configured and started on a helper thread that the capture thread gives up
// on at the deadline: a plugin (such as ALSA's pulse plugin on a hung
// server) may wait without a time-out of its own. Reading is non-blocking,
// polled in slices.

#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "audio/CaptureBackend.h"
#include "audio/InputKind.h"
#include "audio/InputList.h"
#include "audio/SoundLibraries.h"
#include "audio/WaveConverter.h"

namespace orvake {

namespace {

constexpr unsigned kRecordingRateHz = 8192;
// 200 ms periods: the device wakes the capture thread about five times a
// second, and a block is handed on within one period of its last sample.
constexpr unsigned kPeriodMicroseconds = 200'000;
constexpr unsigned kBufferMicroseconds = 1'000'000;
// Most reads in one Pump, so that a device that always has data (the null
// plugin, a file) cannot hold the loop: the stop flag and the silence watch
// are seen between passes.
constexpr int kMostReadsPerPump = 16;
constexpr unsigned kDeviceFormatRateHz = 48'000;
constexpr unsigned kDeviceFormatChannels = 2;

struct PcmFormat {
  WaveConverter::SampleFormat sampleFormat = WaveConverter::SampleFormat::UInt8;
  unsigned channels = 1;
  unsigned rateHz = kRecordingRateHz;
  bool recordingFormat = true;
};

std::string AlsaError(const std::string& device, const char* what, int error) {
  return "alsa " + device + ": " + what + ": " + snd_strerror(error);
}

// Sets up hardware parameters: the recording format when the device takes
// it (and `format` asks for it), else its nearest format that the converter
// reads. Returns the error text, empty on success.
std::string Configure(snd_pcm_t* pcm, const std::string& device, CaptureFormat choice,
                      PcmFormat& out) {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  int err = snd_pcm_hw_params_any(pcm, hw);
  if (err < 0) {
    return AlsaError(device, "no configuration", err);
  }
  if ((err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) {
    return AlsaError(device, "interleaved access", err);
  }
  const bool exact = choice == CaptureFormat::kRecordingFormat &&
                     snd_pcm_hw_params_test_format(pcm, hw, SND_PCM_FORMAT_U8) == 0 &&
                     snd_pcm_hw_params_test_channels(pcm, hw, 1) == 0 &&
                     snd_pcm_hw_params_test_rate(pcm, hw, kRecordingRateHz, 0) == 0;
  if (exact) {
    snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_U8);
    snd_pcm_hw_params_set_channels(pcm, hw, 1);
    snd_pcm_hw_params_set_rate(pcm, hw, kRecordingRateHz, 0);
    out = PcmFormat{};
  } else {
    struct Candidate {
      snd_pcm_format_t alsa;
      WaveConverter::SampleFormat converter;
    };
    static constexpr std::array<Candidate, 4> kCandidates{{
        {SND_PCM_FORMAT_S16, WaveConverter::SampleFormat::Int16},
        {SND_PCM_FORMAT_S32, WaveConverter::SampleFormat::Int32},
        {SND_PCM_FORMAT_FLOAT, WaveConverter::SampleFormat::Float32},
        {SND_PCM_FORMAT_U8, WaveConverter::SampleFormat::UInt8},
    }};
    const Candidate* chosen = nullptr;
    for (const Candidate& c : kCandidates) {
      if (snd_pcm_hw_params_test_format(pcm, hw, c.alsa) == 0) {
        chosen = &c;
        break;
      }
    }
    if (chosen == nullptr) {
      return "alsa " + device + ": no sample format that can be read";
    }
    snd_pcm_hw_params_set_format(pcm, hw, chosen->alsa);
    unsigned channels = choice == CaptureFormat::kDeviceFormat ? kDeviceFormatChannels : 1;
    unsigned rate = choice == CaptureFormat::kDeviceFormat ? kDeviceFormatRateHz : kRecordingRateHz;
    if ((err = snd_pcm_hw_params_set_channels_near(pcm, hw, &channels)) < 0) {
      return AlsaError(device, "channels", err);
    }
    if ((err = snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr)) < 0) {
      return AlsaError(device, "rate", err);
    }
    if (channels == 0 || channels > static_cast<unsigned>(WaveConverter::kMaxChannels)) {
      return "alsa " + device + ": too many channels";
    }
    out = PcmFormat{chosen->converter, channels, rate, false};
  }
  unsigned period = kPeriodMicroseconds;
  unsigned buffer = kBufferMicroseconds;
  snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer, nullptr);
  snd_pcm_hw_params_set_period_time_near(pcm, hw, &period, nullptr);
  if ((err = snd_pcm_hw_params(pcm, hw)) < 0) {
    return AlsaError(device, "cannot set the format", err);
  }
  if ((err = snd_pcm_prepare(pcm)) < 0) {
    return AlsaError(device, "cannot prepare", err);
  }
  if ((err = snd_pcm_start(pcm)) < 0) {
    return AlsaError(device, "cannot start", err);
  }
  return {};
}

// What the opening thread hands over; it closes the device itself if the
// capture thread has given up on it by then.
struct Opening {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool abandoned = false;
  snd_pcm_t* pcm = nullptr;
  PcmFormat format;
  std::string error;
};

// Closes on a helper thread: a plugin on a hung server may block in close.
// Gives up at kCloseLimit, or at once when told to stop, leaving the close to
// finish alone.
void CloseWithin(snd_pcm_t* pcm, const std::atomic<bool>& stop) {
  if (pcm != nullptr) {
    RunWithin(CaptureBackend::kCloseLimit, &stop, [pcm] { snd_pcm_close(pcm); });
  }
}

class AlsaCapture final : public CaptureBackend {
 public:
  AlsaCapture(std::string device, CaptureFormat format, Sink sink, const std::atomic<bool>& stop)
      : device_(device.empty() ? std::string("default") : std::move(device)),
        format_(format),
        sink_(std::move(sink)),
        stop_(stop) {
    sound::SilenceAlsaMessages();
  }

  ~AlsaCapture() override { CloseWithin(pcm_, stop_); }

  CaptureResult Open(Clock::time_point deadline) override {
    auto opening = std::make_shared<Opening>();
    const std::string device = device_;
    const CaptureFormat choice = format_;
    std::thread([opening, device, choice] {
      pthread_setname_np(pthread_self(), "wave-open");
      snd_pcm_t* pcm = nullptr;
      PcmFormat format;
      std::string error;
      int err = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
      if (err < 0) {
        error = AlsaError(device, "cannot open", err);
        pcm = nullptr;
      } else {
        error = Configure(pcm, device, choice, format);
        if (!error.empty()) {
          snd_pcm_close(pcm);
          pcm = nullptr;
        }
      }
      std::lock_guard lock(opening->mutex);
      if (opening->abandoned && pcm != nullptr) {
        snd_pcm_close(pcm);
        pcm = nullptr;
      }
      opening->pcm = pcm;
      opening->format = format;
      opening->error = std::move(error);
      opening->finished = true;
      opening->done.notify_all();
    }).detach();

    std::unique_lock lock(opening->mutex);
    while (!opening->finished && !stop_ && Clock::now() < deadline) {
      opening->done.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (!opening->finished) {
      opening->abandoned = true;
      return CaptureResult::Failed(stop_ ? std::string("closing")
                                         : "alsa " + device_ + ": the device did not open in time");
    }
    if (opening->pcm == nullptr) {
      return CaptureResult::Failed(opening->error);
    }
    pcm_ = opening->pcm;
    const PcmFormat format = opening->format;
    lock.unlock();

    frameBytes_ = static_cast<std::size_t>(format.channels) *
                  WaveConverter::BytesPerSample(format.sampleFormat);
    if (!format.recordingFormat) {
      try {
        converter_ =
            std::make_unique<WaveConverter>(format.sampleFormat, static_cast<int>(format.channels),
                                            static_cast<int>(format.rateHz), sink_);
      } catch (const std::exception& e) {
        return CaptureResult::Failed("alsa " + device_ + ": " + e.what());
      }
    }
    chunk_.resize(frameBytes_ * 1024);
    const int count = snd_pcm_poll_descriptors_count(pcm_);
    if (count <= 0) {
      return CaptureResult::Failed("alsa " + device_ + ": nothing to wait on");
    }
    fds_.resize(static_cast<std::size_t>(count));
    if (snd_pcm_poll_descriptors(pcm_, fds_.data(), static_cast<unsigned>(count)) < 0) {
      return CaptureResult::Failed("alsa " + device_ + ": nothing to wait on");
    }
    return {};
  }

  CaptureResult Pump(std::chrono::milliseconds wait) override {
    const int ready = poll(fds_.data(), fds_.size(), static_cast<int>(wait.count()));
    if (ready < 0 && errno != EINTR) {
      return CaptureResult::Failed("alsa " + device_ + ": poll failed");
    }
    if (ready <= 0) {
      return {};
    }
    unsigned short revents = 0;
    int err = snd_pcm_poll_descriptors_revents(pcm_, fds_.data(),
                                               static_cast<unsigned>(fds_.size()), &revents);
    if (err < 0) {
      return CaptureResult::Failed(AlsaError(device_, "poll", err));
    }
    if ((revents & (POLLIN | POLLERR | POLLNVAL | POLLHUP)) == 0) {
      return {};
    }
    const auto frames = static_cast<snd_pcm_uframes_t>(chunk_.size() / frameBytes_);
    for (int reads = 0; reads < kMostReadsPerPump && !stop_; ++reads) {
      const snd_pcm_sframes_t n = snd_pcm_readi(pcm_, chunk_.data(), frames);
      if (n == -EAGAIN || n == 0) {
        if ((revents & (POLLERR | POLLNVAL | POLLHUP)) != 0 &&
            snd_pcm_state(pcm_) == SND_PCM_STATE_DISCONNECTED) {
          return CaptureResult::Failed("alsa " + device_ + ": the device is gone");
        }
        return {};
      }
      if (n == -EPIPE || n == -ESTRPIPE) {
        // An overrun (or a suspend): samples were lost, the device goes on.
        err = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
        if (err < 0) {
          return CaptureResult::Failed(AlsaError(device_, "cannot recover", err));
        }
        snd_pcm_start(pcm_);
        continue;
      }
      if (n < 0) {
        return CaptureResult::Failed(AlsaError(device_, "read failed", static_cast<int>(n)));
      }
      const std::span<const std::uint8_t> bytes(chunk_.data(),
                                                static_cast<std::size_t>(n) * frameBytes_);
      if (converter_ != nullptr) {
        converter_->Convert(bytes);
      } else {
        sink_(bytes);
      }
    }
    return {};
  }

  bool Converting() const override { return converter_ != nullptr; }

 private:
  const std::string device_;
  const CaptureFormat format_;
  const Sink sink_;
  const std::atomic<bool>& stop_;
  snd_pcm_t* pcm_ = nullptr;
  std::unique_ptr<WaveConverter> converter_;
  std::size_t frameBytes_ = 1;
  std::vector<std::uint8_t> chunk_;
  std::vector<pollfd> fds_;
};

}  // namespace

std::unique_ptr<CaptureBackend> MakeAlsaCapture(const std::string& device, CaptureFormat format,
                                                CaptureBackend::Sink sink,
                                                const std::atomic<bool>& stop) {
  return std::make_unique<AlsaCapture>(device, format, std::move(sink), stop);
}

extern const InputKind kAlsaInput = {
    .name = "alsa",
    .forms = "alsa alsa:DEVICE",
    .help = "alsa: ALSA's default device; alsa:DEVICE: another (hw:1,0, plughw:1,0 ...)",
    .choices = "alsa alsa:",
    .parse = &ParseDeviceName,
    .describe =
        [](const InputSpec& spec) {
          return "alsa:" + (spec.name.empty() ? std::string("default") : spec.name);
        },
    .open =
        [](const InputSpec& spec, const InputOpening& with) {
          return MakeAlsaCapture(spec.name, with.format, with.sink, with.stop);
        },
    .list = &ListAlsaDevices,
};

}  // namespace orvake
