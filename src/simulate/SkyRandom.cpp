/*
 * Turns raw 64-bit words into uniform, exponential and normal values. SkyRandom draws its words in
 * sequence from an engine, so the order of calls matters, while NormalAt hashes a key and keeps no
 * state.
 */
#include "simulate/SkyRandom.h"

#include <cmath>
#include <numbers>

namespace orvake::simulate {

namespace {

constexpr double kUnit = 0x1.0p-53;

// Dropping 11 bits leaves 53, which a double holds exactly, so the result stays below 1 and 1 - u
// is never 0 in a logarithm.
double UnitFromWord(std::uint64_t word) {
  return static_cast<double>(word >> 11) * kUnit;
}

// Box-Muller from two uniforms; u1 is kept away from 0.
double BoxMuller(double u1, double u2) {
  const double r = std::sqrt(-2.0 * std::log(1.0 - u1));
  return r * std::cos(2.0 * std::numbers::pi * u2);
}

}  // namespace

double SkyRandom::Uniform() {
  return UnitFromWord(engine_());
}

double SkyRandom::LogUniform(double low, double high) {
  return low * std::exp(std::log(high / low) * Uniform());
}

double SkyRandom::Exponential(double mean) {
  return -mean * std::log(1.0 - Uniform());
}

double SkyRandom::Normal() {
  // Separate statements fix which draw comes first; C++ leaves the evaluation order of arguments
  // open.
  const double u1 = Uniform();
  const double u2 = Uniform();
  return BoxMuller(u1, u2);
}

std::uint64_t MixWord(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

double NormalAt(std::uint64_t key) {
  const std::uint64_t a = MixWord(key);
  const std::uint64_t b = MixWord(a ^ 0xD1B54A32D192ED03ull);
  return BoxMuller(UnitFromWord(a), UnitFromWord(b));
}

}  // namespace orvake::simulate
