#include "fourier/TFastFourier.h"

#include <cmath>
#include <new>
#include <utility>

#include "fourier/ExactTransform.h"
#include "fourier/FourierConstants.h"
#include "fourier/FourierTrig.h"
#include "fourier/PortableFourier.h"

namespace orvake {

namespace {

using LD = long double;

// A fresh array of 2n doubles, or null when the heap cannot provide it.
std::unique_ptr<double[]> TryAllocate(int n) {
  return std::unique_ptr<double[]>(new (std::nothrow) double[2 * static_cast<std::size_t>(n)]);
}

// The stage sines of the long double transform: the correctly rounded
// values, which long double holds exactly.
struct LdTrig {
  static std::pair<LD, LD> StageSines(double theta) {
    const auto [half, whole] = fourier_detail::StageSines(theta);
    return {half.ToLongDouble(), whole.ToLongDouble()};
  }
};

bool IsAcceptedSize(int v) {
  return v >= 1 && v <= TFastFourier::kMaxSize && (v & (v - 1)) == 0;
}

}  // namespace

TFastFourier::TFastFourier() {
  data_ = TryAllocate(kInitialSize);
  if (!data_) {
    throw EFastFourierError(kFftMemoryMessage);
  }
  size_ = kInitialSize;
  ZeroData();
}

TFastFourier::~TFastFourier() = default;

void TFastFourier::SetSpectrumSize(int v) {
  if (!data_) {
    return;
  }
  if (!IsAcceptedSize(v)) {
    throw EFastFourierError(kFftLengthMessage);
  }
  // The old array goes first, so that only one block is held at a time; a
  // failure then leaves the component without array but with the new N.
  data_.reset();
  size_ = v;
  data_ = TryAllocate(v);
  if (!data_) {
    throw EFastFourierError(kFftMemoryMessage);
  }
  ZeroData();
}

void TFastFourier::SetWeightingWindow(TFastFourierWgtWin w) {
  if (data_) {
    window_ = w;
  }
}

void TFastFourier::ZeroData() {
  if (!data_) {
    return;
  }
  double* const d = data_.get();
  const int count = 2 * size_;
  for (int k = 0; k < count; ++k) {
    d[k] = 0.0;
  }
}

void TFastFourier::SetRealValue(int index, double value) {
  if (!data_ || index < 1 || index > size_) {
    return;
  }
  data_[2 * (index - 1)] = value;
}

double TFastFourier::PowerAt(int bin) const {
  if (!data_ || bin < 0 || bin > size_ / 2) {
    return 0.0;
  }
  if constexpr (!kLongDoubleIsExtended) {
    return portable::PowerAt(Data(), bin);
  }
  return fourier_detail::ExactPowerAt<LD>(data_.get(), size_, bin);
}

void TFastFourier::RunFFT(int direction) {
  if (!data_) {
    return;
  }
  if constexpr (!kLongDoubleIsExtended) {
    // No x87 unit: the same bits from the software extended type.
    portable::RunFFT(Data(), direction);
    return;
  }
  fourier_detail::ExactRunFFT<LD, LdTrig>(data_.get(), size_, direction,
                                          FromBits<LD>(fourier_detail::kTwoPiBits));
}

void TFastFourier::WindowAndTransform() {
  if (!data_) {
    return;
  }
  ApplyWindow();
  RunFFT(+1);
}

std::span<double> TFastFourier::Data() {
  if (!data_) {
    return {};
  }
  return {data_.get(), 2 * static_cast<std::size_t>(size_)};
}

std::span<const double> TFastFourier::Data() const {
  if (!data_) {
    return {};
  }
  return {data_.get(), 2 * static_cast<std::size_t>(size_)};
}

}  // namespace orvake
