#include "clips/OnsetEstimator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "clips/RealFft.h"

namespace orvake::clips {

namespace {

using Complex = std::complex<double>;
constexpr double kRate = kClipRateHz;
// The tone is found on transforms padded to 2^15 samples: 0.25 Hz bins.
constexpr std::size_t kToneFft = 32768;
// Each end of the tone's windows is tapered over this share (Tukey window),
// so an echo at the very start of its second counts in full.
constexpr double kToneTaper = 0.1;
// The tone's bin is chosen by the gain of the bins this far either side too
// (2 Hz).
constexpr std::size_t kToneSpreadBins = 8;
constexpr std::array<double, 14> kRiseS = {0.0,   0.001, 0.002, 0.004, 0.008, 0.016, 0.024,
                                           0.032, 0.045, 0.064, 0.08,  0.1,   0.13,  0.16};
// The fit begins this far before the edge leaves the noise, and the onset is
// looked for from this far before it.
constexpr double kFitLeadS = 0.08;
constexpr double kOnsetLeadS = 0.06;
// The edge: where the envelope first passes this share of its peak (over the
// noise), the peak being the highest point within kPeakSearchS after that.
constexpr double kEdgeShare = 0.25;
constexpr double kPeakSearchS = 0.08;
// The smoothings tried, in samples either side (6 to 47 ms), narrowest first.
constexpr std::array<int, 4> kKernelHalves = {48, 96, 192, 384};
// The narrowest smoothing whose envelope stands this far over the noise is
// taken; when none does, the one that stands highest.
constexpr double kClearSnrDb = 18.0;
// A rise this many times the smoothing's half-width is slower than it.
constexpr double kSlowRiseFactor = 1.5;

std::int64_t ToIndex(double seconds) {
  return std::llround(seconds * kRate);
}

// Power per sample of the samples [from, to) at each bin of kToneFft, under
// a Tukey window; zero where the clip has no samples.
std::vector<double> TonePowers(std::span<const double> x, std::int64_t from, std::int64_t to,
                               const RealFft& fft) {
  from = std::max<std::int64_t>(from, 0);
  to = std::min<std::int64_t>(
      {to, static_cast<std::int64_t>(x.size()), from + static_cast<std::int64_t>(kToneFft)});
  std::vector<double> power(kToneFft / 2, 0.0);
  if (to - from < 64) {
    return power;
  }
  const auto length = static_cast<std::size_t>(to - from);
  const double taper = std::max(1.0, kToneTaper * static_cast<double>(length));
  std::vector<double> frame(kToneFft, 0.0);
  double energy = 0.0;
  for (std::size_t i = 0; i < length; ++i) {
    const double edge = std::min(static_cast<double>(i), static_cast<double>(length - 1 - i));
    const double w = edge >= taper ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * edge / taper);
    frame[i] = x[static_cast<std::size_t>(from) + i] * w;
    energy += w * w;
  }
  std::vector<Complex> spectrum;
  fft.Transform(frame, spectrum);
  for (std::size_t i = 0; i < power.size(); ++i) {
    power[i] = std::norm(spectrum[i]) / energy;
  }
  return power;
}

double Median(std::vector<double> v) {
  if (v.empty()) {
    return 0.0;
  }
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

// e^(i a j) for j in [0, count): turned step by step, set afresh from the
// sine and cosine every 256 steps so the rounding cannot grow.
std::vector<Complex> Turns(double a, std::size_t count) {
  std::vector<Complex> turns(count);
  const Complex step = std::polar(1.0, a);
  for (std::size_t j = 0; j < count; ++j) {
    if (j % 256 == 0) {
      turns[j] = std::polar(1.0, a * static_cast<double>(j));
    } else {
      const Complex& p = turns[j - 1];
      turns[j] = {p.real() * step.real() - p.imag() * step.imag(),
                  p.real() * step.imag() + p.imag() * step.real()};
    }
  }
  return turns;
}

Complex Times(const Complex& x, const Complex& y) {
  return {x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real()};
}

// out[i - from] = sum over k of w[k] z[i + k] for i in [from, to), z zero
// outside its span, w the Hann kernel 0.5 + 0.5 cos(pi k / (h + 1)), |k| <= h,
// normalised to a sum of 1. Running sums of z and of z turned by +-pi/(h+1)
// a sample give each point in constant time, whatever h.
void HannSmooth(std::span<const Complex> z, int h, std::int64_t from, std::int64_t to,
                std::vector<Complex>& out) {
  const auto n = static_cast<std::int64_t>(z.size());
  const double a = std::numbers::pi / (h + 1);
  double kernelSum = 0.0;
  for (int k = -h; k <= h; ++k) {
    kernelSum += 0.5 + 0.5 * std::cos(a * k);
  }
  const std::int64_t lo = std::clamp<std::int64_t>(from - h, 0, n);
  const std::int64_t hi = std::clamp<std::int64_t>(to + h + 1, lo, n);
  const auto size = static_cast<std::size_t>(hi - lo + 1);
  std::vector<Complex> plain(size), up(size), down(size);
  // The turns' origin: the first sample either summed or smoothed.
  const std::int64_t origin = std::min(lo, from);
  const std::vector<Complex> turns =
      Turns(a, static_cast<std::size_t>(std::max(hi, to) - origin + 1));
  for (std::int64_t m = lo; m < hi; ++m) {
    const auto j = static_cast<std::size_t>(m - lo);
    const Complex& turn = turns[static_cast<std::size_t>(m - origin)];
    plain[j + 1] = plain[j] + z[static_cast<std::size_t>(m)];
    up[j + 1] = up[j] + Times(turn, z[static_cast<std::size_t>(m)]);
    down[j + 1] = down[j] + Times(std::conj(turn), z[static_cast<std::size_t>(m)]);
  }
  out.assign(static_cast<std::size_t>(std::max<std::int64_t>(to - from, 0)), 0.0);
  for (std::int64_t i = from; i < to; ++i) {
    const auto b = static_cast<std::size_t>(std::clamp<std::int64_t>(i - h, lo, hi) - lo);
    const auto e = static_cast<std::size_t>(std::clamp<std::int64_t>(i + h + 1, lo, hi) - lo);
    const Complex& turn = turns[static_cast<std::size_t>(i - origin)];
    const Complex sum =
        0.5 * (plain[e] - plain[b]) +
        0.25 * (Times(std::conj(turn), up[e] - up[b]) + Times(turn, down[e] - down[b]));
    out[static_cast<std::size_t>(i - from)] = sum / kernelSum;
  }
}

struct EdgeFit {
  std::int64_t index = 0;  // the onset's sample
  double errorMs = 0.0;
  double snrDb = 0.0;
  double riseS = 0.0;  // the rise time of the best fit
};

// The edge fitted on the envelope smoothed by a Hann kernel of `h` samples
// either side.
std::optional<EdgeFit> FitEdge(std::span<const Complex> mixed, int h, std::int64_t echoIndex,
                               std::int64_t lookBack) {
  const auto n = static_cast<std::int64_t>(mixed.size());
  const std::int64_t last = std::min(n - h, echoIndex + ToIndex(1.0) + ToIndex(kPeakSearchS));
  if (last <= h) {
    return std::nullopt;
  }
  std::vector<double> power(static_cast<std::size_t>(last), 0.0);
  std::vector<Complex> smooth;
  HannSmooth(mixed, h, h, last, smooth);
  for (std::int64_t i = h; i < last; ++i) {
    power[static_cast<std::size_t>(i)] = std::norm(smooth[static_cast<std::size_t>(i - h)]);
  }
  const std::int64_t searchFrom = std::max<std::int64_t>(h, echoIndex - lookBack);
  const std::int64_t searchTo = std::min<std::int64_t>(last, echoIndex + ToIndex(1.0));
  if (searchTo <= searchFrom) {
    return std::nullopt;
  }

  // The noise: the envelope's power before the look-back (exponentially
  // distributed: its mean is the median / ln 2), else the lowest tenth of
  // the search range.
  double noise = 0.0;
  if (searchFrom - h > 2 * h + ToIndex(0.2)) {
    noise = Median({power.begin() + 2 * h, power.begin() + (searchFrom - h)}) / std::numbers::ln2;
  } else {
    std::vector<double> v(power.begin() + searchFrom, power.begin() + searchTo);
    const auto tenth = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 10);
    std::nth_element(v.begin(), tenth, v.end());
    noise = *tenth / 0.105;
  }
  noise = std::max(noise, 1e-12);

  // The edge: back from the highest point to where the envelope first
  // stands kEdgeShare of it over the noise, so a spike of noise before the
  // echo is no edge.
  const auto highest = std::max_element(power.begin() + searchFrom, power.begin() + searchTo);
  const double peakAll = *highest;
  std::int64_t cross = highest - power.begin();
  while (cross > searchFrom &&
         power[static_cast<std::size_t>(cross - 1)] >= noise + kEdgeShare * (peakAll - noise)) {
    --cross;
  }
  const std::int64_t peakTo = std::min<std::int64_t>(last, cross + ToIndex(kPeakSearchS));
  const std::int64_t peak =
      std::max_element(power.begin() + cross, power.begin() + peakTo) - power.begin();
  std::int64_t quiet = cross;
  while (quiet > h && power[static_cast<std::size_t>(quiet)] > 2.0 * noise) {
    --quiet;
  }
  const std::int64_t fitFrom = std::max<std::int64_t>(h, quiet - ToIndex(kFitLeadS) - h);
  const std::int64_t t0From = std::max<std::int64_t>(fitFrom, quiet - ToIndex(kOnsetLeadS) - h);
  const std::int64_t t0To = cross;
  // The peak's height over the noise, averaged over the kernel.
  double top = 0.0;
  int topCount = 0;
  for (std::int64_t i = std::max(fitFrom, peak - h / 2); i <= std::min(last - 1, peak + h / 2);
       ++i) {
    top += power[static_cast<std::size_t>(i)];
    ++topCount;
  }
  top = std::max(top / topCount - noise, 1e-12);

  // The echo's decay after its peak: where its amplitude has fallen to 1/e.
  double decaySamples = std::numeric_limits<double>::infinity();
  for (std::int64_t i = peak; i < last; ++i) {
    if (power[static_cast<std::size_t>(i)] - noise < top * std::exp(-2.0)) {
      decaySamples = static_cast<double>(i - peak);
      break;
    }
  }

  // Fit the envelope's amplitude, sqrt(A^2 g + noise), g the smoothed rise
  // squared, A set by the peak: in amplitude the noise is about the same
  // all along the edge, so its foot counts as much as its top.
  std::vector<double> amplitude(static_cast<std::size_t>(peak - fitFrom + 1));
  for (std::int64_t i = fitFrom; i <= peak; ++i) {
    amplitude[static_cast<std::size_t>(i - fitFrom)] =
        std::sqrt(power[static_cast<std::size_t>(i)]);
  }
  const double floorAmplitude = std::sqrt(noise);
  const std::int64_t span = peak - t0From + h + 1;
  std::vector<double> rss(static_cast<std::size_t>(t0To - t0From + 1),
                          std::numeric_limits<double>::infinity());
  std::vector<double> rssRise(rss.size(), 0.0);
  std::vector<double> model(static_cast<std::size_t>(span + h + 1));
  std::vector<Complex> shape(static_cast<std::size_t>(span + h + 1));
  std::vector<Complex> smoothShape;
  // The envelope changes little within a sixteenth of the kernel: the fit
  // looks at every stride-th sample of it.
  const std::int64_t stride = std::max(1, h / 16);
  // Onsets are tried every half stride: finer than a broad smoothing can pin.
  const std::int64_t t0Step = std::max<std::int64_t>(1, stride / 2);
  for (double rise : kRiseS) {
    // model[d + h]: the smoothed rise d samples after the onset, squared.
    for (std::size_t t = 0; t < shape.size(); ++t) {
      shape[t] = (rise == 0.0 ? 1.0 : 1.0 - std::exp(-static_cast<double>(t) / (rise * kRate))) *
                 std::exp(-static_cast<double>(t) / decaySamples);
    }
    // The shape is zero before the onset (d < 0).
    HannSmooth(shape, h, -h, span + 1, smoothShape);
    for (std::int64_t d = -h; d <= span; ++d) {
      model[static_cast<std::size_t>(d + h)] =
          std::norm(smoothShape[static_cast<std::size_t>(d + h)]);
    }
    for (std::int64_t t0 = t0From; t0 <= t0To; t0 += t0Step) {
      const double atPeak = model[static_cast<std::size_t>(peak - t0 + h)];
      if (atPeak <= 0.0) {
        continue;
      }
      const double scale = top / atPeak;
      double r = 0.0;
      for (std::int64_t i = fitFrom; i <= peak; i += stride) {
        const double g = i - t0 < -h ? 0.0 : model[static_cast<std::size_t>(i - t0 + h)];
        const double e = amplitude[static_cast<std::size_t>(i - fitFrom)] -
                         (g > 0.0 ? std::sqrt(scale * g + noise) : floorAmplitude);
        r += e * e;
      }
      const auto at = static_cast<std::size_t>(t0 - t0From);
      if (r < rss[at]) {
        rss[at] = r;
        rssRise[at] = rise;
      }
    }
  }
  const auto bestAt = std::min_element(rss.begin(), rss.end());
  const std::int64_t onsetIndex = t0From + (bestAt - rss.begin());
  // The error: the onsets whose fit is within one independent sample's
  // worth of the best (the envelope's samples are correlated over the kernel).
  const double independent = std::max(1.0, static_cast<double>(peak - fitFrom + 1) / h);
  const double within = *bestAt * (1.0 + 1.0 / independent);
  std::int64_t lo = onsetIndex;
  std::int64_t hi = onsetIndex;
  for (std::size_t i = 0; i < rss.size(); ++i) {
    if (rss[i] <= within) {
      lo = std::min(lo, t0From + static_cast<std::int64_t>(i));
      hi = std::max(hi, t0From + static_cast<std::int64_t>(i));
    }
  }
  EdgeFit fit;
  fit.index = onsetIndex;
  fit.errorMs = std::max(0.5, 1000.0 * static_cast<double>(hi - lo) / 2.0 / kRate);
  fit.snrDb = 10.0 * std::log10(top / noise);
  fit.riseS = rssRise[static_cast<std::size_t>(bestAt - rss.begin())];
  return fit;
}

}  // namespace

