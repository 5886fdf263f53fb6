// Capture from a PulseAudio-compatible server through libpulse's
// asynchronous API on a main loop that the capture thread drives itself: no
// call waits on the server, so a hung server only shows as silence and a
// missed deadline.

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <exception>
#include <optional>
#include <utility>

#include "audio/CaptureBackend.h"
#include "audio/InputKind.h"
#include "audio/InputList.h"
#include "audio/SoundLibraries.h"
#include "audio/WaveConverter.h"

namespace orvake {

namespace {

constexpr int kRecordingRateHz = 8192;
// The server hands over samples this often: the capture thread wakes about
// five times a second, and a block is announced within one fragment (200 ms)
// of its last sample.
constexpr pa_usec_t kFragmentMicroseconds = 200'000;
constexpr std::chrono::milliseconds kPollSlice{100};
// A sound server may deliver in far smaller pieces than the fragment asked
// for (a null sink's monitor sends about a thousand a second). The capture
// loop therefore takes everything waiting at each wake-up and then rests
// until this much time has passed since the wake-up: at most five wake-ups a
// second, and a block is still announced within one fragment of its last
// sample.
constexpr std::chrono::milliseconds kPassPeriod{200};
// Most pieces taken in one pass, so a flood cannot hold the loop forever.
constexpr int kMostDispatchesPerPass = 4096;

std::optional<WaveConverter::SampleFormat> ConverterFormat(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_U8:
      return WaveConverter::SampleFormat::UInt8;
    case PA_SAMPLE_S16NE:
      return WaveConverter::SampleFormat::Int16;
    case PA_SAMPLE_S32NE:
      return WaveConverter::SampleFormat::Int32;
    case PA_SAMPLE_FLOAT32NE:
      return WaveConverter::SampleFormat::Float32;
    default:
      return std::nullopt;
  }
}

class PulseCapture final : public CaptureBackend {
 public:
  PulseCapture(std::string source, CaptureFormat format, Sink sink, const std::atomic<bool>& stop)
      : source_(std::move(source)), format_(format), sink_(std::move(sink)), stop_(stop) {}

  ~PulseCapture() override {
    // Only local work and unanswered messages: nothing here waits on the
    // server.
    if (stream_ != nullptr) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    sound::ReleasePulse(context_, loop_);
  }

  CaptureResult Open(Clock::time_point deadline) override {
    loop_ = pa_mainloop_new();
    if (loop_ == nullptr) {
      return CaptureResult::Failed("pulse: cannot make a main loop");
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "ORVAKE");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    context_ = pa_context_new_with_proplist(pa_mainloop_get_api(loop_), "ORVAKE", props);
    pa_proplist_free(props);
    if (context_ == nullptr) {
      return CaptureResult::Failed("pulse: cannot make a context");
    }
    pa_context_set_state_callback(context_, &PulseCapture::OnContextState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return CaptureResult::Failed(Failure(pa_context_errno(context_)));
    }
    while (failure_.empty() && !ready_) {
      if (stop_) {
        return CaptureResult::Failed("closing");
      }
      const auto now = Clock::now();
      if (now >= deadline) {
        // A server that answered but never started the stream has nothing
        // to record from (PipeWire without its session manager, say).
        if (!contextReady_) {
          return CaptureResult::Failed("pulse: the sound server did not answer in time");
        }
        return CaptureResult::Failed(
            source_.empty()
                ? std::string("pulse: the sound server answered but has no default source")
                : "pulse: the sound server answered but source " + source_ + " did not start");
      }
      Iterate(std::min(kPollSlice, std::chrono::duration_cast<std::chrono::milliseconds>(
                                       deadline - now + std::chrono::milliseconds(1))));
    }
    return Result();
  }

  CaptureResult Pump(std::chrono::milliseconds wait) override {
    if (!failure_.empty()) {
      return Result();
    }
    Iterate(wait);
    const auto woke = std::chrono::steady_clock::now();
    for (int n = 0; n < kMostDispatchesPerPass && failure_.empty() && Iterate(kNoWait) > 0; ++n) {
    }
    const auto rest = kPassPeriod - (std::chrono::steady_clock::now() - woke);
    if (failure_.empty() && rest > std::chrono::milliseconds::zero() && rest < wait) {
      std::this_thread::sleep_for(rest);
    }
    return Result();
  }

  bool Converting() const override { return converter_ != nullptr; }

 private:
  static constexpr std::chrono::milliseconds kNoWait{0};

  // One pass of the main loop, waiting at most `wait` for something to do.
  // Returns how many events it dispatched (0 on failure).
  int Iterate(std::chrono::milliseconds wait) {
    if (pa_mainloop_prepare(loop_, static_cast<int>(wait.count()) * 1000) < 0 ||
        pa_mainloop_poll(loop_) < 0) {
      Fail("pulse: the main loop failed");
      return 0;
    }
    const int dispatched = pa_mainloop_dispatch(loop_);
    if (dispatched < 0) {
      Fail("pulse: the main loop failed");
      return 0;
    }
    return dispatched;
  }

  CaptureResult Result() const {
    return failure_.empty() ? CaptureResult::Ok() : CaptureResult::Failed(failure_);
  }

