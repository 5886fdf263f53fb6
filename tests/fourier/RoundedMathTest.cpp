// The correctly rounded transcendental values against decimal values known to
// 50 digits, which the compiler rounds correctly to long double. Where long
// double is not the extended format (aarch64) the digests of FourierDigest
// check the same bits instead.
#include <gtest/gtest.h>

#include <stdexcept>

#include "fourier/Ext64.h"
#include "fourier/FourierConstants.h"
#include "fourier/RoundedMath.h"

namespace {

using orvake::Ext64;

// The test calls each row through f, so another function of the same signature needs only a new
// row.
struct KnownValue {
  const char* what;
  Ext64 (*f)(const Ext64&);
  // Each argument in the table is exact in binary, so the decimal value belongs to the very number
  // passed. An argument such as 0.1 would be rounded first, and the true value for 0.1 could then
  // fail the comparison.
  double argument;
  long double value;  // the true value, to 50 digits
};

const KnownValue kKnown[] = {
    {"exp(1)", orvake::RoundedExp, 1.0, 2.7182818284590452353602874713526624977572470937000L},
    {"exp(0)", orvake::RoundedExp, 0.0, 1.0L},
    {"log(2)", orvake::RoundedLog, 2.0, 0.69314718055994530941723212145817656807550013436026L},
    {"log(10)", orvake::RoundedLog, 10.0, 2.3025850929940456840179914546843642076011014886288L},
    {"log(1)", orvake::RoundedLog, 1.0, 0.0L},
    {"sin(1)", orvake::RoundedSin, 1.0, 0.84147098480789650665250232163029899962256306079837L},
    {"cos(1)", orvake::RoundedCos, 1.0, 0.54030230586813971740093660744297660373231042061792L},
    {"sin(0.5)", orvake::RoundedSin, 0.5, 0.47942553860420300027328793521557138808180336794060L},
    {"cos(0.5)", orvake::RoundedCos, 0.5, 0.87758256189037271611628158260382965199164519710974L},
};

TEST(RoundedMath, GivesTheCorrectlyRoundedValue) {
  // On such a platform the literals themselves would round to another format, so equality would
  // prove nothing.
  if constexpr (!orvake::kLongDoubleIsExtended) {
    GTEST_SKIP() << "long double is not the extended format here";
  }
  for (const KnownValue& k : kKnown) {
    const long double got = k.f(Ext64(k.argument)).ToLongDouble();
    // The comparison has no tolerance: one unit in the last place fails, which for exp(1) is
    // 2^-62, about 2.2e-19. A double still shows so small a difference.
    EXPECT_EQ(got, k.value) << k.what << ": off by " << static_cast<double>(got - k.value);
  }
}

// Needs no long double, so it runs on every platform.
TEST(RoundedMath, LogRefusesWhatHasNoLogarithm) {
  EXPECT_THROW(orvake::RoundedLog(Ext64(0.0)), std::domain_error);
  EXPECT_THROW(orvake::RoundedLog(Ext64(-1.0)), std::domain_error);
}

TEST(RoundedMath, ConstantsAreTheLongDoubleLiterals) {
  if constexpr (!orvake::kLongDoubleIsExtended) {
    GTEST_SKIP() << "long double is not the extended format here";
  }
  using namespace orvake::fourier_detail;
  EXPECT_EQ(orvake::FromBits<long double>(kPiBits), 3.141592653589793239L);
  EXPECT_EQ(orvake::FromBits<long double>(kTwoPiBits), 6.283185307179586477L);
  EXPECT_EQ(orvake::FromBits<long double>(kFourPiBits), 12.56637061435917295L);
  EXPECT_EQ(orvake::FromBits<long double>(kHammingA), 0.456521739L);
  // A scales the cosine and B is the constant term, as in ReferenceWindow: at the centre they add
  // up to 1.
  EXPECT_EQ(orvake::FromBits<long double>(kHammingB), 0.543478261L);
  EXPECT_EQ(orvake::FromBits<long double>(kBlackmanA), 0.49656L);
  EXPECT_EQ(orvake::FromBits<long double>(kBlackmanB), 0.42659L);
  // C scales the cosine of the doubled angle: at the centre 0.42659 + 0.49656 + 0.076848 =
  // 0.999998.
  EXPECT_EQ(orvake::FromBits<long double>(kBlackmanC), 0.076848L);
}

}  // namespace
