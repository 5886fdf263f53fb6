/*
 * Checks the text form of a sound input in both directions, with no device or server involved. A
 * table of texts goes through ParseInputSpec, which must return the exact back-end, name and seed,
 * or nothing for a malformed text. Describe is then checked on specs built by hand and on parsed
 * ones.
 */
#include "audio/InputSpec.h"

#include <gtest/gtest.h>

namespace orvake {
namespace {

TEST(AudioInputSpec, ParsesTheBackEndAndTheNameAfterTheColon) {
  using B = InputSpec::Backend;
  struct Case {
    const char* text;
    std::optional<InputSpec> expected;
  };
  // Case and blanks count, so "PULSE" and "demo:7 " are refused. A bare "pulse" leaves the name
  // empty, yet "pulse:" is an error. The largest seed is 2^64 - 1; one more must be refused, not
  // wrap to 0.
  const Case cases[] = {
      {"pulse", InputSpec{B::kPulse, ""}},
      {"pulse:alsa_input.usb-0d8c_C-Media-00.mono-fallback",
       InputSpec{B::kPulse, "alsa_input.usb-0d8c_C-Media-00.mono-fallback"}},
      {"alsa", InputSpec{B::kAlsa, ""}},
      {"alsa:hw:1,0", InputSpec{B::kAlsa, "hw:1,0"}},  // the first colon splits
      {"alsa:plughw:CARD=Device,DEV=0", InputSpec{B::kAlsa, "plughw:CARD=Device,DEV=0"}},
      {"", std::nullopt},
      {"auto", std::nullopt},
      {"PULSE", std::nullopt},
      {"pulse:", std::nullopt},
      {"alsa:", std::nullopt},
      {"jack", std::nullopt},
      {":hw:0", std::nullopt},
      {" pulse", std::nullopt},
      // The command goes to the shell whole, colons and quotes included.
      {"pipe:rtl_fm -M usb -f 143.049M -s 48000 -",
       InputSpec{B::kPipe, "rtl_fm -M usb -f 143.049M -s 48000 -"}},
      {"pipe:sox -t raw 'a:b' -", InputSpec{B::kPipe, "sox -t raw 'a:b' -"}},
      {"pipe:", std::nullopt},
      {"pipe: \t", std::nullopt},
      {"pipe", std::nullopt},
      {"stdin", InputSpec{B::kStdin, ""}},
      {"stdin:", std::nullopt},
      {"stdin:x", std::nullopt},
      // The simulated sky; the seed is a whole number.
      {"demo", InputSpec{B::kDemo, "", 1}},
      {"demo:7", InputSpec{B::kDemo, "", 7}},
      {"demo:18446744073709551615", InputSpec{B::kDemo, "", 18446744073709551615ull}},
      {"demo:", std::nullopt},
      {"demo:-1", std::nullopt},
      {"demo:x", std::nullopt},
      {"demo:18446744073709551616", std::nullopt},
      {"demo:7 ", std::nullopt},
      {"DEMO", std::nullopt},
  };
  for (const Case& c : cases) {
    // The quotes make an empty text or a stray blank visible in a failure message.
    EXPECT_EQ(ParseInputSpec(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(AudioInputSpec, DescribeNamesTheDefaultDeviceOfAlsa) {
  // "auto" is for display only: ParseInputSpec refuses it.
  EXPECT_EQ(Describe({}), "auto");
  EXPECT_EQ(Describe({InputSpec::Backend::kAlsa, ""}), "alsa:default");
  EXPECT_EQ(Describe(*ParseInputSpec("pulse:x")), "pulse:x");
  EXPECT_EQ(Describe(*ParseInputSpec("pipe:rtl_fm -")), "pipe:rtl_fm -");
  EXPECT_EQ(Describe(*ParseInputSpec("stdin")), "stdin");
  // The seed left out of "demo" shows as 1.
  EXPECT_EQ(Describe(*ParseInputSpec("demo")), "demo:1");
  EXPECT_EQ(Describe(*ParseInputSpec("demo:42")), "demo:42");
}

}  // namespace
}  // namespace orvake
