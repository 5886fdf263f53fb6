#include "fourier/TFastFourier.h"

#include <cmath>
#include <new>
#include <utility>

#include "fourier/FourierConstants.h"

namespace orvake {

namespace {

using LD = long double;

// A fresh array of 2n doubles, or null when the heap cannot provide it.
std::unique_ptr<double[]> TryAllocate(int n) {
  return std::unique_ptr<double[]>(new (std::nothrow) double[2 * static_cast<std::size_t>(n)]);
}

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
  const double* const d = data_.get();
  const double* const a = d + 2 * bin;
  // Partial sums stay extended; s is rounded to double before dividing.
  LD sum = static_cast<LD>(a[0]) * a[0] + static_cast<LD>(a[1]) * a[1];
  if (bin > 0) {
    const double* const b = d + 2 * (size_ - bin);
    sum = sum + static_cast<LD>(b[0]) * b[0];
    sum = sum + static_cast<LD>(b[1]) * b[1];
  }
  const double s = static_cast<double>(sum);
  return static_cast<double>(static_cast<LD>(s) / size_);
}

void TFastFourier::RunFFT(int direction) {
  if (!data_) {
    return;
  }
  double* const d = data_.get();
  const int n = size_;
  const int n2 = 2 * n;

  // Bit-reversal reordering. i and j are 1-based positions in the 2N
  // doubles; the reversed index is carried along, no table.
  int j = 1;
  for (int i = 1; i < n2; i += 2) {
    if (j > i) {
      std::swap(d[j - 1], d[i - 1]);
      std::swap(d[j], d[i]);
    }
    int m = n;
    while (m >= 2 && j > m) {
      j -= m;
      m /= 2;
    }
    j += m;
  }

  // Butterfly stages. Two sines per stage; the rotation factor advances by
  // the recurrence. Each stored value (theta, wpr, wpi, wr, wi, tr, ti and the
  // array) is rounded to double once from an extended expression.
  int mmax = 2;
  while (n2 > mmax) {
    const int istep = 2 * mmax;
    const double theta = static_cast<LD>(direction) * fourier_detail::kTwoPi / mmax;
    const LD halfSine = sinl(static_cast<LD>(theta) / 2);
    const double wpr = -2.0L * halfSine * halfSine;
    const double wpi = sinl(static_cast<LD>(theta));
    double wr = 1.0;
    double wi = 0.0;
    for (int m = 1; m < mmax; m += 2) {
      const LD xwr = wr;
      const LD xwi = wi;
      // 0-based: the pair (i-1, i) meets the pair (i-1+mmax, i+mmax).
      for (int i = m - 1; i < n2; i += istep) {
        double* const p = d + i;
        double* const q = p + mmax;
        const double tr = xwr * q[0] - xwi * q[1];
        const double ti = xwr * q[1] + xwi * q[0];
        const LD pr = p[0];
        const LD pim = p[1];
        q[0] = static_cast<double>(pr - tr);
        q[1] = static_cast<double>(pim - ti);
        p[0] = static_cast<double>(pr + tr);
        p[1] = static_cast<double>(pim + ti);
      }
      const double wt = wr;
      wr = (xwr * wpr - xwi * wpi) + xwr;
      wi = (xwi * wpr + static_cast<LD>(wt) * wpi) + xwi;
    }
    mmax = istep;
  }

  if (direction < 0) {
    for (int k = 0; k < n2; ++k) {
      d[k] = static_cast<double>(static_cast<LD>(d[k]) / n);
    }
  }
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
