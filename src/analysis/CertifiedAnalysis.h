#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "spectrum/BlockSpectrum.h"
#include "spectrum/EchoLevel.h"

namespace orvake {

// What the fast transform gives for one block: the same signal level as
// AnalyseBlock, the 321 band powers from a double-precision FFT, and for each
// power a bound on its distance from the power the exact transform gives.
struct FastSpectrum {
  BlockSpectrum spectrum;
  std::array<double, kPeakBins> bound{};  // |fast - exact| <= bound, per bin
};

// The band the detector searches, as PeakSpectrum indices first..last (both
// clamped to 0..320 as the detector clamps them; first > last: no bin).
struct DetectorBand {
  int first = 0;
  int last = kPeakBins - 1;
  // An echo log is written: its rows need the exact levels of echo seconds.
  bool echoLog = false;
  // The whole band level from which a second is an echo, as the detector has
  // it (the station settings' EchoThresholdDb). Left unset, every level is
  // taken to reach it: with an echo log no pair is certified, which costs
  // time but changes no output.
  int thresholdDb = std::numeric_limits<int>::min();
};

// One worker's fast transform: a real FFT of 4096 points planned once. Not
// thread-safe; one instance per thread. Creating and destroying instances is
// safe from any thread (planning is serialised inside).
class FastAnalyser {
 public:
  FastAnalyser();
  ~FastAnalyser();
  FastAnalyser(const FastAnalyser&) = delete;
  FastAnalyser& operator=(const FastAnalyser&) = delete;

  // The samples exactly as AnalyseBlock loads them (s*gain/128 - 1, 32-bit
  // product), the same integer signal level, fast powers of bins 280..600 and
  // the error bound of each. `block` holds at least 4096 samples.
  // `boundScale` multiplies every bound (1 in use; tests shrink it).
  void Analyse(std::span<const std::uint8_t> block, int gain, FastSpectrum& out,
               double boundScale = 1.0);

 private:
  struct Plan;
  Plan* plan_;
};

// True when every decision the road derives from the powers of the pair
// (first, second) comes out the same for every power within the bounds, so
// the fast powers give what the exact ones give. `second` is null for a last
// block without partner (only its own colours are then drawn). See
// CertifiedAnalysis.cpp for the decisions and why they suffice.
bool CertifyPair(const FastSpectrum& first, const FastSpectrum* second, DetectorBand band);

// The whole band level, WholeLevel(BandLevel(p)), never decreases as a
// positive power p grows (every rounding in BandLevel is monotone). So each
// level a power can have is a range of powers, and comparing a power with the
// ranges' ends gives exactly what computing its level and comparing that
// would. LevelSteps holds those ends for one echo threshold: for every whole
// level from the lowest a positive double can have up to the threshold, the
// lowest power that reaches it, each found with BandLevel itself. Made once
// per threshold (a few thousand band levels); its comparisons need none.
class LevelSteps {
 public:
  explicit LevelSteps(int thresholdDb);

  int ThresholdDb() const { return thresholdDb_; }
  // The lowest power whose whole band level reaches the threshold: a power p
  // has a level of at least the threshold exactly when p >= ThresholdPower().
  // +inf when no finite power reaches it.
  double ThresholdPower() const { return thresholdPower_; }
  // For 0 < lo <= hi < ThresholdPower(): true when lo and hi, and so every
  // power between them, have the same whole band level.
  bool SameWholeLevel(double lo, double hi) const;

 private:
  int thresholdDb_;
  double thresholdPower_;
  std::vector<double> steps_;  // ascending; the lowest power of each level below the threshold
};

// The steps of `thresholdDb`, made on the first call for that threshold and
// kept while the process runs. Safe from any thread.
const LevelSteps& LevelStepsFor(int thresholdDb);

// The live road's rule, one block at a time (the road holds no second block
// and its band may change before the second arrives): true when, for every
// bin on its own, every power within the bound gives the same colour and the
// same whole band level, and that level stays below the echo threshold of
// `steps`. Then any pair, any band and any maximum built from these powers
// decides as the exact powers would (all those decisions grow with the
// power), and echo seconds, whose level and bin the echo log keeps, always
// take exact powers.
bool CertifyBlock(const FastSpectrum& block, const LevelSteps& steps);

// The fast analysis of one 4096-sample block for the live road, on this
// thread's own FastAnalyser, against the detector's echo threshold
// `thresholdDb`: true, with `out` filled, when CertifyBlock holds; false (out
// unspecified) when the block needs the exact transform.
bool AnalyseCertifiedBlock(std::span<const std::uint8_t> block, int gain, int thresholdDb,
                           BlockSpectrum& out);

}  // namespace orvake
