// The simulated sky as a sound input: the same generator as orvake-simulate,
// played at the pace of the clock.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "audio/CaptureBackend.h"
#include "audio/InputKind.h"
#include "simulate/Sky.h"

namespace orvake {

namespace {

// Samples handed over at a time: 1/16 s, as a sound card's period would be.
constexpr std::int64_t kPieceSamples = 512;
// A shower night: enough bright meteors that echoes come within a minute.
constexpr double kDemoShowerPerHour = 400.0;
constexpr double kDemoNoiseDb = -3.0;
// A thread held up for longer (a suspended process) skips what it missed, as
// a sound card overruns, instead of pouring it out at once.
constexpr std::int64_t kMaxBacklogSamples = 2 * simulate::kSkyRateHz;

double LocalHourNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour + local.tm_min / 60.0 + local.tm_sec / 3600.0;
}

class DemoCapture final : public CaptureBackend {
 public:
  DemoCapture(std::uint64_t seed, Sink sink, const std::atomic<bool>& stop)
      : seed_(seed), sink_(std::move(sink)), stop_(stop), piece_(kPieceSamples) {}

  CaptureResult Open(Clock::time_point) override {
    simulate::SkyOptions options;
    options.seed = seed_;
    options.noiseDb = kDemoNoiseDb;
    options.showerPerHour = kDemoShowerPerHour;
    options.startLocalHour = LocalHourNow();
    options.openingMeteor = true;
    sky_ = std::make_unique<simulate::Sky>(options);
    opened_ = Clock::now();
    sent_ = 0;
    return CaptureResult::Ok();
  }

  CaptureResult Pump(std::chrono::milliseconds wait) override {
    const Clock::time_point until = Clock::now() + wait;
    for (;;) {
      // The sky's sound is due at the pace of the clock since the opening.
      const auto elapsed = Clock::now() - opened_;
      const std::int64_t due =
          std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() *
          simulate::kSkyRateHz / 1'000'000;
      if (due - sent_ > kMaxBacklogSamples) {
        sent_ = due - due % kPieceSamples;
      }
      bool gave = false;
      while (due - sent_ >= kPieceSamples && !stop_) {
        sky_->Render(sent_, piece_);
        sent_ += kPieceSamples;
        sink_(piece_);
        gave = true;
      }
      if (gave || stop_) {
        return CaptureResult::Ok();
      }
      const Clock::time_point next =
          opened_ +
          std::chrono::microseconds((sent_ + kPieceSamples) * 1'000'000 / simulate::kSkyRateHz);
      if (next > until) {
        std::this_thread::sleep_until(until);
        return CaptureResult::Ok();
      }
      std::this_thread::sleep_until(next);
    }
  }

  bool Converting() const override { return false; }

 private:
  std::uint64_t seed_;
  Sink sink_;
  const std::atomic<bool>& stop_;
  std::unique_ptr<simulate::Sky> sky_;
  std::vector<std::uint8_t> piece_;
  Clock::time_point opened_{};
  std::int64_t sent_ = 0;
};

}  // namespace

std::unique_ptr<CaptureBackend> MakeDemoCapture(std::uint64_t seed, CaptureBackend::Sink sink,
                                                const std::atomic<bool>& stop) {
  return std::make_unique<DemoCapture>(seed, std::move(sink), stop);
}

extern const InputKind kDemoInput = {
    .name = "demo",
    .forms = "demo demo:SEED",
    .help =
        "demo[:SEED]: a simulated sky (a shower night), paced in real time, to see the "
        "station work without a receiver",
    .choices = "demo demo:",
    .parse =
        [](std::optional<std::string_view> rest, InputSpec& spec) {
          if (!rest) {
            return true;
          }
          const auto [end, ec] =
              std::from_chars(rest->data(), rest->data() + rest->size(), spec.seed);
          return !rest->empty() && ec == std::errc() && end == rest->data() + rest->size();
        },
    .describe = [](const InputSpec& spec) { return "demo:" + std::to_string(spec.seed); },
    .open =
        [](const InputSpec& spec, const InputOpening& with) {
          return MakeDemoCapture(spec.seed, with.sink, with.stop);
        },
};

}  // namespace orvake
