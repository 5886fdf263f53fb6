/*
 * Pins down how ConvertNumber turns text into a 32-bit value and a flag for a conversion that
 * stopped early or left the range. Tables of text with the expected value and flag pass through
 * one parameterized body, so a new rule becomes a new row. A stop still returns a value, and the
 * rows fix which one. Text far longer than a row has a test of its own.
 */
#include "settings/NumberConversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace orvake {
namespace {

struct ConversionCase {
  // A std::string built with a length can carry a zero byte, which one row of the Stops table
  // needs; a C string would end there.
  std::string text;
  std::int32_t value;
  bool stopped;
};

// Control bytes shown as \xNN, so that every case has a readable test name.
void PrintTo(const ConversionCase& c, std::ostream* os) {
  // GoogleTest finds this printer by argument-dependent lookup, so it must stay in the namespace
  // of ConversionCase.
  static const char kHex[] = "0123456789ABCDEF";
  *os << '"';
  for (const char ch : c.text) {
    // Where char is signed, byte 0xB0 is negative and would index before the start of kHex. As
    // unsigned it gives the digits B and 0.
    const auto u = static_cast<unsigned char>(ch);
    if (u >= 0x20 && u < 0x7F) {
      *os << ch;
    } else {
      *os << "\\x" << kHex[u >> 4] << kHex[u & 15];
    }
  }
  *os << '"';
}

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, GivesValueAndStopFlag) {
  const ConversionCase& c = GetParam();
  const ConvertedNumber n = ConvertNumber(c.text);
  // Two Range rows traced: 2147483649 still takes its last digit, because 214748364 has not passed
  // the limit, then wraps to INT32_MIN + 1 and is flagged for its sign. In 2147483650 the value
  // 214748365 has passed it, so the final 0 stays unread.
  EXPECT_EQ(n.value, c.value) << '"' << c.text << '"';
  EXPECT_EQ(n.stopped, c.stopped) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Decimal, Conversion,
    ::testing::Values(ConversionCase{"", 0, false},  // empty: zero, no stop
                      ConversionCase{"0", 0, false}, ConversionCase{"20", 20, false},
                      ConversionCase{" 20", 20, false}, ConversionCase{"   7", 7, false},
                      ConversionCase{"+7", 7, false}, ConversionCase{"-5", -5, false},
                      ConversionCase{"-0", 0, false}, ConversionCase{"5000", 5000, false},
                      ConversionCase{"007", 7, false}));

// A stop keeps the digits read so far and drops the sign.
INSTANTIATE_TEST_SUITE_P(
    Stops, Conversion,
    ::testing::Values(ConversionCase{"20 ", 20, true}, ConversionCase{"20x", 20, true},
                      ConversionCase{"12a", 12, true}, ConversionCase{"-5 ", 5, true},
                      ConversionCase{"-12a", 12, true}, ConversionCase{"abc", 0, true},
                      ConversionCase{"-", 0, true}, ConversionCase{"+", 0, true},
                      ConversionCase{" ", 0, true}, ConversionCase{"--5", 0, true},
                      ConversionCase{"+-5", 0, true}, ConversionCase{"- 5", 0, true},
                      ConversionCase{"\t5", 0, true}, ConversionCase{"1.5", 1, true},
                      ConversionCase{"15\n1000", 15, true},
                      ConversionCase{std::string("4\0"
                                                 "2",
                                                 3),
                                     4, true}));

// The limit is on the value, not on the number of digits. After eight digits $0FFFFFFF0 stands at
// 0x0FFFFFFF, so the ninth is taken and 0xFFFFFFF0 reads as -16 in two's complement.
INSTANTIATE_TEST_SUITE_P(
    Hexadecimal, Conversion,
    ::testing::Values(ConversionCase{"$32", 50, false}, ConversionCase{"$ff", 255, false},
                      ConversionCase{"$FF", 255, false}, ConversionCase{" $aB", 171, false},
                      ConversionCase{"+$10", 16, false},
                      // never negated, and no wrong-sign rule
                      ConversionCase{"-$10", 16, false}, ConversionCase{"$FFFFFFFF", -1, false},
                      ConversionCase{"$80000000", INT32_MIN, false},
                      ConversionCase{"$7FFFFFFF", INT32_MAX, false},
                      // the ninth digit comes after 0xFFFFFFF is exceeded
                      ConversionCase{"$FFFFFFFF0", -1, true},
                      ConversionCase{"$0FFFFFFF0", -16, false}, ConversionCase{"$", 0, true},
                      ConversionCase{"-$", 0, true}, ConversionCase{"$g", 0, true},
                      ConversionCase{"$1g", 1, true}, ConversionCase{"$ 1", 0, true},
                      ConversionCase{"0x10", 0, true}));

// The 32-bit edges: wrap-around, the stop before a digit once the value has
// passed 214748364, and a result of the wrong sign counting as a stop.
INSTANTIATE_TEST_SUITE_P(
    Range, Conversion,
    ::testing::Values(ConversionCase{"2147483647", INT32_MAX, false},
                      ConversionCase{"-2147483647", -INT32_MAX, false},
                      ConversionCase{"-2147483648", INT32_MIN, false},
                      ConversionCase{"2147483648", INT32_MIN, true},
                      ConversionCase{"2147483649", INT32_MIN + 1, true},
                      ConversionCase{"-2147483649", INT32_MAX, true},
                      ConversionCase{"2147483650", 214748365, true},
                      ConversionCase{"99999999999", 999999999, true},
                      ConversionCase{"-99999999999", 999999999, true},
                      ConversionCase{"999999999", 999999999, false},
                      ConversionCase{"00000000002147483647", INT32_MAX, false},
                      // a value that has wrapped past 2^31 stops before the next digit
                      ConversionCase{"21474836490", INT32_MIN + 1, true}));

TEST(ConversionText, LongTextIsReadWithoutLimit) {
  // Leading zeros keep the value at 0, so they never bring it nearer to the limit that stops
  // further digits.
  const std::string zeros(100000, '0');
  EXPECT_EQ(ConvertNumber(zeros + "42").value, 42);
  EXPECT_FALSE(ConvertNumber(zeros + "42").stopped);
  EXPECT_EQ(ConvertNumber(std::string(100000, ' ') + "42").value, 42);
}

}  // namespace
}  // namespace orvake
