#include "fourier/Ext64.h"

#include <bit>
#include <cmath>
#include <limits>

namespace orvake {

namespace {

__extension__ typedef unsigned __int128 U128;

// The extended format with the mantissa as an integer m, value m * 2^e:
// normal m has 64 bits, e from kExtMinExp; the largest finite e is kExtMaxExp.
constexpr std::int32_t kExtMinExp = -16382 - 63;
constexpr std::int32_t kExtMaxExp = 16383 - 63;
// Double likewise: 53-bit m, e from -1074 to 971.
constexpr std::int32_t kDoubleMinExp = -1074;
constexpr std::int32_t kDoubleMaxExp = 971;

int BitLength(U128 v) {
  const auto hi = static_cast<std::uint64_t>(v >> 64);
  if (hi != 0) {
    return 128 - std::countl_zero(hi);
  }
  return 64 - std::countl_zero(static_cast<std::uint64_t>(v));
}

// sig * 2^e (plus a nonzero remainder below sig's last bit when `sticky`)
// rounded to nearest even to `precision` bits with the smallest exponent
// `minExp` (below it, fewer bits: the subnormals). Returns the kept integer
// and sets e to its exponent; the kept value has at most `precision` bits.
std::uint64_t RoundTo(U128 sig, std::int32_t& e, bool sticky, int precision, std::int32_t minExp) {
  const int length = BitLength(sig);
  std::int64_t shift = length - precision;
  if (static_cast<std::int64_t>(e) + shift < minExp) {
    shift = static_cast<std::int64_t>(minExp) - e;
  }
  if (shift <= 0) {
    // Exact: sig fits (sticky cannot be set when there are free bits below,
    // as every caller gives sticky only with a full-width sig).
    e = static_cast<std::int32_t>(e + shift);
    return static_cast<std::uint64_t>(sig << static_cast<int>(-shift));
  }
  if (shift > length) {
    // Below half the smallest step: rounds to zero.
    e = static_cast<std::int32_t>(e + shift);
    return 0;
  }
  const int s = static_cast<int>(shift);
  const U128 kept = s >= 128 ? 0 : sig >> s;
  const bool half = ((sig >> (s - 1)) & 1) != 0;
  const U128 lowMask = (s - 1) >= 128 ? ~U128{0} : ((U128{1} << (s - 1)) - 1);
  const bool below = (sig & lowMask) != 0 || sticky;
  U128 r = kept;
  if (half && (below || (kept & 1) != 0)) {
    ++r;
  }
  std::int64_t exp = static_cast<std::int64_t>(e) + s;
  if (BitLength(r) > precision) {
    r >>= 1;
    ++exp;
  }
  e = static_cast<std::int32_t>(exp);
  return static_cast<std::uint64_t>(r);
}

// sig * 2^exponent (with `sticky`: plus something below sig's last bit)
// rounded to the extended format.
Ext64 Round(bool negative, U128 sig, std::int32_t exponent, bool sticky) {
  if (sig == 0) {
    return Ext64::FromParts(negative, 0, 0, false);
  }
  // The usual case, a normal result from 65 to 128 bits: 64-bit halves only.
  const auto hi = static_cast<std::uint64_t>(sig >> 64);
  if (hi != 0) {
    const auto lo = static_cast<std::uint64_t>(sig);
    const int s = 64 - std::countl_zero(hi);  // bits to drop, 1..64
    const std::int32_t e = exponent + s;
    if (e >= kExtMinExp && e <= kExtMaxExp - 1) {
      std::uint64_t kept = s == 64 ? hi : (hi << (64 - s)) | (lo >> s);
      const std::uint64_t rest = s == 64 ? lo : lo & ((std::uint64_t{1} << s) - 1);
      const std::uint64_t half = std::uint64_t{1} << (s - 1);
      // Above half, or exactly half (nothing below it) with an odd kept part.
      if (rest > half || (rest == half && (sticky || (kept & 1) != 0))) {
        ++kept;
        if (kept == 0) {
          return Ext64::FromParts(negative, std::uint64_t{1} << 63, e + 1, false);
        }
      }
      return Ext64::FromParts(negative, kept, e, false);
    }
  }
  std::int32_t e = exponent;
  const std::uint64_t m = RoundTo(sig, e, sticky, 64, kExtMinExp);
  if (m == 0) {
    return Ext64::FromParts(negative, 0, 0, false);
  }
  if (e > kExtMaxExp) {
    return Ext64::FromParts(negative, 0, 0, true);
  }
  return Ext64::FromParts(negative, m, e, false);
}

}  // namespace

Ext64::Ext64(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  negative_ = (bits >> 63) != 0;
  const auto field = static_cast<std::int32_t>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (field == 0x7FF) {
    infinite_ = true;
    return;
  }
  std::uint64_t m = field == 0 ? fraction : (fraction | (std::uint64_t{1} << 52));
  std::int32_t e = field == 0 ? -1074 : field - 1075;
  if (m == 0) {
    return;
  }
  const int lead = std::countl_zero(m);
  mantissa_ = m << lead;
  exponent_ = e - lead;
}

Ext64::Ext64(std::uint64_t v) {
  if (v == 0) {
    return;
  }
  const int lead = std::countl_zero(v);
  mantissa_ = v << lead;
  exponent_ = -lead;
}

Ext64::operator double() const {
  // The usual case, a normal double from a normal extended value.
  if (!infinite_ && (mantissa_ >> 63) != 0 && exponent_ >= -1074 - 11 && exponent_ <= 971 - 12) {
    std::uint64_t kept = mantissa_ >> 11;
    const std::uint64_t rest = mantissa_ & 0x7FF;
    std::int32_t e = exponent_ + 11;
    if (rest > 0x400 || (rest == 0x400 && (kept & 1) != 0)) {
      ++kept;
      if (kept >> 53 != 0) {
        kept >>= 1;
        ++e;
      }
    }
    const auto biased = static_cast<std::uint64_t>(e + 52 + 1023);
    const std::uint64_t bits = (static_cast<std::uint64_t>(negative_) << 63) | (biased << 52) |
                               (kept & ((std::uint64_t{1} << 52) - 1));
    return std::bit_cast<double>(bits);
  }
  const double sign = negative_ ? -1.0 : 1.0;
  if (infinite_) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (mantissa_ == 0) {
    return negative_ ? -0.0 : 0.0;
  }
  std::int32_t e = exponent_;
  const std::uint64_t m = RoundTo(mantissa_, e, false, 53, kDoubleMinExp);
  if (m == 0) {
    return negative_ ? -0.0 : 0.0;
  }
  if (e > kDoubleMaxExp) {
    return sign * std::numeric_limits<double>::infinity();
  }
  // m < 2^53 converts exactly, and m * 2^e is a double: ldexp is exact.
  return sign * std::ldexp(static_cast<double>(m), e);
}

Ext64 operator+(const Ext64& a, const Ext64& b) {
  if (a.infinite_ || b.infinite_) {
    return a.infinite_ ? a : b;
  }
  if (a.mantissa_ == 0 || b.mantissa_ == 0) {
    if (a.mantissa_ != 0) {
      return a;
    }
    if (b.mantissa_ != 0) {
      return b;
    }
    Ext64 z;  // -0 only for -0 + -0, as round to nearest gives
    z.negative_ = a.negative_ && b.negative_;
    return z;
  }
  // big has the larger magnitude; subnormals share the smallest exponent.
  const bool aBigger =
      a.exponent_ != b.exponent_ ? a.exponent_ > b.exponent_ : a.mantissa_ >= b.mantissa_;
  const Ext64& big = aBigger ? a : b;
  const Ext64& small = aBigger ? b : a;
  // 63 bits below the mantissas leave room for the guard and round bits;
  // whatever falls further is kept as one sticky bit at the bottom.
  const U128 sa = static_cast<U128>(big.mantissa_) << 63;
  U128 sb = static_cast<U128>(small.mantissa_) << 63;
  const std::int64_t d = static_cast<std::int64_t>(big.exponent_) - small.exponent_;
  if (d < 64) {
    sb >>= d;  // the 63 free bits below take the shifted-out bits: exact
  } else if (d >= 127) {
    sb = 1;
  } else {
    const bool lost = (sb & ((U128{1} << d) - 1)) != 0;
    sb = (sb >> d) | (lost ? 1 : 0);
  }
  const std::int32_t e = big.exponent_ - 63;
  if (big.negative_ == small.negative_) {
    return Round(big.negative_, sa + sb, e, false);
  }
  const U128 diff = sa - sb;
  if (diff == 0) {
    return Ext64();  // x - x is +0
  }
  return Round(big.negative_, diff, e, false);
}

Ext64 operator*(const Ext64& a, const Ext64& b) {
  const bool negative = a.negative_ != b.negative_;
  if (a.infinite_ || b.infinite_) {
    Ext64 r;
    r.negative_ = negative;
    r.infinite_ = true;
    return r;
  }
  const U128 p = static_cast<U128>(a.mantissa_) * b.mantissa_;
  if (p == 0) {
    Ext64 z;
    z.negative_ = negative;
    return z;
  }
  return Round(negative, p, a.exponent_ + b.exponent_, false);
}

Ext64 operator/(const Ext64& a, const Ext64& b) {
  const bool negative = a.negative_ != b.negative_;
  Ext64 r;
  r.negative_ = negative;
  if (b.infinite_) {
    return r;  // finite / inf is 0 (inf / inf, a NaN, is not modelled)
  }
  if (a.infinite_ || b.mantissa_ == 0) {
    r.infinite_ = a.mantissa_ != 0 || a.infinite_;
    return r;
  }
  if (a.mantissa_ == 0) {
    return r;
  }
  // Normalised operands (a subnormal shifted up), then 64 quotient bits or
  // more, two more by long division, and the remainder as sticky.
  const int la = std::countl_zero(a.mantissa_);
  const int lb = std::countl_zero(b.mantissa_);
  const std::uint64_t ma = a.mantissa_ << la;
  const std::uint64_t mb = b.mantissa_ << lb;
  std::int32_t e = (a.exponent_ - la) - (b.exponent_ - lb) - 64;
  U128 q = (static_cast<U128>(ma) << 64) / mb;
  U128 rem = (static_cast<U128>(ma) << 64) % mb;
  for (int i = 0; i < 2; ++i) {
    rem <<= 1;
    const bool bit = rem >= mb;
    if (bit) {
      rem -= mb;
    }
    q = (q << 1) | (bit ? 1 : 0);
    --e;
  }
  return Round(negative, q, e, rem != 0);
}

Ext64 ldexp(const Ext64& a, int k) {
  if (a.infinite_ || a.mantissa_ == 0) {
    return a;
  }
  return Round(a.negative_, a.mantissa_, a.exponent_ + k, false);
}

long double Ext64::ToLongDouble() const {
  if (infinite_) {
    return negative_ ? -HUGE_VALL : HUGE_VALL;
  }
  const long double m = std::ldexp(static_cast<long double>(mantissa_), exponent_);
  return negative_ ? -m : m;
}

Ext64 Ext64::FromLongDouble(long double v) {
  // v = hi + lo exactly to 106 bits; one rounding makes the extended value.
  const auto hi = static_cast<double>(v);
  const auto lo = static_cast<double>(v - hi);
  return Ext64(hi) + Ext64(lo);
}

}  // namespace orvake
