#include "receiver/IqReceiver.h"

// liquid.h takes std::complex as its complex type when <complex> comes first.
#include <complex>
// clang-format off
#include <liquid/liquid.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "error/Error.h"

namespace orvake {

namespace {

using Complex = std::complex<float>;

// The intermediate rate: twice the audio's, so that the band-pass has room
// for its transitions on both sides of the upper sideband.
constexpr int kMidRateHz = 2 * IqReceiver::kAudioRateHz;
constexpr float kStopBandDb = 80.0f;
// The arbitrary-rate resampler: what it keeps (the band-pass takes the
// rest), its filter's half length in input samples and its bank, fine
// enough that the steps of its timing stay far below the stop band.
constexpr double kResamplerCutoffHz = 8000.0;
constexpr unsigned kResamplerHalfLength = 32;
constexpr unsigned kResamplerBank = 1024;
// Width of the band-pass's transitions at each edge of its pass band.
constexpr double kTransitionHz = 180.0;
// Input pairs converted at a time.
constexpr std::size_t kChunkPairs = 8192;

}  // namespace

std::optional<IqLayout> ParseIqLayout(std::string_view name) {
  if (name == "cu8")
    return IqLayout::kCu8;
  if (name == "cs8")
    return IqLayout::kCs8;
  if (name == "cs16le")
    return IqLayout::kCs16le;
  if (name == "cf32le")
    return IqLayout::kCf32le;
  return std::nullopt;
}

const char* IqLayoutName(IqLayout layout) {
  switch (layout) {
    case IqLayout::kCu8:
      return "cu8";
    case IqLayout::kCs8:
      return "cs8";
    case IqLayout::kCs16le:
      return "cs16le";
    case IqLayout::kCf32le:
      return "cf32le";
  }
  return "cu8";
}

std::size_t IqPairBytes(IqLayout layout) {
  switch (layout) {
    case IqLayout::kCu8:
    case IqLayout::kCs8:
      return 2;
    case IqLayout::kCs16le:
      return 4;
    case IqLayout::kCf32le:
      return 8;
  }
  return 2;
}

struct IqReceiver::Impl {
  Impl(IqLayout l, int rate, double shift, AudioSink s)
      : layout(l), rateHz(rate), pairBytes(IqPairBytes(l)), sink(std::move(s)) {
    if (rate < kMinRateHz || rate > kMaxRateHz) {
      throw Error("the I/Q rate must be " + std::to_string(kMinRateHz) + " to " +
                  std::to_string(kMaxRateHz) + " samples/s");
    }
    gain = static_cast<float>(std::sqrt(static_cast<double>(rate) / kAudioRateHz));
    SetShift(shift);
    // Half-band stages down to 32768-65535 samples/s, then the arbitrary
    // rate to kMidRateHz with a fine filter bank.
    while (rate >> (stages + 1) >= 2 * kMidRateHz) {
      ++stages;
    }
    const double lowRateHz = static_cast<double>(rate) / (1 << stages);
    if (stages > 0) {
      halfBands = msresamp2_crcf_create(LIQUID_RESAMP_DECIM, stages, 0.2f, 0.0f, kStopBandDb);
    }
    resampler = resamp_crcf_create(static_cast<float>(kMidRateHz / lowRateHz), kResamplerHalfLength,
                                   static_cast<float>(kResamplerCutoffHz / lowRateHz), kStopBandDb,
                                   kResamplerBank);
    // The band-pass: a Kaiser low-pass half as wide as the pass band, moved
    // up to its centre.
    const double centreHz = (kPassLowHz + kPassHighHz) / 2;
    const double halfWidthHz = (kPassHighHz - kPassLowHz) / 2 + kTransitionHz / 2;
    const unsigned length =
        estimate_req_filter_len(static_cast<float>(kTransitionHz / kMidRateHz), kStopBandDb) | 1u;
    std::vector<float> lowPass(length);
    liquid_firdes_kaiser(length, static_cast<float>(halfWidthHz / kMidRateHz), kStopBandDb, 0.0f,
                         lowPass.data());
    // Unity gain at the centre.
    double sum = 0;
    for (float h : lowPass)
      sum += h;
    std::vector<Complex> bandPass(length);
    const double middle = (length - 1) / 2.0;
    for (unsigned n = 0; n < length; ++n) {
      const double phase = 2 * std::numbers::pi * centreHz / kMidRateHz * (n - middle);
      bandPass[n] = Complex(static_cast<float>(lowPass[n] / sum * std::cos(phase)),
                            static_cast<float>(lowPass[n] / sum * std::sin(phase)));
    }
    decimator = firdecim_cccf_create(2, bandPass.data(), length);
    pairs.resize(kChunkPairs);
    decimating.resize(std::size_t{1} << stages);
    mid.resize(static_cast<std::size_t>(
                   std::ceil(2.0 + 2.0 * kMidRateHz / rate * static_cast<double>(kChunkPairs))) +
               2);
    audio.reserve(mid.size() / 2 + 1);
  }

