/*
 * Supplies the stage sines and window weights of the transform, both taken from the RoundedMath
 * functions. StageSines first searches a table built on first use and computes the pair only when
 * the angle step is not in it. CentredWindowWeights evaluates the window formula once per value
 * and returns a shared read-only result. Results up to a size limit stay in a map guarded by a
 * mutex, while larger ones are computed on each call.
 */
#include "fourier/FourierTrig.h"

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>

#include "fourier/FourierConstants.h"
#include "fourier/RoundedMath.h"

namespace orvake::fourier_detail {

namespace {

struct StageSineEntry {
  // The bit pattern of the double is the key, so a match is exact; a step differing in its last
  // bit misses and gets its own sines.
  std::uint64_t thetaBits;
  Ext64 halfSine;
  Ext64 sine;
};

std::pair<Ext64, Ext64> ComputeStageSines(double theta) {
  // theta / 2 is exact in the extended format.
  const Ext64 t(theta);
  return {RoundedSin(ldexp(t, -1)), RoundedSin(t)};
}

// Directions +1 and -1, mmax = 2, 4, ..., 2^24: every stage of every size.
constexpr int kTabledShifts = 24;

// Holds 24 entries for direction +1, then 24 for -1. The local static is initialised once even
// when several threads arrive together.
const std::array<StageSineEntry, 2 * kTabledShifts>& StageSineTable() {
  static const std::array<StageSineEntry, 2 * kTabledShifts> table = [] {
    std::array<StageSineEntry, 2 * kTabledShifts> t{};
    const Ext64 twoPi = FromBits<Ext64>(kTwoPiBits);
    int i = 0;
    for (int direction : {1, -1}) {
      for (int shift = 1; shift <= kTabledShifts; ++shift) {
        // As the transform computes it.
        const double theta = static_cast<double>(Ext64(direction) * twoPi / Ext64(1 << shift));
        // The sines belong to the step already rounded to double, because StageSines receives that
        // double and not the extended quotient.
        const auto [half, whole] = ComputeStageSines(theta);
        t[i++] = {std::bit_cast<std::uint64_t>(theta), half, whole};
      }
    }
    return t;
  }();
  return table;
}

// Each operator rounds, so regrouping a formula can change the last bits of a weight.
Ext64 CentredWeight(TFastFourierWgtWin window, const Ext64& dk, int n) {
  const Ext64 xn(n);
  switch (window) {
    case TFastFourierWgtWin::fwCos2: {
      const Ext64 v = RoundedCos(FromBits<Ext64>(kPiBits) * dk / xn);
      return v * v;
    }
    case TFastFourierWgtWin::fwGauss: {
      // At the edge, n = 8 and dk = 4 give 12 / 8 = 1.5, then x = 3 and a weight of exp(-4.5),
      // about 0.011.
      const Ext64 x = ((dk * Ext64(3)) / xn) * Ext64(2);
      return RoundedExp(x * x * Ext64(-0.5));
    }
    case TFastFourierWgtWin::fwHamming:
      return RoundedCos(FromBits<Ext64>(kTwoPiBits) * dk / xn) * FromBits<Ext64>(kHammingA) +
             FromBits<Ext64>(kHammingB);
    case TFastFourierWgtWin::fwBlackman:
      return (RoundedCos(FromBits<Ext64>(kTwoPiBits) * dk / xn) * FromBits<Ext64>(kBlackmanA) +
              FromBits<Ext64>(kBlackmanB)) +
             RoundedCos(FromBits<Ext64>(kFourPiBits) * dk / xn) * FromBits<Ext64>(kBlackmanC);
    case TFastFourierWgtWin::fwRectangle:
    case TFastFourierWgtWin::fwTriangle:
      break;
  }
  throw std::invalid_argument("not a centred window");
}

std::shared_ptr<const WindowWeights> ComputeWeights(TFastFourierWgtWin window, int n) {
  auto w = std::make_shared<WindowWeights>();
  w->window = window;
  w->n = n;
  w->extended.reserve(static_cast<std::size_t>(n));
  // c = N/2 and k - c are exact in the extended format for every size.
  const Ext64 c = Ext64(n) * Ext64(0.5);
  // For n = 8 the argument runs from -3 to 4, so the peak is at index 3 and the weights are not
  // symmetric about the middle of the vector.
  for (int k = 1; k <= n; ++k) {
    w->extended.push_back(CentredWeight(window, Ext64(k) - c, n));
  }
  if constexpr (kLongDoubleIsExtended) {
    w->native.reserve(w->extended.size());
    for (const Ext64& v : w->extended) {
      w->native.push_back(v.ToLongDouble());
    }
  }
  return w;
}

constexpr int kLargestKeptSize = 1 << 16;

}  // namespace

std::pair<Ext64, Ext64> StageSines(double theta) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(theta);
  for (const StageSineEntry& e : StageSineTable()) {
    if (e.thetaBits == bits) {
      return {e.halfSine, e.sine};
    }
  }
  return ComputeStageSines(theta);
}

std::shared_ptr<const WindowWeights> CentredWindowWeights(TFastFourierWgtWin window, int n) {
  if (n > kLargestKeptSize) {
    return ComputeWeights(window, n);
  }
  static std::mutex mutex;
  static std::map<std::pair<int, int>, std::shared_ptr<const WindowWeights>> kept;
  const std::pair<int, int> key{static_cast<int>(window), n};
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (auto it = kept.find(key); it != kept.end()) {
      return it->second;
    }
  }
  // Computed outside the lock (a few milliseconds at N = 4096); a second
  // thread asking meanwhile computes the same bits and keeps the first.
  std::shared_ptr<const WindowWeights> w = ComputeWeights(window, n);
  const std::lock_guard<std::mutex> lock(mutex);
  // emplace leaves an entry already stored by another thread in place, and the pointer is copied
  // out before the lock is released.
  return kept.emplace(key, std::move(w)).first->second;
}

}  // namespace orvake::fourier_detail
