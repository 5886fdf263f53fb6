#include "receiver/ShiftTracker.h"

// liquid.h takes std::complex as its complex type when <complex> comes first.
#include <complex>

#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvake {

namespace {

constexpr double kBinHz = static_cast<double>(ShiftTracker::kRateHz) / ShiftTracker::kBlockSamples;
// The chart's band, where rises are looked for.
constexpr double kChartLowHz = 560.0;
constexpr double kChartHighHz = 1200.0;

std::string Hz(double hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", hz);
  return text;
}

}  // namespace

struct ShiftTracker::Fft {
  Fft() : in(kBlockSamples), out(kBlockSamples) {
    plan = fft_create_plan(kBlockSamples, in.data(), out.data(), LIQUID_FFT_FORWARD, 0);
  }
  ~Fft() { fft_destroy_plan(plan); }
  std::vector<std::complex<float>> in;
  std::vector<std::complex<float>> out;
  fftplan plan;
};

ShiftTracker::ShiftTracker(double startShiftHz, bool retunes)
    : fft_(std::make_unique<Fft>()),
      retunes_(retunes),
      shiftHz_(startShiftHz),
      lastLineShiftHz_(startShiftHz) {
  block_.reserve(kBlockSamples);
}

ShiftTracker::~ShiftTracker() = default;

std::optional<double> ShiftTracker::EchoesAtHz() const {
  if (!echoesBasebandHz_) {
    return std::nullopt;
  }
  return *echoesBasebandHz_ - shiftHz_;
}

void ShiftTracker::Take(std::span<const std::uint8_t> samples, int f1Hz, int f2Hz,
                        std::vector<std::string>& lines) {
  for (const std::uint8_t s : samples) {
    block_.push_back(static_cast<float>(s) - 128.0f);
    if (block_.size() == kBlockSamples) {
      samples_ += kBlockSamples;
      Block(f1Hz, f2Hz, lines);
      block_.clear();
    }
  }
}

