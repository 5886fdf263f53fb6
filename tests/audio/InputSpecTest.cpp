#include "audio/InputSpec.h"

#include <algorithm>

#include "audio/InputKind.h"

#include <gtest/gtest.h>

namespace orvake {
namespace {

TEST(AudioInputSpec, ParsesTheBackEndAndTheNameAfterTheColon) {
  struct Case {
    const char* text;
    std::optional<InputSpec> expected;
  };
  const Case cases[] = {
      {"pulse", InputSpec{"pulse", ""}},
      {"pulse:alsa_input.usb-0d8c_C-Media-00.mono-fallback",
       InputSpec{"pulse", "alsa_input.usb-0d8c_C-Media-00.mono-fallback"}},
      {"alsa", InputSpec{"alsa", ""}},
      {"alsa:hw:1,0", InputSpec{"alsa", "hw:1,0"}},  // the first colon splits
      {"alsa:plughw:CARD=Device,DEV=0", InputSpec{"alsa", "plughw:CARD=Device,DEV=0"}},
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
       InputSpec{"pipe", "rtl_fm -M usb -f 143.049M -s 48000 -"}},
      {"pipe:sox -t raw 'a:b' -", InputSpec{"pipe", "sox -t raw 'a:b' -"}},
      {"pipe:", std::nullopt},
      {"pipe: \t", std::nullopt},
      {"pipe", std::nullopt},
      {"stdin", InputSpec{"stdin", ""}},
      {"stdin:", std::nullopt},
      {"stdin:x", std::nullopt},
      // The simulated sky; the seed is a whole number.
      {"demo", InputSpec{"demo", "", 1}},
      {"demo:7", InputSpec{"demo", "", 7}},
      {"demo:18446744073709551615", InputSpec{"demo", "", 18446744073709551615ull}},
      {"demo:", std::nullopt},
      {"demo:-1", std::nullopt},
      {"demo:x", std::nullopt},
      {"demo:18446744073709551616", std::nullopt},
      {"demo:7 ", std::nullopt},
      {"DEMO", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseInputSpec(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(AudioInputSpec, DescribeNamesTheDefaultDeviceOfAlsa) {
  EXPECT_EQ(Describe({}), "auto");
  EXPECT_EQ(Describe({"alsa", ""}), "alsa:default");
  EXPECT_EQ(Describe(*ParseInputSpec("pulse:x")), "pulse:x");
  EXPECT_EQ(Describe(*ParseInputSpec("pipe:rtl_fm -")), "pipe:rtl_fm -");
  EXPECT_EQ(Describe(*ParseInputSpec("stdin")), "stdin");
  EXPECT_EQ(Describe(*ParseInputSpec("demo")), "demo:1");
  EXPECT_EQ(Describe(*ParseInputSpec("demo:42")), "demo:42");
}

// Every row of the input-kind table keeps its own words true: each form it
// names parses as that kind (a placeholder given a value), what it parses to
// is described in a form that parses back to the same description, and the joined texts of
// --help and the errors name every kind.
TEST(AudioInputSpec, EveryKindOfTheTableParsesItsOwnFormsAndDescribesThemBack) {
  const std::string forms = InputFormsText();
  const std::string help = InputHelpText();
  const std::string choices = InputChoicesText();
  for (const InputKind* kind : InputKinds()) {
    SCOPED_TRACE(std::string(kind->name));
    ASSERT_NE(kind->parse, nullptr);
    ASSERT_NE(kind->describe, nullptr);
    ASSERT_NE(kind->open, nullptr);
    EXPECT_EQ(FindInputKind(kind->name), kind);
    EXPECT_NE(forms.find(std::string(kind->forms.substr(0, kind->forms.find(' ')))),
              std::string::npos);
    EXPECT_EQ(help.find(std::string(kind->name)) != std::string::npos, true);
    EXPECT_NE(choices.find(std::string(kind->name)), std::string::npos);
    std::string_view rest = kind->forms;
    while (!rest.empty()) {
      const std::string_view form = rest.substr(0, rest.find(' '));
      rest.remove_prefix(std::min(rest.size(), form.size() + 1));
      // "pulse:SOURCE" -> "pulse:7", "stdin" as it is.
      std::string text(form);
      const std::size_t colon = text.find(':');
      if (colon != std::string::npos) {
        text = text.substr(0, colon + 1) + "7";
      }
      const auto spec = ParseInputSpec(text);
      ASSERT_TRUE(spec.has_value()) << text;
      EXPECT_EQ(spec->kind, kind->name);
      const auto again = ParseInputSpec(Describe(*spec));
      ASSERT_TRUE(again.has_value()) << Describe(*spec);
      EXPECT_EQ(Describe(*again), Describe(*spec));
      EXPECT_EQ(IsRawInput(*spec), kind->raw);
    }
  }
  EXPECT_EQ(ParseInputSpec("auto"), std::nullopt);  // auto is the default, never written
}

}  // namespace
}  // namespace orvake
