#pragma once

// Small signal helpers for the sound input tests.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace orvake::test {

// Amplitude of DFT bin k of an 8-bit block around the zero line 128, in
// sample units: a full block of 128 + A·sin(2π·k·n/N) gives A.
inline double BinAmplitude(std::span<const std::uint8_t> block, int k) {
  const double n = static_cast<double>(block.size());
  double re = 0.0;
  double im = 0.0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const double x = static_cast<double>(block[i]) - 128.0;
    const double phase = 2.0 * std::numbers::pi * k * static_cast<double>(i) / n;
    re += x * std::cos(phase);
    im -= x * std::sin(phase);
  }
  return 2.0 * std::hypot(re, im) / n;
}

// The bin (1 … N/2 − 1) with the largest amplitude.
inline int PeakBin(std::span<const std::uint8_t> block) {
  const std::size_t n = block.size();
  std::vector<double> c(n);
  std::vector<double> s(n);
  for (std::size_t i = 0; i < n; ++i) {
    c[i] = std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    s[i] = std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
  }
  int best = 1;
  double bestPower = -1.0;
  for (std::size_t k = 1; k < n / 2; ++k) {
    double re = 0.0;
    double im = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double x = static_cast<double>(block[i]) - 128.0;
      const std::size_t p = (k * i) % n;
      re += x * c[p];
      im -= x * s[p];
    }
    const double power = re * re + im * im;
    if (power > bestPower) {
      bestPower = power;
      best = static_cast<int>(k);
    }
  }
  return best;
}

inline int MaxDeviation(std::span<const std::uint8_t> samples) {
  int most = 0;
  for (std::uint8_t s : samples) {
    most = std::max(most, std::abs(static_cast<int>(s) - 128));
  }
  return most;
}

}  // namespace orvake::test