  ~Impl() {
    if (halfBands != nullptr) {
      msresamp2_crcf_destroy(halfBands);
    }
    resamp_crcf_destroy(resampler);
    firdecim_cccf_destroy(decimator);
  }

  void SetShift(double shift) {
    shiftHz = shift;
    step = std::polar(1.0, -2 * std::numbers::pi * shift / rateHz);
  }

  // Unpacks whole pairs of `bytes` into `pairs`.
  void Unpack(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* p = bytes + i * pairBytes;
      switch (layout) {
        case IqLayout::kCu8:
          pairs[i] = Complex((p[0] - 127.5f) / 127.5f, (p[1] - 127.5f) / 127.5f);
          break;
        case IqLayout::kCs8:
          pairs[i] = Complex(static_cast<std::int8_t>(p[0]) / 128.0f,
                             static_cast<std::int8_t>(p[1]) / 128.0f);
          break;
        case IqLayout::kCs16le: {
          const auto i16 = static_cast<std::int16_t>(p[0] | (p[1] << 8));
          const auto q16 = static_cast<std::int16_t>(p[2] | (p[3] << 8));
          pairs[i] = Complex(i16 / 32768.0f, q16 / 32768.0f);
          break;
        }
        case IqLayout::kCf32le: {
          float iq[2];
          std::memcpy(iq, p, sizeof iq);
          pairs[i] = Complex(iq[0], iq[1]);
          break;
        }
      }
    }
  }

  // Shifts, resamples, filters and passes on the first `count` of `pairs`.
  void Run(std::size_t count) {
    taken += count;
    if (shiftHz != 0.0) {
      for (std::size_t i = 0; i < count; ++i) {
        pairs[i] *= Complex(static_cast<float>(phasor.real()), static_cast<float>(phasor.imag()));
        phasor *= step;
      }
      phasor /= std::abs(phasor);  // keeps its length 1 however long it runs
    }
    // Half-band decimation: 2^stages pairs give one; the pairs left over
    // wait for the next call.
    Complex* low = pairs.data();
    std::size_t lowCount = count;
    if (halfBands != nullptr) {
      const std::size_t factor = std::size_t{1} << stages;
      lowCount = 0;
      std::size_t i = 0;
      while (i < count) {
        const std::size_t take = std::min(factor - waiting, count - i);
        std::copy_n(pairs.data() + i, take, decimating.data() + waiting);
        waiting += take;
        i += take;
        if (waiting == factor) {
          msresamp2_crcf_execute(halfBands, decimating.data(), pairs.data() + lowCount);
          ++lowCount;
          waiting = 0;
        }
      }
    }
    std::size_t made = 0;
    for (std::size_t i = 0; i < lowCount; ++i) {
      unsigned out = 0;
      resamp_crcf_execute(resampler, low[i], mid.data() + held + made, &out);
      made += out;
    }
    const std::size_t ready = held + made;
    audio.clear();
    std::size_t i = 0;
    for (; i + 2 <= ready; i += 2) {
      Complex y;
      firdecim_cccf_execute(decimator, mid.data() + i, &y);
      audio.push_back(y.real() * gain);
    }
    held = ready - i;
    if (held > 0) {
      mid[0] = mid[i];
    }
    if (!audio.empty()) {
      sink(audio);
    }
  }

