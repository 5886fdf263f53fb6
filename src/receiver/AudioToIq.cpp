/*
 * Turns blocks of 8-bit audio into packed I/Q bytes. Put centres and scales the samples, makes
 * them complex with the Hilbert filter and resamples them; Write then rotates each result by the
 * current offset and packs it in the chosen layout. The filter, the resampler, the phase and the
 * count of pairs live in Impl and carry over between calls, so successive blocks must come in
 * order and form one continuous signal.
 */
#include "receiver/AudioToIq.h"

// liquid.h takes std::complex as its complex type when <complex> comes first.
#include <complex>

#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace orvake {

namespace {

using Complex = std::complex<float>;
constexpr unsigned kHilbertHalfLength = 40;
constexpr float kStopBandDb = 80.0f;

}  // namespace

struct AudioToIq::Impl {
  Impl(IqLayout l, int rate, double offset, double drift)
      : layout(l), rateHz(rate), offsetHz(offset), driftHzPerHour(drift) {
    // Checked before the liquid objects exist: a constructor that throws gets no destructor call,
    // so they would leak.
    if (rate < IqReceiver::kMinRateHz || rate > IqReceiver::kMaxRateHz) {
      throw Error("the I/Q rate must be " + std::to_string(IqReceiver::kMinRateHz) + " to " +
                  std::to_string(IqReceiver::kMaxRateHz) + " samples/s");
    }
    hilbert = firhilbf_create(kHilbertHalfLength, kStopBandDb);
    ratio = static_cast<double>(rate) / IqReceiver::kAudioRateHz;
    resampler = msresamp_crcf_create(static_cast<float>(ratio), kStopBandDb);
    // IqReceiver multiplies by sqrt(rate / 8192) and the recording's 127
    // steps are its full scale; the analytic signal of a cosine of
    // amplitude A has amplitude A.
    scale = 1.0 / (127.0 * std::sqrt(ratio));
  }
  ~Impl() {
    firhilbf_destroy(hilbert);
    msresamp_crcf_destroy(resampler);
  }

  void Write(Complex z, std::string& out) {
    // Pairs written over the rate give seconds, and over 3600 hours: with a drift of 36 Hz per
    // hour, the offset has moved by 1 Hz after 100 s.
    const double hz = offsetHz + driftHzPerHour * static_cast<double>(written) / rateHz / 3600.0;
    const std::complex<double> rotated =
        std::complex<double>(z.real(), z.imag()) * std::polar(1.0, 2 * std::numbers::pi * phase);
    // The phase is summed step by step, because multiplying the drifting frequency by the elapsed
    // time would count the drift twice.
    phase += hz / rateHz;
    // Dropping whole turns keeps the fraction precise in long runs; floor also handles negative
    // offsets, as -0.25 becomes 0.75.
    phase -= std::floor(phase);
    ++written;
    const double i = rotated.real();
    const double q = rotated.imag();
    switch (layout) {
      case IqLayout::kCu8:
        // Here -1 gives 0 and 1 gives 255, the inverse of IqReceiver's unpacking; anything beyond
        // is clipped, not wrapped.
        out.push_back(static_cast<char>(std::clamp(std::lround(127.5 + 127.5 * i), 0L, 255L)));
        out.push_back(static_cast<char>(std::clamp(std::lround(127.5 + 127.5 * q), 0L, 255L)));
        break;
      case IqLayout::kCs8:
        // Full scale is 128, so an input of exactly 1 is clipped to 127, while -1 fits as -128.
        out.push_back(static_cast<char>(std::clamp(std::lround(128 * i), -128L, 127L)));
        out.push_back(static_cast<char>(std::clamp(std::lround(128 * q), -128L, 127L)));
        break;
      case IqLayout::kCs16le:
        for (const double v : {i, q}) {
          const auto s =
              static_cast<std::int16_t>(std::clamp(std::lround(32768 * v), -32768L, 32767L));
          out.push_back(static_cast<char>(s & 0xFF));
          out.push_back(static_cast<char>((s >> 8) & 0xFF));
        }
        break;
      case IqLayout::kCf32le:
        for (const double v : {i, q}) {
          // Floats are not clipped: values beyond 1 pass through.
          const auto f = static_cast<float>(v);
          char b[4];
          std::memcpy(b, &f, 4);
          out.append(b, 4);
        }
        break;
    }
  }

  const IqLayout layout;
  const int rateHz;
  const double offsetHz;
  const double driftHzPerHour;
  double ratio = 1.0;
  double scale = 1.0;
  double phase = 0.0;  // in turns
  // Counts output pairs, not audio samples; it is the clock of the drift.
  std::uint64_t written = 0;
  firhilbf hilbert = nullptr;
  msresamp_crcf resampler = nullptr;
  std::vector<Complex> analytic;
  std::vector<Complex> resampled;
};

AudioToIq::AudioToIq(IqLayout layout, int rateHz, double offsetHz, double driftHzPerHour)
    : impl_(std::make_unique<Impl>(layout, rateHz, offsetHz, driftHzPerHour)) {}

AudioToIq::~AudioToIq() = default;

void AudioToIq::Put(std::span<const std::uint8_t> audio, std::string& out) {
  Impl& m = *impl_;
  m.analytic.resize(audio.size());
  for (std::size_t i = 0; i < audio.size(); ++i) {
    Complex z;
    firhilbf_r2c_execute(m.hilbert, static_cast<float>((audio[i] - 128.0) * m.scale), &z);
    // Its real part is the input (delayed): a cosine's amplitude is kept.
    m.analytic[i] = z;
  }
  // The resampler is not told the buffer's size, so there must be room for the most it can make:
  // about twice the expected count plus a margin. A ratio of 16 and 1024 samples give 32778 places
  // for some 16384 results.
  m.resampled.resize(static_cast<std::size_t>(std::ceil(2.0 + 2.0 * m.ratio * audio.size())) + 8);
  unsigned made = 0;
  msresamp_crcf_execute(m.resampler, m.analytic.data(), static_cast<unsigned>(audio.size()),
                        m.resampled.data(), &made);
  out.reserve(out.size() + made * IqPairBytes(m.layout));
  for (unsigned k = 0; k < made; ++k) {
    m.Write(m.resampled[k], out);
  }
}

double AudioToIq::OffsetHzNow() const {
  // Must stay the same formula as in Write, which uses it for the next pair.
  return impl_->offsetHz +
         impl_->driftHzPerHour * static_cast<double>(impl_->written) / impl_->rateHz / 3600.0;
}

}  // namespace orvake