std::optional<Onset> EstimateOnset(std::span<const std::uint8_t> samples, Instant firstSample,
                                   Instant echoStart, int bandLowHz, int bandHighHz) {
  const auto n = static_cast<std::int64_t>(samples.size());
  if (n == 0 || bandHighHz < bandLowHz) {
    return std::nullopt;
  }
  std::vector<double> x(samples.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<double>(samples[i]) - 128.0;
  }
  const double startS = std::chrono::duration<double>(echoStart - firstSample).count();
  const std::int64_t echoIndex = ToIndex(startS);
  const std::int64_t lookBack = ToIndex(kOnsetLookBackS);

  // The tone: the bin of the band that gained most in the threshold second.
  const RealFft fft(kToneFft);
  const std::vector<double> echoPowers =
      TonePowers(x, echoIndex - lookBack, echoIndex + ToIndex(1.0 + kPeakSearchS), fft);
  const std::vector<double> quietPowers = TonePowers(x, 0, echoIndex - lookBack, fft);
  const double binHz = kRate / static_cast<double>(kToneFft);
  const auto lowBin = static_cast<std::size_t>(std::ceil(bandLowHz / binHz));
  const auto highBin =
      std::min(static_cast<std::size_t>(std::floor(bandHighHz / binHz)), echoPowers.size() - 1);
  // The gain summed over kToneSpreadBins either side: a short echo spreads
  // its power over several bins, where the noise of one bin alone can
  // outshine it.
  const auto gainAt = [&](std::size_t b) {
    double sum = 0.0;
    for (std::size_t c = b > kToneSpreadBins ? b - kToneSpreadBins : 0;
         c <= std::min(b + kToneSpreadBins, echoPowers.size() - 1); ++c) {
      sum += echoPowers[c] - quietPowers[c];
    }
    return sum;
  };
  std::size_t toneBin = lowBin;
  double gained = -std::numeric_limits<double>::infinity();
  for (std::size_t b = lowBin; b <= highBin; ++b) {
    const double gain = gainAt(b);
    if (gain > gained) {
      gained = gain;
      toneBin = b;
    }
  }
  // Within the spread, the bin that gained most itself.
  const std::size_t spreadFrom = toneBin > kToneSpreadBins ? toneBin - kToneSpreadBins : 0;
  const std::size_t spreadTo = std::min(toneBin + kToneSpreadBins, highBin);
  for (std::size_t b = spreadFrom, best = toneBin; b <= spreadTo; ++b) {
    if (echoPowers[b] - quietPowers[b] > echoPowers[best] - quietPowers[best]) {
      best = b;
      toneBin = b;
    }
  }
  const double toneHz = static_cast<double>(toneBin) * binHz;

  // Mixed down as far as any smoothing looks.
  const auto mixedLength = static_cast<std::size_t>(std::clamp<std::int64_t>(
      echoIndex + ToIndex(1.0 + kPeakSearchS) + 2 * kKernelHalves.back() + 1, 0, n));
  const std::vector<Complex> turns = Turns(-2.0 * std::numbers::pi * toneHz / kRate, mixedLength);
  std::vector<Complex> mixed(mixedLength);
  for (std::size_t i = 0; i < mixed.size(); ++i) {
    mixed[i] = x[i] * turns[i];
  }
  // The narrowest smoothing that stands clearly over the noise, or else the
  // one that stands highest; but a rise slower than a broader smoothing
  // loses nothing to it and gains strength, so the broadest of those that
  // are still sharper than the rise they find is preferred.
  std::optional<Onset> best;
  bool clear = false;
  for (int h : kKernelHalves) {
    const std::optional<EdgeFit> fit = FitEdge(mixed, h, echoIndex, lookBack);
    if (!fit || fit->snrDb < kOnsetMinSnrDb) {
      continue;
    }
    const Onset onset{SampleInstant(firstSample, fit->index), fit->errorMs, toneHz, fit->snrDb};
    const bool sharper = fit->riseS * kRate >= kSlowRiseFactor * h;
    if (!best || (clear && sharper) || (!clear && onset.snrDb > best->snrDb)) {
      best = onset;
    } else if (clear) {
      break;
    }
    clear = clear || onset.snrDb >= kClearSnrDb;
  }
  if (best) {
    return best;
  }
  return std::nullopt;
}

}  // namespace orvake::clips
