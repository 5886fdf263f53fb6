#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace orvake {

namespace fourier_detail {
struct WindowWeights;
}  // namespace fourier_detail

// Weighting window applied by WindowAndTransform before the transform.
// Stored as one byte; a value outside the enumeration means no weighting.
enum class TFastFourierWgtWin : std::uint8_t {
  fwRectangle = 0,
  fwTriangle = 1,
  fwCos2 = 2,
  fwGauss = 3,
  fwHamming = 4,
  fwBlackman = 5,
};

// The only errors of the Fourier component. The message is one of
// kFftLengthMessage or kFftMemoryMessage.
class EFastFourierError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kFftLengthMessage = "FFT data length must be power of 2";
inline constexpr const char* kFftMemoryMessage = "not enough memory on heap";

// One block of N complex values (real, imaginary doubles interleaved), a
// selectable weighting window, an in-place radix-2 transform and the power of
// single bins.
//
// Arithmetic: every stored value is a double; each expression is evaluated in
// the 64-bit-mantissa extended format (long double on x86-64, the software
// Ext64 elsewhere) and rounded once when stored. The transform is bit-for-bit
// the iterative decimation-in-time algorithm with incremental bit reversal and
// two sines per stage. Every sine, cosine and exponential is the function's
// value correctly rounded to the extended format, so every processor gives
// the same bits. The window weights are computed once per window and size.
//
// Not thread-safe; one instance per thread.
class TFastFourier {
 public:
  static constexpr int kInitialSize = 256;
  static constexpr int kMaxSize = 1 << 23;

  // N = 256, all values zero, fwRectangle.
  // Throws EFastFourierError(kFftMemoryMessage) if the array cannot be had.
  TFastFourier();
  ~TFastFourier();
  TFastFourier(const TFastFourier&) = delete;
  TFastFourier& operator=(const TFastFourier&) = delete;

  // N, as stored (also after a failed allocation, when there is no array).
  int SpectrumSize() const { return size_; }
  // Accepts a power of two from 1 to 2^23: replaces the array by a zeroed one
  // of that size (also when v equals the current size). Anything else throws
  // EFastFourierError(kFftLengthMessage) and changes nothing. Ignored when the
  // component holds no array. If the new array cannot be had, the component is
  // left with N = v, no array, and throws EFastFourierError(kFftMemoryMessage).
  void SetSpectrumSize(int v);

  TFastFourierWgtWin WeightingWindow() const { return window_; }
  // Stores the window; ignored when the component holds no array.
  void SetWeightingWindow(TFastFourierWgtWin w);

  // True unless a size change failed to obtain memory.
  bool HasData() const { return data_ != nullptr; }

  // Sets all 2N doubles to 0. Does nothing without array.
  void ZeroData();
  // Real part of value index-1 (1-based index, 1..N); the imaginary part is
  // kept. Any other index, or no array, is ignored.
  void SetRealValue(int index, double value);
  // Power of bin i (0..N/2): (re[i]^2 + im[i]^2 + re[N-i]^2 + im[N-i]^2) / N,
  // bin 0 counted once. 0 outside that range or without array.
  double PowerAt(int bin) const;
  // In-place transform; direction +1: X[k] = sum x[n] e^(+2 pi i nk/N), no
  // scaling; direction < 0 divides every part by N afterwards. The angle step
  // of each stage is direction * 2 pi / mmax for any direction. N = 1 leaves
  // the value unchanged. Does nothing without array.
  void RunFFT(int direction);
  // Weights both parts of every value by the stored window (none for
  // fwRectangle or a value outside the enumeration), then RunFFT(+1). The
  // weighted samples are not kept. Does nothing without array.
  void WindowAndTransform();

  // The 2N doubles, real and imaginary interleaved; empty without array.
  std::span<double> Data();
  std::span<const double> Data() const;

 private:
  void ApplyWindow();

  int size_ = 0;
  std::unique_ptr<double[]> data_;
  TFastFourierWgtWin window_ = TFastFourierWgtWin::fwRectangle;
  // The weights last used, kept while window and size stay the same.
  std::shared_ptr<const fourier_detail::WindowWeights> weights_;
};

}  // namespace orvake
