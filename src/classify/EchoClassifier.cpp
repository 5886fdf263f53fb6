#include "classify/EchoClassifier.h"

#include <algorithm>

#include "spectrum/EchoLevel.h"

namespace orvake {

namespace {

// Power ratios of the decisions (decibels in the comments).
constexpr float kLine = 6.3095734f;              // 8 dB over the column's median: a line
constexpr float kStrongLine = 15.848932f;        // 12 dB
constexpr float kImpulseRise = 1.6f;             // 2 dB rise of the whole column
constexpr int kImpulseSpread = 20;               // bins within 6 dB of the peak
constexpr float kQuarter = 0.25f;                // 6 dB below the peak
constexpr float kFaintest = 0.01f;               // 20 dB below the onset
constexpr float kOccupancyStep = 1.0f / 128.0f;  // about a minute of blocks

constexpr int kPreFirst = 24;  // the 10 s before an echo: blocks first-24 .. first-4
constexpr int kPreLast = 4;
constexpr int kNearBins = 40;          // +-80 Hz: where an aircraft's trace comes from
constexpr int kNearBlocks = 6;         // the 3 s just before the onset
constexpr double kOverdenseDb = 24.0;  // band level of a bright trail
constexpr int kNearNeeded = 3;         // of the kNearBlocks
constexpr int kMeteorHistoryCap = 64;  // a few hours: the tone drifts
constexpr int kMeteorKnown = 5;

double Clamp01(double v) {
  return std::clamp(v, 0.0, 1.0);
}

}  // namespace

EchoClassifier::EchoClassifier()
    : powers_(static_cast<std::size_t>(kHistoryBlocks) * kPeakBins, 0.0f),
      medians_(kHistoryBlocks, 0.0f),
      scratch_(kPeakBins) {}

double EchoClassifier::LineShare(std::int64_t from, std::int64_t to, int k, float ref) const {
  int seen = 0;
  int lit = 0;
  for (std::int64_t b = from; b <= to; ++b) {
    if (!Have(b)) {
      continue;
    }
    ++seen;
    const float* c = Column(b);
    const float bar = std::max(MedianOf(b) * kLine, ref);
    for (int j = std::max(0, k - 2); j <= std::min(kPeakBins - 1, k + 2); ++j) {
      if (c[j] >= bar) {
        ++lit;
        break;
      }
    }
  }
  return seen > 0 ? static_cast<double>(lit) / seen : 0.0;
}

const float* EchoClassifier::Column(std::int64_t block) const {
  return powers_.data() + Slot(block) * kPeakBins;
}

void EchoClassifier::OnBlock(const BlockSpectrum& spectrum) {
  float* column = powers_.data() + Slot(blocks_) * kPeakBins;
  for (int j = 0; j < kPeakBins; ++j) {
    // Below the smallest normal float a power is as good as none.
    const double p = spectrum.powers[static_cast<std::size_t>(j)];
    column[j] = p > 1e-30 ? static_cast<float>(std::min(p, 1e30)) : 1e-30f;
    scratch_[static_cast<std::size_t>(j)] = column[j];
  }
  const auto mid = scratch_.begin() + kPeakBins / 2;
  std::nth_element(scratch_.begin(), mid, scratch_.end());
  const float median = *mid;
  medians_[Slot(blocks_)] = median;
  for (int j = 0; j < kPeakBins; ++j) {
    const float lit = column[j] >= median * kLine ? 1.0f : 0.0f;
    occupancy_[static_cast<std::size_t>(j)] +=
        (lit - occupancy_[static_cast<std::size_t>(j)]) * kOccupancyStep;
  }
  ++blocks_;
}

void EchoClassifier::OnReading(const SecondReading& reading) {
  ++readings_;
  if (reading.counted) {
    if (running_) {
      pending_[*running_].ended = true;
      pending_[*running_].endReading = readings_;
      running_.reset();
    }
    Begin(reading);
  } else if (running_) {
    Pending& echo = pending_[*running_];
    if (reading.aboveThreshold) {
      echo.last = blocks_ - 1;
      ++echo.seconds;
      if (reading.bandLevel > echo.peakLevel) {
        echo.peakLevel = reading.bandLevel;
        TakePeak(echo, reading.maxIndex);
      }
    } else {
      echo.ended = true;
      echo.endReading = readings_;
      running_.reset();
    }
  }
  Release();
}

void EchoClassifier::Begin(const SecondReading& reading) {
  Pending echo;
  echo.first = blocks_ - 2;
  echo.last = blocks_ - 1;
  echo.peakLevel = reading.bandLevel;
  const int k = std::clamp(reading.maxIndex, 0, kPeakBins - 1);

  // The column's median before the onset, and its rise.
  std::vector<float> before;
  for (std::int64_t b = echo.first - 20; b <= echo.first - 3; ++b) {
    if (Have(b)) {
      before.push_back(MedianOf(b));
    }
  }
  float base = Have(echo.first) ? MedianOf(echo.first) : 1.0f;
  if (!before.empty()) {
    const auto mid = before.begin() + static_cast<std::ptrdiff_t>(before.size() / 2);
    std::nth_element(before.begin(), mid, before.end());
    base = *mid;
  }
  if (Have(echo.first) && Have(echo.first + 1)) {
    echo.rise = std::max(MedianOf(echo.first), MedianOf(echo.first + 1)) / base;
  }

  // A line that made this echo is within 20 dB of its onset: anything
  // fainter (a sidelobe, a far weaker trace) lit only a quiet column.
  float ref = 0.0f;
  if (Have(echo.first) && Have(echo.first + 1)) {
    ref = std::max(Column(echo.first)[k], Column(echo.first + 1)[k]) * kFaintest;
  }
  // A narrow line at the echo's bin in the ten seconds before it.
  echo.preNarrow = LineShare(echo.first - kPreFirst, echo.first - kPreLast, k, ref);
  for (int j = std::max(0, k - 1); j <= std::min(kPeakBins - 1, k + 1); ++j) {
    echo.steady =
        std::max(echo.steady, static_cast<double>(occupancy_[static_cast<std::size_t>(j)]));
  }

  // A strong line near the echo's bin just before the onset: an aircraft's
  // trace moving into the band.
  // A line at the meteor tone is the trail of an earlier meteor.
  const int meteorBin = MeteorBin();
  for (std::int64_t b = echo.first - kNearBlocks; b <= echo.first - 1; ++b) {
    if (!Have(b)) {
      continue;
    }
    const float* c = Column(b);
    const float bar = std::max(MedianOf(b) * kStrongLine, ref);
    int best = -1;
    for (int j = std::max(0, k - kNearBins); j <= std::min(kPeakBins - 1, k + kNearBins); ++j) {
      if (meteorBin >= 0 && std::abs(j - meteorBin) <= kMeteorWindowBins + 2) {
        continue;
      }
      if (c[j] >= bar && (best < 0 || c[j] > c[best])) {
        best = j;
      }
    }
    if (best >= 0) {
      ++echo.preNear;
      echo.preNearBin = best;
    }
  }
  TakePeak(echo, reading.maxIndex);
  pending_.push_back(echo);
  running_ = pending_.size() - 1;
}

void EchoClassifier::TakePeak(Pending& echo, int index) {
  echo.peakIndex = index;
  const int k = std::clamp(index, 0, kPeakBins - 1);
  const std::int64_t b0 = blocks_ - 2;
  if (!Have(b0) || !Have(b0 + 1)) {
    return;
  }
  const std::int64_t pb = Column(b0)[k] >= Column(b0 + 1)[k] ? b0 : b0 + 1;
  echo.peakBlock = pb;
  const float* c = Column(pb);
  echo.contrast = c[k] / MedianOf(pb);
  const float bar = c[k] * kQuarter;
  int spread = 0;
  for (int j = 0; j < kPeakBins; ++j) {
    spread += c[j] >= bar ? 1 : 0;
  }
  echo.spread = spread;
}

int EchoClassifier::MeteorBin() const {
  if (meteorTotal_ < kMeteorKnown) {
    return -1;
  }
  int best = -1;
  int bestSum = 0;
  for (int j = 0; j < kPeakBins; ++j) {
    int sum = 0;
    for (int i = std::max(0, j - 2); i <= std::min(kPeakBins - 1, j + 2); ++i) {
      sum += meteorBins_[static_cast<std::size_t>(i)];
    }
    if (sum > bestSum) {
      bestSum = sum;
      best = j;
    }
  }
  return bestSum >= kMeteorKnown ? best : -1;
}

std::optional<int> EchoClassifier::MeteorHz() const {
  const int bin = MeteorBin();
  if (bin < 0) {
    return std::nullopt;
  }
  return kChartBaseHz + kHzPerBin * bin;
}

std::optional<Interference> EchoClassifier::Holding() const {
  if (!holding_ || blocks_ - holdingBlock_ > kInterferenceBlocks) {
    return std::nullopt;
  }
  return holding_;
}

void EchoClassifier::Decide(Pending& echo) {
  const int k = std::clamp(echo.peakIndex, 0, kPeakBins - 1);
  const std::int64_t seconds = echo.seconds;

  // The line after the echo at its bin, and how far the echo's frequency
  // moved from its peak to its end.
  const float ref = Have(echo.peakBlock) ? Column(echo.peakBlock)[k] * kFaintest : 0.0f;
  const double post = LineShare(echo.last + 2, echo.last + kLookaheadBlocks, k, ref);
  int moved = 0;
  if (Have(echo.last) && echo.last - echo.peakBlock >= 4) {
    const float* c = Column(echo.last);
    int best = k;
    for (int j = std::max(0, k - kNearBins); j <= std::min(kPeakBins - 1, k + kNearBins); ++j) {
      if (c[j] > c[best]) {
        best = j;
      }
    }
    if (c[best] >= MedianOf(echo.last) * kStrongLine) {
      moved = std::abs(best - k);
    }
  }
  const int meteorBin = MeteorBin();
  const int distance = meteorBin < 0 ? 0 : std::abs(k - meteorBin);
  const bool nearMeteor = meteorBin < 0 || distance <= kMeteorWindowBins ||
                          (seconds > kLongestUnderdenseS && distance <= kMeteorWindowBins + 2);
  const bool persists = Have(echo.peakBlock + 1) &&
                        Column(echo.peakBlock + 1)[k] >= MedianOf(echo.peakBlock + 1) * kLine;

  // At the learnt meteor tone a line before the echo is an earlier trail,
  // unless it has held for a minute.
  const bool atMeteorTone = meteorBin >= 0 && distance <= kMeteorWindowBins;
  EchoVerdict v;
  // An impulse spreads over the whole column: its peak barely stands out.
  if (echo.rise >= kImpulseRise && echo.spread >= kImpulseSpread &&
      !(nearMeteor && persists && meteorBin >= 0)) {
    v.kind = EchoClass::kImpulse;
    v.confidence = Clamp01(0.5 + (echo.rise - kImpulseRise) / 8.0 + echo.spread / 400.0);
  } else if ((echo.preNarrow >= 0.5 && !atMeteorTone) ||
             echo.steady >= (atMeteorTone ? 0.6 : 0.4) ||
             (seconds >= 20 && post >= 0.8 && moved <= 2 && !nearMeteor)) {
    v.kind = EchoClass::kCarrier;
    v.confidence = Clamp01(0.5 + 0.5 * std::max(echo.preNarrow, echo.steady));
  } else if (echo.preNear >= kNearNeeded || moved >= 6) {
    v.kind = EchoClass::kAircraft;
    v.confidence = Clamp01(0.4 + 0.1 * echo.preNear + (moved >= 6 ? 0.2 : 0.0));
  } else if (nearMeteor) {
    // An overdense trail is bright and lasts: its plateau holds the level.
    const bool overdense = (echo.peakLevel >= kOverdenseDb && seconds >= 2) ||
                           (echo.peakLevel >= kOverdenseDb - 6.0 && seconds >= 3) ||
                           seconds >= kLongestUnderdenseS;
    v.kind = overdense ? EchoClass::kOverdense : EchoClass::kUnderdense;
    // Surer the closer to the learnt tone and the further above the noise.
    const double place = meteorBin < 0 ? 0.4 : 1.0 - 0.08 * distance;
    const double stand = echo.contrast >= kStrongLine * 4.0f ? 1.0 : 0.8;
    v.confidence = Clamp01(place * stand);
  } else {
    v.kind = EchoClass::kNoise;
    v.confidence = Clamp01(0.5 + 0.05 * (distance - kMeteorWindowBins));
  }
  echo.verdict = v;
  decided_.push_back(Decided{v.kind, seconds});
  Learn(echo, v.kind);
  if (v.kind == EchoClass::kCarrier || v.kind == EchoClass::kAircraft) {
    holding_ = Interference{v.kind, kChartBaseHz + kHzPerBin * k};
    holdingBlock_ = blocks_;
  }
}

void EchoClassifier::Learn(const Pending& echo, EchoClass kind) {
  // Only clean echoes teach the meteor tone: no line before, no broadband
  // onset, a peak well clear of the rest of its column.
  if (kind == EchoClass::kImpulse || kind == EchoClass::kCarrier || kind == EchoClass::kAircraft) {
    return;
  }
  if (echo.preNear > 0 || echo.preNarrow >= 0.3 || echo.spread > 6 ||
      echo.contrast < kStrongLine * 2.0f || echo.peakIndex < 0) {
    return;
  }
  ++meteorBins_[static_cast<std::size_t>(std::clamp(echo.peakIndex, 0, kPeakBins - 1))];
  if (++meteorTotal_ > kMeteorHistoryCap) {
    meteorTotal_ = 0;
    for (int& n : meteorBins_) {
      n /= 2;
      meteorTotal_ += n;
    }
  }
}

void EchoClassifier::Release() {
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    Pending& echo = pending_[i];
    if (!echo.verdict && echo.ended && readings_ >= echo.endReading + kLookaheadSeconds) {
      Decide(echo);
    }
  }
  while (!pending_.empty() && pending_.front().verdict && pending_.front().ended) {
    ready_.push_back(*pending_.front().verdict);
    pending_.pop_front();
    if (running_) {
      --*running_;
    }
  }
}

void EchoClassifier::Settle() {
  for (Pending& echo : pending_) {
    if (!echo.verdict) {
      Decide(echo);
    }
  }
  Release();
}

void EchoClassifier::Finish() {
  Settle();
  if (running_) {
    pending_[*running_].ended = true;
    running_.reset();
  }
  Release();
}

std::vector<EchoClassifier::Decided> EchoClassifier::TakeDecided() {
  std::vector<Decided> out;
  out.swap(decided_);
  return out;
}

std::vector<EchoVerdict> EchoClassifier::TakeVerdicts() {
  std::vector<EchoVerdict> out;
  out.swap(ready_);
  return out;
}

}  // namespace orvake
