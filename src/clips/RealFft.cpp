/*
 * Computes power-of-two Fourier transforms of real samples from tables built once in the
 * constructor. Both transforms store their input in bit-reversed order, then run the same in-place
 * butterflies, which leave the bins in natural order. The pair transform works in a scratch vector
 * held by the object, so two such calls on one object must not overlap.
 */
#include "clips/RealFft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace orvake::clips {

RealFft::RealFft(std::size_t size) : size_(size), twiddles_(size / 2), reversed_(size) {
  if (size < 2 || (size & (size - 1)) != 0) {
    throw std::invalid_argument("RealFft: the size is not a power of two");
  }
  for (std::size_t k = 0; k < size / 2; ++k) {
    const double a = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
    twiddles_[k] = {std::cos(a), std::sin(a)};
  }
  std::size_t bits = 0;
  while ((std::size_t{1} << bits) < size) {
    ++bits;
  }
  for (std::size_t i = 0; i < size; ++i) {
    std::size_t r = 0;
    for (std::size_t b = 0; b < bits; ++b) {
      // Mirrors the index's bits: with size 8, index 3 (011) goes to 6 (110).
      r |= ((i >> b) & 1U) << (bits - 1 - b);
    }
    reversed_[i] = r;
  }
}

void RealFft::Transform(std::span<const double> in, std::vector<std::complex<double>>& out) const {
  out.resize(size_);
  for (std::size_t i = 0; i < size_; ++i) {
    out[reversed_[i]] = in[i];
  }
  Butterflies(out);
}

void RealFft::TransformPair(std::span<const double> a, std::span<const double> b,
                            std::vector<std::complex<double>>& first,
                            std::vector<std::complex<double>>& second) {
  work_.resize(size_);
  for (std::size_t i = 0; i < size_; ++i) {
    work_[reversed_[i]] = {a[i], b[i]};
  }
  Butterflies(work_);
  first.resize(size_ / 2 + 1);
  second.resize(size_ / 2 + 1);
  for (std::size_t k = 0; k <= size_ / 2; ++k) {
    const std::complex<double> z = work_[k];
    // The modulo sends k = 0 back to bin 0. A real frame has X[-k] = conj(X[k]), so the sum leaves
    // the first frame's bin and the difference i times the second's.
    const std::complex<double> w = std::conj(work_[(size_ - k) % size_]);
    first[k] = 0.5 * (z + w);
    second[k] = std::complex<double>(0.0, -0.5) * (z - w);
  }
}

void RealFft::Butterflies(std::vector<std::complex<double>>& out) const {
  for (std::size_t half = 1; half < size_; half *= 2) {
    // Each stage uses every step-th twiddle: size 8 and half 2 give step 2, so entries 0 and 2.
    const std::size_t step = size_ / (2 * half);
    for (std::size_t start = 0; start < size_; start += 2 * half) {
      for (std::size_t j = 0; j < half; ++j) {
        const std::complex<double> t = twiddles_[j * step] * out[start + j + half];
        out[start + j + half] = out[start + j] - t;
        out[start + j] += t;
      }
    }
  }
}

}  // namespace orvake::clips