  std::string Failure(int error) const { return std::string("pulse: ") + pa_strerror(error); }

  void Fail(std::string why) {
    if (failure_.empty()) {
      failure_ = std::move(why);
    }
  }

  static void OnContextState(pa_context* context, void* self) {
    static_cast<PulseCapture*>(self)->ContextState(context);
  }

  void ContextState(pa_context* context) {
    switch (pa_context_get_state(context)) {
      case PA_CONTEXT_READY:
        contextReady_ = true;
        if (stream_ == nullptr) {
          ConnectStream();
        }
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        Fail(Failure(pa_context_errno(context)));
        break;
      default:
        break;
    }
  }

  void ConnectStream() {
    pa_sample_spec spec{PA_SAMPLE_U8, kRecordingRateHz, 1};
    pa_stream_flags_t flags = PA_STREAM_ADJUST_LATENCY;
    if (format_ == CaptureFormat::kDeviceFormat) {
      spec.format = PA_SAMPLE_S16NE;
      flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_FIX_RATE | PA_STREAM_FIX_CHANNELS);
    }
    if (!source_.empty()) {
      // A source the user named is that source or nothing.
      flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    }
    stream_ = pa_stream_new(context_, "ORVAKE recording", &spec, nullptr);
    if (stream_ == nullptr) {
      Fail(Failure(pa_context_errno(context_)));
      return;
    }
    pa_stream_set_state_callback(stream_, &PulseCapture::OnStreamState, this);
    pa_stream_set_read_callback(stream_, &PulseCapture::OnRead, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentMicroseconds, &spec));
    if (pa_stream_connect_record(stream_, source_.empty() ? nullptr : source_.c_str(), &attr,
                                 flags) < 0) {
      Fail(Failure(pa_context_errno(context_)));
    }
  }

  static void OnStreamState(pa_stream* stream, void* self) {
    static_cast<PulseCapture*>(self)->StreamState(stream);
  }

  void StreamState(pa_stream* stream) {
    switch (pa_stream_get_state(stream)) {
      case PA_STREAM_READY:
        if (!ready_) {
          MakeConverter(*pa_stream_get_sample_spec(stream));
          ready_ = true;
        }
        break;
      case PA_STREAM_FAILED:
      case PA_STREAM_TERMINATED:
        // The server answered; asked for its default source, it has none.
        if (!ready_ && source_.empty() && pa_context_errno(context_) == PA_ERR_NOENTITY) {
          Fail("pulse: the sound server answered but has no default source");
        } else {
          Fail(Failure(pa_context_errno(context_)));
        }
        break;
      default:
        break;
    }
  }

  void MakeConverter(const pa_sample_spec& spec) {
    if (spec.format == PA_SAMPLE_U8 && spec.rate == kRecordingRateHz && spec.channels == 1) {
      return;
    }
    const auto format = ConverterFormat(spec.format);
    if (!format) {
      Fail("pulse: the stream's sample format cannot be read");
      return;
    }
    try {
      converter_ = std::make_unique<WaveConverter>(*format, spec.channels,
                                                   static_cast<int>(spec.rate), sink_);
    } catch (const std::exception& e) {
      Fail(std::string("pulse: ") + e.what());
    }
  }

  static void OnRead(pa_stream* stream, std::size_t, void* self) {
    static_cast<PulseCapture*>(self)->Read(stream);
  }

  void Read(pa_stream* stream) {
    while (failure_.empty() && pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0) {
        Fail(Failure(pa_context_errno(context_)));
        return;
      }
      if (bytes == 0) {
        return;
      }
      // A hole (data null) is a gap in the source, not sound: skipped.
      if (data != nullptr && ready_) {
        const std::span<const std::uint8_t> samples(static_cast<const std::uint8_t*>(data), bytes);
        if (converter_ != nullptr) {
          converter_->Convert(samples);
        } else {
          sink_(samples);
        }
      }
      pa_stream_drop(stream);
    }
  }

  const std::string source_;
  const CaptureFormat format_;
  const Sink sink_;
  const std::atomic<bool>& stop_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::unique_ptr<WaveConverter> converter_;
  bool contextReady_ = false;
  bool ready_ = false;
  std::string failure_;
};

}  // namespace

std::unique_ptr<CaptureBackend> MakePulseCapture(const std::string& source, CaptureFormat format,
                                                 CaptureBackend::Sink sink,
                                                 const std::atomic<bool>& stop) {
  return std::make_unique<PulseCapture>(source, format, std::move(sink), stop);
}

extern const InputKind kPulseInput = {
    .name = "pulse",
    .forms = "pulse pulse:SOURCE",
    .help =
        "pulse: the default source of the PulseAudio or PipeWire sound server; "
        "pulse:SOURCE: one of its sources",
    .choices = "pulse pulse:",
    .parse = &ParseDeviceName,
    .describe =
        [](const InputSpec& spec) {
          return spec.name.empty() ? std::string("pulse") : "pulse:" + spec.name;
        },
    .open =
        [](const InputSpec& spec, const InputOpening& with) {
          return MakePulseCapture(spec.name, with.format, with.sink, with.stop);
        },
    .list = &ListPulseSources,
};

}  // namespace orvake
