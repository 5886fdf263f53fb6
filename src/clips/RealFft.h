#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace orvake::clips {

// A plain radix-2 transform in double for the clips' pictures and onsets,
// which need no exactness: X[k] = sum x[n] e^(-2 pi i k n / N).
class RealFft {
 public:
  // `size` a power of two, at least 2.
  explicit RealFft(std::size_t size);
  std::size_t Size() const { return size_; }
  // The transform of `in` (Size() values); `out` gets Size() values.
  void Transform(std::span<const double> in, std::vector<std::complex<double>>& out) const;
  // The transforms of two real frames at once (one complex transform of
  // first + i second): `first` and `second` get bins 0 .. Size()/2.
  void TransformPair(std::span<const double> a, std::span<const double> b,
                     std::vector<std::complex<double>>& first,
                     std::vector<std::complex<double>>& second);

 private:
  std::size_t size_;
  std::vector<std::complex<double>> twiddles_;
  std::vector<std::size_t> reversed_;
  std::vector<std::complex<double>> work_;

  void Butterflies(std::vector<std::complex<double>>& data) const;
};

}  // namespace orvake::clips
