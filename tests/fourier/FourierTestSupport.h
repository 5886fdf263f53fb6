#pragma once

#include <bit>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "fourier/TFastFourier.h"

namespace fourier_test {

// 2N doubles of reproducible test data in [-range, range).
inline std::vector<double> RandomBlock(int n, std::uint64_t seed, double range = 1.0) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> dist(-range, range);
  std::vector<double> v(2 * static_cast<std::size_t>(n));
  for (double& x : v) {
    x = dist(gen);
  }
  return v;
}

inline void Load(orvake::TFastFourier& f, std::span<const double> values) {
  std::span<double> d = f.Data();
  for (std::size_t k = 0; k < values.size(); ++k) {
    d[k] = values[k];
  }
}

inline std::vector<double> Copy(const orvake::TFastFourier& f) {
  std::span<const double> d = f.Data();
  return {d.begin(), d.end()};
}

// Index of the first double whose bits differ, or -1 when all agree.
inline long FirstBitDifference(std::span<const double> a, std::span<const double> b) {
  if (a.size() != b.size()) {
    return 0;
  }
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (std::bit_cast<std::uint64_t>(a[k]) != std::bit_cast<std::uint64_t>(b[k])) {
      return static_cast<long>(k);
    }
  }
  return -1;
}

}  // namespace fourier_test
