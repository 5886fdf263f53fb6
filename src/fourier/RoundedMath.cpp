#include "fourier/RoundedMath.h"

#include <mpfr.h>

#include <stdexcept>

namespace orvake {

namespace {

// The extended format's mantissa width.
constexpr mpfr_prec_t kPrecision = 64;

// An MPFR number of the extended precision, freed on scope exit.
class Number {
 public:
  Number() { mpfr_init2(v_, kPrecision); }
  ~Number() { mpfr_clear(v_); }
  Number(const Number&) = delete;
  Number& operator=(const Number&) = delete;
  mpfr_ptr get() { return v_; }

 private:
  mpfr_t v_;
};

// x exactly (64 mantissa bits fit the precision).
void Load(mpfr_ptr to, const Ext64& x) {
  if (x.infinite()) {
    mpfr_set_inf(to, x.negative() ? -1 : 1);
    return;
  }
  mpfr_set_uj_2exp(to, x.mantissa(), x.exponent(), MPFR_RNDN);
  if (x.negative()) {
    mpfr_neg(to, to, MPFR_RNDN);
  }
}

// A 64-bit MPFR value as an extended one, exactly.
Ext64 Store(mpfr_ptr v) {
  if (mpfr_nan_p(v)) {
    throw std::domain_error("transcendental value outside its domain");
  }
  const bool negative = mpfr_signbit(v) != 0;
  if (mpfr_inf_p(v)) {
    return Ext64::FromParts(negative, 0, 0, true);
  }
  if (mpfr_zero_p(v)) {
    return Ext64::FromParts(negative, 0, 0, false);
  }
  // v = 0.1b...b * 2^e: the 64-bit integer mantissa is |v| * 2^(64 - e).
  const mpfr_exp_t e = mpfr_get_exp(v);
  Number m;
  mpfr_abs(m.get(), v, MPFR_RNDN);
  mpfr_mul_2si(m.get(), m.get(), static_cast<long>(kPrecision - e), MPFR_RNDN);
  const std::uintmax_t mantissa = mpfr_get_uj(m.get(), MPFR_RNDN);
  return Ext64::FromParts(negative, mantissa, static_cast<std::int32_t>(e - kPrecision), false);
}

// MPFR keeps caches of its own (pi, ln 2 ...) per thread; a thread that
// used it frees them when it ends, so that worker threads leave nothing.
class ThreadCaches {
 public:
  ThreadCaches() = default;
  ThreadCaches(const ThreadCaches&) = delete;
  ThreadCaches& operator=(const ThreadCaches&) = delete;
  ~ThreadCaches() { mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE); }
};

using Function = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

Ext64 Apply(Function f, const Ext64& x) {
  thread_local const ThreadCaches caches;
  Number in;
  Number out;
  Load(in.get(), x);
  f(out.get(), in.get(), MPFR_RNDN);
  return Store(out.get());
}

}  // namespace

Ext64 RoundedSin(const Ext64& x) {
  return Apply(mpfr_sin, x);
}

Ext64 RoundedCos(const Ext64& x) {
  return Apply(mpfr_cos, x);
}

Ext64 RoundedExp(const Ext64& x) {
  return Apply(mpfr_exp, x);
}

Ext64 RoundedLog(const Ext64& x) {
  if (x.mantissa() == 0 && !x.infinite()) {
    throw std::domain_error("logarithm of zero");
  }
  if (x.negative()) {
    throw std::domain_error("logarithm of a negative value");
  }
  return Apply(mpfr_log, x);
}

}  // namespace orvake
