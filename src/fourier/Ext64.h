#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace orvake {

// True where long double is the x87 extended format.
inline constexpr bool kLongDoubleIsExtended = LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384;

// A binary floating type with the extended format of the x87 unit: a 64-bit
// mantissa, a 15-bit exponent range (subnormals included), round to nearest
// even on every + - * / and on the conversion to double. Where long double is
// that format (x86-64) the transform computes in long double, which is fast;
// elsewhere (aarch64's long double is a 128-bit quad) it computes in Ext64,
// in software, and gives the same bits. Conversions from double and from
// integers of up to 64 bits are exact. Infinities are kept; NaN is not
// modelled (the transform never forms one from finite input).
class Ext64 {
 public:
  Ext64() = default;
  Ext64(double v);  // NOLINT(google-explicit-constructor): as long double converts
  Ext64(int v) : Ext64(static_cast<double>(v)) {}
  explicit Ext64(std::uint64_t v);

  explicit operator double() const;

  friend Ext64 operator+(const Ext64& a, const Ext64& b);
  friend Ext64 operator-(const Ext64& a, const Ext64& b) { return a + -b; }
  friend Ext64 operator*(const Ext64& a, const Ext64& b);
  friend Ext64 operator/(const Ext64& a, const Ext64& b);
  Ext64 operator-() const {
    Ext64 r = *this;
    r.negative_ = !r.negative_;
    return r;
  }
  // a * 2^k.
  friend Ext64 ldexp(const Ext64& a, int k);

  // The value as a long double: exact where long double has at least 64
  // mantissa bits (x86-64, aarch64).
  long double ToLongDouble() const;
  // The long double v rounded to the extended format.
  static Ext64 FromLongDouble(long double v);

  // value = (-1)^negative * mantissa * 2^exponent (mantissa 0: zero).
  bool negative() const { return negative_; }
  std::uint64_t mantissa() const { return mantissa_; }
  std::int32_t exponent() const { return exponent_; }
  bool infinite() const { return infinite_; }
  // The value of the parts above, taken as they are.
  static Ext64 FromParts(bool negative, std::uint64_t mantissa, std::int32_t exponent,
                         bool infinite) {
    Ext64 r;
    r.negative_ = negative;
    r.mantissa_ = mantissa;
    r.exponent_ = exponent;
    r.infinite_ = infinite;
    return r;
  }

 private:
  std::uint64_t mantissa_ = 0;  // top bit set unless zero or subnormal
  std::int32_t exponent_ = 0;
  bool negative_ = false;
  bool infinite_ = false;
};

// An extended value written down exactly: (-1)^negative * mantissa * 2^exponent.
// Tables and constants are kept this way so that no compiler's decimal or
// long double parsing takes part in them.
struct ExtendedBits {
  bool negative;
  std::uint64_t mantissa;
  std::int32_t exponent;
};

template <typename X>
X FromBits(const ExtendedBits& b) {
  using std::ldexp;  // long double's exact ldexp; Ext64's is found by lookup
  X v = static_cast<X>(b.mantissa);
  v = ldexp(v, b.exponent);
  return b.negative ? X(-v) : v;
}

}  // namespace orvake