void ShiftTracker::Block(int f1Hz, int f2Hz, std::vector<std::string>& lines) {
  for (int i = 0; i < kBlockSamples; ++i) {
    fft_->in[i] = block_[i];
  }
  fft_execute(fft_->plan);
  const int low = static_cast<int>(std::ceil(kChartLowHz / kBinHz));
  const int high = static_cast<int>(std::floor(kChartHighHz / kBinHz));
  const std::size_t bins = static_cast<std::size_t>(high - low + 1);
  std::vector<float>& power = power_;
  power.resize(bins);
  int peak = low;
  for (int k = low; k <= high; ++k) {
    power[k - low] = std::norm(fft_->out[k]);
    if (power[k - low] > power[peak - low]) {
      peak = k;
    }
  }
  const float peakPower = power[peak - low];
  // What the peak's bin held over the blocks before: a steady tone (a
  // carrier, a test tone) is no rise.
  float before = peakPower;
  for (std::size_t h = 0; h < historyCount_; ++h) {
    before = std::min(before, history_[h][peak - low]);
  }
  const bool risen = historyCount_ == kHistoryBlocks &&
                     (before <= 0 || 10 * std::log10(peakPower / before) >= kRiseDb);
  // The oldest block's row takes this one's powers.
  std::vector<float>& row = history_[historyNext_];
  row.assign(power.begin(), power.end());
  historyNext_ = (historyNext_ + 1) % kHistoryBlocks;
  historyCount_ = std::min(historyCount_ + 1, kHistoryBlocks);
  std::nth_element(power.begin(), power.begin() + power.size() / 2, power.end());
  const float median = power[power.size() / 2];
  // A click, a fence's pulse or a buzz lifts the whole band: no echo.
  float quietest = median;
  // (This block's slot still holds the median of the block kHistoryBlocks
  // before.)
  for (std::size_t h = 0; h < historyCount_; ++h) {
    quietest = std::min(quietest, medians_[h]);
  }
  const bool narrow = median <= quietest * kBroadRiseFactor;
  medians_[(historyNext_ + kHistoryBlocks - 1) % kHistoryBlocks] = median;
  const double nowS = static_cast<double>(samples_) / kRateHz;
  // One rise an event: an aircraft's or a carrier's long rise, block after
  // block, would outweigh the meteors' short ones.
  if (risen && narrow && median > 0 && 10 * std::log10(peakPower / median) >= kRiseDb &&
      (rises_.empty() || nowS - rises_.back().atS >= kHoldOffS)) {
    rises_.push_back({nowS, peak * kBinHz + shiftHz_});
  }
  while (!rises_.empty() && rises_.front().atS < nowS - kWindowS) {
    rises_.pop_front();
  }
  if (rises_.size() < kMinRises) {
    return;
  }
  // The echoes cluster within their Doppler spread while clicks and other
  // broad rises fall anywhere: the densest kClusterHz wide stretch holds
  // them, and the median of the rises in it is where they sit. (A median of
  // all the rises would follow the broad ones, which move with the shift.)
  std::vector<double>& at = medianWork_;
  at.clear();
  for (const Rise& r : rises_) {
    at.push_back(r.basebandHz);
  }
  std::sort(at.begin(), at.end());
  std::size_t best = 0;
  std::size_t bestCount = 0;
  for (std::size_t i = 0, j = 0; i < at.size(); ++i) {
    while (j < at.size() && at[j] <= at[i] + kClusterHz) {
      ++j;
    }
    if (j - i > bestCount) {
      bestCount = j - i;
      best = i;
    }
  }
  // Once found, the echoes are followed: the median of the rises near where
  // they were (the tuning drifts slowly), so that a passing cluster of other
  // rises cannot pull the estimate away.
  if (echoesBasebandHz_) {
    const auto first = std::lower_bound(at.begin(), at.end(), *echoesBasebandHz_ - kClusterHz);
    const auto last = std::upper_bound(at.begin(), at.end(), *echoesBasebandHz_ + kClusterHz);
    if (static_cast<std::size_t>(last - first) >= kMinRises / 2) {
      echoesBasebandHz_ = *(first + (last - first) / 2);
      bestCount = 0;
    }
  }
  if (bestCount > 0) {
    if (bestCount < kMinRises / 2) {
      return;
    }
    echoesBasebandHz_ = at[best + bestCount / 2];
  }
  const double centreHz = (f1Hz + f2Hz) / 2.0;
  if (retunes_) {
    const double wanted = *echoesBasebandHz_ - centreHz;
    const double step = kMaxHzPerMinute * kBlockSamples / kRateHz / 60.0;
    shiftHz_ += std::clamp(wanted - shiftHz_, -step, step);
    if (std::abs(shiftHz_ - lastLineShiftHz_) >= kLineHz) {
      lastLineShiftHz_ = shiftHz_;
      lines.push_back("I/Q shift now " + Hz(shiftHz_) + " Hz: the echoes sit at " +
                      Hz(*EchoesAtHz()) + " Hz, the band's centre is " + Hz(centreHz) + " Hz");
    }
    return;
  }
  const double echoes = *EchoesAtHz();
  const double lowEdge = std::min(f1Hz, f2Hz);
  const double highEdge = std::max(f1Hz, f2Hz);
  const bool near = echoes < lowEdge + kEdgeHz || echoes > highEdge - kEdgeHz;
  if (near && !nearEdge_) {
    lines.push_back("the echoes sit at " + Hz(echoes) + " Hz, " +
                    (echoes < lowEdge || echoes > highEdge
                         ? std::string("outside the band (")
                         : std::string("within 20 Hz of an edge of the band (")) +
                    Hz(lowEdge) + "-" + Hz(highEdge) +
                    " Hz): echoes may go uncounted; retune the receiver or move the band");
  }
  nearEdge_ = near;
}

}  // namespace orvake
