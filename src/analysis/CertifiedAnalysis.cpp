#include "analysis/CertifiedAnalysis.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>

#include "fourier/Ext64.h"
#include "fourier/RoundedMath.h"
#include "spectrum/ColourSteps.h"
#include "spectrum/EchoLevel.h"

#include "text/Texts.h"

namespace orvake {

// How far the fast power may lie from the exact one
// ---------------------------------------------------
// x[0..N-1] (N = 4096) are the block's samples, the same doubles for both
// transforms; X is their true discrete Fourier transform. The exact road
// computes the power of bin k (0 < k < N/2) as (|Xe[k]|^2 + |Xe[N-k]|^2) / N
// from its computed transform Xe; the fast road as 2 |Xf[k]|^2 / N from the
// real-input transform Xf. For real x, |X[N-k]| = |X[k]|, so both estimate
// the same true power 2 |X[k]|^2 / N.
//
// Transform error. Higham, "Accuracy and Stability of Numerical Algorithms"
// (2nd ed., SIAM 2002), Theorem 24.2: a radix-2 Cooley-Tukey FFT of length
// N = 2^L whose computed weights w^ satisfy |w^ - w| <= mu gives
//     ||y^ - y||_2 <= L eta / (1 - L eta) * ||y||_2,
//     eta = mu + gamma_4 (sqrt 2 + mu),  gamma_4 = 4u / (1 - 4u),
// in the standard model of arithmetic with unit roundoff u. Each single bin's
// error is at most the 2-norm of the whole error vector, and by Parseval
// ||y||_2 = sqrt(N) ||x||_2. So every bin of a transform is within
//     a = eps * sqrt(N) * ||x||_2,   eps = L eta / (1 - L eta),
// of the true value.
//
// The exact transform (fourier/TFastFourier) is such a radix-2 FFT. Each
// stored value is an extended expression rounded once to double, so each
// butterfly operation obeys the model with u' = u (1 + 2^-10) < 2u,
// u = 2^-53; we use 2u. Its weights come from the recurrence
// w[m+1] = w[m] + w[m] (wpr + i wpi), started at w[0] = 1: wpr and wpi are
// within 2u |e^(i theta) - 1| of their true values, each step is rounded to
// double (error below 2u), and |1 + c| = 1 lets errors add rather than grow,
// so after m steps |w^[m] - w[m]| <= (6m + 4) u, plus pi u from rounding
// theta. The longest run is m = N/2 = 2048 steps: mu <= 12300 u. We take
// mu = 2^15 u.
//
// The fast transform (FFTW 3, double) computes its twiddle factors to within
// a few ulps and runs Cooley-Tukey passes of fixed-size codelets plus one
// post-processing pass for real input, each output a tree of at most L + 1
// levels of multiply-adds. We use Higham's bound with mu = 8u, L + 1 levels,
// and a factor of 100 over it for the codelets' and the real-input pass's
// different operation counts. (FFTW's own accuracy measurements, Frigo and
// Johnson, "The Design and Implementation of FFTW3", Proc. IEEE 93(2), 2005,
// show rms errors of order u sqrt(log N); the allowance here is far above.)
//
// Power error. With r = |Xf[k]| (known) and the true |X[k]| <= r + af:
//   | |Xf|^2 - |X|^2 | = | |Xf| - |X| | (|Xf| + |X|) <= af (2r + af),
//   | |Xe[j]|^2 - |X[j]|^2 | <= ae (2(r + af) + ae)   for j = k, N-k.
// So |fast - exact| <= (2/N) [af (2r + af) + ae (2r + 2af + ae)] = E0, before
// the rounding of the power formulas: the fast one (two squares, a sum, a
// product, each rounded in double) is within 4u of its value, the exact one
// (an extended sum rounded to double, divided, rounded again) within 3u of
// its. The bound used is twice the sum of these terms:
//   E = 2 (E0 + 4u P + 3u (P + E0)),   P the fast power.
//
// Decisions. The road turns a power into output only through functions that
// do not decrease as the power grows: the colour index (round half to even,
// then thresholds), the running maximum of the pair and of the band, the band
// level (division, log, multiplication, each monotone), its truncation and
// its one-decimal text. So when such a function gives the same result at both
// ends of [P - E, P + E], it gives that result for the exact power too.

namespace {

constexpr int kN = kBlockSamples;
constexpr int kLevels = 12;  // log2(4096)
constexpr double kU = 0x1p-53;

double Eps(double u, double mu, double levels, double allowance) {
  const double gamma4 = 4 * u / (1 - 4 * u);
  const double eta = mu + gamma4 * (std::sqrt(2.0) + mu);
  return allowance * levels * eta / (1 - levels * eta);
}

const double kEpsExact = Eps(2 * kU, 0x1p15 * kU, kLevels, 1.0);
const double kEpsFast = Eps(kU, 8 * kU, kLevels + 1, 100.0);

// FFTW's planner keeps global state: plans are made and destroyed under this
// lock; executing a plan on the analyser's own arrays needs none.
std::mutex& PlannerMutex() {
  static std::mutex m;
  return m;
}

// The colour index is the same for every power in [lo, hi].
bool SameColour(double lo, double hi) {
  return LevelToColourIndex(lo) == LevelToColourIndex(hi);
}

}  // namespace

struct FastAnalyser::Plan {
  double* in = nullptr;
  fftw_complex* out = nullptr;
  fftw_plan plan = nullptr;
};

FastAnalyser::FastAnalyser() : plan_(new Plan) {
  std::lock_guard lock(PlannerMutex());
  plan_->in = fftw_alloc_real(kN);
  plan_->out = fftw_alloc_complex(kN / 2 + 1);
  if (plan_->in != nullptr && plan_->out != nullptr) {
    // FFTW_ESTIMATE: the same plan, so the same powers, on every run.
    plan_->plan = fftw_plan_dft_r2c_1d(kN, plan_->in, plan_->out, FFTW_ESTIMATE);
  }
  if (plan_->plan == nullptr) {
    fftw_free(plan_->in);
    fftw_free(plan_->out);
    delete plan_;
    throw std::bad_alloc();
  }
}

FastAnalyser::~FastAnalyser() {
  std::lock_guard lock(PlannerMutex());
  fftw_destroy_plan(plan_->plan);
  fftw_free(plan_->in);
  fftw_free(plan_->out);
  delete plan_;
}

void FastAnalyser::Analyse(std::span<const std::uint8_t> block, int gain, FastSpectrum& out,
                           double boundScale) {
  // A block holds at most 256 distinct sample values: each is converted once,
  // and the energy and the level are summed over the value counts, in integer
  // and extended arithmetic, instead of over the 4096 samples.
  std::array<std::int32_t, 256> counts{};
  for (int i = 0; i < kN; ++i)
    ++counts[block[static_cast<std::size_t>(i)]];
  std::array<double, 256> value{};
  long double energy = 0.0L;
  std::int64_t deviationSum = 0;
  for (int v = 0; v < 256; ++v) {
    if (counts[static_cast<std::size_t>(v)] == 0)
      continue;
    const double xv = BlockSample(static_cast<std::uint8_t>(v), gain);
    value[static_cast<std::size_t>(v)] = xv;
    energy += static_cast<long double>(xv) * xv * counts[static_cast<std::size_t>(v)];
    deviationSum += static_cast<std::int64_t>(v >= 128 ? v - 128 : 128 - v) *
                    counts[static_cast<std::size_t>(v)];
  }
  double* const x = plan_->in;
  for (int i = 0; i < kN; ++i)
    x[i] = value[block[static_cast<std::size_t>(i)]];
  // The level as BlockLevel computes it from the same deviation sum.
  out.spectrum.level = static_cast<std::int32_t>((deviationSum * 100 / 16384) / 2);
  fftw_execute(plan_->plan);

  // ||y||_2 = sqrt(N) ||x||_2, nudged up for the rounding of the sum.
  const double normY = std::sqrt(static_cast<double>(energy * kN)) * (1 + 1e-9);
  const double ae = kEpsExact * normY;
  const double af = kEpsFast * normY;
  const fftw_complex* const y = plan_->out;
  for (int j = 0; j < kPeakBins; ++j) {
    const int k = kFirstPeakBin + j;
    const double re = y[k][0];
    const double im = y[k][1];
    const double sq = re * re + im * im;
    const double p = sq * (2.0 / kN);
    const double r = std::sqrt(sq) * (1 + 4 * kU);
    const double e0 = (2.0 / kN) * (af * (2 * r + af) + ae * (2 * r + 2 * af + ae));
    out.spectrum.powers[static_cast<std::size_t>(j)] = p;
    out.bound[static_cast<std::size_t>(j)] = boundScale * 2 * (e0 + 4 * kU * p + 3 * kU * (p + e0));
  }
}

// The decisions of one pair, as the road makes them:
// - the column after the first block: colour of max(0, p1) for every bin
//   (saved as it is when a ten-minute save falls between the two blocks);
// - the column after the second: colour of the pair maximum max(0, p1, p2);
// - the detector: the band maximum over first..last (the first bin strictly
//   above all before it and above 0), its level, the truncation d that draws
//   the echo line and decides the count, the level to one decimal.
// When an echo log is written, a second whose d may reach the echo threshold
// is never certified: the log keeps the highest level of an echo's seconds, a
// comparison across seconds that no single pair can settle, so such seconds
// take the exact transform and their levels are the exact road's own. Without
// the log, the level and the bin reach no output beyond d.
bool CertifyPair(const FastSpectrum& first, const FastSpectrum* second, DetectorBand band) {
  std::array<double, kPeakBins> pairLo{};
  std::array<double, kPeakBins> pairHi{};
  for (std::size_t j = 0; j < static_cast<std::size_t>(kPeakBins); ++j) {
    const double p1 = first.spectrum.powers[j];
    const double e1 = first.bound[j];
    double lo = std::max(0.0, p1 - e1);
    double hi = std::max(0.0, p1 + e1);
    if (!SameColour(lo, hi))
      return false;
    if (second != nullptr) {
      const double p2 = second->spectrum.powers[j];
      const double e2 = second->bound[j];
      lo = std::max(lo, p2 - e2);
      hi = std::max(hi, p2 + e2);
      if (!SameColour(lo, hi))
        return false;
    }
    pairLo[j] = lo;
    pairHi[j] = hi;
  }
  if (second == nullptr)
    return true;

  const int firstBin = std::max(band.first, 0);
  const int lastBin = std::min(band.last, kPeakBins - 1);
  double bandLo = 0.0;
  double bandHi = 0.0;
  int best = -1;  // the bin with the highest lower end, the first of equals
  for (int i = firstBin; i <= lastBin; ++i) {
    const auto u = static_cast<std::size_t>(i);
    if (pairLo[u] > bandLo) {
      bandLo = pairLo[u];
      best = i;
    }
    bandHi = std::max(bandHi, pairHi[u]);
  }
  if (bandHi > 0.0) {
    // The band maximum's bin is settled only if it lies above 0 and every
    // other bin stays below it (bins after it may equal it: a later bin wins
    // only when strictly higher).
    if (best < 0)
      return false;
    for (int i = firstBin; i <= lastBin; ++i) {
      if (i == best)
        continue;
      const double other = pairHi[static_cast<std::size_t>(i)];
      if (i < best ? !(other < bandLo) : !(other <= bandLo))
        return false;
    }
  }
  // bandHi == 0: every bin is exactly 0, no bin is chosen and the level is
  // BandLevel(0) on both roads.
  const double levelLo = BandLevel(bandLo);
  const double levelHi = BandLevel(bandHi);
  const std::int32_t d = WholeLevel(levelHi);
  if (WholeLevel(levelLo) != d || (band.echoLog && d >= band.thresholdDb))
    return false;
  OneDecimalBuffer a;
  OneDecimalBuffer b;
  return OneDecimal(levelLo, a) == OneDecimal(levelHi, b);
}

namespace {

bool Reaches(double power, int level) {
  return WholeLevel(BandLevel(power)) >= level;
}

// The lowest positive double whose whole band level is at least `level`;
// +inf when no finite one reaches it. The level truncates toward zero, so
// level k >= 1 begins where the band level, rounded to double, reaches k, and
// level k <= 0 just above k - 1. The power whose true level lies half a
// double's spacing from there is close to the answer; a search over the
// doubles around it, asking BandLevel itself, finds the exact one.
double LowestPowerReaching(int level) {
  constexpr double kLowest = std::numeric_limits<double>::denorm_min();
  constexpr double kHighest = std::numeric_limits<double>::max();
  if (Reaches(kLowest, level))
    return kLowest;
  if (!Reaches(kHighest, level))
    return std::numeric_limits<double>::infinity();
  const double edge = level >= 1 ? level : level - 1.0;
  const double half =
      (std::nextafter(std::fabs(edge), kHighest) - std::fabs(edge)) / 2 * (level >= 1 ? -1 : 1);
  // 10^(x/10 + 1) in the extended format, through the correctly rounded
  // exponential (the same guess on every processor).
  static const Ext64 kLnTen = RoundedLog(Ext64(10));
  const Ext64 x = Ext64(edge) + Ext64(half);
  const double guess = std::clamp(
      static_cast<double>(RoundedExp((x / Ext64(10) + Ext64(1)) * kLnTen)), kLowest, kHighest);

  // Positive doubles are ordered as their bit patterns. Bracket the answer
  // in (below, at] with steps that double, then halve the bracket.
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  const auto value = [](std::uint64_t b) { return std::bit_cast<double>(b); };
  const std::uint64_t lowest = bits(kLowest);    // known not to reach
  const std::uint64_t highest = bits(kHighest);  // known to reach
  std::uint64_t below = bits(guess);
  std::uint64_t at = below;
  std::uint64_t step = 1;
  if (Reaches(guess, level)) {
    do {
      at = below;
      below = at - lowest > step ? at - step : lowest;
      step *= 2;
    } while (below != lowest && Reaches(value(below), level));
  } else {
    do {
      below = at;
      at = highest - below > step ? below + step : highest;
      step *= 2;
    } while (at != highest && !Reaches(value(at), level));
  }
  while (at - below > 1) {
    const std::uint64_t mid = below + (at - below) / 2;
    if (Reaches(value(mid), level))
      at = mid;
    else
      below = mid;
  }
  return value(at);
}

}  // namespace

LevelSteps::LevelSteps(int thresholdDb)
    : thresholdDb_(thresholdDb), thresholdPower_(LowestPowerReaching(thresholdDb)) {
  // Levels from just above the lowest positive power's up to the threshold;
  // below the lowest there is no positive power, above the highest finite
  // power's level every step is +inf.
  const std::int32_t lowest = WholeLevel(BandLevel(std::numeric_limits<double>::denorm_min()));
  const std::int32_t highest = WholeLevel(BandLevel(std::numeric_limits<double>::max()));
  const std::int64_t top = std::min<std::int64_t>(thresholdDb, std::int64_t{highest} + 1);
  for (std::int64_t k = std::int64_t{lowest} + 1; k < top; ++k)
    steps_.push_back(LowestPowerReaching(static_cast<int>(k)));
}

bool LevelSteps::SameWholeLevel(double lo, double hi) const {
  // The levels differ exactly when a level begins in (lo, hi]: the last step
  // at or below hi lies above lo.
  const auto above = std::upper_bound(steps_.begin(), steps_.end(), hi);
  return above == steps_.begin() || !(lo < *(above - 1));
}

const LevelSteps& LevelStepsFor(int thresholdDb) {
  static std::mutex mutex;
  static std::map<int, std::unique_ptr<const LevelSteps>> made;
  std::lock_guard lock(mutex);
  std::unique_ptr<const LevelSteps>& steps = made[thresholdDb];
  if (!steps)
    steps = std::make_unique<const LevelSteps>(thresholdDb);
  return *steps;
}

bool CertifyBlock(const FastSpectrum& block, const LevelSteps& steps) {
  const double thresholdPower = steps.ThresholdPower();
  for (std::size_t j = 0; j < static_cast<std::size_t>(kPeakBins); ++j) {
    const double p = block.spectrum.powers[j];
    const double e = block.bound[j];
    const double lo = std::max(0.0, p - e);
    const double hi = std::max(0.0, p + e);
    if (!SameColour(lo, hi))
      return false;
    if (hi == 0.0)
      continue;  // no signal at all: exactly 0 on both roads
    // The band level is not monotone at zero power (0 gives 1 dB, a tiny
    // power far less), so an interval reaching 0 is not settled.
    if (!(lo > 0.0))
      return false;
    if (hi >= thresholdPower || !steps.SameWholeLevel(lo, hi))
      return false;
  }
  return true;
}

bool AnalyseCertifiedBlock(std::span<const std::uint8_t> block, int gain, int thresholdDb,
                           BlockSpectrum& out) {
  if (block.size() < static_cast<std::size_t>(kN))
    return false;
  thread_local FastAnalyser fast;
  thread_local FastSpectrum spectrum;
  // The steps of the last threshold this thread used: a new threshold is
  // looked up (and made) once, not on every block.
  thread_local const LevelSteps* steps = nullptr;
  if (steps == nullptr || steps->ThresholdDb() != thresholdDb)
    steps = &LevelStepsFor(thresholdDb);
  fast.Analyse(block, gain, spectrum);
  if (!CertifyBlock(spectrum, *steps))
    return false;
  out = spectrum.spectrum;
  return true;
}

}  // namespace orvake