  const IqLayout layout;
  const int rateHz;
  const std::size_t pairBytes;
  AudioSink sink;
  float gain = 1.0f;
  double shiftHz = 0.0;
  std::complex<double> phasor{1.0, 0.0};
  std::complex<double> step{1.0, 0.0};
  unsigned stages = 0;  // half-band decimations by 2
  msresamp2_crcf halfBands = nullptr;
  resamp_crcf resampler = nullptr;
  firdecim_cccf decimator = nullptr;
  std::vector<Complex> pairs;
  std::vector<Complex> mid;
  std::size_t held = 0;             // mid samples waiting for their partner
  std::vector<Complex> decimating;  // pairs waiting for the half-band stages
  std::size_t waiting = 0;
  std::vector<float> audio;
  std::uint8_t partial[8] = {};
  std::size_t partialBytes = 0;
  std::uint64_t taken = 0;
};

IqReceiver::IqReceiver(IqLayout layout, int inputRateHz, double shiftHz, AudioSink sink)
    : impl_(std::make_unique<Impl>(layout, inputRateHz, shiftHz, std::move(sink))) {}

IqReceiver::~IqReceiver() = default;

void IqReceiver::Receive(std::span<const std::uint8_t> bytes) {
  Impl& m = *impl_;
  // A pair cut by the previous call first.
  while (m.partialBytes > 0 && !bytes.empty()) {
    m.partial[m.partialBytes++] = bytes.front();
    bytes = bytes.subspan(1);
    if (m.partialBytes == m.pairBytes) {
      m.Unpack(m.partial, 1);
      m.partialBytes = 0;
      m.Run(1);
    }
  }
  while (bytes.size() >= m.pairBytes) {
    const std::size_t count = std::min(kChunkPairs, bytes.size() / m.pairBytes);
    m.Unpack(bytes.data(), count);
    m.Run(count);
    bytes = bytes.subspan(count * m.pairBytes);
  }
  for (std::uint8_t b : bytes) {
    m.partial[m.partialBytes++] = b;
  }
}

void IqReceiver::ReceiveComplex(std::span<const float> interleaved) {
  Impl& m = *impl_;
  while (interleaved.size() >= 2) {
    const std::size_t count = std::min(kChunkPairs, interleaved.size() / 2);
    for (std::size_t i = 0; i < count; ++i) {
      m.pairs[i] = Complex(interleaved[2 * i], interleaved[2 * i + 1]);
    }
    m.Run(count);
    interleaved = interleaved.subspan(2 * count);
  }
}

void IqReceiver::SetShiftHz(double shiftHz) {
  impl_->SetShift(shiftHz);
}

double IqReceiver::ShiftHz() const {
  return impl_->shiftHz;
}

std::uint64_t IqReceiver::PairsTaken() const {
  return impl_->taken;
}

IqToWave::IqToWave(IqLayout layout, int inputRateHz, double shiftHz, Sink sink)
    : sink_(std::move(sink)),
      receiver_(layout, inputRateHz, shiftHz, [this](std::span<const float> a) { Put(a); }) {}

void IqToWave::Put(std::span<const float> audio) {
  out_.resize(audio.size());
  for (std::size_t i = 0; i < audio.size(); ++i) {
    const float v = std::round(128.0f + 127.0f * audio[i]);
    out_[i] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
  }
  sink_(out_);
}

}  // namespace orvake
