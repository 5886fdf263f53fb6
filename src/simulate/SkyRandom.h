#pragma once

#include <cstdint>
#include <random>

namespace orvake::simulate {

// Random numbers that are the same on every standard library: the standard
// defines mt19937_64's output exactly, but not its distributions, so every
// draw is made here from the engine's raw 64-bit words.
class SkyRandom {
 public:
  explicit SkyRandom(std::uint64_t seed) : engine_(seed) {}

  std::uint64_t Word() { return engine_(); }
  // Uniform in [0, 1), 53 random bits.
  double Uniform();
  // Uniform in [low, high).
  double Uniform(double low, double high) { return low + (high - low) * Uniform(); }
  // Uniform in the logarithm: as likely in [a, 2a) as in [2a, 4a).
  double LogUniform(double low, double high);
  // Exponential with the given mean (> 0).
  double Exponential(double mean);
  // Standard normal (Box-Muller, one of the pair).
  double Normal();
  bool Chance(double probability) { return Uniform() < probability; }

 private:
  std::mt19937_64 engine_;
};

// A well-mixed 64-bit word from a counter (SplitMix64's finaliser): noise at
// sample i is a pure function of (seed, i), so any stretch of the sky can be
// rendered on its own.
std::uint64_t MixWord(std::uint64_t x);

// A standard normal value that depends only on `key`.
double NormalAt(std::uint64_t key);

}  // namespace orvake::simulate
