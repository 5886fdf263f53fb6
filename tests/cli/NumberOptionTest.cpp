/*
 * Checks how numbers are read from a command line, first as bare text with ParseNumber, then as an
 * option's value with NumberOption. The second test runs its arguments through Parse with a small
 * table of its own and asks for a value by option name. An absent option gives no value, while one
 * that is malformed or out of range throws a UsageError whose whole message is compared.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace orvake::cli {
namespace {

TEST(CliNumbers, TheWholeTextIsTheNumberOrThereIsNone) {
  // Whole numbers: no sign on an unsigned type, nothing around the digits,
  // nothing past the type's range.
  EXPECT_EQ(ParseNumber<int>("36500"), 36500);
  EXPECT_EQ(ParseNumber<int>("-7"), -7);
  EXPECT_EQ(ParseNumber<std::uint64_t>("18446744073709551615"), UINT64_MAX);
  // 2147483648 is 2^31, one past the largest 32-bit int. "1.0" and "1e2" are whole in value but
  // not written as whole numbers.
  for (const char* bad : {"", " 1", "1 ", "+1", "1.0", "1e2", "0x10", "2147483648", "abc"}) {
    EXPECT_FALSE(ParseNumber<int>(bad).has_value()) << bad;
  }
  for (const char* bad : {"-1", "18446744073709551616"}) {
    EXPECT_FALSE(ParseNumber<std::uint64_t>(bad).has_value()) << bad;
  }
  // Floating point: finite only; the fixed notation takes no exponent.
  EXPECT_EQ(ParseNumber<double>("1e2"), 100.0);
  EXPECT_EQ(ParseNumber<double>("-0.25"), -0.25);
  // The fixed notation ends the number before the "e", so the text as a whole is not a number.
  EXPECT_FALSE(ParseNumber<double>("1e2", std::chars_format::fixed).has_value());
  EXPECT_EQ(ParseNumber<double>("2.5", std::chars_format::fixed), 2.5);
  // 1e400 is beyond the largest double, about 1.8e308, and is refused rather than read as
  // infinity.
  for (const char* bad : {"", "inf", "-inf", "nan", "infinity", "1e400", ".", "1,5", "2.5s"}) {
    EXPECT_FALSE(ParseNumber<double>(bad).has_value()) << bad;
  }
}

constexpr Option kOptions[] = {
    {.name = "days", .argument = "N", .description = "Days.", .group = "G"},
    {.name = "window", .argument = "S", .description = "Seconds.", .group = "G"},
    {.name = "help", .description = "Help.", .group = "Information", .alone = true},
};
constexpr Program kProgram{.name = "p", .options = kOptions};

// Lets a test write the arguments as a braced list, without the program's name; an empty list is a
// command line with no options.
Parsed Read(std::vector<std::string> args) {
  return Parse(kProgram, args);
}

TEST(CliNumbers, AnOptionOutsideItsRangeIsAUsageErrorNamingItsText) {
  EXPECT_EQ(NumberOption(Read({}), "days", 1, 36500, " is not a number of days"), std::nullopt);
  // Both ends belong to the range, and both spellings, "--days 1" and "--days=36500", are read.
  EXPECT_EQ(NumberOption(Read({"--days", "1"}), "days", 1, 36500, " is not"), 1);
  EXPECT_EQ(NumberOption(Read({"--days=36500"}), "days", 1, 36500, " is not"), 36500);
  EXPECT_EQ(
      NumberOption(Read({"--window", "0.5"}), "window", 0.0, 600.0, "", std::chars_format::fixed),
      0.5);
  // The message is the option, its text in quotes and the caller's ending. 0 and 36501 lie just
  // outside 1 to 36500, and a control character is shown as "?".
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } const cases[] = {
      {{"--days", "0"}, "--days \"0\" is not a number of days"},
      {{"--days", "36501"}, "--days \"36501\" is not a number of days"},
      {{"--days", "1.5"}, "--days \"1.5\" is not a number of days"},
      {{"--days", "\x01"}, "--days \"?\" is not a number of days"},
  };
  for (const Case& c : cases) {
    try {
      NumberOption(Read(c.args), "days", 1, 36500, " is not a number of days");
      // Reached only when nothing was thrown, so a value wrongly accepted cannot pass unnoticed.
      ADD_FAILURE() << c.message;
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  try {
    // 6e2 is 600, which lies within the range, so the notation alone is the reason for the
    // refusal.
    NumberOption(Read({"--window", "6e2"}), "window", 0.0, 600.0, ": seconds from 0 to 600",
                 std::chars_format::fixed);
    ADD_FAILURE() << "6e2 taken in the fixed notation";
  } catch (const UsageError& e) {
    EXPECT_EQ(std::string(e.what()), "--window \"6e2\": seconds from 0 to 600");
  }
}

}  // namespace
}  // namespace orvake::cli
