#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "classify/EchoClass.h"
#include "spectrum/BlockSpectrum.h"

namespace orvake {

// One detector second as the classifier needs it (see DetectorReading).
struct SecondReading {
  bool counted = false;         // the second started a new echo
  bool aboveThreshold = false;  // the band level reached the threshold
  double bandLevel = 0.0;       // decibels
  int maxIndex = -1;            // PeakSpectrum index of the band's strongest bin
};

// A carrier or an aircraft that held the band lately: its class and where.
struct Interference {
  EchoClass kind = EchoClass::kCarrier;
  int hz = 0;
};

// Decides what each echo is from the block spectra around it and from what
// the station has learnt on the way: where its meteors appear in frequency
// (the tone of the transmitter, learnt from the clean short echoes, never
// assumed) and which lines in the chart are steady.
//
// It follows the detector's seconds exactly as the echo tracker does (an echo
// begins at a counted second, goes on while the level stays at or above the
// threshold), so its verdicts come in the order of the tracker's echoes, one
// each. A verdict is given kLookaheadSeconds readings after the echo ended
// (to see what follows it), or at once at Settle and Finish; readings, not
// blocks, set the pace, so a road that hands over no spectra still gets its
// verdicts in time (of the readings alone).
//
// The features are hand-made: the rise of the whole column at the onset and
// how little the peak stands out of it (impulses: clicks, fences, mains
// buzz), a narrow line at the echo's frequency before it or steady over the
// last minute (carriers), a strong line near it just before the onset or a
// frequency that moves (aircraft), the distance from the learnt meteor
// frequency, the echo's length and level (meteors: underdense short or faint,
// overdense bright and lasting). A line counts only within 20 dB of the echo
// itself. Every decision is made on the powers themselves (ratios as
// products, medians, integer counts), never on logarithms, so the same blocks
// give the same classes everywhere.
class EchoClassifier {
 public:
  static constexpr int kLookaheadBlocks = 8;  // 4 s after the echo
  static constexpr int kLookaheadSeconds = kLookaheadBlocks / 2;
  static constexpr int kHistoryBlocks = 256;   // 128 s of spectra kept
  static constexpr int kMeteorWindowBins = 4;  // +-8 Hz of the meteor tone
  static constexpr int kLongestUnderdenseS = 8;

  EchoClassifier();

  // One block's spectrum, in the order of the road, before its second's
  // reading (if it is the second block of a pair).
  void OnBlock(const BlockSpectrum& spectrum);
  // The detector's reading of the second that the last two blocks made.
  void OnReading(const SecondReading& reading);
  // Decides every echo that has ended and the one still running (which keeps
  // that verdict), with the blocks seen so far: at an hour's end, so that the
  // hour's meteors are known when its row is written.
  void Settle();
  // The end of the observation: every echo is decided.
  void Finish();
  // The verdicts given since the last call, in the order of the echoes.
  std::vector<EchoVerdict> TakeVerdicts();

  // The classes decided since the last call, with the echo's seconds then,
  // in the order they were decided (a running echo's at Settle).
  struct Decided {
    EchoClass kind;
    std::int64_t seconds;
  };
  std::vector<Decided> TakeDecided();

  // The learnt meteor frequency in Hz; nothing before enough clean echoes.
  std::optional<int> MeteorHz() const;
  // The last carrier or aircraft decided within the last kInterferenceBlocks.
  std::optional<Interference> Holding() const;
  // The last carrier or aircraft decided at all.
  const std::optional<Interference>& LastHolder() const { return holding_; }
  static constexpr std::int64_t kInterferenceBlocks = 1200;  // ten minutes

 private:
  struct Pending {
    std::int64_t first = 0;  // block index of the echo's first block
    std::int64_t last = 0;   // its last block
    double peakLevel = 0.0;
    int peakIndex = -1;
    std::int64_t peakBlock = 0;
    std::int64_t endReading = 0;  // the reading that ended it
    std::int64_t seconds = 1;     // its seconds at or above the threshold
    bool ended = false;
    std::optional<EchoVerdict> verdict;
    // Onset features, taken when the echo began.
    double rise = 1.0;       // column median at onset / before
    double preNarrow = 0.0;  // share of the 10 s before with a line at the echo's bin
    double steady = 0.0;     // learnt occupancy of the echo's bin
    int preNear = 0;         // blocks just before with a strong line near the bin
    int preNearBin = -1;     // where that line was last
    double contrast = 0.0;   // peak power / column median at the peak
    int spread = 0;          // bins within 6 dB of the peak in its block
  };

  const float* Column(std::int64_t block) const;
  // The share of the columns kept from `from` to `to` with a narrow line
  // within two bins of `k`: above the column's median by kLine, and at
  // least `ref`.
  double LineShare(std::int64_t from, std::int64_t to, int k, float ref) const;
  float MedianOf(std::int64_t block) const { return medians_[Slot(block)]; }
  static std::size_t Slot(std::int64_t block) {
    return static_cast<std::size_t>(block % kHistoryBlocks);
  }
  bool Have(std::int64_t block) const {
    return block >= 0 && block < blocks_ && block > blocks_ - 1 - kHistoryBlocks;
  }
  void Begin(const SecondReading& reading);
  void TakePeak(Pending& echo, int index);
  void Decide(Pending& echo);
  void Learn(const Pending& echo, EchoClass kind);
  void Release();
  int MeteorBin() const;

  std::vector<float> powers_;  // kHistoryBlocks x kPeakBins
  std::vector<float> medians_;
  std::array<float, kPeakBins> occupancy_{};  // share of the last minute each bin held a line
  std::array<int, kPeakBins> meteorBins_{};   // peak bins of clean echoes, decaying
  int meteorTotal_ = 0;
  std::int64_t blocks_ = 0;
  std::int64_t readings_ = 0;
  std::deque<Pending> pending_;
  std::optional<std::size_t> running_;  // index in pending_ of the echo going on
  std::vector<EchoVerdict> ready_;
  std::vector<Decided> decided_;
  std::optional<Interference> holding_;
  std::int64_t holdingBlock_ = 0;
  std::vector<float> scratch_;
};

}  // namespace orvake
